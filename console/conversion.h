// SPDX-License-Identifier: MIT
#ifndef VELMORA_CONSOLE_CONVERSION_H_
#define VELMORA_CONSOLE_CONVERSION_H_

#include "core/path_char.h"
#include "core/source_file.h"
#include "core/tape_layout.h"
#include "platform/destination_file.h"
#include "platform/file_access.h"

// One conversion: load_screen, then save_tape. Neither prints anything;
// each says what happened, and the run's flow says it to the user.

enum class LoadOutcome {
  loaded,
  source_missing,     // the source can't be opened: no such file, no permission
  source_unreadable,  // it opens but can't be read (a folder, an I/O error, no descriptors)
  not_a_screen,       // a file of another kind (see source_file.h)
};

// A source's screen, and the file it came from, which a tape named after
// it must never replace.
struct LoadedScreen {
  Screen screen{};
  SourceReading reading{};
  FileIdentity source;
  bool source_identified = false;
};

LoadOutcome load_screen(const PathChar* source_name, LoadedScreen& loaded);

// Writes the tape of the loaded screen. The destination's name holds its
// old content or the whole tape at every instant (see destination_file.h).
DestinationOutcome save_tape(const PathChar* destination_name, DestinationKind kind, const LoadedScreen& loaded);

#endif  // VELMORA_CONSOLE_CONVERSION_H_
