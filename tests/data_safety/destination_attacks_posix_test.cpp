// SPDX-License-Identifier: MIT
// Another user on the machine, who races the tool with links, swapped
// folders or a second run, and the kernel's own protections for sticky
// folders. The attacker is a real process of another user; the model for
// where a write may go is the shell's ">" under the same conditions.
// These tests need root, to be two users at once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/data_safety/destination_safety.h"
#include "tests/support/expected_texts.h"

namespace fs = std::filesystem;

namespace {

// Two ordinary users, and a group that only some runs belong to.
constexpr int USER_A = 1201;
constexpr int USER_B = 1202;
constexpr int SHARED_GROUP = 1210;

// One of the kernel's protections for sticky folders, set for one test and
// put back as it was afterwards.
class KernelSetting {
 public:
  explicit KernelSetting(const std::string& name) : file_("/proc/sys/fs/" + name) {
    std::ifstream(file_) >> original_;
  }
  ~KernelSetting() {
    if (!original_.empty()) set(original_);
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  bool set(const std::string& value) {
    std::ofstream out(file_);
    out << value << '\n';
    out.flush();
    return out.good();
  }
  std::string value() const {
    std::string now;
    std::ifstream(file_) >> now;
    return now;
  }

 private:
  std::string file_;
  std::string original_;
};

pid_t start_attacker(int user, const std::function<void()>& move) {
  const pid_t process = fork();
  if (process != 0) return process;
  if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0)
    _exit(126);
  for (;;) move();
}

// A process of another user, repeating its move until it is stopped.
class Attacker {
 public:
  Attacker(int user, const std::function<void()>& move) : process_(start_attacker(user, move)) {}
  ~Attacker() {
    kill(process_, SIGKILL);
    waitpid(process_, nullptr, 0);
  }
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;

 private:
  pid_t process_;
};

class DestinationAttacks : public DestinationSafety {
 protected:
  void SetUp() override {
    DestinationSafety::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users at once";
    // Every user may pass through the scratch folder, as through /tmp.
    fs::permissions(dir_, fs::perms(0755));
  }

  void own(const std::string& name, int user, int group = -1) {
    ASSERT_EQ(lchown(path(name).c_str(), static_cast<uid_t>(user), static_cast<gid_t>(group < 0 ? user : group)), 0)
        << name;
  }

  void make_folder(const std::string& name, mode_t mode, int user) {
    fs::create_directories(path(name));
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    own(name, user);
  }

  static RunSettings as(int user) {
    RunSettings settings;
    settings.user = user;
    settings.group = user;
    return settings;
  }

