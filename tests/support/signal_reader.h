// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_SIGNAL_READER_H_
#define VELMORA_TESTS_SIGNAL_READER_H_

// A tape loader's reading of a sound, written apart from the code that
// makes the sound: it knows the WAV format and the ROM's pulse lengths, and
// nothing else of velmora.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tap_reader.h"

struct WavSound {
  unsigned sample_rate = 0;
  unsigned bits_per_sample = 0;
  // The sample numbers where the level crosses the middle of the scale.
  std::vector<std::uint64_t> edges;
  std::uint64_t samples = 0;
};

// Reads a mono PCM WAV file chunk by chunk; an empty string when it is
// one, otherwise what is wrong with it.
std::string read_wav(const Bytes& file, WavSound& sound);

// Pulse lengths in T-states of the 3.5 MHz clock, edge to edge.
std::vector<double> pulses_of(const WavSound& sound);

struct LoadedBlock {
  std::size_t pilot_pulses = 0;
  Bytes bytes;  // flag, data and checksum, as they came
};

// Finds each pilot tone (256 pulses of about 2168 T-states or more), the
// two sync pulses, then reads bits by the length of each pair of pulses,
// most significant first, until a pulse too long for a bit. An empty
// string when every block read cleanly.
std::string load_blocks(const std::vector<double>& pulses, std::vector<LoadedBlock>& blocks);

// The blocks laid out again as a TAP image.
Bytes tap_of(const std::vector<LoadedBlock>& blocks);

#endif  // VELMORA_TESTS_SIGNAL_READER_H_
