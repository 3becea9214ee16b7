// SPDX-License-Identifier: MIT
#include "core/screen_file.h"

#include <cstdint>

#include "core/tape_layout.h"

namespace {

// The header's fields, as the +3 manual lays them out.
constexpr unsigned char SIGNATURE[] = {'P', 'L', 'U', 'S', '3', 'D', 'O', 'S', 0x1A};
constexpr std::size_t FILE_LENGTH_AT = 11;  // four bytes, the header included
constexpr std::size_t TYPE_AT = 15;
constexpr std::size_t LENGTH_AT = 16;
constexpr std::size_t ADDRESS_AT = 18;
constexpr std::size_t CHECKSUM_AT = 127;
constexpr unsigned char CODE_TYPE = 3;
constexpr std::uint32_t SCREEN_ADDRESS = 16384;

// Reads count bytes with the last one first, so the first byte ends up lowest: the two bytes 0x00,
// 0x1B give 0x1B00, which is 6912.
std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::size_t screen_start(const unsigned char* file_start, std::size_t file_bytes) {
  // Only the first PLUS3DOS_HEADER_BYTES are ever read, so a shorter file is turned down before
  // any byte is touched.
  if (file_bytes < PLUS3DOS_HEADER_BYTES) return 0;
  for (std::size_t i = 0; i < sizeof SIGNATURE; ++i) {
    if (file_start[i] != SIGNATURE[i]) return 0;
  }
  unsigned sum = 0;
  // The checksum is the low byte of the sum of bytes 0 to 126; at most 127 times 255 is 32385, so
  // the sum never overflows.
  for (std::size_t i = 0; i < CHECKSUM_AT; ++i) sum += file_start[i];
  const bool describes_a_screen =
      (sum & 0xFF) == file_start[CHECKSUM_AT] &&
      little_endian(file_start + FILE_LENGTH_AT, 4) == PLUS3DOS_HEADER_BYTES + SCREEN_BYTES &&
      file_start[TYPE_AT] == CODE_TYPE && little_endian(file_start + LENGTH_AT, 2) == SCREEN_BYTES &&
      little_endian(file_start + ADDRESS_AT, 2) == SCREEN_ADDRESS;
  return describes_a_screen ? PLUS3DOS_HEADER_BYTES : 0;
}
