// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_PATH_CHAR_H_
#define VELMORA_CORE_PATH_CHAR_H_

// File names travel in the unit the host's own file calls take: bytes on
// POSIX, UTF-16 on Windows, whose narrow calls fold names into the ANSI
// code page and so can reach the wrong file.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

#endif  // VELMORA_CORE_PATH_CHAR_H_
