// SPDX-License-Identifier: MIT
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

std::string ScratchFolder::program_for(const std::string& program, const RunSettings&) {
  return program;
}

// Some test names run past MAX_PATH; listing them needs the long form.
fs::path listing_root(const fs::path& folder) {
  return LR"(\\?\)" + folder.wstring();
}
