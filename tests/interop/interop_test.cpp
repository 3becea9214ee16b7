// SPDX-License-Identifier: MIT
// The field's own tape readers must accept what velmora writes: libspectrum
// (the library behind the Fuse emulator) and tzxlist; and the sound of a
// tape must be the one libspectrum plays from it. Where they are not
// installed the tests say so and skip; CI requires them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/tape_signal.h"
#include "tests/support/signal_reader.h"
#include "tests/support/tap_reader.h"
#include "tests/support/velmora_process.h"

#ifdef VELMORA_HAVE_LIBSPECTRUM
#include <libspectrum.h>
#endif

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder holding pic.scr, 6912 random bytes, and the pic.tap that
// velmora makes of it; tape_ is read back from that file and screen_ is kept to compare with what
// the readers find.
class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number in the folder name keeps runs that happen at the same time from sharing
    // files.
    dir_ = fs::temp_directory_path() / ("velmora-interop-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    // A fixed seed gives every run the same screen, so a failing tape can be made again.
    std::mt19937 generator(6912);
    screen_.resize(6912);
    std::generate(screen_.begin(), screen_.end(), [&] { return static_cast<unsigned char>(generator()); });
    std::ofstream(dir_ / "pic.scr", std::ios::binary)
        .write(reinterpret_cast<const char*>(screen_.data()), static_cast<std::streamsize>(screen_.size()));
    RunSettings settings;
    settings.working_directory = dir_.string();
    // Only the source is named, so velmora derives the destination, pic.tap, in the working
    // folder.
    const RunOutcome outcome = run_program(VELMORA_PATH, {"pic.scr"}, settings);
    // A fatal failure here returns from SetUp only; gtest then does not run the test body.
    ASSERT_EQ(outcome.standard_output, "Conversion exitosa.");
    std::ifstream in(dir_ / "pic.tap", std::ios::binary);
    tape_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    // The error_code overload keeps a folder that can't be removed from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The buffer is sized by tape_wav_bytes and must be filled exactly; if it is not, the failure is
  // recorded but the buffer is still returned for read_wav to reject.
  Bytes wav_of_tape(unsigned rate, unsigned bits) const {
    Bytes wav(tape_wav_bytes(tape_.data(), tape_.size(), rate, bits));
    EXPECT_EQ(write_tape_wav(tape_.data(), tape_.size(), rate, bits, wav.data(), wav.size()), wav.size());
    return wav;
  }

  fs::path dir_;
  Bytes screen_;
  Bytes tape_;
};

#ifdef VELMORA_HAVE_LIBSPECTRUM

struct ExpectedBlock {
  std::size_t length;  // flag, payload and checksum, as libspectrum keeps them
  unsigned char flag;
};

TEST_F(Interop, LibspectrumReadsFourStandardBlocks) {
  ASSERT_EQ(libspectrum_init(), LIBSPECTRUM_ERROR_NONE);
  libspectrum_tape* tape = libspectrum_tape_alloc();
  ASSERT_EQ(libspectrum_tape_read(tape, tape_.data(), tape_.size(), LIBSPECTRUM_ID_TAPE_TAP, "pic.tap"),
            LIBSPECTRUM_ERROR_NONE);

  // Each length is the flag, the payload and the checksum: a header is 1 + 17 + 1 = 19, the
  // program 1 + 22 + 1 = 24 (22 is the length its header gives), and the screen 1 + 6912 + 1 =
  // 6914.
  const ExpectedBlock expected[] = {{19, 0x00}, {24, 0xFF}, {19, 0x00}, {6914, 0xFF}};
  Bytes blocks[4];
  std::size_t count = 0;
  libspectrum_tape_iterator iterator;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&iterator, tape); block != nullptr;
       block = libspectrum_tape_iterator_next(&iterator), ++count) {
    // Also keeps blocks[count] inside the four-element array.
    ASSERT_LT(count, 4u) << "more than four blocks";
    EXPECT_EQ(libspectrum_tape_block_type(block), LIBSPECTRUM_TAPE_BLOCK_ROM) << "block " << count;
    const libspectrum_byte* data = libspectrum_tape_block_data(block);
    blocks[count].assign(data, data + libspectrum_tape_block_data_length(block));
  }
  libspectrum_tape_free(tape);
  ASSERT_EQ(count, 4u);

  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    ASSERT_EQ(blocks[i].size(), expected[i].length);
    EXPECT_EQ(blocks[i][0], expected[i].flag);
    // The checksum byte is the xor of the flag and the payload, so the xor of the whole block,
    // checksum included, is zero only when it is right.
    EXPECT_EQ(std::accumulate(blocks[i].begin(), blocks[i].end(), 0, std::bit_xor<>()), 0) << "checksum";
  }
  const Bytes& program = blocks[0];
  // Header type 0 is a program, the name padded with spaces to ten characters; then its data
  // length, its autostart line (10, as tzxlist prints it) and its program length.
  EXPECT_EQ(program[1], 0);
  EXPECT_EQ(std::string(program.begin() + 2, program.begin() + 12), "velmora   ");
  EXPECT_EQ(little_endian(program, 12), 22u);
  EXPECT_EQ(little_endian(program, 14), 10u);
  EXPECT_EQ(little_endian(program, 16), 22u);
  const Bytes& bytes_header = blocks[2];
  // Type 3 is a block of bytes: 6912 of them, loaded at 16384.
  EXPECT_EQ(bytes_header[1], 3);
  EXPECT_EQ(std::string(bytes_header.begin() + 2, bytes_header.begin() + 12), "screen    ");
  EXPECT_EQ(little_endian(bytes_header, 12), 6912u);
  EXPECT_EQ(little_endian(bytes_header, 14), 16384u);
  EXPECT_EQ(little_endian(bytes_header, 16), 32865u);
  // Without the flag and the checksum, the last block is the source screen byte for byte.
  EXPECT_EQ(Bytes(blocks[3].begin() + 1, blocks[3].end() - 1), screen_);
}

