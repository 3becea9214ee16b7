// SPDX-License-Identifier: MIT
#ifndef VELMORA_PLATFORM_FILE_ACCESS_H_
#define VELMORA_PLATFORM_FILE_ACCESS_H_

#include <cstddef>

#include "core/path_char.h"

// Thin, binary-only file access over the host's descriptors. Every call
// reports failure through its result; none of them prints anything.

constexpr int NO_FILE = -1;

// Opens a file for reading. On failure, missing tells a name that leads to
// no file this user may open (none there, no permission) from a system
// that failed to open one (no descriptors or memory left, an I/O error).
int open_for_reading(const PathChar* name, bool& missing);
// The same for an error number that an open failed with.
bool is_missing_file(int error);

// A file as the host tells files apart: device and inode on POSIX, volume
// and file index on Windows. Every name of one file gives one identity.
struct FileIdentity {
  unsigned long long volume = 0;
  unsigned long long file = 0;
};
bool identify_file(int file, FileIdentity& identity);
bool same_file(const FileIdentity& one, const FileIdentity& other);

// Reads until capacity bytes arrived or the file ended; pipes and devices
// may hand over less per call. Returns the byte count, or -1 on error.
long read_up_to(int file, unsigned char* buffer, std::size_t capacity);
// Writes all of size bytes or fails.
bool write_all(int file, const void* bytes, std::size_t size);
bool close_file(int file);

#endif  // VELMORA_PLATFORM_FILE_ACCESS_H_
