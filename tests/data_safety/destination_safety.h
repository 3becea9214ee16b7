// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_DESTINATION_SAFETY_H_
#define VELMORA_TESTS_DESTINATION_SAFETY_H_

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

// "velmora-temporal-", six letters or digits, ".tmp".
bool is_temporary_name(const std::string& name);

class DestinationSafety : public ScratchFolder {
 protected:
  // The tape velmora writes for a source, from a run that nothing disturbs.
  Bytes tape_of(const std::string& source);
};

// What each host supplies to the tests that every host runs.

// How a run is ended from outside: a signal, or killed outright as SIGKILL
// and TerminateProcess (what Task Manager does) do.
struct Ending {
  const char* label;
  int signal_number;  // 0: killed outright
};
extern const std::vector<Ending> ENDINGS;
// Faults that stretch a run, so that more endings land inside it; "" for
// none. Each is run RUNS_EACH times with each ending.
extern const std::vector<std::string> STRETCHING_FAULTS;
extern const int RUNS_EACH;
StartedProgram start_run(const std::filesystem::path& folder, const std::string& fault, const std::string& source);
void end_run(const StartedProgram& started, const Ending& ending);

// Makes a run fail once part of its tape is written, where the host can:
// false where it can't.
bool cut_short(RunSettings& settings);

// Reads the whole file into buffer, letting others rename and delete it
// meanwhile; false when it can't be opened.
bool read_whole_file(const std::filesystem::path& name, std::vector<unsigned char>& buffer, std::size_t& filled);

#ifndef _WIN32
// The entry itself, not what a link leads to; a failed call fails the test.
struct stat status_of(const std::filesystem::path& name);
#endif

#endif  // VELMORA_TESTS_DESTINATION_SAFETY_H_