struct SoundFormat {
  unsigned rate;
  unsigned bits;
};
// Both sample widths are covered, at two rates.
const SoundFormat sound_formats[] = {{44100, 8}, {48000, 16}};

std::string format_name(const SoundFormat& format) {
  return std::to_string(format.rate) + " Hz, " + std::to_string(format.bits) + " bits";
}

// libspectrum's edges, each as T-states since the tape started. It reads
// sound files by their name alone.
std::vector<double> libspectrum_edges(const Bytes& file, libspectrum_id_t type, const fs::path& name) {
  std::vector<double> edges;
  EXPECT_EQ(libspectrum_init(), LIBSPECTRUM_ERROR_NONE);
  libspectrum_tape* tape = libspectrum_tape_alloc();
  if (libspectrum_tape_read(tape, file.data(), file.size(), type, name.string().c_str()) != LIBSPECTRUM_ERROR_NONE) {
    ADD_FAILURE() << "libspectrum could not read the file";
    libspectrum_tape_free(tape);
    return edges;
  }
  // The running time is a double, so summing many dwords of T-states can't overflow.
  double time = 0;
  for (;;) {
    libspectrum_dword t_states = 0;
    int flags = 0;
    if (libspectrum_tape_get_next_edge(&t_states, &flags, tape) != LIBSPECTRUM_ERROR_NONE) {
      ADD_FAILURE() << "libspectrum could not play the tape";
      break;
    }
    // Time is added even for steps with no edge, so edges after a pause keep their place.
    time += t_states;
    if ((flags & LIBSPECTRUM_TAPE_FLAGS_NO_EDGE) == 0) edges.push_back(time);
    // The tape flag ends the loop after the last step has been counted.
    if ((flags & LIBSPECTRUM_TAPE_FLAGS_TAPE) != 0) break;
  }
  libspectrum_tape_free(tape);
  return edges;
}

// libspectrum plays a TAP file pulse by pulse as the ROM saved it; the
// sound has its edges in the same places, after a second of silence.
TEST_F(Interop, SoundHasTheEdgesLibspectrumPlaysTheTapeWith) {
  const std::vector<double> played = libspectrum_edges(tape_, LIBSPECTRUM_ID_TAPE_TAP, dir_ / "pic.tap");
  ASSERT_FALSE(played.empty());
  for (const SoundFormat& format : sound_formats) {
    SCOPED_TRACE(format_name(format));
    WavSound sound;
    ASSERT_EQ(read_wav(wav_of_tape(format.rate, format.bits), sound), "");
    // The sound's first edge starts the first pulse, which libspectrum
    // starts without one; its last ends the last pause, which the sound
    // ends by ending.
    ASSERT_EQ(sound.edges.size(), played.size());
    double worst = 0;
    // Sound edge i + 1 is paired with libspectrum's edge i; sound edge 0 has no partner, and
    // libspectrum's last edge is never used.
    for (std::size_t i = 0; i + 1 < sound.edges.size(); ++i) {
      // The sound's second of silence is 3500000 T-states ahead of libspectrum's clock; an edge
      // libspectrum plays at 7000 T-states should lie at (3500000 + 7000) × 44100 / 3500000 =
      // 44188.2 samples at 44100 Hz.
      const double expected = (3500000 + played[i]) * format.rate / 3500000;
      worst = std::max(worst, std::fabs(static_cast<double>(sound.edges[i + 1]) - expected));
    }
    // Half a sample is as close as an edge rounded to a whole sample can be; 1e-9 allows for
    // floating-point error.
    EXPECT_LE(worst, 0.5 + 1e-9) << "samples between an edge and libspectrum's";
  }
}

