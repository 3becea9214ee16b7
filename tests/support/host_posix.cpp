// SPDX-License-Identifier: MIT
#include "tests/support/host.h"

#include "tests/support/expected_texts.h"

// On POSIX a name is already a byte string, so UTF-8 passes through unchanged in both directions.
HostName host_name(const std::string& utf8) {
  return utf8;
}

std::string utf8_name(const HostName& name) {
  return name;
}

std::string folder_as_source_output() {
  return UNREADABLE_SOURCE;
}

// This returns true only when built for Linux; other POSIX hosts get false.
bool empty_vector_gives_a_name() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

std::vector<std::string> other_spellings_of_juego_tap() {
  return {};
}
