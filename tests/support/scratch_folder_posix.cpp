// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

std::string ScratchFolder::program_for(const std::string& program, const RunSettings& settings) {
  // A user who is not root may not reach the build folder (a checkout in
  // root's home, say): that user gets a copy of its own.
  if ((!settings.unprivileged && settings.user < 0) || geteuid() != 0) return program;
  const fs::path copy = fs::temp_directory_path() / ("velmora-bin-" + std::to_string(getpid()));
  fs::create_directories(copy);
  fs::permissions(copy, fs::perms(0755));
  const fs::path program_copy = copy / fs::path(program).filename();
  // Once per test: a race test starts it thousands of times.
  if (fs::exists(program_copy)) return program_copy.string();
  fs::copy_file(program, program_copy);
  fs::permissions(program_copy, fs::perms(0755));
  copies_.push_back(copy);
  return program_copy.string();
}

RunOutcome ScratchFolder::faulty_velmora(const std::string& fault, const std::vector<std::string>& arguments,
                                         RunSettings settings) {
  settings.working_directory = dir_.string();
  settings.environment.push_back("VELMORA_FAULT=" + fault);
  RunOutcome outcome = run_program(program_for(VELMORA_FAULTY_PATH, settings), arguments, settings);
  expect_a_normal_run(outcome);
  return outcome;
}

fs::path listing_root(const fs::path& folder) {
  return folder;
}
