// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_access.h"

int open_for_reading(const char* name, bool& missing) {
  // O_CLOEXEC keeps the descriptor from passing to programs this process starts.
  const int file = openat(AT_FDCWD, name, O_RDONLY | O_CLOEXEC);
  missing = file == NO_FILE && is_missing_file(errno);
  return file;
}

bool identify_file(int file, FileIdentity& identity) {
  struct stat status {};
  // AT_EMPTY_PATH with an empty name makes fstatat describe the open descriptor itself.
  if (fstatat(file, "", &status, AT_EMPTY_PATH) != 0) return false;
  identity.volume = status.st_dev;
  identity.file = status.st_ino;
  return true;
}
