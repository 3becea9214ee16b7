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

ino_t inode_of(const fs::path& file) {
  struct stat status {};
  return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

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
      {"read-error-later", UNREADABLE_SOURCE + FAILURE, 1},
      {"read-trickle", SUCCESS, 0},
      {"write-trickle", SUCCESS, 0},
      {"write-error", UNWRITABLE_DESTINATION + FAILURE, 1},
      {"close-error", UNWRITABLE_DESTINATION + FAILURE, 1},
  };
  // Saved on a +3, so that the source is read in two steps.
  const Bytes source = random_bytes(6912, 12);
  write_file("pic.scr", plus3dos_screen_file(source));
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

// What the writer meets on its way, made to happen for real by the fault
// injection build: the tape lands whole, over the old file, in its place
// or under a new name as the case needs, or the run says why and changes
// nothing. Only a name another program planted stays beside the tape.
TEST_F(CommandLine, WriterGivesTheWholeTapeOrSaysWhyWhateverItMeets) {
  enum Result { replaced, in_place, created, unchanged };
  struct Case {
    std::string fault;
    std::string destination;
    std::string output;
    Result result;
  };
  const Case cases[] = {
      {"", "vieja.tap", SUCCESS, replaced},
      {"", "enlace.tap", SUCCESS, replaced},  // the file the link leads to
      {"", "/dev/null", SUCCESS, unchanged},
      // A sticky folder or a mount point refuses to rename over the file.
      {"rename-refused", "vieja.tap", SUCCESS, in_place},
      {"rename-busy", "vieja.tap", SUCCESS, in_place},
      // No rename that refuses to replace: a hard link gives the new name.
      {"no-noreplace", "nueva.tap", SUCCESS, created},
      // Another program takes the name, or the temporary file's name, first.
      {"appear-before-naming", "nueva.tap", SUCCESS, created},
      {"plant-file", "nueva.tap", SUCCESS, created},
      {"no-inodes", "nueva.tap", UNWRITABLE_DESTINATION + FAILURE, unchanged},
  };
  const Bytes source = random_bytes(6912, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE("fault '" + c.fault + "', " + c.destination);
    TearDown();
    SetUp();
    write_file("pic.scr", source);
    // Longer than a tape, and setuid, which a tape never keeps.
    write_file("vieja.tap", Bytes(20000, 0x11));
    fs::permissions(path("vieja.tap"), fs::perms(04754));
    fs::create_symlink("vieja.tap", path("enlace.tap"));
    const auto before = snapshot();
    const ino_t inode = inode_of(path("vieja.tap"));

    EXPECT_EQ(faulty_velmora(c.fault, {"pic.scr", c.destination}).standard_output, c.output);
    Names left = {"enlace.tap", "pic.scr", "vieja.tap"};
    switch (c.result) {
      case replaced:
        EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
        EXPECT_NE(inode_of(path("vieja.tap")), inode);
        EXPECT_EQ(fs::status(path("vieja.tap")).permissions(), fs::perms(0754));
        EXPECT_TRUE(fs::is_symlink(path("enlace.tap")));
        break;
      case in_place:
        EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "") << "nothing of the old file may stay";
        EXPECT_EQ(inode_of(path("vieja.tap")), inode);
        break;
      case created:
        EXPECT_EQ(tape_fault(read_file("nueva.tap"), source), "");
        left.insert(left.begin() + 1, "nueva.tap");
        break;
      case unchanged:
        EXPECT_EQ(snapshot(), before);
        break;
    }
    Names found = entries();
    const auto planted = std::find_if(found.begin(), found.end(),
                                      [](const std::string& name) { return name.rfind("velmora-temporal-", 0) == 0; });
    if (c.fault == "plant-file" && planted != found.end()) found.erase(planted);
    EXPECT_EQ(found, left);
  }
}

// A folder that takes no new file, holding a file that the user may write:
// the file is written where it stands, and a write that fails there leaves
// it empty, never holding part of a tape. A new name there is refused.
TEST_F(CommandLine, FolderThatTakesNoNewFileGetsTheTapeInPlaceOrNothing) {
  const Bytes source = random_bytes(6912, 18);
  const Bytes old(20000, 0x22);
  write_file("pic.scr", source);
  write_file("cerrada/cinta.tap", old);
  fs::permissions(path("cerrada/cinta.tap"), fs::perms(0666));
  fs::permissions(path("cerrada"), fs::perms(0555));
  const ino_t inode = inode_of(path("cerrada/cinta.tap"));
  enum Left { old_file, whole_tape, emptied };
  struct Case {
    std::string destination;
    long long file_size_limit;
    std::string output;
    Left left;  // in cerrada/cinta.tap
  };
  const Case cases[] = {
      {"cerrada/nueva.tap", -1, NO_DESTINATION + FAILURE, old_file},
      {"cerrada/cinta.tap", -1, SUCCESS, whole_tape},
      {"cerrada/cinta.tap", 4096, UNWRITABLE_DESTINATION + FAILURE, emptied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + ", at most " + std::to_string(c.file_size_limit) + " bytes");
    RunSettings settings;
    settings.unprivileged = true;  // so that the folder's permissions bind root too
    settings.file_size_limit = c.file_size_limit;
    EXPECT_EQ(velmora({"pic.scr", c.destination}, settings).standard_output, c.output);
    const Bytes left = read_file("cerrada/cinta.tap");
    if (c.left == whole_tape) {
      EXPECT_EQ(tape_fault(left, source), "");
    } else {
      EXPECT_EQ(left, c.left == old_file ? old : Bytes());
    }
    EXPECT_EQ(inode_of(path("cerrada/cinta.tap")), inode);
    EXPECT_EQ(entries(), (Names{"cerrada", "cerrada/cinta.tap", "pic.scr"}));
  }
}

// "velmora pic.scr salida.tap > salida.tap": the file is the run's own
// output, which the shell opened; the tape goes out through that stream,
// the outcome line after it, and nothing is renamed over the file.
TEST_F(CommandLine, DestinationThatIsStandardOutputGetsTheTapeThenTheOutcome) {
  const Bytes source = random_bytes(6912, 19);
  write_file("pic.scr", source);
  write_file("salida.tap", {});
  const ino_t inode = inode_of(path("salida.tap"));
  RunSettings settings;
  settings.standard_output_file = path("salida.tap").string();
  EXPECT_EQ(velmora({"pic.scr", "salida.tap"}, settings).exit_status, 0);
  Bytes written = read_file("salida.tap");
  ASSERT_GE(written.size(), 6984u);
  EXPECT_EQ(std::string(written.begin() + 6984, written.end()), SUCCESS);
  written.resize(6984);
  EXPECT_EQ(tape_fault(written, source), "");
  EXPECT_EQ(inode_of(path("salida.tap")), inode);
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
