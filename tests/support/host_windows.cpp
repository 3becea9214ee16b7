// SPDX-License-Identifier: MIT
#include "tests/support/host.h"

#include <windows.h>

#include <algorithm>

#include "tests/support/expected_texts.h"

// Converts in two passes: the first call, with no buffer, returns the number of UTF-16 units, and
// the second fills them in. With MB_ERR_INVALID_CHARS, invalid UTF-8 makes the calls fail and
// return 0, which leaves the result empty.
HostName host_name(const std::string& utf8) {
  if (utf8.empty()) return HostName();
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
  HostName name(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), name.data(), units);
  return name;
}

// Works the same way in reverse, without the strict flag.
std::string utf8_name(const HostName& name) {
  if (name.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), bytes, nullptr,
                      nullptr);
  return utf8;
}

// Only a path that starts with '/' is changed; for example, "/tmp/a" becomes "Z:\tmp\a". Any other
// path passes through with its slashes as they are.
HostName windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return host_name(path);
}

std::string folder_as_source_output() {
  return NO_SOURCE;
}
bool empty_vector_gives_a_name() {
  return true;
}
std::vector<std::string> other_spellings_of_juego_tap() {
  return {"JUEGO.TAP", "Juego.Tap"};
}
