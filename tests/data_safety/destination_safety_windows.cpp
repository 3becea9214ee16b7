// SPDX-License-Identifier: MIT
// How the data safety tests end and read a run on Windows.
#include <windows.h>

#include "tests/data_safety/destination_safety.h"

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
