// SPDX-License-Identifier: MIT
// velmora started as Explorer starts it: a console of its own, each file
// dropped on it one more argument, as a full path. The tests read that
// console and press its keys as a user would, but only while velmora is
// frozen, and leave the console before it runs on: velmora must never
// find another process there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/host.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The build's paths are the host's; under Wine the host's root is drive Z.
std::wstring program_path(std::string path) {
  if (!path.empty() && path[0] == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return host_name(path);
}

// The rows a console of the given width shows for text, blanks at their
// ends cut.
std::vector<std::string> rows_of(const std::string& text, std::size_t width) {
  std::vector<std::string> rows;
  const std::wstring wide = host_name(text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(wide.find(L'\n', start), wide.size());
    std::size_t row = start;
    do {
      std::wstring cells = wide.substr(row, std::min(width, end - row));
      cells.erase(cells.find_last_not_of(L' ') + 1);
      rows.push_back(utf8_name(cells));
      row += width;
    } while (row < end);
    if (end == wide.size()) return rows;
    start = end + 1;
  }
}

class ExplorerStart {
 public:
  // A console of its own without a window, as Explorer gives one but for
  // the window: none shows while the tests run, and Wine makes one even
  // with no display.
  ExplorerStart(const fs::path& folder, const std::wstring& command_line) {
    // Attaching to velmora's console needs this process to have none.
    FreeConsole();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring line = command_line;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.wstring().c_str(), &startup, &process_))
      process_ = {};
  }
  ExplorerStart(const ExplorerStart&) = delete;
  ExplorerStart& operator=(const ExplorerStart&) = delete;
  ~ExplorerStart() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool started() const { return process_.hProcess != nullptr; }
  std::size_t width() const { return width_; }

  // What the window shows once its last row asks for a key, or when
  // velmora has exited without asking.
  std::vector<std::string> screen_once_waiting() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> rows;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool looked = while_frozen([&] { return read_window(rows); });
      if (looked && !rows.empty() && rows.back() == CLOSE_WINDOW) return rows;
      if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    return rows;
  }

  bool press_a_key() {
    return while_frozen([] {
      const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
      INPUT_RECORD keys[2] = {};
      for (INPUT_RECORD& key : keys) {
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'X';
        key.Event.KeyEvent.uChar.UnicodeChar = L'x';
      }
      keys[0].Event.KeyEvent.bKeyDown = TRUE;
      DWORD written = 0;
      const bool pressed = WriteConsoleInputW(input, keys, 2, &written) && written == 2;
      CloseHandle(input);
      return pressed;
    });
  }

  // The exit status, or -1 when velmora is still running after a minute.
  int exit_status() {
    if (!started() || WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

 private:
  // A frozen velmora makes no request of its console, so it can't count
  // this process among the console's while this process is there.
  template <typename Look>
  bool while_frozen(Look look) {
    if (!started() || SuspendThread(process_.hThread) == static_cast<DWORD>(-1)) return false;
    // Returns only once the thread has stopped.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(process_.hThread, &context);
    const HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
    bool looked = false;
    if (AttachConsole(process_.dwProcessId)) {
      looked = look();
      FreeConsole();
      SetStdHandle(STD_INPUT_HANDLE, standard[0]);
      SetStdHandle(STD_OUTPUT_HANDLE, standard[1]);
      SetStdHandle(STD_ERROR_HANDLE, standard[2]);
    }
    ResumeThread(process_.hThread);
    return looked;
  }

  bool read_window(std::vector<std::string>& rows) {
    rows.clear();
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO window{};
    const bool read = GetConsoleScreenBufferInfo(output, &window) != 0;
    if (read) {
      width_ = static_cast<std::size_t>(window.dwSize.X);
      std::wstring cells(width_, L' ');
      for (SHORT y = 0; y <= window.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(output, cells.data(), window.dwSize.X, COORD{0, y}, &got);
        std::wstring row = cells.substr(0, got);
        row.erase(row.find_last_not_of(L' ') + 1);
        rows.push_back(utf8_name(row));
      }
    }
    CloseHandle(output);
    return read;
  }

  PROCESS_INFORMATION process_{};
  std::size_t width_ = 80;
};

class ExplorerMode : public ScratchFolder {
 protected:
  // A full path, as Explorer hands every dropped file over.
  std::string full(const std::string& name) const { return path(name).make_preferred().u8string(); }

  std::wstring dropped(const std::vector<std::string>& names) const {
    std::wstring line = L"\"" + program_path(VELMORA_PATH) + L"\"";
    for (const std::string& name : names) line += L" \"" + host_name(full(name)) + L"\"";
    return line;
  }
};

// Two screens dropped together: each is a source with a tape of its own,
// neither is ever taken for a destination, and the window stays open
// until a key is pressed.
TEST_F(ExplorerMode, TwoDroppedScreensEachGetTheirOwnTape) {
  const Bytes first = random_bytes(6912, 71);
  const Bytes second = random_bytes(6912, 72);
  write_file("juego1.scr", first);
  write_file("juego2.scr", second);
  ExplorerStart run(dir_, dropped({"juego1.scr", "juego2.scr"}));
  ASSERT_TRUE(run.started());
  const std::vector<std::string> screen = run.screen_once_waiting();
  EXPECT_EQ(screen, rows_of(full("juego1.scr") + ": " + SUCCESS + "\n" + full("juego2.scr") + ": " + SUCCESS +
                                "\n\n" + CLOSE_WINDOW,
                            run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(read_file("juego1.scr"), first);
  EXPECT_EQ(read_file("juego2.scr"), second);
  EXPECT_EQ(tape_fault(read_file("juego1.tap"), first), "");
  EXPECT_EQ(tape_fault(read_file("juego2.tap"), second), "");
  EXPECT_EQ(entries(), (Names{"juego1.scr", "juego1.tap", "juego2.scr", "juego2.tap"}));
}

// Every line of a file's outcome starts with its name, in any script; a
// tape lands beside its screen, whatever dots the folders hold; a derived
// name that is the source or a device (the window itself, for CON) is
// refused, as on the command line.
TEST_F(ExplorerMode, EachOutcomeLineNamesItsFile) {
  const Bytes greek = random_bytes(6912, 73);
  const Bytes dotted = random_bytes(6912, 74);
  write_file("ñandú εικόνα.scr", greek);
  write_file("mis.juegos/pic.scr", dotted);
  write_file(".con.scr", random_bytes(6912, 75));
  write_file(".aux.scr", random_bytes(6912, 76));
  write_file("juego.tap", random_bytes(6984, 77));
  const auto before = snapshot();
  ExplorerStart run(dir_, dropped({"ñandú εικόνα.scr", "falta.scr", "mis.juegos/pic.scr", ".con.scr", ".aux.scr",
                                   "juego.tap"}));
  ASSERT_TRUE(run.started());
  const std::vector<std::string> screen = run.screen_once_waiting();
  const auto failed = [&](const std::string& name, const std::string& error) {
    return full(name) + ": " + error + full(name) + ": " + FAILURE + "\n";
  };
  EXPECT_EQ(screen, rows_of(full("ñandú εικόνα.scr") + ": " + SUCCESS + "\n" + failed("falta.scr", NO_SOURCE) +
                                full("mis.juegos/pic.scr") + ": " + SUCCESS + "\n" +
                                failed(".con.scr", NO_DESTINATION) + failed(".aux.scr", NO_DESTINATION) +
                                failed("juego.tap", DESTINATION_IS_SOURCE) + "\n" + CLOSE_WINDOW,
                            run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 1);
  EXPECT_EQ(tape_fault(read_file("ñandú εικόνα.tap"), greek), "");
  EXPECT_EQ(tape_fault(read_file("mis.juegos/pic.tap"), dotted), "");
  auto after = snapshot();
  after.erase("ñandú εικόνα.tap");
  after.erase("mis.juegos/pic.tap");
  EXPECT_EQ(after, before);
}

TEST_F(ExplorerMode, DoubleClickShowsTheUsageScreenAndWaits) {
  ExplorerStart run(dir_, dropped({}));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.screen_once_waiting(), rows_of(USAGE + "\n" + CLOSE_WINDOW, run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(entries(), Names{});
}

// Started by a batch file in that same console, velmora shares it: the
// command line means what it always did, the second name is the
// destination, and nothing waits for a key.
TEST_F(ExplorerMode, BatchFileInItsOwnWindowRunsAsOnTheCommandLine) {
  const Bytes first = random_bytes(6912, 78);
  write_file("juego1.scr", first);
  write_file("juego2.scr", random_bytes(6912, 79));
  {
    std::ofstream batch(path("lote.bat"), std::ios::binary);
    batch << "@\"" << utf8_name(program_path(VELMORA_PATH)) << "\" juego1.scr juego2.scr\r\n";
  }
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  ExplorerStart run(dir_, L"\"" + std::wstring(system) + L"\\cmd.exe\" /c lote.bat");
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(tape_fault(read_file("juego2.scr"), first), "");
  EXPECT_EQ(entries(), (Names{"juego1.scr", "juego2.scr", "lote.bat"}));
}

}  // namespace
