// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_SOURCE_FILE_H_
#define VELMORA_CORE_SOURCE_FILE_H_

#include <cstddef>

#include "core/tape_layout.h"

// A source file as the tool reads it: a screen, from its first byte or
// behind the 128-byte +3DOS header that a +3 or a Next puts in front of
// every file it saves (SAVE "x" SCREEN$ included), or a file of another
// kind, which gets no tape.

constexpr std::size_t PLUS3DOS_HEADER_BYTES = 128;
// The most of a source that is ever looked at: a header, a screen, and one
// byte to tell a file of a screen's size from a longer one.
constexpr std::size_t SOURCE_READ_BYTES = PLUS3DOS_HEADER_BYTES + SCREEN_BYTES + 1;

enum class SourceFormat {
  screen,           // the screen from the first byte
  plus3dos_screen,  // the screen behind a +3DOS header that describes one
  // Files of other kinds, told by their signature and a header that fits it.
  png,
  gif,
  jpeg,
  bmp,
  webp,
  zip,
  tap,
  tzx,
  pdf,
  plus3dos_file,  // a whole +3DOS header of a file that is no screen
  text,
};

// Where a file that starts with the +3DOS signature parts from a screen's
// header, as SAVE SCREEN$ writes it: CODE of 6912 bytes in a file of 7040
// bytes, under a checksum that is right. The address is not looked at: a
// screen saved from a buffer elsewhere (SAVE "x" CODE 40000,6912) is still
// a screen, and its tape loads it into display memory.
enum class Plus3dosFault {
  none,         // no signature, or the header of a screen
  header_cut,   // the file ends inside the header
  checksum,     // the header's sum is wrong: it is damaged
  file_length,  // the file is not a header and a screen long
  file_type,    // not CODE (a BASIC program, an array)
  data_length,  // CODE, but not 6912 bytes
};

struct SourceReading {
  SourceFormat format;
  Plus3dosFault plus3dos_fault;
  // Where the screen starts in the source, and how many of its bytes the
  // source held: the rest were completed (see fill_missing_screen_bytes).
  std::size_t screen_at;
  std::size_t screen_bytes;
};

// How many of a source's first bytes read_source must be given, once the
// first `have` of them (up to SCREEN_BYTES) are known: `have` itself when
// the source ended before a screen's size; otherwise a screen, the screen
// behind a +3DOS header, or one byte more where the screen's bytes look
// like a file of another kind. So a source is never read past what
// decides it, which a pipe or a serial line may never send.
std::size_t source_bytes_needed(const unsigned char* start, std::size_t have);

// Reads a source of which `bytes` first bytes are given (at least what
// source_bytes_needed asked for, at most SOURCE_READ_BYTES). A source of
// exactly a screen's size is never taken for another kind of file. On
// either screen format, screen holds it, completed where the source was
// short; on any other format, screen is blank.
SourceReading read_source(const unsigned char* source, std::size_t bytes, Screen& screen);

#endif  // VELMORA_CORE_SOURCE_FILE_H_
