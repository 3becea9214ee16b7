// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_SCRATCH_FOLDER_H_
#define VELMORA_TESTS_SCRATCH_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/tap_reader.h"
#include "tests/support/velmora_process.h"

using Names = std::vector<std::string>;

Bytes random_bytes(std::size_t size, unsigned seed);
Bytes expected_screen(const Bytes& source);

// A run of velmora must exit by itself, having started, and print nothing
// to standard error.
void expect_a_normal_run(const RunOutcome& outcome);

// The folder as it must be named for listing everything below it.
std::filesystem::path listing_root(const std::filesystem::path& folder);

// A fresh folder per test, where the built velmora runs. Names are UTF-8
// and '/'-separated on every host.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs velmora there, or in the settings' working directory where they
  // give one; it must exit normally and print nothing to standard error.
  RunOutcome velmora(const std::vector<std::string>& arguments, RunSettings settings = {});
  // The same with a system call fault injected (see fault_injection/);
  // POSIX hosts only.
  RunOutcome faulty_velmora(const std::string& fault, const std::vector<std::string>& arguments,
                            RunSettings settings = {});

  std::filesystem::path path(const std::string& name) const;
  void write_file(const std::string& name, const Bytes& bytes);
  Bytes read_file(const std::string& name) const;
  // Every file and folder below the scratch folder, sorted, '/'-separated.
  Names entries() const;
  // For each of those names: its kind, permissions and content (a link's
  // target; a file's size and hash), so that "nothing changed" is one
  // comparison.
  std::map<std::string, std::string> snapshot() const;

  std::filesystem::path dir_;

 private:
  std::string program_for(const std::string& program, const RunSettings& settings);
  std::vector<std::filesystem::path> copies_;
};

#endif  // VELMORA_TESTS_SCRATCH_FOLDER_H_
