// SPDX-License-Identifier: MIT
#include "console/explorer.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "console/messages.h"
#include "console/run_flow.h"
#include "platform/console_output.h"

namespace {

HANDLE window = INVALID_HANDLE_VALUE;
// The file that each line printed now is about, named at its start.
const wchar_t* line_subject = nullptr;
bool at_line_start = true;

// UTF-16, so that every name shows as it is, whatever the code page.
bool show(const wchar_t* text, std::size_t length) {
  while (length > 0) {
    DWORD shown = 0;
    const DWORD chunk = length > 4096 ? 4096 : static_cast<DWORD>(length);
    if (!WriteConsoleW(window, text, chunk, &shown, nullptr) || shown == 0) return false;
    text += shown;
    length -= shown;
  }
  return true;
}

// The tool's own texts are ASCII: each byte is one UTF-16 unit.
bool show_ascii(const char* text, std::size_t size) {
  wchar_t wide[256];
  std::size_t filled = 0;
  for (std::size_t i = 0; i < size; ++i) {
    wide[filled++] = static_cast<unsigned char>(text[i]);
    if (filled == sizeof wide / sizeof wide[0] || i + 1 == size) {
      if (!show(wide, filled)) return false;
      filled = 0;
    }
  }
  return true;
}

bool show_lines(const char* text, std::size_t size) {
  bool shown = true;
  while (size > 0) {
    if (at_line_start && line_subject != nullptr)
      shown = show(line_subject, std::wcslen(line_subject)) && show_ascii(": ", 2) && shown;
    const void* end = std::memchr(text, '\n', size);
    const std::size_t part = end == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(end) - text) + 1;
    shown = show_ascii(text, part) && shown;
    at_line_start = end != nullptr;
    text += part;
    size -= part;
  }
  return shown;
}

bool convert_dropped(const wchar_t* source) {
  line_subject = source;
  at_line_start = true;
  const bool converted = convert_file(source, nullptr);
  print_text(converted ? SUCCESS_TEXT : FAILURE_TEXT);
  print_text("\n");
  line_subject = nullptr;
  return converted;
}

// Shift, Ctrl and the like on their own are no answer to "press a key".
bool is_a_key_press(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return false;
  // The system's tagged union: EventType said which member holds.
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  if (!key.bKeyDown) return false;
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

void wait_for_a_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed before the outcome was on the screen don't close it.
  FlushConsoleInputBuffer(input);
  print_text("\n");
  print_text(CLOSE_WINDOW_TEXT);
  INPUT_RECORD record{};
  DWORD count = 0;
  while (ReadConsoleInputW(input, &record, 1, &count)) {
    if (count == 1 && is_a_key_press(record)) return;
  }
}

}  // namespace

bool started_from_explorer() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  return GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

int explorer_entry(int argument_count, wchar_t** arguments) {
  window = GetStdHandle(STD_OUTPUT_HANDLE);
  send_texts_to(show_lines);
  bool all_converted = true;
  if (argument_count < 2) show_usage();
  for (int i = 1; i < argument_count; ++i) all_converted = convert_dropped(arguments[i]) && all_converted;
  wait_for_a_key();
  return all_converted && !console_failed() ? 0 : 1;
}
