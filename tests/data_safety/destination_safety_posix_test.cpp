// SPDX-License-Identifier: MIT
// The destination on Linux: a failed write, a failed system call, a planted
// name, a link, a folder that refuses new files or renames, permissions,
// owners and access rules, devices, pipes and the process's own output.
// Each fault is made to happen for real: a resource limit, a wrapped
// system call, a second process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/fs.h>

#include <cstring>

#include "tests/data_safety/destination_safety.h"
#include "tests/support/expected_texts.h"

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(DestinationSafety, FailedWriteKeepsWhatTheNameHeld) {
  const std::vector<std::string> cases[] = {
      {"pic.scr", "nueva.tap"},
      {"pic.scr", "vieja.tap"},
      {"pic.scr", "pic.scr"},     // the user's only copy of the screen
      {"pic.scr", "enlace.tap"},  // a link to cintas/vieja.tap
      {"pic.scr", "dura.tap"},    // one of two hard links to one file
  };
  write_file("pic.scr", random_bytes(6912, 1));
  write_file("vieja.tap", Bytes(100, 0x11));
  write_file("cintas/vieja.tap", Bytes(7000, 0x22));
  fs::create_symlink("cintas/vieja.tap", path("enlace.tap"));
  write_file("dura.tap", Bytes(300, 0x33));
  fs::create_hard_link(path("dura.tap"), path("cintas/dura.tap"));
  const auto before = snapshot();
  // Limits that cut the tape before it starts, inside the preamble, inside
  // the screen and just before the checksum.
  for (const long long limit : {0LL, 1LL, 70LL, 100LL, 4096LL, 6983LL}) {
    for (const auto& arguments : cases) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ": " + joined(arguments));
      RunSettings settings;
      settings.file_size_limit = limit;
      const RunOutcome outcome = velmora(arguments, settings);
      EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(snapshot(), before);
    }
  }
}

TEST_F(DestinationSafety, InjectedFaultsKeepWhatTheNameHeldOrWriteTheWholeTape) {
  struct Case {
    std::string fault;
    std::vector<std::string> succeeds;  // the destinations that get the tape
  };
  const std::vector<std::string> all = {"nueva.tap", "vieja.tap", "enlace.tap"};
  const Case cases[] = {
      {"", all},
      {"write-trickle", all},
      // A new name is then given by a hard link, which never replaces.
      {"no-noreplace", all},
      // Where the kernel can't say where a link's file stands, nothing is
      // replaced through the link.
      {"no-proc", {"nueva.tap", "vieja.tap"}},
      {"write-error", {}},
      {"close-error", {}},
      {"rename-error", {}},
      {"no-noreplace,link-error", {"vieja.tap", "enlace.tap"}},
      // No new file beside the destination: the write failed, and says so.
      {"no-inodes", {}},
      {"over-quota", {}},
      {"no-descriptors", {}},
  };
  const Bytes source = random_bytes(6912, 3);
  write_file("pic.scr", source);
  for (const Case& c : cases) {
    for (const std::string& destination : all) {
      SCOPED_TRACE("fault " + c.fault + ", " + destination);
      write_file("vieja.tap", Bytes(100, 0x11));
      fs::permissions(path("vieja.tap"), fs::perms(0640));
      fs::remove(path("enlace.tap"));
      fs::create_symlink("vieja.tap", path("enlace.tap"));
      fs::remove(path("nueva.tap"));
      const auto before = snapshot();
      const ino_t old_inode = status_of(path("vieja.tap")).st_ino;

      const RunOutcome outcome = faulty_velmora(c.fault, {"pic.scr", destination});
      if (std::find(c.succeeds.begin(), c.succeeds.end(), destination) == c.succeeds.end()) {
        EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(status_of(path("vieja.tap")).st_ino, old_inode);
        continue;
      }
      EXPECT_EQ(outcome.standard_output, SUCCESS);
      const bool created = destination == "nueva.tap";
      const std::string written = created ? "nueva.tap" : "vieja.tap";
      EXPECT_EQ(tape_fault(read_file(written), source), "");
      EXPECT_TRUE(fs::is_symlink(path("enlace.tap")));
      EXPECT_EQ(status_of(path("vieja.tap")).st_mode & 07777, 0640u);
      if (!created) {
        EXPECT_NE(status_of(path("vieja.tap")).st_ino, old_inode) << "replaced, not rewritten";
      }
      const Names left = created ? Names{"enlace.tap", "nueva.tap", "pic.scr", "vieja.tap"}
                                 : Names{"enlace.tap", "pic.scr", "vieja.tap"};
      EXPECT_EQ(entries(), left) << "no temporary file may stay";
    }
  }
}