// What the Fuse emulator does with a sound file: libspectrum reads it, and
// a loader reading libspectrum's edges gets the tape back.
TEST_F(Interop, LibspectrumReadsTheSoundBackAsTheTape) {
  for (const SoundFormat& format : sound_formats) {
    SCOPED_TRACE(format_name(format));
    const Bytes wav = wav_of_tape(format.rate, format.bits);
    const fs::path name = dir_ / "pic.wav";
    // The same bytes are also written to the file that the name points at.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const std::vector<double> edges = libspectrum_edges(wav, LIBSPECTRUM_ID_TAPE_WAV, name);
    std::vector<double> pulses;
    // A pulse is the time between two edges, so n edges give n − 1 pulses.
    for (std::size_t i = 1; i < edges.size(); ++i) pulses.push_back(edges[i] - edges[i - 1]);
    std::vector<LoadedBlock> blocks;
    ASSERT_EQ(load_blocks(pulses, blocks), "");
    // The blocks the loader found, written back as TAP bytes, must be velmora's tape exactly.
    EXPECT_EQ(tap_of(blocks), tape_);
  }
}

#else

// Skipping tests of the same names keeps the test list the same whether or not libspectrum was
// found.
TEST_F(Interop, SoundHasTheEdgesLibspectrumPlaysTheTapeWith) {
  GTEST_SKIP() << "libspectrum was not found when this suite was built "
                  "(Debian: libspectrum-dev and pkg-config); the sound was not checked with it";
}

TEST_F(Interop, LibspectrumReadsTheSoundBackAsTheTape) {
  GTEST_SKIP() << "libspectrum was not found when this suite was built "
                  "(Debian: libspectrum-dev and pkg-config); the sound was not checked with it";
}

TEST_F(Interop, LibspectrumReadsFourStandardBlocks) {
  GTEST_SKIP() << "libspectrum was not found when this suite was built "
                  "(Debian: libspectrum-dev and pkg-config); the tape was not checked with it";
}

#endif

TEST_F(Interop, TzxlistPassesAllFourChecksums) {
#if defined(VELMORA_TZXLIST) && !defined(_WIN32)
  // Single quotes make the shell pass a path with spaces as one argument.
  const std::string command = std::string(VELMORA_TZXLIST) + " '" + (dir_ / "pic.tap").string() + "'";
  std::FILE* listing = popen(command.c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::string printed;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, listing)) > 0;) printed.append(chunk, got);
  // pclose returns tzxlist's exit status; the listing is shown when it is not zero.
  ASSERT_EQ(pclose(listing), 0) << printed;

  std::size_t passes = 0;
  // Searching again from at + 1 counts each "(PASS)" once.
  for (std::size_t at = printed.find("(PASS)"); at != std::string::npos; at = printed.find("(PASS)", at + 1))
    ++passes;
  // One pass for each of the four blocks' checksums.
  EXPECT_EQ(passes, 4u) << printed;
  EXPECT_EQ(printed.find("FAIL"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Bytes: \"screen    \" SCREEN$  16384, 6912"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Program: \"velmora   \" LINE 10"), std::string::npos) << printed;
#else
  GTEST_SKIP() << "tzxlist was not found when this suite was built, or it can't run beside a "
                  "Windows build (Debian: fuse-emulator-utils); the tape was not checked with it";
#endif
}

// The tests' own loader reads the sound that the field's tape2wav makes of
// the tape as it reads ours: it is a loader, not a mirror of our code.
TEST_F(Interop, Tape2wavSoundLoadsAsTheSameTape) {
#if defined(VELMORA_TAPE2WAV) && !defined(_WIN32)
  // 2>&1 sends tape2wav's messages out with its standard output.
  const std::string command = std::string(VELMORA_TAPE2WAV) + " '" + (dir_ / "pic.tap").string() + "' '" +
                              (dir_ / "pic.wav").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir_ / "pic.wav", std::ios::binary);
  WavSound sound;
  ASSERT_EQ(read_wav(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), sound), "");
  std::vector<LoadedBlock> blocks;
  // The tests' loader reads tape2wav's sound, so a fault in velmora's own sound code can't hide an
  // error here.
  ASSERT_EQ(load_blocks(pulses_of(sound), blocks), "");
  EXPECT_EQ(tap_of(blocks), tape_);
#else
  GTEST_SKIP() << "tape2wav was not found when this suite was built, or it can't run beside a "
                  "Windows build (Debian: fuse-emulator-utils); the tests' loader was not checked with it";
#endif
}

}  // namespace
