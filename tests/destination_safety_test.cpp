// SPDX-License-Identifier: MIT
// What a run leaves under the destination's name when a write fails, when
// the run is interrupted, when other runs write there too, and when the
// name is a link, a device or a pipe: the old content or the whole new
// tape, never anything between, and no name removed that the run did not
// create. Each fault is made to happen for real: a file size limit, a
// wrapped system call, a signal, a second process, a reader that leaves.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The two ways the tool makes its temporary file: without a name, where
// the file system can, and with an O_EXCL name where it can't.
struct Writer {
  const char* label;  // cppcheck-suppress unusedStructMember
  const char* fault;  // cppcheck-suppress unusedStructMember
};
#ifdef _WIN32
const Writer WRITERS[] = {{"temporary file", ""}};
#else
const Writer WRITERS[] = {{"unnamed temporary file", ""}, {"named temporary file", "no-tmpfile"}};
#endif

#ifndef _WIN32
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

struct stat status_of(const fs::path& name) {
  struct stat status {};
  EXPECT_EQ(lstat(name.c_str(), &status), 0) << name;
  return status;
}
#endif

bool is_temporary_name(const std::string& name) {
  const std::string prefix = "velmora-temporal-";
  const std::string suffix = ".tmp";
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end() - static_cast<long>(suffix.size()),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

class DestinationSafety : public ScratchFolder {
 protected:
  RunOutcome run_with(const Writer& writer, const std::vector<std::string>& arguments,
                      const RunSettings& settings = {}) {
#ifndef _WIN32
    if (*writer.fault != '\0') return faulty_velmora(writer.fault, arguments, settings);
#endif
    (void)writer;
    return velmora(arguments, settings);
  }

  // The tape velmora writes for a source, from a run that nothing disturbs.
  Bytes tape_of(const std::string& source) {
    const RunOutcome outcome = velmora({source, "referencia.tap"});
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    const Bytes tape = read_file("referencia.tap");
    fs::remove(path("referencia.tap"));
    return tape;
  }
};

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

#ifdef _WIN32
// A read-only file may not be replaced, although its folder would take the
// rename.
TEST_F(DestinationSafety, ReadOnlyDestinationIsRefusedAndKept) {
  write_file("pic.scr", random_bytes(6912, 17));
  write_file("solo_lectura.tap", Bytes(100, 0x11));
  fs::permissions(path("solo_lectura.tap"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const HANDLE probe = CreateFileW(path("solo_lectura.tap").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "this host lets this user write a read-only file (Wine run as root does), so it can't "
                    "refuse one";
  }
  const auto before = snapshot();
  EXPECT_EQ(velmora({"pic.scr", "solo_lectura.tap"}).standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(snapshot(), before);
}
#endif

// Runs that overlap on one destination, some of them failing: whatever
// order they finish in, a run that reported success leaves a whole tape,
// and a failing run never removes another's.
TEST_F(DestinationSafety, OverlappingRunsNeverLoseAReportedTape) {
  constexpr int RUNS = 20;
#ifdef _WIN32
  constexpr int FAILING = 0;  // a file size limit is a POSIX thing
#else
  constexpr int FAILING = 5;
#endif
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
    for (int position = 0; position < RUNS; ++position) {
      RunSettings settings;
      settings.working_directory = dir_.string();
      if (order[static_cast<std::size_t>(position)] < FAILING) settings.file_size_limit = 4096;
      const std::string source = "s" + std::to_string(order[static_cast<std::size_t>(position)]) + ".scr";
      started.push_back(start_program(VELMORA_PATH, {source, "cinta.tap"}, settings));
    }
    std::vector<int> succeeded;
    for (int position = 0; position < RUNS; ++position) {
      const RunOutcome outcome = finish_program(started[static_cast<std::size_t>(position)]);
      const int run = order[static_cast<std::size_t>(position)];
      EXPECT_EQ(outcome.standard_output, run < FAILING ? UNWRITABLE_DESTINATION + FAILURE : SUCCESS);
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

// Reads the whole file into buffer; false when it can't be opened. On
// Windows the reader lets others rename and delete, as a polite one does.
bool read_whole_file(const fs::path& name, std::vector<unsigned char>& buffer, std::size_t& filled) {
  filled = 0;
#ifdef _WIN32
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  while (filled < buffer.size() &&
         ReadFile(file, buffer.data() + filled, static_cast<DWORD>(buffer.size() - filled), &got, nullptr) && got > 0)
    filled += got;
  CloseHandle(file);
#else
  const int file = open(name.c_str(), O_RDONLY);
  if (file < 0) return false;
  for (ssize_t got; (got = read(file, buffer.data() + filled, buffer.size() - filled)) > 0;)
    filled += static_cast<std::size_t>(got);
  close(file);
#endif
  return true;
}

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

// How a run is ended from outside: each signal that ends a process, or on
// Windows TerminateProcess, which is what Task Manager does.
struct Ending {
  const char* label;
  int signal_number;  // 0: killed outright
};
#ifdef _WIN32
const Ending ENDINGS[] = {{"TerminateProcess", 0}};
// Trickling writes stretch a run so that more endings land inside it.
const char* const FAULTS[] = {""};
constexpr int RUNS_EACH = 60;
#else
const Ending ENDINGS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGKILL", 0}};
const char* const FAULTS[] = {"", "no-tmpfile", "write-trickle", "no-tmpfile,write-trickle"};
constexpr int RUNS_EACH = 30;
#endif

StartedProgram start_run(const fs::path& folder, const char* fault, const std::string& source) {
  RunSettings settings;
  settings.working_directory = folder.string();
#ifdef _WIN32
  (void)fault;
  return start_program(VELMORA_PATH, {source, "cinta.tap"}, settings);
#else
  settings.environment = {std::string("VELMORA_FAULT=") + fault};
  return start_program(VELMORA_FAULTY_PATH, {source, "cinta.tap"}, settings);
#endif
}

void end_run(const StartedProgram& started, const Ending& ending) {
#ifndef _WIN32
  if (ending.signal_number != 0) {
    kill(started.process, ending.signal_number);
    return;
  }
#endif
  (void)ending;
  kill_program(started);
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
  StartedProgram timed = start_run(dir_, FAULTS[0], "b.scr");
  finish_program(timed);
  const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - timed_start);
  std::mt19937 random(6984);
  std::uniform_int_distribution<long> moment(0, 2 * static_cast<long>(run_time.count()) + 1000);

  PollingReader reader;
  std::thread polling(poll_destination, path("cinta.tap"), std::cref(tape_a), std::cref(tape_b), std::ref(reader));
  int ended_inside = 0;
  int leftovers = 0;
  int runs = 0;
  for (const char* fault : FAULTS) {
    for (const Ending& ending : ENDINGS) {
      for (int i = 0; i < RUNS_EACH; ++i, ++runs) {
        SCOPED_TRACE(std::string("fault '") + fault + "', " + ending.label);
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

#ifndef _WIN32

TEST_F(DestinationSafety, FailedWriteKeepsWhatTheNameHeld) {
  const std::vector<std::string> cases[] = {
      {"pic.scr", "nueva.tap"},
      {"pic.scr", "vieja.tap"},
      {"pic.scr", "pic.scr"},     // the user's only copy of the screen
      {"juego.tap"},              // the derived name is the source itself
      {"pic.scr", "enlace.tap"},  // a link to cintas/vieja.tap
      {"pic.scr", "dura.tap"},    // one of two hard links to one file
  };
  write_file("pic.scr", random_bytes(6912, 1));
  write_file("juego.tap", random_bytes(6912, 2));
  write_file("vieja.tap", Bytes(100, 0x11));
  write_file("cintas/vieja.tap", Bytes(7000, 0x22));
  fs::create_symlink("cintas/vieja.tap", path("enlace.tap"));
  write_file("dura.tap", Bytes(300, 0x33));
  fs::create_hard_link(path("dura.tap"), path("cintas/dura.tap"));
  const auto before = snapshot();
  // Limits that cut the tape before it starts, inside the preamble, inside
  // the screen and just before the checksum.
  for (const Writer& writer : WRITERS) {
    for (const long long limit : {0LL, 1LL, 70LL, 4096LL, 6983LL}) {
      for (const auto& arguments : cases) {
        SCOPED_TRACE(std::string(writer.label) + ", limit " + std::to_string(limit) + ": " + joined(arguments));
        RunSettings settings;
        settings.file_size_limit = limit;
        const RunOutcome outcome = run_with(writer, arguments, settings);
        EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(snapshot(), before);
      }
    }
  }
}

TEST_F(DestinationSafety, InjectedFaultsKeepWhatTheNameHeldOrWriteTheWholeTape) {
  struct Case {
    std::string fault;
    bool succeeds;
  };
  const Case cases[] = {
      {"", true},
      {"no-tmpfile", true},
      {"no-proc", true},  // the unnamed file can't be named: a named one is made
      {"write-trickle", true},
      {"no-tmpfile,write-trickle", true},
      {"write-error", false},
      {"close-error", false},
      {"rename-error", false},
      {"no-tmpfile,write-error", false},
      {"no-tmpfile,close-error", false},
      {"no-tmpfile,rename-error", false},
      {"no-proc,rename-error", false},
  };
  const Bytes source = random_bytes(6912, 3);
  write_file("pic.scr", source);
  for (const Case& c : cases) {
    for (const char* destination : {"nueva.tap", "vieja.tap", "enlace.tap"}) {
      SCOPED_TRACE("fault " + c.fault + ", " + destination);
      write_file("vieja.tap", Bytes(100, 0x11));
      fs::permissions(path("vieja.tap"), fs::perms(0640));
      fs::remove(path("enlace.tap"));
      fs::create_symlink("vieja.tap", path("enlace.tap"));
      fs::remove(path("nueva.tap"));
      const auto before = snapshot();

      const RunOutcome outcome = faulty_velmora(c.fault, {"pic.scr", destination});
      if (!c.succeeds) {
        EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(snapshot(), before);
        continue;
      }
      EXPECT_EQ(outcome.standard_output, SUCCESS);
      const bool created = std::string(destination) == "nueva.tap";
      const std::string written = created ? "nueva.tap" : "vieja.tap";
      EXPECT_EQ(tape_fault(read_file(written), source), "");
      EXPECT_TRUE(fs::is_symlink(path("enlace.tap")));
      EXPECT_EQ(status_of(path("vieja.tap")).st_mode & 07777, 0640u);
      const Names left = created ? Names{"enlace.tap", "nueva.tap", "pic.scr", "vieja.tap"}
                                 : Names{"enlace.tap", "pic.scr", "vieja.tap"};
      EXPECT_EQ(entries(), left) << "no temporary file may stay";
    }
  }
}

// A sticky folder, or a mount point, can refuse to rename over a file that
// the user may still write: then the file is written where it stands.
TEST_F(DestinationSafety, RefusedRenameWritesAWritableFileInPlace) {
  const Bytes source = random_bytes(6912, 4);
  write_file("pic.scr", source);
  for (const Writer& writer : WRITERS) {
    SCOPED_TRACE(writer.label);
    const std::string fault = std::string(writer.fault) + (*writer.fault ? "," : "") + "rename-refused";
    write_file("vieja.tap", Bytes(100, 0x11));
    const ino_t inode = status_of(path("vieja.tap")).st_ino;
    const RunOutcome replaced = faulty_velmora(fault, {"pic.scr", "vieja.tap"});
    EXPECT_EQ(replaced.standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
    EXPECT_EQ(status_of(path("vieja.tap")).st_ino, inode) << "written in place";

    // A new name has nothing in place to write to.
    const RunOutcome created = faulty_velmora(fault, {"pic.scr", "nueva.tap"});
    EXPECT_EQ(created.standard_output, NO_DESTINATION + FAILURE);
    EXPECT_EQ(entries(), (Names{"pic.scr", "vieja.tap"}));
  }
}

TEST_F(DestinationSafety, LinksStayLinksAndTheirTargetsGetTheTape) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;  // name, target as written in the link
    std::string destination;
    std::string target;  // the file that must hold the tape
  };
  const Case cases[] = {
      {{{"enlace.tap", "cintas/real.tap"}}, "enlace.tap", "cintas/real.tap"},
      {{{"cintas/enlace.tap", "../real.tap"}}, "cintas/enlace.tap", "real.tap"},
      {{{"a.tap", "b.tap"}, {"b.tap", "cintas/real.tap"}}, "a.tap", "cintas/real.tap"},
      // A link to a file that doesn't exist yet: the file is created.
      {{{"enlace.tap", "cintas/nueva.tap"}}, "enlace.tap", "cintas/nueva.tap"},
      {{{"enlace.tap", "ABSOLUTE/cintas/real.tap"}}, "enlace.tap", "cintas/real.tap"},
  };
  const Bytes source = random_bytes(6912, 5);
  for (const Writer& writer : WRITERS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.label) + ": " + c.destination + " -> " + c.target);
      TearDown();
      SetUp();
      write_file("pic.scr", source);
      write_file("cintas/real.tap", Bytes(50, 0x44));
      write_file("real.tap", Bytes(60, 0x55));
      for (const auto& [name, target] : c.links) {
        const std::string written = target.rfind("ABSOLUTE/", 0) == 0 ? path(target.substr(9)).string() : target;
        fs::create_symlink(written, path(name));
      }
      auto expected = snapshot();
      const RunOutcome outcome = run_with(writer, {"pic.scr", c.destination});
      EXPECT_EQ(outcome.standard_output, SUCCESS);
      EXPECT_EQ(tape_fault(read_file(c.target), source), "");
      // Everything else, the links included, is as it was.
      auto after = snapshot();
      after.erase(c.target);
      expected.erase(c.target);
      EXPECT_EQ(after, expected);
    }
  }
}

TEST_F(DestinationSafety, ReplacedFileKeepsItsPermissionsAndOwner) {
  const Bytes source = random_bytes(6912, 7);
  write_file("pic.scr", source);
  // As root the run can give the file back to anyone; as a user, only to
  // a group of its own.
  const bool may_give_away = geteuid() == 0;
  for (const Writer& writer : WRITERS) {
    for (const mode_t mode : {0600u, 0640u, 0644u, 0664u, 0666u, 0755u, 0604u, 02755u}) {
      SCOPED_TRACE(std::string(writer.label) + ", mode " + std::to_string(mode));
      write_file("vieja.tap", Bytes(100, 0x11));
      if (may_give_away) {
        ASSERT_EQ(lchown(path("vieja.tap").c_str(), 1234, 5678), 0);
      }
      ASSERT_EQ(chmod(path("vieja.tap").c_str(), mode), 0);
      const struct stat before = status_of(path("vieja.tap"));
      EXPECT_EQ(run_with(writer, {"pic.scr", "vieja.tap"}).standard_output, SUCCESS);
      const struct stat after = status_of(path("vieja.tap"));
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
    }
  }
}

TEST_F(DestinationSafety, NewFileGetsEverythingButTheUmask) {
  write_file("pic.scr", random_bytes(6912, 8));
  for (const Writer& writer : WRITERS) {
    for (const int mask : {022, 077, 0, 027}) {
      SCOPED_TRACE(std::string(writer.label) + ", umask " + std::to_string(mask));
      RunSettings settings;
      settings.umask = mask;
      EXPECT_EQ(run_with(writer, {"pic.scr", "nueva.tap"}, settings).standard_output, SUCCESS);
      EXPECT_EQ(status_of(path("nueva.tap")).st_mode & 07777, 0666u & ~static_cast<unsigned>(mask));
      fs::remove(path("nueva.tap"));
    }
  }
}

// Who may write what is the system's decision, as it was before the tool
// wrote beside the file: a rename must not let a user replace a file that
// the user could not have overwritten.
TEST_F(DestinationSafety, WhoMayReplaceWhatDoesNotChange) {
  const Bytes source = random_bytes(6912, 9);
  write_file("pic.scr", source);
  fs::permissions(dir_, fs::perms::all);
  write_file("abierta/solo_lectura.tap", Bytes(100, 0x11));
  fs::permissions(path("abierta/solo_lectura.tap"), fs::perms(0444));
  fs::permissions(path("abierta"), fs::perms::all);
  write_file("cerrada/cinta.tap", Bytes(100, 0x22));
  fs::permissions(path("cerrada/cinta.tap"), fs::perms(0666));
  fs::permissions(path("cerrada"), fs::perms(0555));
  RunSettings unprivileged;
  unprivileged.unprivileged = true;

  const auto before = snapshot();
  for (const char* refused : {"abierta/solo_lectura.tap", "cerrada/nueva.tap"}) {
    SCOPED_TRACE(refused);
    const RunOutcome outcome = velmora({"pic.scr", refused}, unprivileged);
    EXPECT_EQ(outcome.standard_output, NO_DESTINATION + FAILURE);
    EXPECT_EQ(snapshot(), before);
  }

  // The folder takes no new file, but the file is writable: it converts,
  // in place, as it always did.
  const ino_t inode = status_of(path("cerrada/cinta.tap")).st_ino;
  EXPECT_EQ(velmora({"pic.scr", "cerrada/cinta.tap"}, unprivileged).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("cerrada/cinta.tap"), source), "");
  EXPECT_EQ(status_of(path("cerrada/cinta.tap")).st_ino, inode);

  // The one case where a failed write can't keep the old content: the file
  // is left empty, never holding part of a tape.
  unprivileged.file_size_limit = 4096;
  const RunOutcome cut = velmora({"pic.scr", "cerrada/cinta.tap"}, unprivileged);
  EXPECT_EQ(cut.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(read_file("cerrada/cinta.tap"), Bytes());
  EXPECT_EQ(status_of(path("cerrada/cinta.tap")).st_ino, inode);
}

// In a sticky folder such as /tmp a user may write another user's file
// but not rename over it: the file is written in place and keeps its owner.
TEST_F(DestinationSafety, StickyFolderFileOfAnotherUserIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own a file as one user and write it as another";
  const Bytes source = random_bytes(6912, 10);
  write_file("pic.scr", source);
  fs::permissions(dir_, fs::perms::all);
  write_file("pegajosa/ajena.tap", Bytes(100, 0x33));
  fs::permissions(path("pegajosa/ajena.tap"), fs::perms(0666));
  ASSERT_EQ(chmod(path("pegajosa").c_str(), 01777), 0);
  const struct stat before = status_of(path("pegajosa/ajena.tap"));
  RunSettings unprivileged;
  unprivileged.unprivileged = true;
  EXPECT_EQ(velmora({"pic.scr", "pegajosa/ajena.tap"}, unprivileged).standard_output, SUCCESS);
  const struct stat after = status_of(path("pegajosa/ajena.tap"));
  EXPECT_EQ(tape_fault(read_file("pegajosa/ajena.tap"), source), "");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(entries(), (Names{"pegajosa", "pegajosa/ajena.tap", "pic.scr"}));
}

// A link that another user left in /tmp must not lead a run anywhere the
// kernel itself would not follow it (fs.protected_symlinks): to a file that
// exists the kernel decides, and to one that doesn't yet, the tool must
// decide the same, as it follows links by hand to find where to create it.
TEST_F(DestinationSafety, LinksOfOtherUsersInStickyFoldersLeadWhereTheKernelAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own a link as one user and follow it as another";
  const Bytes source = random_bytes(6912, 18);
  write_file("pic.scr", source);
  fs::permissions(dir_, fs::perms::all);
  fs::create_directory(path("compartida"));
  ASSERT_EQ(chmod(path("compartida").c_str(), 01777), 0);
  fs::create_directory(path("victima"));
  fs::permissions(path("victima"), fs::perms::all);
  RunSettings unprivileged;
  unprivileged.unprivileged = true;
  std::vector<std::string> outputs;
  for (const char* target : {"existente.tap", "nueva.tap"}) {
    SCOPED_TRACE(target);
    fs::remove(path("compartida/trampa.tap"));
    fs::remove(path("victima/existente.tap"));
    fs::remove(path("victima/nueva.tap"));
    write_file("victima/existente.tap", Bytes(100, 0x11));
    fs::permissions(path("victima/existente.tap"), fs::perms(0666));
    fs::create_symlink(path("victima") / target, path("compartida/trampa.tap"));
    ASSERT_EQ(lchown(path("compartida/trampa.tap").c_str(), 1234, 1234), 0);
    const auto before = snapshot();
    outputs.push_back(velmora({"pic.scr", "compartida/trampa.tap"}, unprivileged).standard_output);
    if (outputs.back() == SUCCESS) {
      EXPECT_EQ(tape_fault(read_file(std::string("victima/") + target), source), "");
    } else {
      EXPECT_EQ(outputs.back(), NO_DESTINATION + FAILURE);
      EXPECT_EQ(snapshot(), before);
    }
  }
  EXPECT_EQ(outputs[1], outputs[0]) << "a link to a new file must be followed as one to an existing file";
}

TEST_F(DestinationSafety, DevicesAreWrittenInPlaceAndNeverRemoved) {
  write_file("pic.scr", random_bytes(6912, 11));
  fs::create_symlink("/dev/null", path("nulo.tap"));
  fs::create_symlink("/dev/full", path("lleno.tap"));
  struct Case {
    std::string destination;
    std::string output;
  };
  const Case cases[] = {
      {"/dev/null", SUCCESS},
      {"nulo.tap", SUCCESS},
      {"lleno.tap", UNWRITABLE_DESTINATION + FAILURE},
      {"/dev/full", UNWRITABLE_DESTINATION + FAILURE},
  };
  const auto before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(velmora({"pic.scr", c.destination}).standard_output, c.output);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST_F(DestinationSafety, PipesGetTheTapeOrAWriteErrorButNeverASignal) {
  const Bytes source = random_bytes(6912, 12);
  write_file("pic.scr", source);
  const Bytes tape = tape_of("pic.scr");
  ASSERT_EQ(mkfifo(path("tuberia.tap").c_str(), 0644), 0);
  const auto before = snapshot();

  // A reader that takes everything.
  const pid_t reader = fork();
  if (reader == 0) {
    const int in = open(path("tuberia.tap").c_str(), O_RDONLY);
    const int out = open(path("leido.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char chunk[4096];
    for (ssize_t got; (got = read(in, chunk, sizeof chunk)) > 0;) {
      if (write(out, chunk, static_cast<std::size_t>(got)) != got) _exit(1);
    }
    _exit(close(out) == 0 ? 0 : 1);
  }
  EXPECT_EQ(velmora({"pic.scr", "tuberia.tap"}).standard_output, SUCCESS);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(read_file("leido.bin"), tape);
  fs::remove(path("leido.bin"));

  // A reader that leaves after 100 bytes. A pipe of one page holds less
  // than a tape, so the rest of the write meets no reader.
  const int early_reader = open(path("tuberia.tap").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(early_reader, 0);
  ASSERT_GE(fcntl(early_reader, F_SETPIPE_SZ, 4096), 4096);
  RunSettings here;
  here.working_directory = dir_.string();
  StartedProgram started = start_program(VELMORA_PATH, {"pic.scr", "tuberia.tap"}, here);
  // Until the writer comes, a read would only see the end of the file.
  pollfd arrival = {early_reader, POLLIN, 0};
  ASSERT_EQ(poll(&arrival, 1, 10000), 1);
  ASSERT_EQ(fcntl(early_reader, F_SETFL, 0), 0);
  char first[100];
  ASSERT_EQ(read(early_reader, first, sizeof first), 100);
  close(early_reader);
  const RunOutcome left = finish_program(started);
  EXPECT_TRUE(left.exited) << "killed by signal " << left.terminating_signal;
  EXPECT_EQ(left.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(left.exit_status, 1);
  EXPECT_EQ(snapshot(), before);

  // The tool's own standard output as the destination: the tape, then the
  // outcome line.
  const RunOutcome piped = velmora({"pic.scr", "/dev/stdout"});
  EXPECT_EQ(piped.standard_output, std::string(tape.begin(), tape.end()) + SUCCESS);
}

TEST_F(DestinationSafety, StandardOutputWhoseReaderHasGoneGivesStatusOne) {
  const Bytes source = random_bytes(6912, 13);
  write_file("pic.scr", source);
  RunSettings settings;
  settings.reader_gone = true;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"pic.scr"}, std::vector<std::string>{"pic.scr", "/dev/stdout"},
        std::vector<std::string>{}}) {
    SCOPED_TRACE(joined(arguments));
    const RunOutcome outcome = velmora(arguments, settings);
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.terminating_signal;
    EXPECT_EQ(outcome.exit_status, 1);
  }
  EXPECT_EQ(tape_fault(read_file("pic.tap"), source), "");
}

// /dev/stdout is a link to /proc/self/fd/1, which leads to whatever the
// shell opened: "velmora s.scr /dev/stdout > out.tap". Here a link of the
// test's own stands in for it, so that no fault can touch the system's.
TEST_F(DestinationSafety, LinkToStandardOutputRedirectedToAFile) {
  const Bytes source = random_bytes(6912, 14);
  write_file("pic.scr", source);
  fs::create_symlink("/proc/self/fd/1", path("salida.tap"));
  RunSettings settings;
  settings.standard_output_file = path("out.tap").string();

  write_file("out.tap", Bytes());
  settings.file_size_limit = 200;
  const RunOutcome cut = velmora({"pic.scr", "salida.tap"}, settings);
  EXPECT_EQ(cut.exit_status, 1);
  EXPECT_TRUE(fs::is_symlink(path("salida.tap")));
  const Bytes printed = read_file("out.tap");
  EXPECT_EQ(std::string(printed.begin(), printed.end()), UNWRITABLE_DESTINATION + FAILURE);

  write_file("out.tap", Bytes());
  settings.file_size_limit = -1;
  EXPECT_EQ(velmora({"pic.scr", "salida.tap"}, settings).exit_status, 0);
  EXPECT_TRUE(fs::is_symlink(path("salida.tap")));
  // The tape replaced the file; the outcome line went to the file the
  // shell had opened, which no longer has a name.
  EXPECT_EQ(tape_fault(read_file("out.tap"), source), "");
  EXPECT_EQ(entries(), (Names{"out.tap", "pic.scr", "salida.tap"}));
}

#endif

}  // namespace
