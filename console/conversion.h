// SPDX-License-Identifier: MIT
#ifndef VELMORA_TAPE_BUILDER_TAPE_BUILDER_H_
#define VELMORA_TAPE_BUILDER_TAPE_BUILDER_H_

#include "platform/destination_file.h"
#include "core/path_char.h"

// One conversion is load_screen, then save_tape, then release_screen.
// Each of the first two returns 1 on success and 0 on failure, after
// printing its own "ERROR: " line where the failure has one.

// Reads the first bytes of the source (up to a whole screen) into the
// screen buffer, those after its header where it is a screen saved by a
// +3 or a Next (see screen_file.h); a short source is completed with
// blank screen bytes.
int load_screen(const PathChar* source_name);

// Writes the tape of the loaded screen. The destination's name holds its
// old content or the whole tape at every instant (see destination_file.h).
int save_tape(const PathChar* destination_name, DestinationKind kind);

// Frees the screen buffer; safe after a failed or skipped load_screen.
void release_screen();

#endif  // VELMORA_TAPE_BUILDER_TAPE_BUILDER_H_
