// SPDX-License-Identifier: MIT
#ifndef VELMORA_PLATFORM_STANDARD_STREAMS_H_
#define VELMORA_PLATFORM_STANDARD_STREAMS_H_

// A program may be started with standard input, output or error closed
// (`velmora a.scr b.tap >&-`). The next file opened would then take that
// number and be written as the program's own output. Each stream that is
// missing is given the null device instead, so that what would be printed
// there is simply lost. Returns false, having changed nothing else, where
// that can't be done: the run must then not go on.
bool open_missing_standard_streams();

#endif  // VELMORA_PLATFORM_STANDARD_STREAMS_H_