// Another process takes the temporary file's first name before the run
// does: a file of its own, or a link to one of the user's files. The run
// must make its file under another name, and neither write to what was
// planted nor rename it over the destination.
TEST_F(DestinationSafety, PlantedTemporaryNamesAreNeverUsed) {
  const Bytes source = random_bytes(6912, 19);
  for (const char* fault : {"plant-file", "plant-link"}) {
    for (const char* destination : {"nueva.tap", "vieja.tap"}) {
      SCOPED_TRACE(std::string(fault) + ", " + destination);
      TearDown();
      SetUp();
      write_file("pic.scr", source);
      write_file("vieja.tap", Bytes(100, 0x11));
      write_file("victima.tap", Bytes(100, 0x77));
      EXPECT_EQ(faulty_velmora(fault, {"pic.scr", destination}).standard_output, SUCCESS);
      EXPECT_EQ(tape_fault(read_file(destination), source), "");
      EXPECT_EQ(read_file("victima.tap"), Bytes(100, 0x77));
      Names planted;
      for (const std::string& name : entries()) {
        if (!is_temporary_name(name)) continue;
        planted.push_back(name);
        if (std::string(fault) == "plant-file") {
          EXPECT_EQ(text_of(read_file(name)), "plantado");
        } else {
          EXPECT_TRUE(fs::is_symlink(path(name)));
        }
      }
      EXPECT_EQ(planted.size(), 1u) << "the planted name stays, as it was";
    }
  }
}

