// SPDX-License-Identifier: MIT
// Linked into a test-only velmora with -Wl,--wrap for the system calls a
// conversion makes. VELMORA_FAULT picks the fault to inject; without it
// the wrapped calls behave as the real ones. The shipped binary has none
// of it. Every fault is one that a file system or the heap really gives.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __real_malloc(std::size_t size);
int __real_openat(int folder, const char* name, int flags, ...);
ssize_t __real_read(int file, void* buffer, std::size_t size);
ssize_t __real_write(int file, const void* buffer, std::size_t size);
int __real_close(int file);
int __real_renameat2(int old_folder, const char* old_name, int new_folder, const char* new_name, unsigned flags);
int __real_linkat(int old_folder, const char* old_name, int new_folder, const char* new_name, int flags);
ssize_t __real_readlink(const char* name, char* buffer, std::size_t size);
ssize_t __real___readlink_chk(const char* name, char* buffer, std::size_t size, std::size_t room);
}

namespace {

constexpr int MOST_DESCRIPTORS = 1024;

// VELMORA_FAULT holds one fault or several, separated by commas.
bool fault_is(const char* name) {
  const char* faults = std::getenv("VELMORA_FAULT");
  if (faults == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* fault = faults;; ++fault) {
    if (std::strncmp(fault, name, length) == 0 && (fault[length] == ',' || fault[length] == '\0')) return true;
    fault = std::strchr(fault, ',');
    if (fault == nullptr) return false;
  }
}

int interrupted_reads = 0;
int interrupted_writes = 0;
bool opened_for_writing[MOST_DESCRIPTORS] = {};

int opened(int file, int flags) {
  if (file >= 0 && file < MOST_DESCRIPTORS) opened_for_writing[file] = (flags & O_ACCMODE) != O_RDONLY;
  return file;
}

}  // namespace

extern "C" {

// No memory to be had: a conversion needs none from the heap.
void* __wrap_malloc(std::size_t size) {
  if (fault_is("malloc")) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_malloc(size);
}

// Another process gets to a temporary file's name first, as an attacker who
// guessed it would: a file of its own there, or a link to a file of the
// user's. Once per run, so the next name is free.
void plant_under(int folder, const char* name) {
  static bool planted = false;
  if (planted || std::strncmp(name, "velmora-temporal-", 17) != 0) return;
  planted = true;
  if (fault_is("plant-link")) {
    [[maybe_unused]] const int linked = symlinkat("victima.tap", folder, name);
    return;
  }
  const int file = __real_openat(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (file < 0) return;
  (void)__real_write(file, "plantado", 8);
  (void)__real_close(file);
}

// What the file system answers when no new file can be made in it: out of
// inodes, over the user's quota, or the process out of descriptors.
int creation_error() {
  if (fault_is("no-inodes")) return ENOSPC;
  if (fault_is("over-quota")) return EDQUOT;
  if (fault_is("no-descriptors")) return EMFILE;
  return 0;
}

int __wrap_openat(int folder, const char* name, int flags, mode_t mode) {
  if ((flags & O_EXCL) != 0 && creation_error() != 0) {
    errno = creation_error();
    return -1;
  }
  if ((fault_is("plant-file") || fault_is("plant-link")) && (flags & O_EXCL) != 0) plant_under(folder, name);
  return opened(__real_openat(folder, name, flags, mode), flags);
}

ssize_t __wrap_read(int file, void* buffer, std::size_t size) {
  // A disk that fails at once, or part of the way into the file: then the
  // first read is whole and the next ones fail.
  static int reads = 0;
  if (fault_is("read-error") || (fault_is("read-error-later") && reads++ > 0)) {
    errno = EIO;
    return -1;
  }
  // Interrupted calls and transfers a byte at a time are legal; they must
  // not change the result.
  if (fault_is("read-trickle")) {
    if (interrupted_reads++ % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return __real_read(file, buffer, size < 7 ? size : 7);
  }
  return __real_read(file, buffer, size);
}

ssize_t __wrap_write(int file, const void* buffer, std::size_t size) {
  // Another program puts another file under the destination's name while
  // the tape is being written beside it.
  static bool swapped = false;
  if (fault_is("swap-while-writing") && file != 1 && !swapped) {
    swapped = true;
    (void)std::rename("intrusa.tap", "vieja.tap");
  }
  if (fault_is("write-trickle")) {
    if (interrupted_writes++ % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    return __real_write(file, buffer, size < 5 ? size : 5);
  }
  if (fault_is("write-error") && file != 1) {
    errno = EIO;
    return -1;
  }
  return __real_write(file, buffer, size);
}

int __wrap_close(int file) {
  // A failed close is how a network file system reports a lost write.
  const int result = __real_close(file);
  const bool written = file >= 0 && file < MOST_DESCRIPTORS && opened_for_writing[file];
  if (file >= 0 && file < MOST_DESCRIPTORS) opened_for_writing[file] = false;
  if (fault_is("close-error") && written) {
    errno = EIO;
    return -1;
  }
  return result;
}

// The faults a rename can meet, by either call.
bool rename_fails() {
  if (fault_is("rename-error")) {
    errno = EIO;
    return true;
  }
  // A sticky folder refuses to replace another user's file.
  if (fault_is("rename-refused")) {
    errno = EPERM;
    return true;
  }
  return false;
}

int __wrap_renameat2(int old_folder, const char* old_name, int new_folder, const char* new_name, unsigned flags) {
  // NFS and FUSE file systems of the older kind have no rename that
  // refuses to replace.
  if (fault_is("no-noreplace") && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  // Another program makes a file under the new name just before the tape
  // would take it, once.
  static bool appeared = false;
  if (fault_is("appear-before-naming") && flags != 0 && !appeared) {
    appeared = true;
    const int file = __real_openat(new_folder, new_name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file >= 0) {
      (void)__real_write(file, "aparecida", 9);
      (void)__real_close(file);
    }
  }
  // A file that is a mount point can't be renamed over.
  if (fault_is("rename-busy") && flags == 0) {
    errno = EBUSY;
    return -1;
  }
  if (rename_fails()) return -1;
  return __real_renameat2(old_folder, old_name, new_folder, new_name, flags);
}

int __wrap_linkat(int old_folder, const char* old_name, int new_folder, const char* new_name, int flags) {
  if (fault_is("link-error")) {
    errno = EIO;
    return -1;
  }
  return __real_linkat(old_folder, old_name, new_folder, new_name, flags);
}

// Without /proc mounted, the kernel can't be asked where an open file is.
bool without_proc(const char* name) {
  if (!fault_is("no-proc") || std::strncmp(name, "/proc/", 6) != 0) return false;
  errno = ENOENT;
  return true;
}

ssize_t __wrap_readlink(const char* name, char* buffer, std::size_t size) {
  return without_proc(name) ? -1 : __real_readlink(name, buffer, size);
}

// What a fortified build calls instead, where the buffer's size is known.
ssize_t __wrap___readlink_chk(const char* name, char* buffer, std::size_t size, std::size_t room) {
  return without_proc(name) ? -1 : __real___readlink_chk(name, buffer, size, room);
}

}  // extern "C"
