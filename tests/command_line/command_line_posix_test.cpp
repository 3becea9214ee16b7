// SPDX-License-Identifier: MIT
// The command line where POSIX hosts differ: devices, pipes, names that
// Windows would change, and system calls that fail on request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/expected_texts.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using CommandLine = ScratchFolder;

// Windows drops trailing dots from file names; POSIX keeps them.
TEST_F(CommandLine, SourceOfOnlyDotsGivesAHiddenTapeName) {
  const Bytes source = random_bytes(6912, 15);
  write_file("...", source);
  EXPECT_EQ(velmora({"..."}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file(".tap"), source), "");
}

TEST_F(CommandLine, WriteFailureOnADeviceLeavesTheDeviceAlone) {
  write_file("pic.scr", random_bytes(6912, 9));
  fs::create_symlink("/dev/full", dir_ / "lleno.tap");
  const RunOutcome outcome = velmora({"pic.scr", "lleno.tap"});
  EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "lleno.tap"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(CommandLine, DeviceSourcesGiveTheirFirstScreen) {
  const RunOutcome zeros = velmora({"/dev/zero", "cero.tap"});
  EXPECT_EQ(zeros.standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("cero.tap"), Bytes(6912, 0)), "");

  const RunOutcome noise = velmora({"/dev/urandom", "ruido.tap"});
  EXPECT_EQ(noise.standard_output, SUCCESS);
  const Bytes tape = read_file("ruido.tap");
  ASSERT_EQ(tape.size(), 6984u);
  EXPECT_EQ(tape_fault(tape, Bytes(tape.begin() + 71, tape.end() - 1)), "");
}

TEST_F(CommandLine, PipeSourceIsReadAcrossShortReads) {
  // A screen and a half through a pipe that holds one page: no read can
  // bring the whole screen at once, and the reader must gather its 6912
  // bytes however they arrive, after a +3's header too.
  Bytes saved_on_a_plus3 = plus3dos_screen_file(random_bytes(6912, 12));
  saved_on_a_plus3.resize(10000, 0xEE);
  for (const Bytes& source : {random_bytes(10000, 11), saved_on_a_plus3}) {
    SCOPED_TRACE(source == saved_on_a_plus3 ? "saved on a +3" : "plain");
    const fs::path fifo = dir_ / "tuberia.scr";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
      signal(SIGPIPE, SIG_IGN);
      const int out = open(fifo.c_str(), O_WRONLY);
      if (out < 0 || fcntl(out, F_SETPIPE_SZ, 4096) < 0) _exit(1);
      for (std::size_t sent = 0; sent < source.size(); sent += 1000) {
        if (write(out, source.data() + sent, std::min<std::size_t>(1000, source.size() - sent)) < 0) break;
      }
      _exit(0);
    }
    const RunOutcome outcome = velmora({"tuberia.scr", "tuberia.tap"});
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer could not set up its pipe";
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file("tuberia.tap"), expected_screen(source)), "");
  }
}

// A velmora linked with wrapped system calls: each fault is one that the
// file system or the heap can really produce.
TEST_F(CommandLine, InjectedFaultsFailCleanlyOrChangeNothing) {
  struct Case {
    std::string fault;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"", SUCCESS, 0},
      {"malloc", SUCCESS, 0},
      {"read-error", UNREADABLE_SOURCE + FAILURE, 1},
      {"read-trickle", SUCCESS, 0},
      {"write-trickle", SUCCESS, 0},
      {"write-error", UNWRITABLE_DESTINATION + FAILURE, 1},
      {"close-error", UNWRITABLE_DESTINATION + FAILURE, 1},
  };
  const Bytes source = random_bytes(6912, 12);
  write_file("pic.scr", source);
  for (const Case& c : cases) {
    SCOPED_TRACE("fault " + c.fault);
    RunSettings settings;
    settings.working_directory = dir_.string();
    settings.environment = {"VELMORA_FAULT=" + c.fault};
    const RunOutcome outcome = run_program(VELMORA_FAULTY_PATH, {"pic.scr"}, settings);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.standard_output, c.output);
    EXPECT_EQ(outcome.exit_status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(tape_fault(read_file("pic.tap"), source), "");
      fs::remove(dir_ / "pic.tap");
    }
    EXPECT_EQ(entries(), Names{"pic.scr"});
  }
}

TEST_F(CommandLine, UnwritableStandardOutputFailsTheRun) {
  // The tape is complete, but the user was never told: that is no success.
  const Bytes source = random_bytes(6912, 10);
  write_file("pic.scr", source);
  RunSettings settings;
  settings.standard_output_file = "/dev/full";
  EXPECT_EQ(velmora({"pic.scr"}, settings).exit_status, 1);
  EXPECT_EQ(tape_fault(read_file("pic.tap"), source), "");
  EXPECT_EQ(velmora({}, settings).exit_status, 1);
}

}  // namespace