// A sticky folder or a mount point can refuse to rename over a file that
// the user may still write: then the file is written where it stands, and
// an old file longer than a tape keeps nothing of its tail.
TEST_F(DestinationSafety, RefusedRenameWritesAWritableFileInPlace) {
  const Bytes source = random_bytes(6912, 4);
  write_file("pic.scr", source);
  for (const char* fault : {"rename-refused", "rename-busy"}) {
    SCOPED_TRACE(fault);
    write_file("vieja.tap", Bytes(20000, 0x11));
    const ino_t inode = status_of(path("vieja.tap")).st_ino;
    const RunOutcome replaced = faulty_velmora(fault, {"pic.scr", "vieja.tap"});
    EXPECT_EQ(replaced.standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
    EXPECT_EQ(status_of(path("vieja.tap")).st_ino, inode) << "written in place";
  }

  // A new name has nothing in place to write to.
  const RunOutcome created = faulty_velmora("rename-refused", {"pic.scr", "nueva.tap"});
  EXPECT_EQ(created.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(entries(), (Names{"pic.scr", "vieja.tap"}));
}

// Another program puts a file under the name while the run works: the file
// replaced is always one the run opened there, and its permissions are the
// ones the tape gets, never those of a file no longer under the name.
TEST_F(DestinationSafety, FileThatTookTheNameMeanwhileIsTheOneReplaced) {
  const Bytes source = random_bytes(6912, 25);
  write_file("pic.scr", source);
  RunSettings settings;
  settings.umask = 022;

  // An existing tape swapped for another file while the new tape is written.
  write_file("vieja.tap", Bytes(100, 0x11));
  ASSERT_EQ(chmod(path("vieja.tap").c_str(), 0600), 0);
  write_file("intrusa.tap", Bytes(100, 0x22));
  ASSERT_EQ(chmod(path("intrusa.tap").c_str(), 0640), 0);
  EXPECT_EQ(faulty_velmora("swap-while-writing", {"pic.scr", "vieja.tap"}, settings).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
  EXPECT_EQ(status_of(path("vieja.tap")).st_mode & 07777, 0640u) << "the file that stood there when replaced";

  // A new name taken just before the tape would take it.
  EXPECT_EQ(faulty_velmora("appear-before-naming", {"pic.scr", "nueva.tap"}, settings).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("nueva.tap"), source), "");
  EXPECT_EQ(status_of(path("nueva.tap")).st_mode & 07777, 0600u) << "opened, then replaced";
  EXPECT_EQ(entries(), (Names{"nueva.tap", "pic.scr", "vieja.tap"}));
}

// Through any link, the file the link leads to is replaced whole (a new
// file under its name) and the links stay as they were.
TEST_F(DestinationSafety, LinksStayLinksAndTheirFilesAreReplacedWhole) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;  // name, target as written in the link
    std::string destination;
    std::string target;  // the file that must hold the tape
  };
  const Case cases[] = {
      {{{"enlace.tap", "cintas/real.tap"}}, "enlace.tap", "cintas/real.tap"},
      {{{"cintas/enlace.tap", "../real.tap"}}, "cintas/enlace.tap", "real.tap"},
      {{{"cintas/enlace.tap", "real.tap"}}, "cintas/enlace.tap", "cintas/real.tap"},
      {{{"a.tap", "b.tap"}, {"b.tap", "cintas/real.tap"}}, "a.tap", "cintas/real.tap"},
      {{{"enlace.tap", "ABSOLUTE/cintas/real.tap"}}, "enlace.tap", "cintas/real.tap"},
      {{{"cintas/otra", "."}}, "cintas/otra/real.tap", "cintas/real.tap"},
      // A link to a file that doesn't exist yet: the file is created.
      {{{"enlace.tap", "cintas/nueva.tap"}}, "enlace.tap", "cintas/nueva.tap"},
  };
  const Bytes source = random_bytes(6912, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + " -> " + c.target);
    TearDown();
    SetUp();
    write_file("pic.scr", source);
    write_file("cintas/real.tap", Bytes(50, 0x44));
    write_file("real.tap", Bytes(60, 0x55));
    for (const auto& [name, target] : c.links) {
      const std::string written = target.rfind("ABSOLUTE/", 0) == 0 ? path(target.substr(9)).string() : target;
      fs::create_symlink(written, path(name));
    }
    const bool existed = fs::exists(path(c.target));
    const ino_t inode = existed ? status_of(path(c.target)).st_ino : 0;
    auto expected = snapshot();
    EXPECT_EQ(velmora({"pic.scr", c.destination}).standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file(c.target), source), "");
    if (existed) {
      EXPECT_NE(status_of(path(c.target)).st_ino, inode) << "replaced, not rewritten";
    }
    // Everything else, the links included, is as it was.
    auto after = snapshot();
    after.erase(c.target);
    expected.erase(c.target);
    EXPECT_EQ(after, expected);
  }
}

// Links whose texts together run far past a path's length: the kernel
// follows each of them, and so the run reaches the file and replaces it.
TEST_F(DestinationSafety, LinkChainLongerThanAPathReachesItsFile) {
  const Bytes source = random_bytes(6912, 20);
  write_file("pic.scr", source);
  write_file("d.tap", Bytes(100, 0x11));
  fs::create_hard_link(path("d.tap"), path("copia.tap"));
  std::string padding;
  for (int i = 0; i < 1000; ++i) padding += "./";
  std::string next = "d.tap";
  for (int link = 0; link < 4; ++link) {
    const std::string name = "l" + std::to_string(link);
    fs::create_symlink(padding + next, path(name));
    next = name;
  }
  EXPECT_EQ(velmora({"pic.scr", next}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("d.tap"), source), "");
  EXPECT_EQ(read_file("copia.tap"), Bytes(100, 0x11));
}

