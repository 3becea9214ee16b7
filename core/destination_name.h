// SPDX-License-Identifier: MIT
#ifndef VELMORA_FRONT_END_DESTINATION_NAME_H_
#define VELMORA_FRONT_END_DESTINATION_NAME_H_

#include <cstddef>

#include "core/path_char.h"

// 259 units and a terminator: the longest path that Windows' classic calls
// take (MAX_PATH), counted in the host's own units: bytes on POSIX, UTF-16
// units on Windows.
constexpr std::size_t DESTINATION_NAME_UNITS = 260;

using DestinationName = PathChar[DESTINATION_NAME_UNITS];

// Names the tape after the source: leading dots skipped, everything from
// the next dot on (a directory's included) dropped, ".tap" appended.
// Returns false, leaving the name empty, when the result would not fit.
bool derive_destination_name(const PathChar* source_name, DestinationName& destination_name);

// Takes a name given by the user as it is; false when it does not fit.
bool copy_destination_name(const PathChar* given_name, DestinationName& destination_name);

#endif  // VELMORA_FRONT_END_DESTINATION_NAME_H_
