// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_HOST_H_
#define VELMORA_TESTS_HOST_H_

#include <string>
#include <vector>

#include "core/path_char.h"

using HostName = std::basic_string<PathChar>;

// Tests write names in UTF-8; the tool takes them in the host's own units.
HostName host_name(const std::string& utf8);
std::string utf8_name(const HostName& name);

#ifdef _WIN32
// A path as the build or a script hands it over: under Wine, the host's,
// whose root is drive Z.
HostName windows_path(std::string path);
#endif

// What the host itself does differently, defined in each host's own file.

// What velmora prints for a folder given as the source: POSIX opens a
// folder and fails to read it; Windows won't open one at all.
std::string folder_as_source_output();
// Whether a program started with no argument vector still finds a name in
// it (Linux hands it an empty one, Windows its own path), and so runs as
// one started with no arguments.
bool empty_vector_gives_a_name();
// Other spellings that name the file "juego.tap" on this host: on Windows,
// which ignores case, "JUEGO.TAP" among them; none on POSIX.
std::vector<std::string> other_spellings_of_juego_tap();

#endif  // VELMORA_TESTS_HOST_H_
