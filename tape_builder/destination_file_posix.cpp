// SPDX-License-Identifier: MIT
// The tape is written into a new file in the real file's folder and renamed
// over it, as git's lockfiles and SQLite's journals do, so that no reader
// and no failure ever meets a half-written tape under the user's name.
#include "tape_builder/destination_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tape_builder/file_access.h"

namespace {

#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// As many as the kernel follows before it gives up with ELOOP.
constexpr int MOST_LINKS_FOLLOWED = 40;

// "velmora-temporal-" six letters or digits ".tmp": a name that says whose
// it is, should a run killed outright leave one behind.
constexpr char TEMPORARY_PREFIX[] = "velmora-temporal-";
constexpr char TEMPORARY_SUFFIX[] = ".tmp";
constexpr int TEMPORARY_RANDOM_CHARACTERS = 6;
constexpr std::size_t TEMPORARY_NAME_BYTES =
    sizeof TEMPORARY_PREFIX - 1 + TEMPORARY_RANDOM_CHARACTERS + sizeof TEMPORARY_SUFFIX;
constexpr unsigned TEMPORARY_NAME_ATTEMPTS = 100;

// The real file that a name stands for, after its symbolic links: its
// folder, held open so that it can't move away, and its name there.
struct FinalName {
  char path[PATH_MAX] = {};
  const char* base = nullptr;
  int folder = NO_FILE;
};

enum class Commit { done, not_created, refused, failed };

bool is_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Follows symbolic links in the last part of the path, as the kernel
// would on opening it, but stops at the first name that doesn't exist.
bool follow_links(FinalName& final) {
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (lstat(final.path, &status) != 0) return errno == ENOENT;
    if (!S_ISLNK(status.st_mode)) return true;
    if (followed == MOST_LINKS_FOLLOWED) return false;
    char target[PATH_MAX];
    const ssize_t length = readlink(final.path, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    target[length] = '\0';
    // A relative target counts from the link's own folder.
    const char* slash = std::strrchr(final.path, '/');
    const std::size_t kept =
        target[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - final.path) + 1;
    if (kept + static_cast<std::size_t>(length) >= sizeof final.path) return false;
    std::memcpy(final.path + kept, target, static_cast<std::size_t>(length) + 1);
  }
}

bool find_final_name(const char* name, bool through_link, FinalName& final) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof final.path) return false;
  std::memcpy(final.path, name, length + 1);
  if (through_link && !follow_links(final)) return false;

  char* slash = std::strrchr(final.path, '/');
  const char* folder = ".";
  if (slash == nullptr) {
    final.base = final.path;
  } else {
    final.base = slash + 1;
    *slash = '\0';
    folder = slash == final.path ? "/" : final.path;
  }
  if (*final.base == '\0') return false;  // "folder/" names no file
  final.folder = open(folder, FOLDER_FLAGS);
  return final.folder != NO_FILE;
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

void make_temporary_name(char* name, unsigned attempt) {
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 32) ^
                           (attempt + 1ULL) * 0x9E3779B97F4A7C15ULL;
  char* next = name;
  std::memcpy(next, TEMPORARY_PREFIX, sizeof TEMPORARY_PREFIX - 1);
  next += sizeof TEMPORARY_PREFIX - 1;
  for (int i = 0; i < TEMPORARY_RANDOM_CHARACTERS; ++i) {
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    *next++ = ALPHABET[(mix >> 33) % (sizeof ALPHABET - 1)];
  }
  std::memcpy(next, TEMPORARY_SUFFIX, sizeof TEMPORARY_SUFFIX);
}

int create_named(int folder, char* temporary) {
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    make_temporary_name(temporary, attempt);
    const int file = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file != NO_FILE || errno != EEXIST) return file;
  }
  return NO_FILE;
}

// A file made without a name vanishes with its descriptor, even when the
// process is killed outright; it gets one only once its bytes are in.
int create_unnamed(int folder) {
#ifdef O_TMPFILE
  return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)folder;
  return NO_FILE;
#endif
}

