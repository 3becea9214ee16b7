// SPDX-License-Identifier: MIT
// Linux: the kernel resolves the destination's name and decides what this
// user may open there, with its own protections (fs.protected_symlinks,
// protected_regular, protected_fifos), exactly as for the shell's ">".
// The tape then goes into a new file beside the file the kernel opened,
// as git's lockfiles do, and is renamed over it once that file is
// confirmed to stand under that name in that folder. Where that can't be
// confirmed, the run changes nothing.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/destination_file.h"
#include "platform/temporary_file.h"

namespace {

// O_CREAT as the shell's ">" has it: the kernel then applies the same
// protections, and creates a dangling link's file as the shell does.
constexpr int OPEN_FLAGS = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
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

// The file that the kernel opened under the destination's name.
struct Opened {
  int file;
  struct stat status;
};

bool is_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// A name that leads nowhere this user may write is a destination that
// can't be opened; anything else (no descriptors, no memory, an I/O error)
// is the system failing to write it.
bool names_nowhere_writable(int error) {
  return is_missing_file(error) || is_refusal(error);
}

DestinationOutcome not_opened_for(int error) {
  return names_nowhere_writable(error) ? DestinationOutcome::not_opened : DestinationOutcome::not_written;
}

Commit not_created_for(int error) {
  return names_nowhere_writable(error) ? Commit::not_created : Commit::failed;
}

bool status_of(int file, struct stat& status) {
  return fstatat(file, "", &status, AT_EMPTY_PATH) == 0;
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
  if (*place.name == '\0') {  // "folder/" names no file
    errno = EISDIR;
    return false;
  }
  place.folder = openat(AT_FDCWD, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return place.folder != NO_FILE;
}

void close_place(Place& place) {
  if (place.folder != NO_FILE) (void)close_file(place.folder);
}

// Where a file opened through a link stands, as the kernel tells it; false
// where it can't (no /proc). A name replaced since then is no place of the
// file's, and the check before the rename finds so.
bool locate(const Opened& opened, Place& place) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", opened.file);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0 || path[0] != '/') return false;
  path[length] = '\0';
  return open_place(path, place);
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
bool is_append_only(const Place& place) {
  struct statx status {};
  return statx(place.folder, "", AT_EMPTY_PATH, 0, &status) == 0 && (status.stx_attributes & STATX_ATTR_APPEND) != 0;
}

bool is_standard_output(const struct stat& opened) {
  struct stat output {};
  return status_of(STANDARD_OUTPUT, output) && output.st_dev == opened.st_dev && output.st_ino == opened.st_ino;
}

// Interruptions wait while a temporary file exists or a file is being
// rewritten in place: they take effect once it is renamed or gone. A fault
// raised by the program itself is delivered all the same, held or not.
sigset_t hold_interruptions() {
  sigset_t held;
  sigfillset(&held);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void release_interruptions(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int create_temporary(const Place& place, mode_t mode, TemporaryName& name) {
  // The kernel hands every process sixteen random bytes as it starts; the
  // auxiliary vector gives their address as an integer.
  const auto* random = reinterpret_cast<const void*>(getauxval(AT_RANDOM));  // NOLINT(performance-no-int-to-ptr)
  unsigned long long seed = 0;
  std::memcpy(&seed, random, sizeof seed);
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    make_temporary_name(name, seed, attempt);
    const int file = openat(place.folder, name, TEMPORARY_FLAGS, mode);
    if (file != NO_FILE || errno != EEXIST) return file;
  }
  return NO_FILE;
}

// Owner and group where this process may give them, else the group alone;
// the permissions without setuid and setgid, which never belong on a
// tape; the extended attributes, POSIX access rules among them, but no
// file capability.
void take_over_attributes(int temporary, const Opened& old) {
  [[maybe_unused]] const bool owned = fchown(temporary, old.status.st_uid, old.status.st_gid) == 0 ||
                                      fchown(temporary, static_cast<uid_t>(-1), old.status.st_gid) == 0;
  [[maybe_unused]] const bool kept = fchmod(temporary, old.status.st_mode & 0777) == 0;
  static char names[65536];  // the kernel's limits: XATTR_LIST_MAX
  static char value[65536];  // and XATTR_SIZE_MAX
  static constexpr char ACCESS_RULES[] = "system.posix_acl_access";
  const ssize_t length = flistxattr(old.file, names, sizeof names);
  bool had_rules = false;
  for (const char* name = names; length > 0 && name < names + length; name += std::strlen(name) + 1) {
    if (std::strcmp(name, "security.capability") == 0) continue;
    had_rules = had_rules || std::strcmp(name, ACCESS_RULES) == 0;
    const ssize_t size = fgetxattr(old.file, name, value, sizeof value);
    if (size >= 0) (void)fsetxattr(temporary, name, value, static_cast<std::size_t>(size), 0);
  }
  // The folder's default rules gave the new file rules of its own.
  if (!had_rules) (void)fremovexattr(temporary, ACCESS_RULES);
}

// Gives the temporary file its final name: over the old file, once it is
// confirmed to be still there, or where the name held nothing, only if it
// still holds nothing.
Commit rename_over(const Place& place, const TemporaryName& temporary, const Opened* old) {
  if (old != nullptr && !stands_there(place, old->status)) return Commit::moved;
  if (renameat2(place.folder, temporary, place.folder, place.name, old ? 0 : RENAME_NOREPLACE) == 0)
    return Commit::done;
  const int error = errno;
  // File systems without a rename that won't replace (NFS, older FUSE)
  // have hard links, which never replace either.
  if (old == nullptr && error == EINVAL && linkat(place.folder, temporary, place.folder, place.name, 0) == 0) {
    (void)unlinkat(place.folder, temporary, 0);
    return Commit::done;
  }
  if (old == nullptr) return errno == EEXIST ? Commit::moved : Commit::failed;
  // A sticky folder refuses to replace another user's file, a mount point
  // to replace itself; the file may still be written where it stands.
  return is_refusal(error) || error == EBUSY ? Commit::refused : Commit::failed;
}

// The tape beside the file (or the name, where old is null), renamed over
// it: at every instant the name holds what it held or the whole tape.
Commit write_beside(const Place& place, const Opened* old, const unsigned char* bytes, std::size_t size) {
  TemporaryName temporary;
  const int file = create_temporary(place, old ? 0600 : 0666, temporary);
  if (file == NO_FILE) {
    // Where the folder refuses a new file, an old one may still be written
    // in place; out of space, inodes, quota or descriptors, nothing can be.
    return old != nullptr && is_refusal(errno) ? Commit::refused : not_created_for(errno);
  }
  // The attributes once the bytes are in, when no later write changes them.
  const bool written = write_all(file, bytes, size);
  if (old != nullptr) take_over_attributes(file, *old);
  const Commit commit = close_file(file) && written ? rename_over(place, temporary, old) : Commit::failed;
  if (commit != Commit::done) (void)unlinkat(place.folder, temporary, 0);
  return commit;
}

// Devices and pipes as they are; a regular file whose folder won't let it
// be replaced, rewritten where it stands and emptied if that fails, so
// that it never holds a partial tape.
DestinationOutcome write_in_place(int file, bool regular, const unsigned char* bytes, std::size_t size) {
  const bool written = (!regular || ftruncate(file, 0) == 0) && write_all(file, bytes, size);
  // If even emptying it fails, the file system is failing under us.
  [[maybe_unused]] const bool emptied = written || !regular || ftruncate(file, 0) == 0;
  return close_file(file) && written ? DestinationOutcome::written : DestinationOutcome::not_written;
}

// Puts the tape in place and closes the opened file, if there is one.
DestinationOutcome put_tape(const Place& place, const Opened* old, const unsigned char* bytes, std::size_t size,
                            bool& again) {
  const sigset_t previous = hold_interruptions();
  Commit commit = Commit::refused;
  Opened created = {NO_FILE, {}};
  if (!is_append_only(place)) commit = write_beside(place, old, bytes, size);
  if (commit == Commit::refused && old == nullptr) {
    created.file = openat(place.folder, place.name, OPEN_FLAGS | O_EXCL, 0666);
    if (created.file == NO_FILE) commit = errno == EEXIST ? Commit::moved : not_created_for(errno);
    old = &created;
  }
  DestinationOutcome outcome = outcome_of(commit);
  if (commit == Commit::refused) {
    outcome = write_in_place(old->file, true, bytes, size);
  } else if (old != nullptr) {
    (void)close_file(old->file);
  }
  release_interruptions(previous);
  again = commit == Commit::moved;
  return outcome;
}

DestinationOutcome closing(int file, DestinationOutcome outcome) {
  (void)close_file(file);
  return outcome;
}

DestinationOutcome write_existing(const Place& given, bool through_link, const unsigned char* bytes,
                                  std::size_t size, const FileIdentity* keep, bool& again) {
  Opened opened = {openat(given.folder, given.name, OPEN_FLAGS, 0666), {}};
  if (opened.file == NO_FILE) return not_opened_for(errno);
  if (!status_of(opened.file, opened.status)) return closing(opened.file, DestinationOutcome::not_written);
  if (keep != nullptr && same_file({opened.status.st_dev, opened.status.st_ino}, *keep))
    return closing(opened.file, DestinationOutcome::kept_file);
  // The process's own output, "> file" or ">> log" alike: the tape goes
  // where that stream stands, as the outcome line will.
  if (is_standard_output(opened.status)) {
    const bool written = write_all(STANDARD_OUTPUT, bytes, size);
    return closing(opened.file, written ? DestinationOutcome::written : DestinationOutcome::not_written);
  }
  if (!S_ISREG(opened.status.st_mode)) return write_in_place(opened.file, false, bytes, size);
  if (!through_link) return put_tape(given, &opened, bytes, size, again);
  Place located;
  const DestinationOutcome outcome = locate(opened, located)
                                         ? put_tape(located, &opened, bytes, size, again)
                                         : closing(opened.file, DestinationOutcome::not_written);
  close_place(located);
  return outcome;
}

// A fresh name that holds something: the source itself, through a link or
// not, is kept as for any derived name; anything else has simply taken it.
DestinationOutcome taken_or_kept(const Place& place, const FileIdentity* keep) {
  struct stat file {};
  const bool kept = keep != nullptr && fstatat(place.folder, place.name, &file, 0) == 0 &&
                    same_file({file.st_dev, file.st_ino}, *keep);
  return kept ? DestinationOutcome::kept_file : DestinationOutcome::taken;
}

DestinationOutcome write_once(const char* name, const unsigned char* bytes, std::size_t size, DestinationKind kind,
                              const FileIdentity* keep, bool& again) {
  Place given;
  if (!open_place(name, given)) return not_opened_for(errno);
  struct stat entry {};
  DestinationOutcome outcome = DestinationOutcome::not_opened;
  if (fstatat(given.folder, given.name, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    outcome = kind == DestinationKind::fresh ? taken_or_kept(given, keep)
                                             : write_existing(given, S_ISLNK(entry.st_mode), bytes, size, keep, again);
  } else if (errno == ENOENT) {
    // Renamed only onto a name that still holds nothing: a file that
    // appears meanwhile sends the run round again, to find it there.
    outcome = put_tape(given, nullptr, bytes, size, again);
  } else {
    outcome = not_opened_for(errno);
  }
  close_place(given);
  return outcome;
}

}  // namespace

DestinationOutcome write_destination(const char* name, const unsigned char* bytes, std::size_t size,
                                     DestinationKind kind, const FileIdentity* keep) {
  DestinationOutcome outcome = DestinationOutcome::not_written;
  bool again = true;
  for (int attempt = 0; again && attempt < MOST_ATTEMPTS; ++attempt) {
    again = false;
    outcome = write_once(name, bytes, size, kind, keep, again);
  }
  return outcome;
}
