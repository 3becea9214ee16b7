// SPDX-License-Identifier: MIT
// Ten thousand conversions in one process: every tape checked, and no
// file descriptor or heap block may outlive its conversion.
#include <gtest/gtest.h>

// AddressSanitizer holds freed blocks back on purpose, so peak memory grows
// under it; it checks for leaks itself.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_UNDER_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_UNDER_ADDRESS_SANITIZER
#endif
#endif

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "console/conversion.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tap_reader.h"

namespace fs = std::filesystem;

namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using Soak = ScratchFolder;

TEST_F(Soak, TenThousandConversionsLeakNothing) {
  const std::string source_name = path("origen.scr").string();
  const std::string tape_name = path("destino.tap").string();
  std::mt19937 generator(20261210);
  std::uniform_int_distribution<std::size_t> size_of_source(0, 20000);

  // The test's own buffer is made once, so that the heap holds no more of
  // the test's after a conversion than before it.
  Bytes source;
  source.reserve(20000);
  int refused = 0;
  auto convert_one = [&]() {
    source.resize(size_of_source(generator));
    std::generate(source.begin(), source.end(), [&] { return static_cast<unsigned char>(generator()); });
    write_file("origen.scr", source);
    LoadedScreen loaded{};
    const LoadOutcome load = load_screen(source_name.c_str(), loaded);
    // A few random bytes may read as text, which is no screen.
    if (load == LoadOutcome::not_a_screen && source.size() != SCREEN_BYTES) {
      ++refused;
      return;
    }
    ASSERT_EQ(load, LoadOutcome::loaded);
    ASSERT_EQ(save_tape(tape_name.c_str(), DestinationKind::given, loaded), DestinationOutcome::written);
    ASSERT_EQ(tape_fault(read_file("destino.tap"), expected_screen_of(source.data(), source.size())), "")
        << "source of " << source.size() << " bytes";
  };

  // Warm up first, so that buffers the runtime keeps for good are counted
  // in the baseline, not as growth.
  for (int i = 0; i < 100; ++i) convert_one();
  const std::size_t descriptors_before = open_descriptors();
  const std::size_t heap_in_use_before = mallinfo2().uordblks;
  const long peak_before = peak_resident_kib();

  for (int i = 0; i < 10000 && !HasFatalFailure(); ++i) convert_one();

  EXPECT_EQ(open_descriptors(), descriptors_before);
  EXPECT_EQ(mallinfo2().uordblks, heap_in_use_before);
#ifndef VELMORA_UNDER_ADDRESS_SANITIZER
  EXPECT_LE(peak_resident_kib() - peak_before, 64) << "KiB of peak memory gained";
#else
  (void)peak_before;
#endif
  EXPECT_LT(refused, 100) << "sources refused as other kinds of file";
}

}  // namespace
