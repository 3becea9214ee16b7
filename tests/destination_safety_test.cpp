// SPDX-License-Identifier: MIT
// What a run leaves under the destination's name on every host when the
// name has other names, is a folder, is written by many runs at once, or
// when a run is ended from outside: the old content or the whole new tape,
// never anything between, and no name removed that the run did not create.
#include "tests/destination_safety.h"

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

#include "tests/expected_texts.h"

namespace fs = std::filesystem;

bool is_temporary_name(const std::string& name) {
  const std::string prefix = "velmora-temporal-";
  const std::string suffix = ".tmp";
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end() - static_cast<long>(suffix.size()),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

Bytes DestinationSafety::tape_of(const std::string& source) {
  const RunOutcome outcome = velmora({source, "referencia.tap"});
  EXPECT_EQ(outcome.standard_output, SUCCESS);
  const Bytes tape = read_file("referencia.tap");
  fs::remove(path("referencia.tap"));
  return tape;
}

namespace {

// The named hard link gets a new file, as every name replaced by rename
// does; the file's other names keep what they held.
TEST_F(DestinationSafety, HardLinkedDestinationIsReplacedUnderItsNameOnly) {
  const Bytes source = random_bytes(6912, 6);
  write_file("pic.scr", source);
  write_file("uno.tap", Bytes(200, 0x66));
  fs::create_directory(path("otra"));
  fs::create_hard_link(path("uno.tap"), path("otra/dos.tap"));
  const RunOutcome outcome = velmora({"pic.scr", "uno.tap"});
  EXPECT_EQ(outcome.standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("uno.tap"), source), "");
  EXPECT_EQ(read_file("otra/dos.tap"), Bytes(200, 0x66));
  EXPECT_EQ(fs::hard_link_count(path("uno.tap")), 1u);
  EXPECT_EQ(fs::hard_link_count(path("otra/dos.tap")), 1u);
}

// An existing folder is no file to write, and stays as it is.
TEST_F(DestinationSafety, FolderAsDestinationIsRefusedAndKept) {
  write_file("pic.scr", random_bytes(6912, 17));
  write_file("carpeta.tap/dentro.tap", Bytes(100, 0x11));
  const auto before = snapshot();
  EXPECT_EQ(velmora({"pic.scr", "carpeta.tap"}).standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(snapshot(), before);
}

// Runs that overlap on one destination, some of them failing where the
// host can make them: whatever order they finish in, a run that reported
// success leaves a whole tape, and a failing run never removes another's.
TEST_F(DestinationSafety, OverlappingRunsNeverLoseAReportedTape) {
  constexpr int RUNS = 20;
  constexpr int CUT_SHORT = 5;
  std::vector<Bytes> sources;
  for (int i = 0; i < RUNS; ++i) {
    sources.push_back(random_bytes(6912, 100 + static_cast<unsigned>(i)));
    write_file("s" + std::to_string(i) + ".scr", sources.back());
  }
  std::mt19937 shuffle(20261212);
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove(path("cinta.tap"));
    std::vector<int> order(RUNS);
    for (int i = 0; i < RUNS; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), shuffle);
    std::vector<StartedProgram> started;
    std::vector<bool> failing(RUNS, false);
    for (int position = 0; position < RUNS; ++position) {
      const int run = order[static_cast<std::size_t>(position)];
      RunSettings settings;
      settings.working_directory = dir_.string();
      if (run < CUT_SHORT) failing[static_cast<std::size_t>(run)] = cut_short(settings);
      started.push_back(start_program(VELMORA_PATH, {"s" + std::to_string(run) + ".scr", "cinta.tap"}, settings));
    }
    std::vector<int> succeeded;
    for (int position = 0; position < RUNS; ++position) {
      const RunOutcome outcome = finish_program(started[static_cast<std::size_t>(position)]);
      const int run = order[static_cast<std::size_t>(position)];
      EXPECT_EQ(outcome.standard_output,
                failing[static_cast<std::size_t>(run)] ? UNWRITABLE_DESTINATION + FAILURE : SUCCESS);
      if (outcome.exit_status == 0) succeeded.push_back(run);
    }
    ASSERT_FALSE(succeeded.empty());
    const Bytes left = read_file("cinta.tap");
    EXPECT_TRUE(std::any_of(succeeded.begin(), succeeded.end(), [&](int run) {
      return tape_fault(left, sources[static_cast<std::size_t>(run)]).empty();
    })) << "cinta.tap holds no tape of a run that reported success";
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(RUNS + 1)) << "no temporary file may stay";
  }
}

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
