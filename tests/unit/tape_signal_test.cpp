// SPDX-License-Identifier: MIT
// The WAV of a tape, read back by a loader that measures pulses edge to
// edge (tests/signal_reader.cpp), knows nothing of how it was made.
#include "core/tape_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/tape_layout.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/signal_reader.h"

namespace {

constexpr double CLOCK_HZ = 3500000;

Bytes wav_of(const Bytes& tape, unsigned rate, unsigned bits) {
  Bytes wav(tape_wav_bytes(tape.data(), tape.size(), rate, bits));
  EXPECT_FALSE(wav.empty());
  EXPECT_EQ(write_tape_wav(tape.data(), tape.size(), rate, bits, wav.data(), wav.size()), wav.size());
  return wav;
}

// Every pulse the ROM's SAVE makes of the tape, in T-states, the second
// of pause after each block included.
std::vector<double> saved_pulses(const Bytes& tape) {
  std::vector<TapBlock> blocks;
  EXPECT_TRUE(read_tap_blocks(tape, blocks));
  std::vector<double> pulses;
  for (const TapBlock& block : blocks) {
    pulses.insert(pulses.end(), block.flag < 128 ? 8063 : 3223, 2168);
    pulses.push_back(667);
    pulses.push_back(735);
    Bytes bytes{block.flag};
    bytes.insert(bytes.end(), block.payload.begin(), block.payload.end());
    bytes.push_back(block.checksum);
    for (const unsigned char byte : bytes) {
      for (int bit = 7; bit >= 0; --bit) pulses.insert(pulses.end(), 2, (byte >> bit & 1) != 0 ? 1710 : 855);
    }
    pulses.push_back(CLOCK_HZ);
  }
  return pulses;
}

// Ours, and blocks the tool never writes: a custom header flag, blocks of
// a flag and a checksum alone, runs of 0x00 and 0xFF, a bad checksum (a
// tape is played as it is).
std::vector<Bytes> sample_tapes() {
  Bytes screen = random_bytes(SCREEN_BYTES, 15);
  Bytes ours(TAPE_BYTES);
  compose_tape(screen.data(), ours.data());
  Bytes others = {2, 0, 0x42, 0x42,  2, 0, 0xFF, 0xFF,  5, 0, 0x00, 0x00, 0x00, 0x00, 0x00};
  others.insert(others.end(), {0x02, 0x03, 0xFF});
  others.insert(others.end(), 0x300, 0xFF);
  others.push_back(0x00);
  others.insert(others.end(), {4, 0, 0x7F, 0x12, 0x34, 0x99});
  return {ours, others};
}

TEST(TapeSignal, LoaderReadsBackTheExactTapeAtEachRateAndSampleSize) {
  struct Format {
    unsigned rate;
    unsigned bits;
  };
  const Format formats[] = {{44100, 8}, {44100, 16}, {48000, 8}, {48000, 16}, {LOWEST_SAMPLE_RATE, 8}};
  for (const Bytes& tape : sample_tapes()) {
    const std::vector<double> pulses = saved_pulses(tape);
    for (const Format& format : formats) {
      SCOPED_TRACE(std::to_string(tape.size()) + "-byte tape at " + std::to_string(format.rate) + " Hz, " +
                   std::to_string(format.bits) + " bits");
      WavSound sound;
      ASSERT_EQ(read_wav(wav_of(tape, format.rate, format.bits), sound), "");
      EXPECT_EQ(sound.sample_rate, format.rate);
      EXPECT_EQ(sound.bits_per_sample, format.bits);

      std::vector<LoadedBlock> blocks;
      ASSERT_EQ(load_blocks(pulses_of(sound), blocks), "");
      EXPECT_EQ(tap_of(blocks), tape);
      std::vector<TapBlock> expected;
      ASSERT_TRUE(read_tap_blocks(tape, expected));
      ASSERT_EQ(blocks.size(), expected.size());
      for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].pilot_pulses, expected[i].flag < 128 ? 8063u : 3223u) << "block " << i + 1;

      // A second of silence, then an edge starts each pulse. Each lies
      // within half a sample of where the ROM would put it, however far
      // into the tape: rounding does not add up.
      ASSERT_EQ(sound.edges.size(), pulses.size());
      double time = CLOCK_HZ;
      double worst = 0;
      for (std::size_t i = 0; i < sound.edges.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(sound.edges[i]) - time * format.rate / CLOCK_HZ));
        time += pulses[i];
      }
      EXPECT_LE(worst, 0.5 + 1e-9);
      // The last pause is whole, and at most one sample makes the count even.
      EXPECT_NEAR(static_cast<double>(sound.samples), time * format.rate / CLOCK_HZ, 1.5);
      EXPECT_EQ(sound.samples % 2, 0u);
    }
  }
}

TEST(TapeSignal, RefusesWhatIsNotATapeOrAFormatItMakes) {
  const Bytes block = {2, 0, 0xFF, 0xFF};
  struct Case {
    std::string what;
    Bytes tape;
    unsigned rate;
    unsigned bits;
  };
  const Case cases[] = {
      {"an empty tape", {}, 44100, 8},
      {"half a length", {2}, 44100, 8},
      {"a block past the end", {3, 0, 0xFF, 0xFF}, 44100, 8},
      {"a whole block, then half a length", {2, 0, 0xFF, 0xFF, 1}, 44100, 8},
      {"an empty block", {0, 0, 2, 0, 0xFF, 0xFF}, 44100, 8},
      {"too low a rate", block, LOWEST_SAMPLE_RATE - 1, 8},
      {"too high a rate", block, HIGHEST_SAMPLE_RATE + 1, 16},
      {"12-bit samples", block, 44100, 12},
      {"32-bit samples", block, 44100, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tape_wav_bytes(c.tape.data(), c.tape.size(), c.rate, c.bits), 0u);
    Bytes wav(1 << 20, 0xAA);
    EXPECT_EQ(write_tape_wav(c.tape.data(), c.tape.size(), c.rate, c.bits, wav.data(), wav.size()), 0u);
    EXPECT_EQ(wav, Bytes(1 << 20, 0xAA)) << "nothing is written";
  }

  // One byte too little room: nothing written either.
  const std::size_t size = tape_wav_bytes(block.data(), block.size(), 48000, 16);
  Bytes wav(size - 1, 0xAA);
  EXPECT_EQ(write_tape_wav(block.data(), block.size(), 48000, 16, wav.data(), wav.size()), 0u);
  EXPECT_EQ(wav, Bytes(size - 1, 0xAA));
}

TEST(TapeSignal, RefusesATapeLongerThanAWavFileHolds) {
  // Each one-byte header block plays for about six seconds; at 192 kHz in
  // 16 bits, 4 GiB of sound lasts 11,185 seconds.
  Bytes fits;
  for (int i = 0; i < 1800; ++i) fits.insert(fits.end(), {1, 0, 0x00});
  const std::size_t fitting = tape_wav_bytes(fits.data(), fits.size(), HIGHEST_SAMPLE_RATE, 16);
  EXPECT_GT(fitting, 4000000000u);
  Bytes too_long = fits;
  for (int i = 0; i < 100; ++i) too_long.insert(too_long.end(), {1, 0, 0x00});
  EXPECT_EQ(tape_wav_bytes(too_long.data(), too_long.size(), HIGHEST_SAMPLE_RATE, 16), 0u);
  EXPECT_GT(tape_wav_bytes(too_long.data(), too_long.size(), 44100, 8), 0u) << "it fits at a lower rate";
}

}  // namespace
