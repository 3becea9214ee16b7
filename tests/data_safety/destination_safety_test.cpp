// SPDX-License-Identifier: MIT
// What a run leaves under the destination's name on every host when the
// name has other names, is a folder, is written by many runs at once, or
// when runs fail: the old content or the whole new tape, never anything
// between, and no name removed that the run did not create.
#include "tests/data_safety/destination_safety.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/tape_layout.h"
#include "platform/destination_file.h"
#include "platform/file_access.h"
#include "tests/support/expected_texts.h"
#include "tests/support/host.h"

namespace fs = std::filesystem;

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

// Started without standard streams, a run must not take the destination for
// its own output when the system hands it the missing stream's number: the
// destination gets exactly the tape, old tail and all gone, and the
// outcome line is lost where there is nowhere to print it.
TEST_F(DestinationSafety, MissingStandardStreamsNeverBecomeTheDestination) {
  const Bytes source = random_bytes(6912, 24);
  write_file("pic.scr", source);
  const std::vector<int> missing[] = {{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& streams : missing) {
    for (const char* destination : {"larga.tap", "nueva.tap"}) {
      std::string label = destination;
      for (const int stream : streams) label += " " + std::to_string(stream);
      SCOPED_TRACE("without " + label);
      fs::remove(path("nueva.tap"));
      write_file("larga.tap", Bytes(20000, 0x5A));
      RunSettings settings;
      settings.closed_streams = streams;
      const RunOutcome outcome = velmora({"pic.scr", destination}, settings);
      const bool output_missing = std::find(streams.begin(), streams.end(), 1) != streams.end();
      EXPECT_EQ(outcome.standard_output, output_missing ? "" : SUCCESS);
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(tape_fault(read_file(destination), source), "");
      const bool created = std::string(destination) == "nueva.tap";
      EXPECT_EQ(entries(), created ? (Names{"larga.tap", "nueva.tap", "pic.scr"}) : (Names{"larga.tap", "pic.scr"}));
    }
  }
}

// A fresh name (the tape of a file dropped in Explorer) never replaces
// anything: a name that holds a file, in any spelling that the host takes
// for it, is taken and keeps what it held; the source itself is kept; only
// a name that holds nothing gets the tape, and no temporary file stays.
TEST_F(DestinationSafety, FreshNameNeverReplacesAFile) {
  write_file("pic.scr", random_bytes(6912, 25));
  write_file("juego.tap", Bytes(20000, 0x31));
  FileIdentity source{};
  bool missing = false;
  const int opened = open_for_reading(host_name(path("pic.scr").u8string()).c_str(), missing);
  ASSERT_NE(opened, NO_FILE);
  ASSERT_TRUE(identify_file(opened, source));
  close_file(opened);
  const auto before = snapshot();
  const Bytes tape = random_bytes(TAPE_BYTES, 26);
  const auto write = [&](const std::string& name) {
    return write_destination(host_name(path(name).u8string()).c_str(), tape.data(), tape.size(),
                             DestinationKind::fresh, &source);
  };
  std::vector<std::string> taken = other_spellings_of_juego_tap();
  taken.push_back("juego.tap");
  for (const std::string& name : taken) {
    SCOPED_TRACE(name);
    EXPECT_EQ(write(name), DestinationOutcome::taken);
  }
  EXPECT_EQ(write("pic.scr"), DestinationOutcome::kept_file);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(write("nueva.tap"), DestinationOutcome::written);
  EXPECT_EQ(read_file("nueva.tap"), tape);
  EXPECT_EQ(entries(), (Names{"juego.tap", "nueva.tap", "pic.scr"}));
}

}  // namespace