// Short of descriptors, the run either writes the whole tape under the
// name or changes nothing; the file's other name keeps its content.
TEST_F(DestinationSafety, FewDescriptorsGiveTheWholeTapeOrChangeNothing) {
  const Bytes source = random_bytes(6912, 21);
  int succeeded = 0;
  for (const int descriptors : {4, 5, 6, 7, 8}) {
    for (const char* destination : {"d.tap", "enlace.tap"}) {
      SCOPED_TRACE(std::to_string(descriptors) + " descriptors, " + destination);
      TearDown();
      SetUp();
      write_file("pic.scr", source);
      write_file("d.tap", Bytes(100, 0x11));
      fs::create_hard_link(path("d.tap"), path("copia.tap"));
      fs::create_symlink("d.tap", path("enlace.tap"));
      const auto before = snapshot();
      RunSettings settings;
      settings.descriptor_limit = descriptors;
      const RunOutcome outcome = velmora({"pic.scr", destination}, settings);
      EXPECT_EQ(read_file("copia.tap"), Bytes(100, 0x11));
      if (outcome.exit_status == 0) {
        ++succeeded;
        EXPECT_EQ(outcome.standard_output, SUCCESS);
        EXPECT_EQ(tape_fault(read_file("d.tap"), source), "");
        EXPECT_EQ(fs::hard_link_count(path("d.tap")), 1u);
      } else {
        // Short of descriptors the system failed to write: the name is there.
        EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
        EXPECT_EQ(snapshot(), before);
      }
    }
  }
  EXPECT_GT(succeeded, 0) << "with descriptors enough, the run must succeed";
}

// A file system of its own, out of space or out of inodes, as a full disk
// is: the run fails as a write that failed, the name keeps what it held,
// and no temporary file stays. Mounting needs root.
TEST_F(DestinationSafety, FullFileSystemFailsAsAWriteAndKeepsTheOldTape) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
  const Bytes source = random_bytes(6912, 23);
  write_file("pic.scr", source);
  struct Case {
    const char* what;
    const char* options;
  };
  // The folder itself takes an inode, the old tape and a filler the rest.
  const Case cases[] = {{"out of space", "size=8k"}, {"out of inodes", "size=1m,nr_inodes=3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path mounted = path("lleno");
    fs::create_directory(mounted);
    ASSERT_EQ(mount("velmora-test", mounted.c_str(), "tmpfs", 0, c.options), 0) << std::strerror(errno);
    write_file("lleno/vieja.tap", Bytes(100, 0x11));
    write_file("lleno/relleno", Bytes(4096, 0x22));
    const auto before = snapshot();
    for (const char* destination : {"lleno/vieja.tap", "lleno/nueva.tap"}) {
      SCOPED_TRACE(destination);
      const RunOutcome outcome = velmora({"pic.scr", destination});
      EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(snapshot(), before);
    }
    ASSERT_EQ(umount(mounted.c_str()), 0) << std::strerror(errno);
    fs::remove(mounted);
  }
}

TEST_F(DestinationSafety, ReplacedFileKeepsItsPermissionsAndOwner) {
  const Bytes source = random_bytes(6912, 7);
  write_file("pic.scr", source);
  // Root gives the file back to its owner, whoever that is; an ordinary
  // user replaces a file of its own.
  struct Runner {
    const char* label;
    int user;  // -1: this process's user
    uid_t owner;
    gid_t group;
  };
  std::vector<Runner> runners = {{"this user", -1, geteuid(), getegid()}};
  if (geteuid() == 0) {
    runners = {{"root", -1, 1234, 5678}, {"an ordinary user", 1201, 1201, 1201}};
    fs::permissions(dir_, fs::perms(0777));
  }
  struct Case {
    mode_t before;
    mode_t after;
  };
  // The kernel clears setuid and setgid when anyone rewrites a file; a
  // replaced file never gets them back either.
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0664, 0664}, {0666, 0666},
                        {0755, 0755}, {0604, 0604}, {02755, 0755}, {04755, 0755}, {01644, 0644}};
  for (const Runner& runner : runners) {
    RunSettings settings;
    settings.user = runner.user;
    settings.group = runner.user;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(runner.label) + ", mode " + std::to_string(c.before));
      write_file("vieja.tap", Bytes(100, 0x11));
      ASSERT_EQ(lchown(path("vieja.tap").c_str(), runner.owner, runner.group), 0);
      ASSERT_EQ(chmod(path("vieja.tap").c_str(), c.before), 0);
      const ino_t inode = status_of(path("vieja.tap")).st_ino;
      EXPECT_EQ(velmora({"pic.scr", "vieja.tap"}, settings).standard_output, SUCCESS);
      const struct stat after = status_of(path("vieja.tap"));
      EXPECT_NE(after.st_ino, inode) << "replaced, not rewritten";
      EXPECT_EQ(after.st_mode & 07777, c.after);
      EXPECT_EQ(after.st_uid, runner.owner);
      EXPECT_EQ(after.st_gid, runner.group);
      EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
    }
  }
}

