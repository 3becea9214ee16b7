// SPDX-License-Identifier: MIT
// How the data safety tests end and read a run on POSIX hosts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/data_safety/destination_safety.h"

namespace fs = std::filesystem;

// SIGKILL carries 0 here, which end_run takes as a kill through kill_program rather than a signal
// sent with kill.
const std::vector<Ending> ENDINGS = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGKILL", 0}};
// With "", start_run still sets VELMORA_FAULT, only to an empty value.
const std::vector<std::string> STRETCHING_FAULTS = {"", "write-trickle"};
const int RUNS_EACH = 40;

// Every run writes cinta.tap inside folder with the faulty build. The environment list holds only
// the fault variable.
StartedProgram start_run(const fs::path& folder, const std::string& fault, const std::string& source) {
  RunSettings settings;
  settings.working_directory = folder.string();
  settings.environment = {"VELMORA_FAULT=" + fault};
  return start_program(VELMORA_FAULTY_PATH, {source, "cinta.tap"}, settings);
}

void end_run(const StartedProgram& started, const Ending& ending) {
  if (ending.signal_number == 0) {
    kill_program(started);
  } else {
    kill(started.process, ending.signal_number);
  }
}

// A 4096-byte file size limit stops the write partway through a tape.
bool cut_short(RunSettings& settings) {
  settings.file_size_limit = 4096;
  return true;
}

// Loops until read returns 0 or an error, or the buffer is full, since a zero-length read returns
// 0. A longer file is cut at buffer.size(), and a read error still returns true.
bool read_whole_file(const fs::path& name, std::vector<unsigned char>& buffer, std::size_t& filled) {
  filled = 0;
  const int file = open(name.c_str(), O_RDONLY);
  if (file < 0) return false;
  for (ssize_t got; (got = read(file, buffer.data() + filled, buffer.size() - filled)) > 0;)
    filled += static_cast<std::size_t>(got);
  close(file);
  return true;
}

// Uses lstat, so a link is described itself. When lstat fails, the test fails and a zeroed struct
// is returned.
struct stat status_of(const fs::path& name) {
  struct stat status {};
  EXPECT_EQ(lstat(name.c_str(), &status), 0) << name;
  return status;
}