bool name_unnamed(int file, int folder, char* temporary) {
  char by_descriptor[32];
  std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", file);
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    make_temporary_name(temporary, attempt);
    if (linkat(AT_FDCWD, by_descriptor, folder, temporary, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) continue;
    // Without /proc, only a process that may read any file can do this.
    if (linkat(file, "", folder, temporary, AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// The old file's permissions, and its owner and group where this process
// may give them, so that replacing a tape changes nothing but its bytes.
void take_over_attributes(int file, const struct stat* old) {
  if (old == nullptr) return;
  // Either may be refused; the file then keeps this process's owner or
  // group, as a file the user had written anew would.
  [[maybe_unused]] const bool owned = fchown(file, old->st_uid, old->st_gid) == 0 ||
                                      fchown(file, static_cast<uid_t>(-1), old->st_gid) == 0;
  [[maybe_unused]] const bool kept = fchmod(file, old->st_mode & 07777) == 0;
}

Commit publish(int file, const FinalName& final, const char* temporary) {
  const bool closed = close_file(file);
  if (closed && renameat(final.folder, temporary, final.folder, final.base) == 0) return Commit::done;
  const int error = errno;
  (void)unlinkat(final.folder, temporary, 0);
  // A sticky folder or a mount point may refuse the rename of a file that
  // is still writable where it stands.
  if (closed && (is_refusal(error) || error == EBUSY)) return Commit::refused;
  return Commit::failed;
}

Commit write_beside(const FinalName& final, const struct stat* old, const unsigned char* bytes,
                    std::size_t size) {
  char temporary[TEMPORARY_NAME_BYTES];
  int file = create_unnamed(final.folder);
  if (file != NO_FILE) {
    take_over_attributes(file, old);
    if (!write_all(file, bytes, size)) {
      (void)close_file(file);
      return Commit::failed;
    }
    if (name_unnamed(file, final.folder, temporary)) return publish(file, final, temporary);
    (void)close_file(file);
  }
  file = create_named(final.folder, temporary);
  if (file == NO_FILE) return is_refusal(errno) ? Commit::refused : Commit::not_created;
  take_over_attributes(file, old);
  if (!write_all(file, bytes, size)) {
    (void)close_file(file);
    (void)unlinkat(final.folder, temporary, 0);
    return Commit::failed;
  }
  return publish(file, final, temporary);
}

// For what can't be replaced: devices, pipes, and a regular file whose
// folder takes no new file. A regular file is emptied when the write
// fails, so that it never holds a partial tape.
DestinationOutcome write_in_place(int file, bool regular, const unsigned char* bytes, std::size_t size) {
  if (!regular) {
    const bool written = write_all(file, bytes, size);
    return close_file(file) && written ? DestinationOutcome::written : DestinationOutcome::not_written;
  }
  const sigset_t previous = hold_interruptions();
  const bool written = ftruncate(file, 0) == 0 && write_all(file, bytes, size);
  // If even emptying it fails, the file system is failing under us.
  [[maybe_unused]] const bool emptied = written || ftruncate(file, 0) == 0;
  const bool closed = close_file(file);
  release_interruptions(previous);
  return written && closed ? DestinationOutcome::written : DestinationOutcome::not_written;
}

DestinationOutcome create_new(const char* name, bool through_link, const unsigned char* bytes,
                              std::size_t size) {
  FinalName final;
  if (!find_final_name(name, through_link, final)) return DestinationOutcome::not_opened;
  const sigset_t previous = hold_interruptions();
  const Commit commit = write_beside(final, nullptr, bytes, size);
  (void)close_file(final.folder);
  release_interruptions(previous);
  if (commit == Commit::done) return DestinationOutcome::written;
  return commit == Commit::failed ? DestinationOutcome::not_written : DestinationOutcome::not_opened;
}

bool names_the_same_file(const FinalName& final, const struct stat& opened) {
  struct stat status {};
  return fstatat(final.folder, final.base, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == opened.st_dev && status.st_ino == opened.st_ino;
}

DestinationOutcome replace_existing(const char* name, bool through_link, int file, const struct stat& opened,
                                    const unsigned char* bytes, std::size_t size) {
  FinalName final;
  // A link that leads to no renameable name (a deleted file still open
  // behind /proc/self/fd, say) can only be written where it stands.
  if (!find_final_name(name, through_link, final)) return write_in_place(file, true, bytes, size);
  if (through_link && !names_the_same_file(final, opened)) {
    (void)close_file(final.folder);
    return write_in_place(file, true, bytes, size);
  }
  const sigset_t previous = hold_interruptions();
  const Commit commit = write_beside(final, &opened, bytes, size);
  (void)close_file(final.folder);
  DestinationOutcome outcome = DestinationOutcome::written;
  if (commit == Commit::refused) {
    outcome = write_in_place(file, true, bytes, size);
  } else {
    (void)close_file(file);
    if (commit != Commit::done) outcome = DestinationOutcome::not_written;
  }
  release_interruptions(previous);
  return outcome;
}

}  // namespace

DestinationOutcome write_destination(const char* name, const unsigned char* bytes, std::size_t size) {
  struct stat status {};
  if (lstat(name, &status) != 0) {
    return errno == ENOENT ? create_new(name, false, bytes, size) : DestinationOutcome::not_opened;
  }
  const bool through_link = S_ISLNK(status.st_mode);
  if (through_link && stat(name, &status) != 0) {
    // A dangling link: the file it points to is created. The kernel has
    // just followed it, with its own rules (fs.protected_symlinks), so
    // following it again by hand goes nowhere the user may not.
    return errno == ENOENT ? create_new(name, true, bytes, size) : DestinationOutcome::not_opened;
  }
  // Opening for writing, without truncating, asks the system whether this
  // user may write the file at all; a rename in its folder must not
  // replace what the user could not have overwritten.
  const int file = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (file == NO_FILE) return DestinationOutcome::not_opened;
  struct stat opened {};
  if (fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) return write_in_place(file, false, bytes, size);
  return replace_existing(name, through_link, file, opened, bytes, size);
}
