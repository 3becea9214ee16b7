// SPDX-License-Identifier: MIT
#ifndef VELMORA_TAPE_BUILDER_SCREEN_FILE_H_
#define VELMORA_TAPE_BUILDER_SCREEN_FILE_H_

#include <cstddef>

// A +3 or a Next puts a 128-byte +3DOS header in front of every file it
// saves to disk, SAVE "x" SCREEN$ included.
constexpr std::size_t PLUS3DOS_HEADER_BYTES = 128;

// Where the screen starts in a file, from its first bytes (file_bytes of
// them, of which the first PLUS3DOS_HEADER_BYTES are looked at):
// PLUS3DOS_HEADER_BYTES after a whole, valid +3DOS header of a screen, as
// SAVE SCREEN$ writes it (its checksum right, describing CODE of 6912
// bytes at 16384 in a file of 7040 bytes); 0 for any other file, read
// from its start. The issue and version bytes are not looked at: every issue so
// far lays out these fields alike.
std::size_t screen_start(const unsigned char* file_start, std::size_t file_bytes);

#endif  // VELMORA_TAPE_BUILDER_SCREEN_FILE_H_