// A POSIX access list in the kernel's own form: user::rw-, user:1201:rw-,
// group::r--, mask::rw-, other::---. The file's group bits show the mask.
Bytes access_rules() {
  const struct {
    unsigned short tag;
    unsigned short permissions;
    unsigned id;
  } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 1201}, {0x04, 4, 0xFFFFFFFF},
                 {0x10, 6, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  Bytes rules = {2, 0, 0, 0};  // version 2, little-endian
  for (const auto& entry : entries) {
    for (const unsigned value : {unsigned{entry.tag}, unsigned{entry.permissions}})
      rules.insert(rules.end(), {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)});
    for (int shift = 0; shift < 32; shift += 8) rules.push_back(static_cast<unsigned char>(entry.id >> shift));
  }
  return rules;
}

Bytes attribute_of(const fs::path& file, const char* name) {
  Bytes value(4096);
  const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
  value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return value;
}

// Access rules and user attributes are the file's, and stay; its group
// keeps exactly the rights the rules give it. A capability would let a
// tape run with privileges: it is never carried over.
TEST_F(DestinationSafety, ReplacedFileKeepsItsAccessRulesAndAttributes) {
  const Bytes source = random_bytes(6912, 22);
  write_file("pic.scr", source);
  write_file("vieja.tap", Bytes(100, 0x11));
  const fs::path old = path("vieja.tap");
  ASSERT_EQ(chmod(old.c_str(), 0660), 0);
  const Bytes rules = access_rules();
  if (setxattr(old.c_str(), "system.posix_acl_access", rules.data(), rules.size(), 0) != 0 ||
      setxattr(old.c_str(), "user.velmora.origen", "carta", 5, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access rules or user attributes: " << std::strerror(errno);
  }
  // Version 2 of a capability: CAP_NET_RAW, permitted and effective.
  const unsigned char capability[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x20};
  const bool capable = setxattr(old.c_str(), "security.capability", capability, sizeof capability, 0) == 0;
  const struct stat before = status_of(old);

  EXPECT_EQ(velmora({"pic.scr", "vieja.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("vieja.tap"), source), "");
  EXPECT_NE(status_of(old).st_ino, before.st_ino);
  EXPECT_EQ(attribute_of(old, "system.posix_acl_access"), rules);
  EXPECT_EQ(text_of(attribute_of(old, "user.velmora.origen")), "carta");
  EXPECT_EQ(status_of(old).st_mode & 07777, 0660u);
  if (capable) {
    EXPECT_EQ(attribute_of(old, "security.capability"), Bytes()) << "the capability must go";
  }
}

// A folder whose default rules would give every new file rules of its own:
// a replaced file without rules gets none, and keeps its mode.
TEST_F(DestinationSafety, FolderDefaultRulesDoNotReachAReplacedFile) {
  write_file("pic.scr", random_bytes(6912, 23));
  write_file("reglas/vieja.tap", Bytes(100, 0x11));
  ASSERT_EQ(chmod(path("reglas/vieja.tap").c_str(), 0640), 0);
  const Bytes rules = access_rules();
  if (setxattr(path("reglas").c_str(), "system.posix_acl_default", rules.data(), rules.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no access rules: " << std::strerror(errno);
  EXPECT_EQ(velmora({"pic.scr", "reglas/vieja.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(attribute_of(path("reglas/vieja.tap"), "system.posix_acl_access"), Bytes());
  EXPECT_EQ(status_of(path("reglas/vieja.tap")).st_mode & 07777, 0640u);
}

TEST_F(DestinationSafety, NewFileGetsEverythingButTheUmask) {
  write_file("pic.scr", random_bytes(6912, 8));
  for (const int mask : {022, 077, 0, 027}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    RunSettings settings;
    settings.umask = mask;
    EXPECT_EQ(velmora({"pic.scr", "nueva.tap"}, settings).standard_output, SUCCESS);
    EXPECT_EQ(status_of(path("nueva.tap")).st_mode & 07777, 0666u & ~static_cast<unsigned>(mask));
    fs::remove(path("nueva.tap"));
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
  // Longer than a tape, so that a tail left behind would show.
  write_file("cerrada/cinta.tap", Bytes(20000, 0x22));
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

// A folder that only takes new names (chattr +a) could never lose a
// temporary name again: its files are written where they stand.
TEST_F(DestinationSafety, AppendOnlyFolderLeavesNoTemporaryFile) {
  const Bytes source = random_bytes(6912, 24);
  write_file("pic.scr", source);
  write_file("registro/vieja.tap", Bytes(20000, 0x11));
  const int folder = open(path("registro").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int flags = 0;
  const bool set = ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_APPEND_FL, true) &&
                   ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
  const int error = errno;
  if (!set) {
    close(folder);
    GTEST_SKIP() << "can't make a folder append-only here (needs root on ext4, XFS or Btrfs): "
                 << std::strerror(error);
  }
  const ino_t inode = status_of(path("registro/vieja.tap")).st_ino;
  EXPECT_EQ(velmora({"pic.scr", "registro/vieja.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(velmora({"pic.scr", "registro/nueva.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(faulty_velmora("rename-refused", {"pic.scr", "registro/vieja.tap"}).standard_output, SUCCESS);
  const Names left = entries();
  flags &= ~FS_APPEND_FL;
  EXPECT_EQ(ioctl(folder, FS_IOC_SETFLAGS, &flags), 0);
  close(folder);
  EXPECT_EQ(left, (Names{"pic.scr", "registro", "registro/nueva.tap", "registro/vieja.tap"}));
  EXPECT_EQ(tape_fault(read_file("registro/vieja.tap"), source), "");
  EXPECT_EQ(tape_fault(read_file("registro/nueva.tap"), source), "");
  EXPECT_EQ(status_of(path("registro/vieja.tap")).st_ino, inode);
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
  ASSERT_EQ(poll(&arrival, 1, -1), 1);
  ASSERT_EQ(fcntl(early_reader, F_SETFL, 0), 0);
  char first[100];
  ASSERT_EQ(read(early_reader, first, sizeof first), 100);
  close(early_reader);
  const RunOutcome left = finish_program(started);
  EXPECT_TRUE(left.exited) << "killed by signal " << left.terminating_signal;
  EXPECT_EQ(left.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(left.exit_status, 1);
  EXPECT_EQ(snapshot(), before);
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

// A destination that is the process's own standard output, by any name, is
// written as that stream: at its end where it appends, and followed by the
// outcome line. Nothing is renamed over the file the shell opened.
TEST_F(DestinationSafety, StandardOutputByNameIsWrittenAsThatStream) {
  const Bytes source = random_bytes(6912, 14);
  write_file("pic.scr", source);
  const std::string tape = text_of(tape_of("pic.scr"));
  const std::string earlier = "lineas de antes\n";
  fs::create_symlink("/proc/self/fd/1", path("salida.tap"));
  struct Case {
    std::string destination;
    bool append;
  };
  const Case cases[] = {{"/dev/stdout", true}, {"/dev/stdout", false}, {"salida.tap", true},
                        {"registro.log", true}, {"registro.log", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + (c.append ? " >> registro.log" : " > registro.log"));
    write_file("registro.log", Bytes(earlier.begin(), earlier.end()));
    const ino_t inode = status_of(path("registro.log")).st_ino;
    if (!c.append) {
      ASSERT_EQ(truncate(path("registro.log").c_str(), 0), 0);
    }
    RunSettings settings;
    settings.standard_output_file = path("registro.log").string();
    settings.append_standard_output = c.append;
    EXPECT_EQ(velmora({"pic.scr", c.destination}, settings).exit_status, 0);
    EXPECT_EQ(text_of(read_file("registro.log")), (c.append ? earlier : "") + tape + SUCCESS);
    EXPECT_EQ(status_of(path("registro.log")).st_ino, inode);
  }
  EXPECT_EQ(velmora({"pic.scr", "/dev/stdout"}).standard_output, tape + SUCCESS);
  EXPECT_EQ(entries(), (Names{"pic.scr", "registro.log", "salida.tap"}));
}

}  // namespace
