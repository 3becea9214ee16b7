// SPDX-License-Identifier: MIT
#include "platform/console_output.h"

#include <cstring>

#include "platform/file_access.h"

namespace {
// Once set it is never cleared, so console_failed reports any text lost since the start.
bool write_failed = false;
TextWriter writer = nullptr;
}  // namespace

void print_text(const char* text) {
  constexpr int STANDARD_OUTPUT = 1;
  const std::size_t size = std::strlen(text);
  // Without a writer, texts go to descriptor 1.
  const bool written = writer != nullptr ? writer(text, size) : write_all(STANDARD_OUTPUT, text, size);
  if (!written) write_failed = true;
}

bool console_failed() {
  return write_failed;
}

// Passing nullptr sends texts to standard output again.
void send_texts_to(TextWriter new_writer) {
  writer = new_writer;
}
