// SPDX-License-Identifier: MIT
// velmora started as Explorer starts it: a console window of its own, each
// file dropped on it one more argument, as a full path; and as other
// programs start it, with no window or a hidden one, where the command
// line keeps its meaning. The tests read velmora's console and press its
// keys as a user would, but only while velmora is frozen, and leave the
// console before it runs on: velmora must never find another process
// there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/host.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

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

// Whether a new console's window shows here. Under Wine it does only with
// an X display, and only if Wine had one from the start of its server.
bool console_windows_show() {
  static const bool show = [] {
    const HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    bool shown = false;
    if (AllocConsole()) {
      const HWND window = GetConsoleWindow();
      shown = window != nullptr && IsWindowVisible(window);
      FreeConsole();
    }
    SetStdHandle(STD_INPUT_HANDLE, standard[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, standard[1]);
    SetStdHandle(STD_ERROR_HANDLE, standard[2]);
    return shown;
  }();
  return show;
}

// How a program starts velmora: Explorer gives a console window of its
// own, which shows; front ends and schedulers often give no window, or a
// hidden one, or no console at all, and no standard streams.
struct Start {
  const char* label;
  DWORD flags;
  DWORD startup_flags;
  WORD show;
};
constexpr Start AS_EXPLORER = {"as Explorer does", CREATE_NEW_CONSOLE, 0, SW_SHOWNORMAL};

class ExplorerStart {
 public:
  ExplorerStart(const fs::path& folder, const std::wstring& command_line, const Start& start = AS_EXPLORER) {
    // Attaching to velmora's console needs this process to have none.
    FreeConsole();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = start.startup_flags;
    startup.wShowWindow = start.show;
    std::wstring line = command_line;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, start.flags, nullptr,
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

class ProgramStart : public ScratchFolder {
 protected:
  // Started by another program in a console of its own that nobody can
  // see or type into, velmora must keep the command line's meaning: the
  // second name is the destination, and it ends by itself.
  void expect_the_command_lines_meaning(const Start& start) {
    SCOPED_TRACE(start.label);
    const Bytes source = random_bytes(6912, 87);
    write_file("a.scr", source);
    ExplorerStart run(dir_, L"\"" + windows_path(VELMORA_PATH) + L"\" a.scr salida.tap", start);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.exit_status(), 0) << "-1: still waiting after a minute";
    EXPECT_EQ(tape_fault(read_file("salida.tap"), source), "");
    EXPECT_EQ(entries(), (Names{"a.scr", "salida.tap"}));
  }
};

// Where a new console's window shows, as Explorer's does.
class ExplorerMode : public ProgramStart {
 protected:
  void SetUp() override {
    ProgramStart::SetUp();
    if (console_windows_show()) return;
    if (std::getenv("VELMORA_REQUIRE_DISPLAY") != nullptr)
      FAIL() << "a new console's window does not show here, and VELMORA_REQUIRE_DISPLAY is set";
    GTEST_SKIP() << "a new console's window does not show here, so velmora can't be started as Explorer starts "
                    "it: Wine shows one only with an X display, set (DISPLAY) before its server started "
                    "(tests/support/wine_tests_unprivileged.sh runs the tests with Xvfb)";
  }

  // A full path, as Explorer hands every dropped file over.
  std::string full(const std::string& name) const { return path(name).make_preferred().u8string(); }

  std::wstring dropped(const std::vector<std::string>& names) const {
    std::wstring line = L"\"" + windows_path(VELMORA_PATH) + L"\"";
    for (const std::string& name : names) line += L" \"" + host_name(full(name)) + L"\"";
    return line;
  }

  // The line of a file whose tape was written, under the name it took.
  std::string made(const std::string& name, const std::string& tape) const {
    return full(name) + ": " + SUCCESS + TAPE_CREATED + tape + "\n";
  }
  std::string failed(const std::string& name, const std::string& error) const {
    return full(name) + ": " + error + full(name) + ": " + FAILURE + "\n";
  }
};

std::string tally(int made, int failed) {
  return "\nCintas creadas: " + std::to_string(made) + ". Archivos con error: " + std::to_string(failed) + ".\n";
}

// Two screens dropped together: each is a source with a tape of its own,
// neither is ever taken for a destination, and the window stays open
// until a key is pressed, the tally last.
TEST_F(ExplorerMode, TwoDroppedScreensEachGetTheirOwnTape) {
  const Bytes first = random_bytes(6912, 71);
  const Bytes second = random_bytes(6912, 72);
  write_file("juego1.scr", first);
  write_file("juego2.scr", second);
  ExplorerStart run(dir_, dropped({"juego1.scr", "juego2.scr"}));
  ASSERT_TRUE(run.started());
  const std::vector<std::string> screen = run.screen_once_waiting();
  EXPECT_EQ(screen, rows_of(made("juego1.scr", "juego1.tap") + made("juego2.scr", "juego2.tap") + tally(2, 0) +
                                "\n" + CLOSE_WINDOW,
                            run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(read_file("juego1.scr"), first);
  EXPECT_EQ(read_file("juego2.scr"), second);
  EXPECT_EQ(tape_fault(read_file("juego1.tap"), first), "");
  EXPECT_EQ(tape_fault(read_file("juego2.tap"), second), "");
  EXPECT_EQ(entries(), (Names{"juego1.scr", "juego1.tap", "juego2.scr", "juego2.tap"}));
}

// A dropped file's tape takes the first name that holds no file, as
// Windows compares names (letter case aside): two dropped screens never
// share a tape, a dropped tape is never replaced, nor a game beside the
// screen. Where even the next number would not fit in 259 units, the
// name is too long.
TEST_F(ExplorerMode, DroppedFilesNeverShareOrReplaceATape) {
  const std::size_t folder_units = host_name(full("")).size();
  ASSERT_LT(folder_units, 200u);
  const std::string longest(259 - folder_units - 4, 'x');
  const Bytes j_screen = random_bytes(6912, 81);
  const Bytes j_other = random_bytes(6912, 82);
  const Bytes k_screen = random_bytes(6912, 83);
  const Bytes game_screen = random_bytes(6912, 84);
  write_file("j.scr", j_screen);
  write_file("j.bin", j_other);
  write_file("k.scr", k_screen);
  write_file("k.tap", random_bytes(6912, 85));
  write_file("JUEGO.SCR", game_screen);
  write_file("JUEGO.TAP", Bytes(20000, 0x47));
  write_file("juego (2).tap", Bytes(30, 0x48));
  write_file(longest + ".scr", random_bytes(6912, 86));
  write_file(longest + ".tap", Bytes(40, 0x49));
  const auto before = snapshot();
  ExplorerStart run(dir_, dropped({"j.scr", "j.bin", "k.scr", "k.tap", "JUEGO.SCR", longest + ".scr"}));
  ASSERT_TRUE(run.started());
  const std::vector<std::string> screen = run.screen_once_waiting();
  EXPECT_EQ(screen, rows_of(made("j.scr", "j.tap") + made("j.bin", "j (2).tap") + made("k.scr", "k (2).tap") +
                                failed("k.tap", DESTINATION_IS_SOURCE) + made("JUEGO.SCR", "JUEGO (3).tap") +
                                failed(longest + ".scr", NAME_TOO_LONG) + tally(4, 2) + "\n" + CLOSE_WINDOW,
                            run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 1);
  EXPECT_EQ(tape_fault(read_file("j.tap"), j_screen), "");
  EXPECT_EQ(tape_fault(read_file("j (2).tap"), j_other), "");
  EXPECT_EQ(tape_fault(read_file("k (2).tap"), k_screen), "");
  EXPECT_EQ(tape_fault(read_file("JUEGO (3).tap"), game_screen), "");
  auto after = snapshot();
  for (const char* made_now : {"j.tap", "j (2).tap", "k (2).tap", "JUEGO (3).tap"}) after.erase(made_now);
  EXPECT_EQ(after, before);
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
  EXPECT_EQ(screen, rows_of(made("ñandú εικόνα.scr", "ñandú εικόνα.tap") + failed("falta.scr", NO_SOURCE) +
                                made("mis.juegos/pic.scr", "pic.tap") + failed(".con.scr", NO_DESTINATION) +
                                failed(".aux.scr", NO_DESTINATION) + failed("juego.tap", DESTINATION_IS_SOURCE) +
                                tally(2, 4) + "\n" + CLOSE_WINDOW,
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

// A double-click with no file: the usage screen, how files are dropped,
// and the wait.
TEST_F(ExplorerMode, DoubleClickShowsTheUsageScreenAndWaits) {
  ExplorerStart run(dir_, dropped({}));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.screen_once_waiting(), rows_of(USAGE + "\n" + DROP_FILES + "\n" + CLOSE_WINDOW, run.width()));
  ASSERT_TRUE(run.press_a_key());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(entries(), Names{});
}

// Started by a batch file in its own window, velmora shares that console:
// the command line means what it always did, the second name is the
// destination, and nothing waits for a key.
TEST_F(ExplorerMode, BatchFileInItsOwnWindowRunsAsOnTheCommandLine) {
  const Bytes first = random_bytes(6912, 78);
  write_file("juego1.scr", first);
  write_file("juego2.scr", random_bytes(6912, 79));
  {
    std::ofstream batch(path("lote.bat"), std::ios::binary);
    batch << "@\"" << utf8_name(windows_path(VELMORA_PATH)) << "\" juego1.scr juego2.scr\r\n";
  }
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  ExplorerStart run(dir_, L"\"" + std::wstring(system) + L"\\cmd.exe\" /c lote.bat");
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(tape_fault(read_file("juego2.scr"), first), "");
  EXPECT_EQ(entries(), (Names{"juego1.scr", "juego2.scr", "lote.bat"}));
}

// A program may start velmora in a console of its own with a hidden
// window.
TEST_F(ExplorerMode, HiddenWindowKeepsTheCommandLinesMeaning) {
  expect_the_command_lines_meaning({"with a hidden window", CREATE_NEW_CONSOLE, STARTF_USESHOWWINDOW, SW_HIDE});
}

using StartedByAProgram = ProgramStart;

// Front ends and schedulers start velmora with no window, or detached with
// no standard streams at all.
TEST_F(StartedByAProgram, WithoutAWindowTheCommandLineKeepsItsMeaning) {
  const Start starts[] = {
      {"with no window", CREATE_NO_WINDOW, 0, SW_SHOWNORMAL},
      {"detached, with no standard streams", DETACHED_PROCESS, STARTF_USESTDHANDLES, SW_SHOWNORMAL},
  };
  for (const Start& start : starts) {
    TearDown();
    SetUp();
    expect_the_command_lines_meaning(start);
  }
}

}  // namespace
