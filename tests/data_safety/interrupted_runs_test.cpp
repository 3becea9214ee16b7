// SPDX-License-Identifier: MIT
// Runs ended from outside at random moments, by every means the host has:
// the destination's name holds the old tape or the new one throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <thread>

#include "tests/data_safety/destination_safety.h"
#include "tests/support/expected_texts.h"

namespace fs = std::filesystem;

namespace {

// Reads the destination over and over while runs replace it, and counts
// every read that found neither of the two tapes it may hold.
struct PollingReader {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::atomic<long> wrong{0};
};

void poll_destination(const fs::path& name, const Bytes& first, const Bytes& second, PollingReader& reader) {
  std::vector<unsigned char> buffer(65536);
  while (!reader.stop) {
    std::size_t filled = 0;
    const bool opened = read_whole_file(name, buffer, filled);
    const auto holds = [&](const Bytes& tape) {
      return filled == tape.size() && std::memcmp(buffer.data(), tape.data(), filled) == 0;
    };
    ++reader.reads;
    if (!opened || !(holds(first) || holds(second))) ++reader.wrong;
  }
}

// Runs ended at random moments while a reader polls the destination: the
// reader only ever sees the old tape or the new one, an interruption
// leaves no temporary file, and a run killed outright at most one, named
// as velmora's.
TEST_F(DestinationSafety, InterruptedRunsLeaveTheOldTapeOrTheNewOne) {
  write_file("a.scr", random_bytes(6912, 15));
  write_file("b.scr", random_bytes(6912, 16));
  const Bytes tape_a = tape_of("a.scr");
  const Bytes tape_b = tape_of("b.scr");
  ASSERT_NE(tape_a, tape_b);
  write_file("cinta.tap", tape_a);

  // The moments cover a whole run: from before the program starts to
  // after it has finished.
  const auto timed_start = std::chrono::steady_clock::now();
  StartedProgram timed = start_run(dir_, STRETCHING_FAULTS[0], "b.scr");
  finish_program(timed);
  const auto run_time =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - timed_start);
  std::mt19937 random(6984);
  std::uniform_int_distribution<long> moment(0, 2 * static_cast<long>(run_time.count()) + 1000);

  PollingReader reader;
  std::thread polling(poll_destination, path("cinta.tap"), std::cref(tape_a), std::cref(tape_b), std::ref(reader));
  int ended_inside = 0;
  int leftovers = 0;
  int runs = 0;
  for (const std::string& fault : STRETCHING_FAULTS) {
    for (const Ending& ending : ENDINGS) {
      for (int i = 0; i < RUNS_EACH; ++i, ++runs) {
        SCOPED_TRACE("fault '" + fault + "', " + ending.label);
        StartedProgram started = start_run(dir_, fault, i % 2 ? "a.scr" : "b.scr");
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        end_run(started, ending);
        const RunOutcome outcome = finish_program(started);
        if (outcome.exited) {
          EXPECT_EQ(outcome.standard_output, SUCCESS);
        } else {
          ++ended_inside;
        }
        const Names all = entries();
        Names extra;
        std::copy_if(all.begin(), all.end(), std::back_inserter(extra), [](const std::string& name) {
          return name != "a.scr" && name != "b.scr" && name != "cinta.tap";
        });
        if (ending.signal_number == 0) {
          EXPECT_LE(extra.size(), 1u);
          for (const std::string& name : extra) {
            EXPECT_TRUE(is_temporary_name(name)) << name;
            fs::remove(path(name));
            ++leftovers;
          }
        } else {
          EXPECT_EQ(extra, Names{});
        }
        const Bytes held = read_file("cinta.tap");
        EXPECT_TRUE(held == tape_a || held == tape_b);
      }
    }
  }
  reader.stop = true;
  polling.join();
  EXPECT_EQ(reader.wrong.load(), 0) << "of " << reader.reads.load() << " reads";
  std::printf("%d runs, %d ended before they finished, %d temporary files left by a kill; %ld reads\n", runs,
              ended_inside, leftovers, reader.reads.load());
}

}  // namespace