  // Whether the shell's ">>" opens name for user, as "velmora" would.
  bool shell_opens(const std::string& name, int user) {
    RunSettings settings = as(user);
    settings.working_directory = dir_.string();
    const RunOutcome outcome = run_program("/bin/sh", {"-c", "exec 3>>\"$1\"", "sh", name}, settings);
    return outcome.exit_status == 0;
  }
};

// A dangling link of root's in a sticky folder, whose target another user
// keeps making into a link to a private file and taking away again. The
// kernel never follows that user's link for anyone else, so no run may
// reach the private file; each makes the tape under the link's target, or
// fails and changes nothing.
TEST_F(DestinationAttacks, DanglingLinkRaceNeverReachesAnotherFile) {
  KernelSetting protection("protected_symlinks");
  if (!protection.set("1")) GTEST_SKIP() << "can't set fs.protected_symlinks here";
  const Bytes source = random_bytes(6912, 30);
  const Bytes precious(500, 0x99);
  struct Runner {
    const char* label;
    int user;
  };
  for (const Runner& runner : {Runner{"root", 0}, Runner{"user A, onto a read-only file of its own", USER_A}}) {
    SCOPED_TRACE(runner.label);
    TearDown();
    DestinationAttacks::SetUp();
    write_file("r.scr", source);
    make_folder("pegajosa", 01777, 0);
    make_folder("privada", 0700, runner.user);
    write_file("privada/precioso", precious);
    own("privada/precioso", runner.user);
    ASSERT_EQ(chmod(path("privada/precioso").c_str(), 0444), 0);
    fs::create_symlink(path("pegajosa/luego.tap"), path("pegajosa/enlace"));
    own("pegajosa/enlace", runner.user);
    const std::string later = path("pegajosa/luego.tap").string();
    const std::string target = path("privada/precioso").string();
    Attacker attacker(USER_B, [&] {
      [[maybe_unused]] const int linked = symlink(target.c_str(), later.c_str());
      (void)unlink(later.c_str());
    });
    const RunSettings settings = as(runner.user);
    int written = 0;
    int refused = 0;
    for (int run = 0; run < 1000 && !HasFailure(); ++run) {
      const RunOutcome outcome = velmora({"r.scr", "pegajosa/enlace"}, settings);
      ASSERT_EQ(read_file("privada/precioso"), precious)
          << "run " << run << ": " << outcome.standard_output << "; fs.protected_symlinks is now "
          << protection.value() << (protection.value() == "1" ? "" : ", changed by another process meanwhile");
      if (outcome.exit_status == 0) {
        ++written;
        EXPECT_EQ(tape_fault(read_file("pegajosa/luego.tap"), source), "");
        EXPECT_EQ(status_of(path("pegajosa/luego.tap")).st_uid, static_cast<uid_t>(runner.user));
        fs::remove(path("pegajosa/luego.tap"));
      } else {
        ++refused;
        EXPECT_EQ(outcome.standard_output, NO_DESTINATION + FAILURE);
      }
    }
    std::printf("%s: %d tapes written under the link's target, %d runs refused by the kernel\n", runner.label,
                written, refused);
  }
}

// Root converts into a folder of another user, who keeps swapping that
// folder with a link to a folder only root may enter. The tape may land
// in either folder, as the shell's would, but a file in root's folder is
// always root's own: owner, group and mode come only from a file replaced
// where it stands.
TEST_F(DestinationAttacks, SwappedFolderNeverGetsAnotherUsersFile) {
  const Bytes source = random_bytes(6912, 31);
  write_file("r.scr", source);
  make_folder("b", 0755, USER_B);
  make_folder("b/pics", 0777, USER_B);
  make_folder("solo_root", 0700, 0);
  fs::create_symlink(path("solo_root"), path("b/otro"));
  own("b/otro", USER_B);
  const std::string pics = path("b/pics").string();
  const std::string other = path("b/otro").string();
  const auto swap = [&] { (void)renameat2(AT_FDCWD, pics.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE); };
  // The user's own folder under whichever name it has at the moment.
  const int user_folder = open(pics.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(user_folder, 0);
  int in_root_folder = 0;
  RunSettings settings;
  settings.umask = 022;
  Attacker attacker(USER_B, swap);
  Attacker second_attacker(USER_B, swap);  // so that the swaps keep no rhythm
  for (int run = 0; run < 1000 && !HasFailure(); ++run) {
    // Each run meets the user's own file, which a run that landed while
    // the folder was in place has made root's.
    const int file = openat(user_folder, "cinta", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0777);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "cinta de b", 10), 10);
    ASSERT_EQ(fchown(file, USER_B, USER_B), 0);
    ASSERT_EQ(fchmod(file, 0777), 0);
    close(file);
    const RunOutcome outcome = velmora({"r.scr", path("b/pics/cinta").string()}, settings);
    EXPECT_TRUE(outcome.standard_output == SUCCESS || outcome.standard_output == NO_DESTINATION + FAILURE ||
                outcome.standard_output == UNWRITABLE_DESTINATION + FAILURE)
        << outcome.standard_output;
    for (const auto& entry : fs::directory_iterator(path("solo_root"))) {
      const struct stat status = status_of(entry.path());
      ASSERT_EQ(status.st_uid, 0u) << entry.path() << " in root's folder belongs to another user";
      ASSERT_EQ(status.st_gid, 0u) << entry.path();
      ASSERT_EQ(status.st_mode & 0777, 0644u) << entry.path() << ": made with root's umask, nobody else's mode";
      ++in_root_folder;
      fs::remove(entry.path());
    }
  }
  close(user_folder);
  std::printf("%d tapes landed in root's folder, each root's own\n", in_root_folder);
}

