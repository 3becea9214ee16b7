// SPDX-License-Identifier: MIT
#include "tests/support/file_samples.h"

#include <cstdint>

#include "core/tape_layout.h"

namespace {

// Appends a string's bytes as they are, with no terminator. A std::string made from a literal
// stops at its first zero byte, which is why jpeg passes an explicit length for "JFIF\0".
void put(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Writes the low byte first and drops any bytes above count. For example, put_little_endian(b,
// 0x1234, 2) appends 0x34 and then 0x12.
void put_little_endian(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Writes the high byte first, which is how PNG stores its lengths and CRCs. For example, 256 in 4
// bytes gives 00 00 01 00.
void put_big_endian(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// This is the bitwise CRC-32 used by PNG and ZIP, run from index `from` to the end. The expression
// 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed
// in only in that case.
std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A chunk is length, type, data and CRC, in that order. The CRC covers the type and the data but
// not the length, so type_at records where the CRC's input starts.
void put_png_chunk(Bytes& png, const std::string& type, const Bytes& data) {
  put_big_endian(png, static_cast<std::uint32_t>(data.size()), 4);
  const std::size_t type_at = png.size();
  put(png, type);
  png.insert(png.end(), data.begin(), data.end());
  put_big_endian(png, crc32(png, type_at), 4);
}

// A white 256x192 picture, one stored (uncompressed) deflate block per row.
Bytes png() {
  Bytes png;
  put(png, "\x89PNG\r\n\x1a\n");
  Bytes header;
  put_big_endian(header, 256, 4);
  put_big_endian(header, 192, 4);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, no interlace
  put_png_chunk(png, "IHDR", header);
  // The two-byte zlib header comes first, then one stored block per row.
  Bytes deflated = {0x78, 0x01};
  for (int row = 0; row < 192; ++row) {
    // The low bit of a stored block's first byte marks the last block, so it is set only for row
    // 191.
    deflated.push_back(row == 191 ? 1 : 0);
    // LEN is 33: one filter byte plus 32 bytes that hold 256 one-bit pixels. NLEN, written next,
    // is its ones' complement.
    put_little_endian(deflated, 33, 2);
    put_little_endian(deflated, 0xFFFF ^ 33, 2);
    deflated.push_back(0);  // no filter
    deflated.insert(deflated.end(), 32, 0xFF);
  }
  // This computes the Adler-32 of the uncompressed rows. Each row's filter byte 0 adds nothing to
  // a, and each of its 32 0xFF bytes does. Both sums are kept modulo 65521.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (int row = 0; row < 192; ++row) {
    for (int i = 0; i < 33; ++i) {
      a = (a + (i == 0 ? 0 : 0xFF)) % 65521;
      b = (b + a) % 65521;
    }
  }
  // The checksum is stored big-endian, with b in the high half and a in the low half, and closes
  // the zlib stream.
  put_big_endian(deflated, b << 16 | a, 4);
  put_png_chunk(png, "IDAT", deflated);
  put_png_chunk(png, "IEND", {});
  return png;
}

// 2x2 pixels, two colours, as a GIF89a without compression to speak of.
Bytes gif() {
  Bytes gif;
  put(gif, "GIF89a");
  put_little_endian(gif, 2, 2);
  put_little_endian(gif, 2, 2);
  // The flag 0x80 with a size field of 0 gives a global colour table of 2^(0+1) = 2 entries. The
  // background index and aspect ratio are both 0, and the table's entries follow: black, then
  // white.
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  // This is the image descriptor at 0,0 for a 2x2 image with no local table. It is followed by a
  // minimum code size of 2, one sub-block of two bytes, the zero terminator, and the ';' trailer.
  gif.insert(gif.end(), {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x44, 0x01, 0, ';'});
  return gif;
}

// The start of a JFIF photo: its application segment, then the next marker.
Bytes jpeg() {
  // The 16 in the length field counts the length field itself, the 5 bytes of "JFIF\0" and the 9
  // bytes that follow them.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  put(jpeg, std::string("JFIF\0", 5));
  // After those 9 bytes comes a DQT marker whose length of 67 is 2 + 1 + 64. It covers one table
  // byte and the 64 entries of 0x10, and the EOI marker ends the file.
  jpeg.insert(jpeg.end(), {1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xDB, 0x00, 0x43, 0x00});
  jpeg.insert(jpeg.end(), 64, 0x10);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// 8x8 pixels at one bit each, with a two-colour palette.
Bytes bmp() {
  Bytes bmp;
  put(bmp, "BM");
  // The file size is 94. The 62 counts the 14-byte file header, the 40-byte info header and the
  // 8-byte palette, and 8 rows of 4 bytes add 32.
  put_little_endian(bmp, 62 + 32, 4);
  put_little_endian(bmp, 0, 4);
  put_little_endian(bmp, 62, 4);
  put_little_endian(bmp, 40, 4);
  put_little_endian(bmp, 8, 4);
  put_little_endian(bmp, 8, 4);
  put_little_endian(bmp, 1, 2);
  put_little_endian(bmp, 1, 2);
  // These 24 zero bytes are six 4-byte fields: compression, image size, the two resolutions,
  // colours used and colours important.
  bmp.insert(bmp.end(), 24, 0);
  bmp.insert(bmp.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
  // Each row is padded to 4 bytes. Because it is written little-endian, the pixel byte comes
  // first, and 0xAA alternating with 0x55 gives a checkerboard.
  for (int row = 0; row < 8; ++row) put_little_endian(bmp, row % 2 ? 0x55 : 0xAA, 4);
  return bmp;
}

Bytes webp() {
  Bytes webp;
  put(webp, "RIFF");
  // The RIFF size counts what follows it: 4 bytes for "WEBP", 8 for the VP8L tag and its size, and
  // 10 bytes of data, 22 in all.
  put_little_endian(webp, 4 + 8 + 10, 4);
  put(webp, "WEBPVP8L");
  put_little_endian(webp, 10, 4);
  webp.insert(webp.end(), {0x2F, 0x00, 0x00, 0x00, 0x00, 0x07, 0x10, 0x11, 0x11, 0x11});
  return webp;
}

// One stored file, "a.scr", of one byte.
Bytes zip() {
  Bytes zip;
  put(zip, "PK\x03\x04");
  // This is a local file header only. Method 0 means stored, so the compressed and uncompressed
  // sizes are both 1, the name length is 5, and there is no extra field.
  put_little_endian(zip, 10, 2);  // version needed
  zip.insert(zip.end(), 2 + 2 + 2 + 2, 0);  // flags, method, time, date
  put_little_endian(zip, 0xD202EF8D, 4);  // crc of the one zero byte
  put_little_endian(zip, 1, 4);
  put_little_endian(zip, 1, 4);
  put_little_endian(zip, 5, 2);
  put_little_endian(zip, 0, 2);
  put(zip, "a.scr");
  zip.push_back(0);
  return zip;
}

// Builds velmora's own output for an all-zero Screen, filled by compose_tape into a TAPE_BYTES
// buffer.
Bytes tape() {
  Screen screen{};
  Bytes tape(TAPE_BYTES);
  compose_tape(screen.bytes, tape.data());
  return tape;
}

// A TZX file holding one standard-speed block: a BASIC header.
Bytes tzx() {
  Bytes tzx;
  put(tzx, "ZXTape!\x1a");
  // The TZX version is 1.20. It is followed by block ID 0x10 with a pause of 0x03E8. The 21 bytes
  // copied next are the tape's first block: its 2-byte length and the 19 bytes that follow it.
  tzx.insert(tzx.end(), {1, 20, 0x10, 0xE8, 0x03});
  const Bytes full = tape();
  tzx.insert(tzx.end(), full.begin(), full.begin() + 21);
  return tzx;
}

Bytes pdf() {
  Bytes pdf;
  put(pdf, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
  return pdf;
}

// A BASIC program saved to a +3's disk: 10 PAUSE 0.
Bytes plus3dos_program() {
  Bytes program = {0x00, 0x0A, 0x09, 0x00, 0xF2, 0x30, 0x0E, 0, 0, 0, 0, 0, 0x0D};
  // Starts from the 128-byte header of a +3DOS screen file. It rewrites the file length at offset
  // 11 as 128 + 13 = 141, little-endian, and the seven BASIC header bytes at offset 15.
  Bytes file = plus3dos_screen_file(Bytes(6912, 0));
  file.resize(128);
  const std::uint32_t length = 128 + static_cast<std::uint32_t>(program.size());
  for (int i = 0; i < 4; ++i) file[11 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
  const unsigned char basic_header[] = {0, static_cast<unsigned char>(program.size()), 0, 10, 0,
                                        static_cast<unsigned char>(program.size()), 0};
  std::copy(std::begin(basic_header), std::end(basic_header), file.begin() + 15);
  // Sealing runs only after the length and BASIC fields are written. Changing a header byte
  // afterwards yields a damaged header, which is exactly what the sample that flips a bit of byte
  // 127 depends on.
  seal_plus3dos_header(file);
  file.insert(file.end(), program.begin(), program.end());
  return file;
}

// A list of names in UTF-8, with characters of two bytes (ñ) and of three
// (the quotes that editors put in).
Bytes text() {
  Bytes text;
  // The lines end in CRLF and start with tabs. The string is split after each escape because a
  // following hex letter would otherwise join it: "\x9C" "final" must not become "\x9Cf".
  put(text, "Pantallas para convertir:\r\n\tcarta.scr\r\n\tño\xC3\xB1" "o.scr\r\n"
            "\t\xE2\x80\x9C" "final\xE2\x80\x9D.scr\r\n");
  return text;
}

// A bitmap's bytes, after a start that looks like something else: every
// byte of the literal, zero bytes included.
template <std::size_t N>
Bytes screen_after(const char (&start)[N], std::size_t size) {
  // Using N - 1 drops the literal's terminating zero but keeps any zeros inside it, which a
  // std::string made from the literal would cut. The rest of the bytes are i * 37 % 251; for
  // example, byte 10 is 370 % 251 = 119.
  Bytes screen(start, start + N - 1);
  for (std::size_t i = screen.size(); i < size; ++i) screen.push_back(static_cast<unsigned char>(i * 37 % 251));
  return screen;
}

}  // namespace

// Each sample is a complete file of its kind, labelled with a name for test output.
std::vector<FileSample> other_kinds_of_file() {
  return {
      {"PNG", png()},   {"GIF", gif()},   {"JPEG", jpeg()}, {"BMP", bmp()},
      {"WebP", webp()}, {"ZIP", zip()},   {"TAP", tape()},  {"TZX", tzx()},
      {"PDF", pdf()},   {"+3DOS program", plus3dos_program()}, {"text", text()},
  };
}

std::vector<FileSample> screens_that_start_like_other_files() {
  // Every sample below is 3000 bytes, which is shorter than a screen, except the last.
  const std::size_t size = 3000;
  return {
      {"PNG's signature without its header", screen_after("\x89PNG\r\n\x1a\n", size)},
      {"GIF's signature, no size", screen_after("GIF89a\0\0\0\0", size)},
      {"JPEG's start, no segment", screen_after("\xff\xd8\xff\x00", size)},
      {"JPEG's start, a segment that runs into no marker", screen_after("\xff\xd8\xff\xdb\x00\x04\x12\x34\x56", size)},
      {"BM", screen_after("BM", size)},
      {"RIFF of no picture", screen_after("RIFF\x10\0\0\0WAVEfmt ", size)},
      {"PK and a version no ZIP has", screen_after("PK\x03\x04\xff\x00", size)},
      {"a tape header that fails its XOR rule, and the data block it announces",
       screen_after("\x13\0\0\0velmora   \x16\0\x0a\0\x16\0\x45\x18\0\xff", size)},
      {"ZXTape! of no version", screen_after("ZXTape!\x1a\x09", size)},
      {"%PDF- and no version", screen_after("%PDF-x", size)},
      {"a damaged +3DOS header", [] {
         Bytes file = plus3dos_program();
         // Flips the lowest bit of the header's byte 127 and then pads the file to 3000 bytes with
         // 0x55.
         file[127] ^= 1;
         file.resize(3000, 0x55);
         return file;
       }()},
      {"text and a zero byte", screen_after("hola\0", size)},
      {"a 6912-byte PNG", [] {
         Bytes file = png();
         // The PNG is 7359 bytes, since its IDAT data alone is 2 + 192 × 38 + 4 = 7302. Resizing
         // it to SCREEN_BYTES therefore cuts it inside its picture data, before the IEND chunk.
         file.resize(SCREEN_BYTES, 0x00);
         return file;
       }()},
  };
}
