// SPDX-License-Identifier: MIT
#include "core/tape_layout.h"

#include <cstring>

namespace {

// Reads the two-byte little-endian value at offset; at offset 0 that is 0x13, the first header
// block's length of 19.
constexpr std::size_t little_endian_at(std::size_t offset) {
  return tape_preamble[offset] | (tape_preamble[offset + 1] << 8);
}

// Checks one complete block starting at offset: XOR of flag, payload and
// checksum is zero. Returns the offset of the next block, or 0 on failure.
constexpr std::size_t checked_block_end(std::size_t offset) {
  // The length counts flag, payload and checksum, so the next block starts 2 + length further on:
  // 0 + 2 + 19 = 21, 21 + 2 + 24 = 47, 47 + 2 + 19 = 68.
  const std::size_t length = little_endian_at(offset);
  unsigned char sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum ^= tape_preamble[offset + 2 + i];
  return sum == 0 ? offset + 2 + length : 0;
}

// These run at compile time; a block whose XOR is not zero gives 0, which the asserts below
// reject.
constexpr std::size_t BLOCK_2 = checked_block_end(0);
constexpr std::size_t BLOCK_3 = checked_block_end(BLOCK_2);
constexpr std::size_t BLOCK_4 = checked_block_end(BLOCK_3);

static_assert(BLOCK_2 == 21 && BLOCK_3 == 47 && BLOCK_4 == 68,
              "each header and loader block must pass the XOR rule");
// 68 + 3 = 71: the data block's two length bytes and its flag.
static_assert(BLOCK_4 + 3 == TAPE_PREAMBLE_BYTES,
              "the preamble ends just after the flag of the data block");
static_assert(little_endian_at(BLOCK_4) == SCREEN_BYTES + 2,
              "the data block holds flag, screen and checksum");
static_assert(tape_preamble[BLOCK_4 + 2] == 0xFF, "the screen is a data block");
// The BASIC header's data length is the loader block less its flag and checksum: 24 - 2 = 22.
static_assert(little_endian_at(14) == little_endian_at(BLOCK_2) - 2,
              "the BASIC header announces the loader's real size");
static_assert(little_endian_at(BLOCK_3 + 14) == SCREEN_BYTES,
              "the bytes header announces a whole screen");
static_assert(little_endian_at(BLOCK_3 + 16) == 16384,
              "the screen loads into display memory");
static_assert(TAPE_BYTES == 6984, "a tape is 6984 bytes");

}  // namespace

unsigned char screen_checksum(const unsigned char* screen) {
  unsigned char sum = 0;
  for (std::size_t i = 0; i < SCREEN_BYTES; ++i) sum ^= screen[i];
  return static_cast<unsigned char>(~sum);
}

void compose_tape(const unsigned char* screen, unsigned char* tape) {
  std::memcpy(tape, tape_preamble, TAPE_PREAMBLE_BYTES);
  std::memcpy(tape + TAPE_PREAMBLE_BYTES, screen, SCREEN_BYTES);
  // The checksum lands at 71 + 6912 = 6983, the tape's last byte.
  tape[TAPE_BYTES - 1] = screen_checksum(screen);
}

void fill_missing_screen_bytes(unsigned char* screen, std::size_t bytes_read) {
  // Bitmap gaps become blank pixels and attribute gaps DEFAULT_ATTRIBUTE; with bytes_read 100,
  // bytes 100 to 6143 are zeroed and every attribute is set.
  if (bytes_read < SCREEN_BITMAP_BYTES) {
    std::memset(screen + bytes_read, 0, SCREEN_BITMAP_BYTES - bytes_read);
    bytes_read = SCREEN_BITMAP_BYTES;
  }
  if (bytes_read < SCREEN_BYTES)
    std::memset(screen + bytes_read, DEFAULT_ATTRIBUTE, SCREEN_BYTES - bytes_read);
}
