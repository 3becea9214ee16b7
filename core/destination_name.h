// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_DESTINATION_NAME_H_
#define VELMORA_CORE_DESTINATION_NAME_H_

#include <cstddef>

#include "core/path_char.h"

// 259 units and a terminator: the longest path that Windows' classic calls
// take (MAX_PATH), counted in the host's own units: bytes on POSIX, UTF-16
// units on Windows.
constexpr std::size_t DESTINATION_NAME_UNITS = 260;

using DestinationName = PathChar[DESTINATION_NAME_UNITS];

// How a host writes the folder part of a name: up to the last '/' on
// POSIX; on Windows up to the last '\' or '/', or else after a drive
// ("C:pic.scr").
enum class PathStyle { posix, windows };
#ifdef _WIN32
constexpr PathStyle HOST_PATH_STYLE = PathStyle::windows;
#else
constexpr PathStyle HOST_PATH_STYLE = PathStyle::posix;
#endif

// Names the tape after the source, beside it: the folder part stays as it
// is; of the file's own name, leading dots are skipped, everything from
// the next dot on is dropped, and ".tap" is appended. Returns false,
// leaving the name empty, when the whole name would not fit.
bool derive_destination_name(const PathChar* source_name, DestinationName& destination_name,
                             PathStyle style = HOST_PATH_STYLE);

// Where the file's own name starts: just after the folder part.
std::size_t file_name_start(const PathChar* name, PathStyle style = HOST_PATH_STYLE);

// Takes a name given by the user as it is; false when it does not fit.
bool copy_destination_name(const PathChar* given_name, DestinationName& destination_name);

#endif  // VELMORA_CORE_DESTINATION_NAME_H_
