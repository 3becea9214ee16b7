// SPDX-License-Identifier: MIT
// The destination on Windows: what its access rules refuse, and how the
// tests that every host runs end and read a run there.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/destination_safety.h"
#include "tests/expected_texts.h"

namespace fs = std::filesystem;

const std::vector<Ending> ENDINGS = {{"TerminateProcess", 0}};
const std::vector<std::string> STRETCHING_FAULTS = {""};
const int RUNS_EACH = 60;

StartedProgram start_run(const fs::path& folder, const std::string&, const std::string& source) {
  RunSettings settings;
  settings.working_directory = folder.string();
  return start_program(VELMORA_PATH, {source, "cinta.tap"}, settings);
}

void end_run(const StartedProgram& started, const Ending&) {
  kill_program(started);
}

// Windows has no file size limit to set on a process.
bool cut_short(RunSettings&) {
  return false;
}

// The reader lets others rename and delete, as a polite one does.
bool read_whole_file(const fs::path& name, std::vector<unsigned char>& buffer, std::size_t& filled) {
  filled = 0;
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  while (filled < buffer.size() &&
         ReadFile(file, buffer.data() + filled, static_cast<DWORD>(buffer.size() - filled), &got, nullptr) && got > 0)
    filled += got;
  CloseHandle(file);
  return true;
}

namespace {

// A read-only file may not be replaced, although its folder would take the
// rename.
TEST_F(DestinationSafety, ReadOnlyDestinationIsRefusedAndKept) {
  write_file("pic.scr", random_bytes(6912, 17));
  write_file("solo_lectura.tap", Bytes(100, 0x11));
  fs::permissions(path("solo_lectura.tap"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const HANDLE probe = CreateFileW(path("solo_lectura.tap").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "this host lets this user write a read-only file (Wine run as root does), so it can't "
                    "refuse one";
  }
  const auto before = snapshot();
  EXPECT_EQ(velmora({"pic.scr", "solo_lectura.tap"}).standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
