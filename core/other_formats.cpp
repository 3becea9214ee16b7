// SPDX-License-Identifier: MIT
#include "core/other_formats.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>

namespace {

bool starts_with(const unsigned char* bytes, std::size_t size, const char* signature, std::size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

std::uint32_t big_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The signature, then the first chunk, which is always the 13-byte IHDR.
bool is_png(const unsigned char* bytes, std::size_t size) {
  return starts_with(bytes, size, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
}

// A logical screen of some width and height follows the version.
bool is_gif(const unsigned char* bytes, std::size_t size) {
  return (starts_with(bytes, size, "GIF87a", 6) || starts_with(bytes, size, "GIF89a", 6)) && size >= 10 &&
         little_endian(bytes + 6, 2) != 0 && little_endian(bytes + 8, 2) != 0;
}

// An application segment opens with a name ended by a zero byte: "JFIF",
// "Exif", "ICC_PROFILE", "Adobe"...
bool names_its_application(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t NAME_AT = 6;
  constexpr std::size_t LONGEST_NAME = 32;
  std::size_t length = 0;
  while (NAME_AT + length < size && length < LONGEST_NAME) {
    const unsigned char c = bytes[NAME_AT + length];
    if (c == 0) return length >= 4;
    if (c < 0x20 || c > 0x7E) return false;
    ++length;
  }
  return false;
}

// The start of image, then a segment with a marker and a length, which
// either ends where the next marker starts or names its application.
bool is_jpeg(const unsigned char* bytes, std::size_t size) {
  if (!starts_with(bytes, size, "\xff\xd8\xff", 3) || size < 6) return false;
  const unsigned char marker = bytes[3];
  const bool has_length = marker >= 0xC0 && marker != 0xFF && !(marker >= 0xD0 && marker <= 0xD9);
  const std::size_t next = 4 + big_endian(bytes + 4, 2);
  if (!has_length || next < 6) return false;
  if (next < size) return bytes[next] == 0xFF;
  return marker >= 0xE0 && marker <= 0xEF && names_its_application(bytes, size);
}

// The file header, then an information header of a size that some version
// of the format has, before the pixels.
bool is_bmp(const unsigned char* bytes, std::size_t size) {
  if (!starts_with(bytes, size, "BM", 2) || size < 18 || little_endian(bytes + 6, 4) != 0) return false;
  const std::uint32_t information = little_endian(bytes + 14, 4);
  const bool known = information == 12 || information == 40 || information == 52 || information == 56 ||
                     information == 64 || information == 108 || information == 124;
  const std::uint32_t pixels_at = little_endian(bytes + 10, 4);
  return known && pixels_at >= 14 + information && little_endian(bytes + 2, 4) >= pixels_at;
}

bool is_webp(const unsigned char* bytes, std::size_t size) {
  return starts_with(bytes, size, "RIFF", 4) && size >= 16 && std::memcmp(bytes + 8, "WEBPVP8", 7) == 0 &&
         (bytes[15] == ' ' || bytes[15] == 'L' || bytes[15] == 'X');
}

// A first entry that some version of ZIP can read, with a name; or the
// end record of an empty archive, on its one disk.
bool is_zip(const unsigned char* bytes, std::size_t size) {
  constexpr unsigned NEWEST_VERSION = 63;
  if (starts_with(bytes, size, "PK\x03\x04", 4) && size >= 30)
    return little_endian(bytes + 4, 2) <= NEWEST_VERSION && little_endian(bytes + 26, 2) != 0;
  return starts_with(bytes, size, "PK\x05\x06", 4) && size >= 22 && little_endian(bytes + 4, 4) == 0 &&
         little_endian(bytes + 8, 2) == little_endian(bytes + 10, 2);
}

bool is_tzx(const unsigned char* bytes, std::size_t size) {
  return starts_with(bytes, size, "ZXTape!\x1a\x01", 9);
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool is_pdf(const unsigned char* bytes, std::size_t size) {
  return starts_with(bytes, size, "%PDF-", 5) && size >= 8 && is_digit(bytes[5]) && bytes[6] == '.' &&
         is_digit(bytes[7]);
}

// A header block of a tape: 19 bytes from its flag on, of a type that
// exists, passing the XOR rule; and where the next block starts, a data
// block of the length that the header announced.
bool is_tap(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t HEADER_END = 21;
  if (!starts_with(bytes, size, "\x13\0\0", 3) || size < HEADER_END || bytes[3] > 3) return false;
  unsigned char sum = 0;
  for (std::size_t i = 2; i < HEADER_END; ++i) sum ^= bytes[i];
  if (sum != 0) return false;
  if (size < HEADER_END + 3) return true;
  return little_endian(bytes + HEADER_END, 2) == little_endian(bytes + 14, 2) + 2 && bytes[HEADER_END + 2] == 0xFF;
}

// Printable UTF-8 and the controls that text holds (tab, line feed, form
// feed, carriage return): a bitmap of a picture has zero bytes and 0xFF,
// which text never has. The bytes may stop inside a character.
bool is_text(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return false;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    std::size_t following = 0;
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) return false;
    } else if (c >= 0xC2 && c <= 0xDF) {
      following = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      following = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      following = 3;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= following && i + k < size; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += 1 + following;
  }
  return true;
}

}  // namespace

SourceFormat other_format(const unsigned char* start, std::size_t bytes) {
  struct Kind {
    bool (*is)(const unsigned char*, std::size_t);
    SourceFormat format;
  };
  static constexpr Kind KINDS[] = {
      {is_png, SourceFormat::png},   {is_gif, SourceFormat::gif}, {is_jpeg, SourceFormat::jpeg},
      {is_bmp, SourceFormat::bmp},   {is_webp, SourceFormat::webp}, {is_zip, SourceFormat::zip},
      {is_tap, SourceFormat::tap},   {is_tzx, SourceFormat::tzx}, {is_pdf, SourceFormat::pdf},
      {is_text, SourceFormat::text},
  };
  const Kind* found =
      std::find_if(std::begin(KINDS), std::end(KINDS), [&](const Kind& kind) { return kind.is(start, bytes); });
  return found == std::end(KINDS) ? SourceFormat::screen : found->format;
}
