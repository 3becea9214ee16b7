// SPDX-License-Identifier: MIT
#include "tests/support/signal_reader.h"

#include <cmath>

namespace {

// Tape timings are counted in T-states of this clock, and pulses_of scales sample gaps by it: at
// 44100 Hz one sample is about 79.4 T-states.
constexpr double CLOCK_HZ = 3500000;
constexpr std::size_t LEADER_PULSES = 256;  // what the ROM waits for before a sync

// True when measured lies within tolerance of nominal on either side, ends included: near(2568,
// 2168, 400) holds, near(2569, 2168, 400) does not.
bool near(double measured, double nominal, double tolerance) {
  return std::fabs(measured - nominal) <= tolerance;
}

// Two 16-bit little-endian reads, the second shifted into the top half; offset + 3 must lie inside
// bytes.
std::uint32_t little_endian_32(const Bytes& bytes, std::size_t offset) {
  return little_endian(bytes, offset) | static_cast<std::uint32_t>(little_endian(bytes, offset + 2)) << 16;
}

// Four bytes taken as text, for chunk ids and the RIFF and WAVE tags; offset + 4 must not pass the
// end.
std::string text_at(const Bytes& bytes, std::size_t offset) {
  return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset) + 4);
}

}  // namespace

std::string read_wav(const Bytes& file, WavSound& sound) {
  // Cleared first, so a failed read leaves no values of an earlier sound behind.
  sound = WavSound();
  if (file.size() < 12 || text_at(file, 0) != "RIFF" || text_at(file, 8) != "WAVE") return "not a RIFF WAVE file";
  // The RIFF size counts everything after its own eight bytes of tag and size.
  if (little_endian_32(file, 4) != file.size() - 8) return "the RIFF size is not the file's";
  unsigned block_align = 0;
  // Walks the chunks from just after the 12-byte RIFF header; chunks other than "fmt " and "data"
  // are stepped over unread.
  for (std::size_t at = 12; at < file.size();) {
    if (file.size() - at < 8) return "a chunk header runs past the end";
    const std::string id = text_at(file, at);
    const std::size_t size = little_endian_32(file, at + 4);
    const std::size_t body = at + 8;
    // Compared by subtraction from the file size, so a huge declared size cannot wrap the sum body
    // + size.
    if (file.size() - body < size) return "chunk " + id + " runs past the end";
    if (id == "fmt ") {
      if (size < 16) return "format chunk too short";
      if (little_endian(file, body) != 1) return "not PCM";
      if (little_endian(file, body + 2) != 1) return "not mono";
      sound.sample_rate = little_endian_32(file, body + 4);
      block_align = little_endian(file, body + 12);
      sound.bits_per_sample = little_endian(file, body + 14);
      if (sound.bits_per_sample != 8 && sound.bits_per_sample != 16) return "neither 8 nor 16 bits";
      // Mono means one sample per block: 1 byte at 8 bits, 2 at 16.
      if (block_align != sound.bits_per_sample / 8) return "block alignment does not match the sample size";
      if (little_endian_32(file, body + 8) != sound.sample_rate * block_align) return "wrong byte rate";
    } else if (id == "data") {
      // block_align stays 0 until a format chunk is read, so it also marks whether one came first.
      if (block_align == 0) return "data before the format";
      if (size % block_align != 0) return "data is not whole samples";
      sound.samples = size / block_align;
      bool previous = false;
      for (std::uint64_t i = 0; i < sound.samples; ++i) {
        const std::size_t offset = body + i * block_align;
        // 8-bit samples are unsigned with the middle at 0x80, 16-bit ones signed, so the sign bit
        // of the high byte decides: 0x80 and 0x0000 both count as high, 0x7F and 0xFFFF as low.
        const bool high = block_align == 1 ? file[offset] >= 0x80 : (file[offset + 1] & 0x80) == 0;
        // An edge is the number of the first sample at the new level; sample 0 only sets the
        // starting level.
        if (i > 0 && high != previous) sound.edges.push_back(i);
        previous = high;
      }
    }
    // Chunk bodies are padded to an even length, so a body of 5 bytes is followed by one pad byte.
    at = body + size + (size & 1);
  }
  // A file with no format chunk is rejected here even when the walk found nothing else wrong.
  if (sound.sample_rate == 0) return "no format chunk";
  return "";
}

// Each pulse is the gap between two neighbouring edges; at 44100 Hz a gap of 27 samples gives 27 *
// 3500000 / 44100, about 2143 T-states, a pilot pulse. Fewer than two edges give no pulses.
std::vector<double> pulses_of(const WavSound& sound) {
  std::vector<double> pulses;
  for (std::size_t i = 1; i < sound.edges.size(); ++i)
    pulses.push_back(static_cast<double>(sound.edges[i] - sound.edges[i - 1]) * CLOCK_HZ / sound.sample_rate);
  return pulses;
}

std::string load_blocks(const std::vector<double>& pulses, std::vector<LoadedBlock>& blocks) {
  blocks.clear();
  std::size_t i = 0;
  while (i < pulses.size()) {
    LoadedBlock block;
    while (i < pulses.size() && near(pulses[i], 2168, 400)) ++block.pilot_pulses, ++i;
    if (block.pilot_pulses < LEADER_PULSES) {
      // Steps past the pulse that ended the short run as well, and the search for a pilot starts
      // again after it.
      ++i;  // noise, a pause, or a tone too short to load
      continue;
    }
    const std::string where = "block " + std::to_string(blocks.size() + 1);
    // The two pulses right after the pilot must be near 667 and 735 T-states, in that order;
    // anything else ends the whole read with an error rather than a skip.
    if (pulses.size() - i < 2 || !near(pulses[i], 667, 150) || !near(pulses[i + 1], 735, 150))
      return where + ": no sync pulses after the pilot tone";
    i += 2;
    unsigned byte = 0;
    unsigned bits = 0;
    // A pair is read only while both its pulses exist and are under 2600 T-states; a lone pulse at
    // the end or a longer one ends the block.
    while (pulses.size() - i >= 2 && pulses[i] < 2600 && pulses[i + 1] < 2600) {
      const double first = pulses[i];
      const double second = pulses[i + 1];
      i += 2;
      // The ROM compares a pair with one threshold; the pulses of a pair
      // must also agree, or the sound is not what a SAVE makes.
      if (!near(first, second, 400)) return where + ": the two pulses of a bit differ";
      // A 0 bit is two pulses of about 855 T-states and a 1 bit two of about 1710, so the pair's
      // sum is set against 2565, midway between 1710 and 3420.
      byte = byte << 1 | (first + second > 855 + 1710 ? 1 : 0);
      // byte keeps every bit shifted in; only its low eight go out, once at each eighth bit.
      if (++bits % 8 == 0) block.bytes.push_back(static_cast<unsigned char>(byte & 0xFF));
    }
    if (bits % 8 != 0) return where + ": ends in the middle of a byte";
    if (block.bytes.empty()) return where + ": no data";
    blocks.push_back(block);
  }
  return "";
}

// Each block becomes a two-byte length, low byte first, then its bytes as read: a block of 19
// bytes gives 0x13, 0x00 and the 19 bytes.
Bytes tap_of(const std::vector<LoadedBlock>& blocks) {
  Bytes tape;
  for (const LoadedBlock& block : blocks) {
    tape.push_back(static_cast<unsigned char>(block.bytes.size() & 0xFF));
    tape.push_back(static_cast<unsigned char>(block.bytes.size() >> 8));
    tape.insert(tape.end(), block.bytes.begin(), block.bytes.end());
  }
  return tape;
}
