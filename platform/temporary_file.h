// SPDX-License-Identifier: MIT
#ifndef VELMORA_PLATFORM_TEMPORARY_FILE_H_
#define VELMORA_PLATFORM_TEMPORARY_FILE_H_

#include <cstddef>

#include "platform/destination_file.h"
#include "core/path_char.h"

// What the hosts' writers share: how writing beside a file and renaming it
// over the file can end, and what the temporary file beside it is called.

enum class Commit {
  done,         // the name holds the whole tape
  not_created,  // no file could be made beside it; nothing changed
  refused,      // the folder takes no new file there, or no rename over it
  failed,       // made, but not all written or not renamed; nothing changed
  moved,        // the name no longer stands for the file that was opened
};

// What the caller is told when a commit is where the run ends.
DestinationOutcome outcome_of(Commit commit);

// "velmora-temporal-", six letters or digits, ".tmp": a name that says
// whose it is, should a run killed outright leave one behind.
constexpr std::size_t TEMPORARY_NAME_UNITS = 17 + 6 + 4 + 1;
using TemporaryName = PathChar[TEMPORARY_NAME_UNITS];

// A new name for each attempt; seed keeps runs at once apart. The name is
// only a proposal: the file is always created exclusively.
void make_temporary_name(TemporaryName& name, unsigned long long seed, unsigned attempt);
constexpr unsigned TEMPORARY_NAME_ATTEMPTS = 100;

#endif  // VELMORA_PLATFORM_TEMPORARY_FILE_H_
