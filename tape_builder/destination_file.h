// SPDX-License-Identifier: MIT
#ifndef VELMORA_TAPE_BUILDER_DESTINATION_FILE_H_
#define VELMORA_TAPE_BUILDER_DESTINATION_FILE_H_

#include <cstddef>

#include "tape_builder/path_char.h"

enum class DestinationOutcome {
  written,
  // Nothing was opened for writing: a missing folder, no permission to
  // create the file, or an existing file the user may not write.
  not_opened,
  // Opened, but the bytes could not all be written and closed.
  not_written,
};

// Puts bytes under name so that at every instant the name holds either
// what it held before or all of the bytes:
// - a regular file, new or existing, named directly or through symbolic
//   links, is written beside its real file (same folder) and renamed over
//   it; links stay links, and an existing file keeps its permissions and,
//   where the process may set them, its owner and group;
// - where that folder takes no new file but the file itself is writable,
//   the file is rewritten in place, and emptied if that fails;
// - devices, pipes and sockets are written in place.
// A failed or interrupted run removes nothing but its own temporary file.
DestinationOutcome write_destination(const PathChar* name, const unsigned char* bytes,
                                     std::size_t size);

#endif  // VELMORA_TAPE_BUILDER_DESTINATION_FILE_H_
