// SPDX-License-Identifier: MIT
#include "console/explorer.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "console/messages.h"
#include "console/run_flow.h"
#include "core/destination_name.h"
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

// A name shown outside print_text, which the window did not take.
bool name_lost = false;

// Writes number's decimal digits to end up to its end, and returns where
// they start.
template <typename Unit>
Unit* put_digits(Unit* end, unsigned number) {
  do {
    *--end = static_cast<Unit>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return end;
}

void print_number(unsigned number) {
  char digits[16] = {};
  print_text(put_digits(digits + sizeof digits - 1, number));
}

// "juego.tap", then "juego (2).tap", "juego (3).tap"...: the derived name,
// which always ends in ".tap", with the number before that. False where
// the whole name would not fit.
bool numbered_name(const wchar_t* source, unsigned number, DestinationName& name) {
  if (!derive_destination_name(source, name)) return false;
  if (number == 1) return true;
  constexpr wchar_t EXTENSION[] = L".tap";
  constexpr std::size_t EXTENSION_UNITS = sizeof EXTENSION / sizeof EXTENSION[0] - 1;
  wchar_t digits[16] = {};
  wchar_t* const end = digits + sizeof digits / sizeof digits[0] - 1;
  const wchar_t* const first = put_digits(end, number);
  const auto count = static_cast<std::size_t>(end - first);
  wchar_t* at = name + std::wcslen(name) - EXTENSION_UNITS;
  // " (", the digits, ")", the extension and the terminator.
  if (static_cast<std::size_t>(at - name) + 3 + count + EXTENSION_UNITS >= DESTINATION_NAME_UNITS) return false;
  *at++ = L' ';
  *at++ = L'(';
  at = std::wmemcpy(at, first, count) + count;
  *at++ = L')';
  std::wmemcpy(at, EXTENSION, EXTENSION_UNITS + 1);
  return true;
}

// Names looked at before a dropped file's tape gives up: far more than any
// folder holds of one screen's tapes.
constexpr unsigned MOST_NUMBERS = 9999;

// The tape goes beside its screen under the first name that holds no file,
// so that it never replaces another dropped file's tape, a dropped .tap or
// a game that was there; the system decides, as the tape takes the name.
bool convert_to_free_name(const wchar_t* source) {
  LoadedScreen loaded{};
  if (!load_source(source, loaded)) return false;
  DestinationName name;
  DestinationOutcome saved = DestinationOutcome::taken;
  for (unsigned number = 1; saved == DestinationOutcome::taken && number <= MOST_NUMBERS; ++number) {
    if (!numbered_name(source, number, name)) {
      print_text(NAME_TOO_LONG_TEXT);
      return false;
    }
    saved = save_tape(name, DestinationKind::fresh, loaded);
  }
  if (!report_saved(saved)) return false;
  print_text(SUCCESS_TEXT);
  print_text(TAPE_NAME_TEXT);
  const wchar_t* taken = name + file_name_start(name);
  name_lost = !show(taken, std::wcslen(taken)) || name_lost;
  return true;
}

bool convert_dropped(const wchar_t* source) {
  line_subject = source;
  at_line_start = true;
  const bool converted = convert_to_free_name(source);
  if (!converted) print_text(FAILURE_TEXT);
  print_text("\n");
  line_subject = nullptr;
  return converted;
}

// So that an early failure never scrolls away unseen.
void show_tally(unsigned made, unsigned failed) {
  print_text("\n");
  print_text(TAPES_MADE_TEXT);
  print_number(made);
  print_text(FILES_FAILED_TEXT);
  print_number(failed);
  print_text(TALLY_END_TEXT);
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
  if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
    return false;
  // Only a window that someone can see may wait for a key: a program
  // started with no window, or a hidden one, gets the command line's
  // meaning. user32, which says whether a window shows, is loaded only
  // here, so that no other run pays for it; it is one of the system's
  // known libraries, always its own. Where it can't be asked, the window
  // counts as shown, as it always did.
  const HWND console_window = GetConsoleWindow();
  if (console_window == nullptr) return false;
  const HMODULE user = LoadLibraryW(L"user32.dll");
  const FARPROC entry = user == nullptr ? nullptr : GetProcAddress(user, "IsWindowVisible");
  if (entry == nullptr) return true;
  using IsWindowVisibleCall = BOOL(WINAPI*)(HWND);
  // The system hands every entry point over in one generic type.
  const auto is_window_visible = reinterpret_cast<IsWindowVisibleCall>(reinterpret_cast<void (*)()>(entry));
  return is_window_visible(console_window) != FALSE;
}

int explorer_entry(int argument_count, wchar_t** arguments) {
  window = GetStdHandle(STD_OUTPUT_HANDLE);
  send_texts_to(show_lines);
  if (argument_count < 2) {
    show_usage();
    print_text("\n");
    print_text(DROP_FILES_TEXT);
  }
  const unsigned files = argument_count > 1 ? static_cast<unsigned>(argument_count - 1) : 0;
  unsigned made = 0;
  for (int i = 1; i < argument_count; ++i) made += convert_dropped(arguments[i]) ? 1 : 0;
  if (files >= 2) show_tally(made, files - made);
  wait_for_a_key();
  return made == files && !console_failed() && !name_lost ? 0 : 1;
}
