// SPDX-License-Identifier: MIT
#include "tests/data_safety/destination_safety.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/expected_texts.h"

namespace fs = std::filesystem;

// Checks the exact length first: 17 for the prefix, 6 for the middle and 4 for the suffix make 27.
// Then it checks the prefix, the suffix, and that the six middle characters are lowercase letters
// or digits, so "velmora-temporal-a1b2c3.tmp" passes but "velmora-temporal-A1b2c3.tmp" does not.
bool is_temporary_name(const std::string& name) {
  const std::string prefix = "velmora-temporal-";
  const std::string suffix = ".tmp";
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end() - static_cast<long>(suffix.size()),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Runs velmora undisturbed into referencia.tap and reads the result. It then removes that file, so
// the scratch folder is left as the caller had it.
Bytes DestinationSafety::tape_of(const std::string& source) {
  const RunOutcome outcome = velmora({source, "referencia.tap"});
  EXPECT_EQ(outcome.standard_output, SUCCESS);
  const Bytes tape = read_file("referencia.tap");
  fs::remove(path("referencia.tap"));
  return tape;
}
