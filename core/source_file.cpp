// SPDX-License-Identifier: MIT
#include "core/source_file.h"

#include <cstdint>
#include <cstring>

#include "core/other_formats.h"

namespace {

// The header's fields, as the +3 manual lays them out.
constexpr unsigned char SIGNATURE[] = {'P', 'L', 'U', 'S', '3', 'D', 'O', 'S', 0x1A};
constexpr std::size_t FILE_LENGTH_AT = 11;  // four bytes, the header included
constexpr std::size_t TYPE_AT = 15;
constexpr std::size_t LENGTH_AT = 16;
constexpr std::size_t CHECKSUM_AT = 127;
constexpr unsigned char CODE_TYPE = 3;

std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

bool has_signature(const unsigned char* start, std::size_t bytes) {
  return bytes >= sizeof SIGNATURE && std::memcmp(start, SIGNATURE, sizeof SIGNATURE) == 0;
}

// The first field in which a header that carries the signature parts from
// a screen's. The issue and version bytes are not looked at: every issue
// so far lays out these fields alike.
Plus3dosFault plus3dos_fault(const unsigned char* start, std::size_t bytes) {
  if (!has_signature(start, bytes)) return Plus3dosFault::none;
  if (bytes < PLUS3DOS_HEADER_BYTES) return Plus3dosFault::header_cut;
  unsigned sum = 0;
  for (std::size_t i = 0; i < CHECKSUM_AT; ++i) sum += start[i];
  if ((sum & 0xFF) != start[CHECKSUM_AT]) return Plus3dosFault::checksum;
  if (little_endian(start + FILE_LENGTH_AT, 4) != PLUS3DOS_HEADER_BYTES + SCREEN_BYTES)
    return Plus3dosFault::file_length;
  if (start[TYPE_AT] != CODE_TYPE) return Plus3dosFault::file_type;
  if (little_endian(start + LENGTH_AT, 2) != SCREEN_BYTES) return Plus3dosFault::data_length;
  return Plus3dosFault::none;
}

bool is_plus3dos_screen(const unsigned char* start, std::size_t bytes) {
  return has_signature(start, bytes) && plus3dos_fault(start, bytes) == Plus3dosFault::none;
}

// A whole header whose sum is right is no damaged one: it describes a file
// that is not a screen.
bool describes_another_file(Plus3dosFault fault) {
  return fault == Plus3dosFault::file_length || fault == Plus3dosFault::file_type ||
         fault == Plus3dosFault::data_length;
}

// What the bytes show, taken as the start of a source that may go on.
SourceFormat kind_of(const unsigned char* start, std::size_t bytes, Plus3dosFault fault) {
  if (describes_another_file(fault)) return SourceFormat::plus3dos_file;
  return other_format(start, bytes);
}

}  // namespace

std::size_t source_bytes_needed(const unsigned char* start, std::size_t have) {
  if (have < SCREEN_BYTES) return have;
  if (is_plus3dos_screen(start, have)) return PLUS3DOS_HEADER_BYTES + SCREEN_BYTES;
  if (kind_of(start, have, plus3dos_fault(start, have)) != SourceFormat::screen) return SCREEN_BYTES + 1;
  return SCREEN_BYTES;
}

SourceReading read_source(const unsigned char* source, std::size_t bytes, Screen& screen) {
  if (bytes > SOURCE_READ_BYTES) bytes = SOURCE_READ_BYTES;
  const Plus3dosFault fault = plus3dos_fault(source, bytes);
  SourceReading reading = {SourceFormat::screen, fault, 0, 0};
  if (is_plus3dos_screen(source, bytes)) {
    reading.format = SourceFormat::plus3dos_screen;
    reading.screen_at = PLUS3DOS_HEADER_BYTES;
  } else if (bytes != SCREEN_BYTES) {
    // A source of a screen's size is a screen whatever its bytes.
    reading.format = kind_of(source, bytes, fault);
  }
  if (reading.format == SourceFormat::screen || reading.format == SourceFormat::plus3dos_screen) {
    const std::size_t held = bytes - reading.screen_at;
    reading.screen_bytes = held < SCREEN_BYTES ? held : SCREEN_BYTES;
    std::memcpy(screen.bytes, source + reading.screen_at, reading.screen_bytes);
  }
  fill_missing_screen_bytes(screen.bytes, reading.screen_bytes);
  return reading;
}
