// SPDX-License-Identifier: MIT
#ifndef VELMORA_CONSOLE_EXPLORER_H_
#define VELMORA_CONSOLE_EXPLORER_H_

// Windows only. Explorer starts velmora (a double-click, a shortcut, files
// dropped on the program) in a console window of its own, which closes as
// soon as the process ends, and hands every dropped file over as one more
// argument: the user names no destination there.

// Whether velmora's console is its own alone and standard input and output
// are that console: what Explorer gives, and no console, batch file or pipe.
bool started_from_explorer();

// Each argument is a source whose tape is written beside it, under the name
// derived from the file's own; each outcome line names its file; then the
// window waits for a key. Without arguments, the usage screen, then the
// wait. Returns the exit status, 0 when every file was converted.
int explorer_entry(int argument_count, wchar_t** arguments);

#endif  // VELMORA_CONSOLE_EXPLORER_H_
