// SPDX-License-Identifier: MIT
#ifndef VELMORA_PLATFORM_CONSOLE_OUTPUT_H_
#define VELMORA_PLATFORM_CONSOLE_OUTPUT_H_

#include <cstddef>

// All of the tool's texts go to standard output, unbuffered and unchanged.
// A text that can't be written leaves a mark that the entry turns into a
// failed exit status, since the user was not told what happened.
void print_text(const char* text);
bool console_failed();

// Where texts go instead, for a front end that shows them its own way
// (on Windows, a console window of velmora's own). It returns whether the
// whole text was shown.
using TextWriter = bool (*)(const char* text, std::size_t size);
void send_texts_to(TextWriter writer);

#endif  // VELMORA_PLATFORM_CONSOLE_OUTPUT_H_
