// SPDX-License-Identifier: MIT
// Linux: the kernel resolves the destination's name and decides what this
// user may open there, with its own protections (fs.protected_symlinks,
// protected_regular, protected_fifos), exactly as for the shell's ">".
// The tape then goes into a new file beside the file the kernel opened,
// as git's lockfiles do, and is renamed over it once that file is
// confirmed to stand under that name in that folder. Where that can't be
// confirmed, the run changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tape_builder/destination_file.h"
#include "tape_builder/replacement.h"

namespace {

// O_CREAT as the shell's ">" has it: the kernel then applies the same
// protections, and creates a dangling link's file as the shell does.
constexpr int OPEN_FLAGS = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int TEMPORARY_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int STANDARD_OUTPUT = 1;
// Runs at once may replace the file between its opening and its renaming;
// each time it is opened anew, and after this many the run gives up.
constexpr int MOST_ATTEMPTS = 16;

// A name's folder, held open, and the last part of the name there.
struct Place {
  char path[PATH_MAX] = {};
  const char* name = nullptr;
  int folder = NO_FILE;
};

bool is_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Splits at the last '/' only; every other part of the path, links
// included, is left to the kernel as it opens the folder.
bool open_place(const char* name, Place& place) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof place.path) return false;
  std::memcpy(place.path, name, length + 1);
  char* slash = std::strrchr(place.path, '/');
  const char* folder = ".";
  place.name = place.path;
  if (slash != nullptr) {
    place.name = slash + 1;
    *slash = '\0';
    folder = slash == place.path ? "/" : place.path;
  }
  if (*place.name == '\0') return false;  // "folder/" names no file
  place.folder = open(folder, FOLDER_FLAGS);
  return place.folder != NO_FILE;
}

void close_place(Place& place) {
  if (place.folder != NO_FILE) (void)close_file(place.folder);
  place.folder = NO_FILE;
}

// Where the file that the kernel opened through a link stands, as the
// kernel itself tells it: done, moved when its name has been replaced or
// removed since, failed where the kernel can't tell (no /proc).
Commit locate_opened(int file, Place& place) {
  static constexpr char BY_DESCRIPTOR[] = "/proc/self/fd/";
  static constexpr char DELETED[] = " (deleted)";
  char link[sizeof BY_DESCRIPTOR + 12];
  std::memcpy(link, BY_DESCRIPTOR, sizeof BY_DESCRIPTOR);
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(file); count == 0 || value > 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  char* next = link + sizeof BY_DESCRIPTOR - 1;
  while (count > 0) *next++ = digits[--count];
  *next = '\0';

  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') return Commit::failed;
  path[length] = '\0';
  const std::size_t suffix = sizeof DELETED - 1;
  if (static_cast<std::size_t>(length) > suffix && std::strcmp(path + length - suffix, DELETED) == 0)
    return Commit::moved;
  return open_place(path, place) ? Commit::done : Commit::failed;
}

