// SPDX-License-Identifier: MIT
#include "tests/support/tap_reader.h"

#include <algorithm>
#include <iterator>

// Two bytes, low first; offset + 1 must lie inside bytes. The bytes 0x00, 0x1B give 6912.
unsigned little_endian(const Bytes& bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

namespace {

// The same read over a raw buffer; the caller checks the size first.
unsigned little_endian_at(const unsigned char* bytes, std::size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

// A header of a screen: signature, checksum, and CODE of 6912 bytes (from
// any address: a screen saved from a buffer is a screen) in a file of a
// header and a screen.
bool starts_with_a_plus3dos_screen_header(const unsigned char* file, std::size_t size) {
  // Needs the whole 128-byte header and the nine-byte signature before any field is read.
  if (size < 128 || std::string(file, file + 9) != "PLUS3DOS\x1A") return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += file[i];
  // The file length is a 32-bit field at 11, so 7040 (128 + 6912) in its low half and 0 in its
  // high; byte 15 is the type 3 of CODE and bytes 16 and 17 the 6912-byte length.
  return sum % 256 == file[127] && little_endian_at(file, 11) == 7040 && little_endian_at(file, 13) == 0 &&
         file[15] == 3 && little_endian_at(file, 16) == 6912;
}

}  // namespace

Bytes expected_screen_of(const unsigned char* source, std::size_t size) {
  // Only a header that passes every check is skipped; any other file is read from its first byte.
  if (starts_with_a_plus3dos_screen_header(source, size)) return completed_screen(source + 128, size - 128);
  return completed_screen(source, size);
}

Bytes completed_screen(const unsigned char* source, std::size_t size) {
  // One block of one size, so that callers counting heap use see no churn.
  Bytes screen(6912, 0x38);
  // Longer sources are cut at 6912 bytes.
  const std::size_t loaded = size < 6912 ? size : 6912;
  std::copy(source, source + loaded, screen.begin());
  // Only the bitmap part not loaded is cleared; attributes not loaded keep 0x38. A source of 100
  // bytes gives its bytes, zeros up to 6143, then 768 bytes of 0x38.
  if (loaded < 6144) std::fill(screen.begin() + static_cast<long>(loaded), screen.begin() + 6144, 0x00);
  return screen;
}

Bytes plus3dos_screen_file(const Bytes& screen) {
  // The header is all zeros except the fields written below; the screen starts at byte 128.
  Bytes file(128 + screen.size(), 0);
  std::copy(screen.begin(), screen.end(), file.begin() + 128);
  const std::string signature = "PLUS3DOS\x1A";
  std::copy(signature.begin(), signature.end(), file.begin());
  file[9] = 1;  // issue
  file[10] = 0;  // version
  const unsigned file_length = 128 + 6912;
  // The file length goes in as four bytes, low first, and always counts a full 6912-byte screen.
  for (std::size_t i = 0; i < 4; ++i) file[11 + i] = static_cast<unsigned char>(file_length >> (8 * i));
  // The BASIC header as a tape would hold it: CODE, 6912 bytes at 16384.
  const unsigned char basic_header[] = {3, 0x00, 0x1B, 0x00, 0x40, 0x00, 0x80};
  std::copy(std::begin(basic_header), std::end(basic_header), file.begin() + 15);
  // Sealed last, so the checksum covers every field set above.
  seal_plus3dos_header(file);
  return file;
}

void seal_plus3dos_header(Bytes& file) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += file[i];
  // The sum of bytes 0 to 126 modulo 256, the value starts_with_a_plus3dos_screen_header expects
  // at byte 127.
  file[127] = static_cast<unsigned char>(sum % 256);
}

bool read_tap_blocks(const Bytes& tape, std::vector<TapBlock>& blocks) {
  blocks.clear();
  std::size_t offset = 0;
  while (offset < tape.size()) {
    if (tape.size() - offset < 2) return false;
    const std::size_t length = little_endian(tape, offset);
    offset += 2;
    // A length covers flag, payload and checksum, so 2 is the least a block may hold and gives an
    // empty payload.
    if (length < 2 || tape.size() - offset < length) return false;
    TapBlock block;
    block.flag = tape[offset];
    block.payload.assign(&tape[offset + 1], &tape[offset + length - 1]);
    block.checksum = tape[offset + length - 1];
    unsigned char sum = 0;
    // The XOR of flag, payload and checksum is zero for a sound block: flag 0xFF, payload 0x01 and
    // checksum 0xFE give 0. A block failing it is still kept, with the flag false.
    for (std::size_t i = 0; i < length; ++i) sum ^= tape[offset + i];
    block.passes_xor_rule = sum == 0;
    blocks.push_back(block);
    offset += length;
  }
  // An empty tape splits into no blocks and still counts as well formed.
  return true;
}

std::string tape_fault(const Bytes& tape, const Bytes& screen) {
  // 6984 is four two-byte lengths plus blocks of 19, 24, 19 and 6914 bytes, each being flag,
  // payload and checksum.
  if (tape.size() != 6984) return "tape is " + std::to_string(tape.size()) + " bytes, not 6984";
  std::vector<TapBlock> blocks;
  if (!read_tap_blocks(tape, blocks)) return "tape does not split into blocks";
  if (blocks.size() != 4) return "tape has " + std::to_string(blocks.size()) + " blocks";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].passes_xor_rule) return "block " + std::to_string(i + 1) + " fails the XOR rule";
  }
  // Flag and payload size pairs in block order; the loop below compares only the first three
  // pairs.
  const Bytes expected_flags_and_sizes = {0x00, 17, 0xFF, 22, 0x00, 17, 0xFF, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    if (blocks[i].flag != expected_flags_and_sizes[2 * i] ||
        blocks[i].payload.size() != expected_flags_and_sizes[2 * i + 1])
      return "block " + std::to_string(i + 1) + " has the wrong flag or size";
  }
  if (blocks[3].flag != 0xFF) return "the screen is not in a data block";
  if (blocks[3].payload != screen) return "the screen bytes differ from the source";
  return "";
}
