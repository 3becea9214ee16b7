// SPDX-License-Identifier: MIT
#ifndef VELMORA_CONSOLE_EXPLORER_H_
#define VELMORA_CONSOLE_EXPLORER_H_

// Windows only. Explorer starts velmora (a double-click, a shortcut, files
// dropped on the program) in a console window of its own, which closes as
// soon as the process ends, and hands every dropped file over as one more
// argument: the user names no destination there.

// Whether velmora's console is its own alone, standard input and output
// are that console, and its window shows: what Explorer gives, and no
// console, batch file, pipe, nor a program that starts velmora with no
// window or a hidden one.
bool started_from_explorer();

// Each argument is a source whose tape is written beside it, under the
// first name that holds no file of the derived one, "name (2).tap",
// "name (3).tap"...; each outcome line names its file, and a tape's the
// name it took; after two or more files, a tally; then the window waits
// for a key. Without arguments, the usage screen and how to drop files,
// then the wait. Returns the exit status, 0 when every file was converted.
int explorer_entry(int argument_count, wchar_t** arguments);

#endif  // VELMORA_CONSOLE_EXPLORER_H_