// Two runs at once through one link, its file hard-linked as a backup: the
// backup keeps its content, and the link's file is one run's whole tape.
TEST_F(DestinationAttacks, TwoRunsThroughOneLinkKeepItsBackup) {
  const Bytes first = random_bytes(6912, 32);
  const Bytes second = random_bytes(6912, 33);
  write_file("a.scr", first);
  write_file("b.scr", second);
  const Bytes backup(300, 0x42);
  RunSettings here;
  here.working_directory = dir_.string();
  for (int pair = 0; pair < 300 && !HasFailure(); ++pair) {
    fs::remove(path("cintas/real.tap"));
    fs::remove(path("copia.tap"));
    write_file("cintas/real.tap", backup);
    fs::create_hard_link(path("cintas/real.tap"), path("copia.tap"));
    if (!fs::is_symlink(path("enlace.tap"))) fs::create_symlink("cintas/real.tap", path("enlace.tap"));
    StartedProgram one = start_program(VELMORA_PATH, {"a.scr", "enlace.tap"}, here);
    StartedProgram other = start_program(VELMORA_PATH, {"b.scr", "enlace.tap"}, here);
    const RunOutcome one_outcome = finish_program(one);
    const RunOutcome other_outcome = finish_program(other);
    ASSERT_EQ(read_file("copia.tap"), backup) << "pair " << pair;
    const Bytes left = read_file("cintas/real.tap");
    EXPECT_TRUE((one_outcome.exit_status == 0 && tape_fault(left, first).empty()) ||
                (other_outcome.exit_status == 0 && tape_fault(left, second).empty()))
        << "pair " << pair << ": " << one_outcome.standard_output << " / " << other_outcome.standard_output;
    EXPECT_TRUE(fs::is_symlink(path("enlace.tap")));
  }
}

// A user converting onto a file or FIFO of another user in a sticky folder,
// or through that user's link there: the run opens exactly what the
// shell's ">>" opens, under each setting of the kernel's protections.
TEST_F(DestinationAttacks, KernelProtectionsRefuseWhereTheShellIsRefused) {
  const Bytes source = random_bytes(6912, 34);
  write_file("r.scr", source);
  make_folder("pegajosa", 01777, 0);
  make_folder("victima", 0777, 0);
  struct Case {
    const char* setting;
    std::string destination;
  };
  const Case cases[] = {
      {"protected_regular", "pegajosa/ajena.tap"},
      {"protected_fifos", "pegajosa/tuberia.tap"},
      {"protected_symlinks", "pegajosa/hacia_existente.tap"},
      {"protected_symlinks", "pegajosa/hacia_nueva.tap"},
  };
  for (const Case& c : cases) {
    KernelSetting protection(c.setting);
    for (const char* value : {"0", "1"}) {
      SCOPED_TRACE(std::string(c.setting) + "=" + value + ": " + c.destination);
      if (!protection.set(value)) GTEST_SKIP() << "can't set fs." << c.setting << " here";
      for (const char* name : {"pegajosa/ajena.tap", "pegajosa/tuberia.tap", "pegajosa/hacia_existente.tap",
                               "pegajosa/hacia_nueva.tap", "victima/existente.tap", "victima/nueva.tap"})
        fs::remove(path(name));
      write_file("pegajosa/ajena.tap", Bytes(100, 0x11));
      ASSERT_EQ(mkfifo(path("pegajosa/tuberia.tap").c_str(), 0666), 0);
      write_file("victima/existente.tap", Bytes(100, 0x22));
      fs::create_symlink(path("victima/existente.tap"), path("pegajosa/hacia_existente.tap"));
      fs::create_symlink(path("victima/nueva.tap"), path("pegajosa/hacia_nueva.tap"));
      for (const char* name : {"pegajosa/ajena.tap", "pegajosa/tuberia.tap", "victima/existente.tap"}) {
        ASSERT_EQ(chmod(path(name).c_str(), 0666), 0);
        own(name, USER_B);
      }
      own("pegajosa/hacia_existente.tap", USER_B);
      own("pegajosa/hacia_nueva.tap", USER_B);
      // A reader keeps a FIFO from blocking its writers, and drains it.
      const int reader = open(path("pegajosa/tuberia.tap").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);

      const bool shell = shell_opens(c.destination, USER_A);
      fs::remove(path("victima/nueva.tap"));  // the shell may have made it
      const auto before = snapshot();
      const RunOutcome outcome = velmora({"r.scr", c.destination}, as(USER_A));
      close(reader);
      if (shell) {
        EXPECT_EQ(outcome.standard_output, SUCCESS);
      } else {
        EXPECT_EQ(outcome.standard_output, NO_DESTINATION + FAILURE);
        EXPECT_EQ(snapshot(), before);
      }
    }
  }
}

