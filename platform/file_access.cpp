// SPDX-License-Identifier: MIT
#include "platform/file_access.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
// The Windows runtime counts a single transfer in unsigned int.
using transfer_size = unsigned int;
#else
#include <unistd.h>
using transfer_size = std::size_t;
#endif

// A 40-byte file read with capacity 100 returns 40: a zero from read means end of file and ends
// the loop early.
long read_up_to(int file, unsigned char* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity) {
    const auto got = read(file, buffer + filled, static_cast<transfer_size>(capacity - filled));
    if (got == 0) break;
    if (got < 0) {
      // An interrupted call moved no data, so it is simply retried.
      if (errno == EINTR) continue;
      // Bytes already placed in buffer are not reported on this failure.
      return -1;
    }
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<long>(filled);
}

bool write_all(int file, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const auto put = write(file, next, static_cast<transfer_size>(size));
    if (put < 0 && errno == EINTR) continue;
    // A zero return would leave size unchanged forever, so it counts as a failure like any other
    // error.
    if (put <= 0) return false;
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool is_missing_file(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == ELOOP ||
         error == ENAMETOOLONG || error == EISDIR || error == EINVAL;
}

bool close_file(int file) {
  return close(file) == 0;
}

bool same_file(const FileIdentity& one, const FileIdentity& other) {
  // Both parts must match, because many files share a volume and an index alone can repeat across
  // volumes.
  return one.volume == other.volume && one.file == other.file;
}