// The last check before a rename: the name still stands for the very file
// that was opened, and so for nothing else.
bool stands_there(const Place& place, const struct stat& opened) {
  struct stat now {};
  return fstatat(place.folder, place.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

// A folder that takes new names but never removes or replaces one: a
// temporary name made there would stay for good.
bool is_append_only(int folder) {
  struct statx status {};
  return statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 && (status.stx_attributes & STATX_ATTR_APPEND) != 0;
}

bool is_standard_output(const struct stat& opened) {
  struct stat output {};
  return fstat(STANDARD_OUTPUT, &output) == 0 && output.st_dev == opened.st_dev && output.st_ino == opened.st_ino;
}

// Interruptions wait while a temporary file exists or a file is being
// rewritten in place: they take effect once it is renamed or gone.
// Faults raised by the program itself can't wait and are left alone.
sigset_t hold_interruptions() {
  sigset_t held;
  sigfillset(&held);
  static constexpr int FAULTS[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
  for (const int fault : FAULTS) sigdelset(&held, fault);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void release_interruptions(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int create_temporary(int folder, mode_t mode, TemporaryName& name) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long long seed =
      static_cast<unsigned long long>(now.tv_nsec) ^ static_cast<unsigned long long>(getpid()) << 32;
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    make_temporary_name(name, seed, attempt);
    const int file = openat(folder, name, TEMPORARY_FLAGS, mode);
    if (file != NO_FILE || errno != EEXIST) return file;
  }
  return NO_FILE;
}

// The old file's extended attributes: its POSIX access rules
// (system.posix_acl_access) and user.* attributes among them. A file
// capability never passes onto a tape.
void take_over_extended_attributes(int temporary, int old) {
  static char names[65536];  // the kernel's limits: XATTR_LIST_MAX
  static char value[65536];  // and XATTR_SIZE_MAX
  static constexpr char ACCESS_RULES[] = "system.posix_acl_access";
  const ssize_t length = flistxattr(old, names, sizeof names);
  bool had_rules = false;
  for (const char* name = names; length > 0 && name < names + length; name += std::strlen(name) + 1) {
    if (std::strcmp(name, "security.capability") == 0) continue;
    had_rules = had_rules || std::strcmp(name, ACCESS_RULES) == 0;
    const ssize_t size = fgetxattr(old, name, value, sizeof value);
    if (size >= 0) (void)fsetxattr(temporary, name, value, static_cast<std::size_t>(size), 0);
  }
  // The folder's default rules gave the new file rules of its own.
  if (!had_rules) (void)fremovexattr(temporary, ACCESS_RULES);
}

// Owner and group where this process may give them, else the group alone;
// the permissions without setuid and setgid, which never belong on a tape.
void take_over_attributes(int temporary, int old, const struct stat& status) {
  [[maybe_unused]] const bool owned = fchown(temporary, status.st_uid, status.st_gid) == 0 ||
                                      fchown(temporary, static_cast<uid_t>(-1), status.st_gid) == 0;
  [[maybe_unused]] const bool kept = fchmod(temporary, status.st_mode & 0777) == 0;
  take_over_extended_attributes(temporary, old);
}

// Writes and closes a new temporary file; false, with the file removed,
// where that fails.
bool fill_temporary(int file, const Place& place, const TemporaryName& temporary, const unsigned char* bytes,
                    std::size_t size) {
  const bool written = write_all(file, bytes, size);
  if (close_file(file) && written) return true;
  (void)unlinkat(place.folder, temporary, 0);
  return false;
}

DestinationOutcome write_stream(int file, const unsigned char* bytes, std::size_t size) {
  const bool written = write_all(file, bytes, size);
  return close_file(file) && written ? DestinationOutcome::written : DestinationOutcome::not_written;
}

// A regular file whose folder won't let it be replaced is rewritten where
// it stands, and emptied if that fails, so that it never holds a partial
// tape.
DestinationOutcome write_in_place(int file, const unsigned char* bytes, std::size_t size) {
  const sigset_t previous = hold_interruptions();
  const bool written = ftruncate(file, 0) == 0 && write_all(file, bytes, size);
  // If even emptying it fails, the file system is failing under us.
  [[maybe_unused]] const bool emptied = written || ftruncate(file, 0) == 0;
  const DestinationOutcome outcome =
      close_file(file) && written ? DestinationOutcome::written : DestinationOutcome::not_written;
  release_interruptions(previous);
  return outcome;
}

// Gives the temporary file the name, unless the name has been taken
// meanwhile (moved). File systems without a rename that won't replace
// (NFS, FUSE) have hard links, which never replace either.
Commit name_new_file(const Place& place, const TemporaryName& temporary) {
  int result = renameat2(place.folder, temporary, place.folder, place.name, RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL) result = linkat(place.folder, temporary, place.folder, place.name, 0);
  const int error = errno;
  // After a rename there is nothing left to remove; after a link, the
  // temporary name.
  (void)unlinkat(place.folder, temporary, 0);
  if (result == 0) return Commit::done;
  return error == EEXIST ? Commit::moved : Commit::failed;
}

// A name that held nothing: the tape appears under it whole, or not at
// all. Should the name be taken meanwhile, the run starts over with it.
Commit create(const Place& place, const unsigned char* bytes, std::size_t size) {
  const sigset_t previous = hold_interruptions();
  TemporaryName temporary;
  const int file = create_temporary(place.folder, 0666, temporary);
  Commit commit = Commit::not_created;
  if (file != NO_FILE) {
    commit = fill_temporary(file, place, temporary, bytes, size) ? name_new_file(place, temporary) : Commit::failed;
  }
  release_interruptions(previous);
  return commit;
}

// Replaces the regular file that file was opened on and that stands in
// place: the tape is written beside it with its attributes, and renamed
// over it once it is confirmed to be still there.
Commit replace(const Place& place, int file, const struct stat& opened, const unsigned char* bytes,
               std::size_t size) {
  TemporaryName temporary;
  const int made = create_temporary(place.folder, 0600, temporary);
  if (made == NO_FILE) return is_refusal(errno) ? Commit::refused : Commit::failed;
  take_over_attributes(made, file, opened);
  if (!fill_temporary(made, place, temporary, bytes, size)) return Commit::failed;
  if (!stands_there(place, opened)) {
    (void)unlinkat(place.folder, temporary, 0);
    return Commit::moved;
  }
  if (renameat(place.folder, temporary, place.folder, place.name) == 0) return Commit::done;
  const int error = errno;
  (void)unlinkat(place.folder, temporary, 0);
  // A sticky folder refuses to replace another user's file, a mount point
  // to replace itself; the file may still be written where it stands.
  return is_refusal(error) || error == EBUSY ? Commit::refused : Commit::failed;
}

DestinationOutcome write_regular(const Place& given, bool through_link, int file, const struct stat& opened,
                                 const unsigned char* bytes, std::size_t size, bool& again) {
  Place located;
  const Commit found = through_link ? locate_opened(file, located) : Commit::done;
  const Place& place = through_link ? located : given;
  DestinationOutcome outcome = outcome_of(found);
  if (found != Commit::done) {
    (void)close_file(file);
    again = found == Commit::moved;
  } else if (is_append_only(place.folder)) {
    outcome = write_in_place(file, bytes, size);
  } else {
    const sigset_t previous = hold_interruptions();
    const Commit commit = replace(place, file, opened, bytes, size);
    if (commit == Commit::refused) {
      outcome = write_in_place(file, bytes, size);
    } else {
      (void)close_file(file);
      again = commit == Commit::moved;
      outcome = outcome_of(commit);
    }
    release_interruptions(previous);
  }
  close_place(located);
  return outcome;
}

DestinationOutcome write_once(const char* name, const unsigned char* bytes, std::size_t size,
                              const FileIdentity* keep, bool& again) {
  Place given;
  if (!open_place(name, given)) return DestinationOutcome::not_opened;
  DestinationOutcome outcome = DestinationOutcome::not_opened;
  struct stat entry {};
  if (fstatat(given.folder, given.name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      if (is_append_only(given.folder)) {
        const int file = openat(given.folder, given.name, OPEN_FLAGS | O_EXCL, 0666);
        if (file != NO_FILE) outcome = write_in_place(file, bytes, size);
      } else {
        const Commit commit = create(given, bytes, size);
        again = commit == Commit::moved;
        outcome = outcome_of(commit);
      }
    }
    close_place(given);
    return outcome;
  }
  const int file = openat(given.folder, given.name, OPEN_FLAGS, 0666);
  struct stat opened {};
  if (file == NO_FILE) {
    outcome = DestinationOutcome::not_opened;
  } else if (fstat(file, &opened) != 0) {
    (void)close_file(file);
    outcome = DestinationOutcome::not_written;
  } else if (keep != nullptr && same_file({opened.st_dev, opened.st_ino}, *keep)) {
    (void)close_file(file);
    outcome = DestinationOutcome::kept_file;
  } else if (is_standard_output(opened)) {
    // The process's own output, "> file" or ">> log" alike: the tape goes
    // where that stream stands, as the outcome line will.
    (void)close_file(file);
    outcome =
        write_all(STANDARD_OUTPUT, bytes, size) ? DestinationOutcome::written : DestinationOutcome::not_written;
  } else if (!S_ISREG(opened.st_mode)) {
    outcome = write_stream(file, bytes, size);
  } else {
    outcome = write_regular(given, S_ISLNK(entry.st_mode), file, opened, bytes, size, again);
  }
  close_place(given);
  return outcome;
}

}  // namespace

DestinationOutcome write_destination(const char* name, const unsigned char* bytes, std::size_t size,
                                     DestinationKind /*kind*/, const FileIdentity* keep) {
  DestinationOutcome outcome = DestinationOutcome::not_written;
  bool again = true;
  for (int attempt = 0; again && attempt < MOST_ATTEMPTS; ++attempt) {
    again = false;
    outcome = write_once(name, bytes, size, keep, again);
  }
  return outcome;
}
