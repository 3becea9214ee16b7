// SPDX-License-Identifier: MIT
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

namespace fs = std::filesystem;

// The same seed always gives the same bytes. Each byte is the low 8 bits of one 32-bit draw from
// the generator.
Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<unsigned char>(generator()); });
  return bytes;
}

Bytes expected_screen(const Bytes& source) {
  return expected_screen_of(source.data(), source.size());
}

void ScratchFolder::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The folder's name joins the test's name with a random number, so separate runs get separate
  // folders. create_directories throws if it fails, which fails the test.
  dir_ = fs::temp_directory_path() /
         (std::string("velmora-") + test->name() + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir_);
}

void ScratchFolder::TearDown() {
  std::error_code ignored;
  // The copies are removed before the folder itself, and errors are ignored here as in the rest of
  // TearDown.
  for (const fs::path& copy : copies_) fs::remove_all(copy, ignored);
  copies_.clear();
  // Tests take rights away from files and folders; give them back first.
  // The listing's own form of the names reaches names that end in a dot.
  const fs::path top = listing_root(dir_);
  for (auto it = fs::recursive_directory_iterator(top, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Links are skipped because fs::permissions follows them and would change the rights of a
    // target that may lie outside the folder.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(top, ignored);
}

namespace {

// What run_program's child exits with when it could not start the program.
constexpr int NOT_STARTED = 126;
constexpr int NOT_FOUND = 127;

}  // namespace

// All four checks are EXPECTs, so when one fails the others are still reported and the test goes
// on.
void expect_a_normal_run(const RunOutcome& outcome) {
  EXPECT_TRUE(outcome.exited) << "velmora did not exit normally";
  EXPECT_NE(outcome.exit_status, NOT_STARTED) << "velmora could not be started";
  EXPECT_NE(outcome.exit_status, NOT_FOUND) << "velmora could not be started";
  EXPECT_EQ(outcome.standard_error, "") << "nothing may go to standard error";
}

RunOutcome ScratchFolder::velmora(const std::vector<std::string>& arguments, RunSettings settings) {
  // settings is a copy, so an empty working directory can default to the scratch folder without
  // changing the caller's settings.
  if (settings.working_directory.empty()) settings.working_directory = dir_.string();
  RunOutcome outcome = run_program(program_for(VELMORA_PATH, settings), arguments, settings);
  expect_a_normal_run(outcome);
  return outcome;
}

fs::path ScratchFolder::path(const std::string& name) const {
  // u8path reads the name as UTF-8 on every host, so "ño.scr" names the same file on Windows as on
  // POSIX.
  return dir_ / fs::u8path(name);
}

void ScratchFolder::write_file(const std::string& name, const Bytes& bytes) {
  // Parent folders are made first so that a name such as "a/b.scr" can be written. The ASSERT only
  // returns from this function, so a caller goes on unless it checks HasFatalFailure.
  fs::create_directories(path(name).parent_path());
  std::ofstream out(path(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

Bytes ScratchFolder::read_file(const std::string& name) const {
  // A missing or unreadable file gives an empty Bytes, not an error.
  std::ifstream in(path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Names ScratchFolder::entries() const {
  const fs::path top = listing_root(dir_);
  // The prefix strips the root and the '/' after it; with a root of "/tmp/x" it is 7, so
  // "/tmp/x/a/b" becomes "a/b". Sorting makes the result independent of the order in which the
  // directory is listed.
  const std::size_t prefix = top.generic_u8string().size() + 1;
  Names names;
  std::transform(fs::recursive_directory_iterator(top), fs::recursive_directory_iterator(),
                 std::back_inserter(names),
                 [&](const fs::directory_entry& entry) { return entry.path().generic_u8string().substr(prefix); });
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> ScratchFolder::snapshot() const {
  std::map<std::string, std::string> held;
  for (const std::string& name : entries()) {
    // symlink_status describes a link as itself rather than its target, so a dangling link is
    // still recorded.
    const fs::file_status status = fs::symlink_status(path(name));
    std::string& description = held[name];
    description = std::to_string(static_cast<int>(status.type())) + " " +
                  std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (status.type() == fs::file_type::symlink) {
      description += fs::read_symlink(path(name)).generic_u8string();
    } else if (status.type() == fs::file_type::regular) {
      // Size and a hash: enough to tell contents apart, short enough to read.
      const Bytes content = read_file(name);
      // The hash is 64-bit FNV-1a over the content. A folder's description stops after its type
      // and permission numbers.
      const std::uint64_t hash =
          std::accumulate(content.begin(), content.end(), std::uint64_t{14695981039346656037ULL},
                          [](std::uint64_t sum, unsigned char byte) { return (sum ^ byte) * 1099511628211ULL; });
      description += std::to_string(content.size()) + " bytes, hash " + std::to_string(hash);
    }
  }
  return held;
}