// A user may replace a file of another user that the group lets it write,
// in a folder it may write; the file keeps its group, which the user is
// in, though it becomes the user's own.
TEST_F(DestinationAttacks, ReplacedFileOfAnotherUserKeepsItsGroup) {
  const Bytes source = random_bytes(6912, 35);
  write_file("r.scr", source);
  make_folder("comun", 0777, 0);
  write_file("comun/cinta.tap", Bytes(100, 0x11));
  own("comun/cinta.tap", USER_B, SHARED_GROUP);
  ASSERT_EQ(chmod(path("comun/cinta.tap").c_str(), 0664), 0);
  const ino_t inode = status_of(path("comun/cinta.tap")).st_ino;
  RunSettings settings = as(USER_A);
  settings.other_groups = {SHARED_GROUP};
  EXPECT_EQ(velmora({"r.scr", "comun/cinta.tap"}, settings).standard_output, SUCCESS);
  const struct stat after = status_of(path("comun/cinta.tap"));
  EXPECT_EQ(tape_fault(read_file("comun/cinta.tap"), source), "");
  EXPECT_NE(after.st_ino, inode) << "replaced, not rewritten";
  EXPECT_EQ(after.st_gid, static_cast<gid_t>(SHARED_GROUP));
  EXPECT_EQ(after.st_uid, static_cast<uid_t>(USER_A));
  EXPECT_EQ(after.st_mode & 07777, 0664u);
}

// In a sticky folder such as /tmp, where the kernel lets a user write
// another user's file but not rename over it, the file is written in place
// and keeps its owner.
TEST_F(DestinationAttacks, StickyFolderFileOfAnotherUserIsWrittenInPlace) {
  KernelSetting protection("protected_regular");
  if (!protection.set("0")) GTEST_SKIP() << "can't set fs.protected_regular here";
  const Bytes source = random_bytes(6912, 10);
  write_file("r.scr", source);
  make_folder("pegajosa", 01777, 0);
  // Longer than a tape: written in place, it must keep nothing of its tail.
  write_file("pegajosa/ajena.tap", Bytes(20000, 0x33));
  own("pegajosa/ajena.tap", USER_B);
  ASSERT_EQ(chmod(path("pegajosa/ajena.tap").c_str(), 0666), 0);
  const struct stat before = status_of(path("pegajosa/ajena.tap"));
  EXPECT_EQ(velmora({"r.scr", "pegajosa/ajena.tap"}, as(USER_A)).standard_output, SUCCESS);
  const struct stat after = status_of(path("pegajosa/ajena.tap"));
  EXPECT_EQ(tape_fault(read_file("pegajosa/ajena.tap"), source), "");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(entries(), (Names{"pegajosa", "pegajosa/ajena.tap", "r.scr"}));
}

}  // namespace
