// SPDX-License-Identifier: MIT
#ifndef VELMORA_PLATFORM_DESTINATION_FILE_H_
#define VELMORA_PLATFORM_DESTINATION_FILE_H_

#include <cstddef>

#include "platform/file_access.h"
#include "core/path_char.h"

// Whether the user named the destination or its name was derived from the
// source's. A derived name never replaces the source itself: the user
// asked for a tape beside the screen, not in its place. A fresh name is a
// derived one that must hold no file at all (files dropped in Explorer,
// where the user sees no name before the run): nothing is ever replaced
// under it, not even a file that appears while the tape is written.
enum class DestinationKind { given, derived, fresh };

enum class DestinationOutcome {
  written,
  // Nothing was opened for writing: a missing folder, no permission to
  // create the file, or an existing file the user may not write.
  not_opened,
  // Opened, but the bytes could not all be written and put in place.
  not_written,
  // The name stands for the file that must be kept; nothing was written.
  kept_file,
  // A fresh name that holds another file already; nothing was written.
  taken,
};

// Puts bytes under name so that at every instant the name holds either
// what it held before or all of the bytes. The system resolves the name
// and decides what this user may open, as it does for the shell's ">":
// - a regular file, new or existing, named directly or through symbolic
//   links, is written beside itself and renamed over itself; links stay
//   links, and the file keeps its owner, group, permissions and access
//   rules where the process may set them;
// - in place are written: devices and pipes; the process's own standard
//   output, as that stream; and a regular file whose folder takes no new
//   file or no rename (read-only, sticky or append-only), emptied if the
//   write fails.
// A run removes nothing but its own temporary file. keep, when given, is a
// file that must not be replaced (the source of a derived name). On
// Windows a derived name never reaches a device either: the system's
// reserved names (CON, AUX, COM1...) stand for devices in every folder,
// and the user named none of them.
DestinationOutcome write_destination(const PathChar* name, const unsigned char* bytes, std::size_t size,
                                     DestinationKind kind, const FileIdentity* keep);

#endif  // VELMORA_PLATFORM_DESTINATION_FILE_H_
