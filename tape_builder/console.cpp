// SPDX-License-Identifier: MIT
#include "tape_builder/console.h"

#include <cstring>

#include "tape_builder/file_access.h"

namespace {
// Once set, it is never cleared, so one failed text marks the whole run.
bool write_failed = false;
}  // namespace

void print_text(const char* text) {
  constexpr int STANDARD_OUTPUT = 1;
  if (!write_all(STANDARD_OUTPUT, text, std::strlen(text))) write_failed = true;
}

bool console_failed() {
  return write_failed;
}
