// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_OTHER_FORMATS_H_
#define VELMORA_CORE_OTHER_FORMATS_H_

#include <cstddef>

#include "core/source_file.h"

// The kind of file that the first `bytes` bytes of a source show, where
// it is not a screen: its signature and a header that fits it, never a
// few bytes alone that a picture's bitmap could start with. A +3DOS file
// is told apart by read_source, which also finds a screen behind one.
// Returns SourceFormat::screen when the bytes show no other kind.
SourceFormat other_format(const unsigned char* start, std::size_t bytes);

#endif  // VELMORA_CORE_OTHER_FORMATS_H_
