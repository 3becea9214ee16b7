// SPDX-License-Identifier: MIT
// Test tool: writes the sound of a TAP file as a WAV file, with the code
// that the browser page runs, for the emulator to load.
//
// Usage: tape_to_wav TAPE WAV RATE BITS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/tape_signal.h"

int main(int argument_count, char** arguments) {
  if (argument_count != 5) {
    std::fprintf(stderr, "usage: tape_to_wav TAPE WAV RATE BITS\n");
    return 2;
  }
  std::ifstream in(arguments[1], std::ios::binary);
  const std::vector<unsigned char> tape(std::istreambuf_iterator<char>(in), {});
  const auto rate = static_cast<unsigned>(std::strtoul(arguments[3], nullptr, 10));
  const auto bits = static_cast<unsigned>(std::strtoul(arguments[4], nullptr, 10));
  std::vector<unsigned char> wav(tape_wav_bytes(tape.data(), tape.size(), rate, bits));
  if (wav.empty() || write_tape_wav(tape.data(), tape.size(), rate, bits, wav.data(), wav.size()) != wav.size()) {
    std::fprintf(stderr, "tape_to_wav: %s is no tape, or %s Hz in %s bits can't be made\n", arguments[1],
                 arguments[3], arguments[4]);
    return 1;
  }
  std::ofstream out(arguments[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "tape_to_wav: could not write %s\n", arguments[2]);
    return 1;
  }
  std::printf("%s: %zu bytes, %.1f s of sound at %u Hz in %u bits\n", arguments[2], wav.size(),
              static_cast<double>(wav.size() - WAV_HEADER_BYTES) / (rate * bits / 8.0), rate, bits);
  return 0;
}
