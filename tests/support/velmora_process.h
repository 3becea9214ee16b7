// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_VELMORA_PROCESS_H_
#define VELMORA_TESTS_VELMORA_PROCESS_H_

#include <string>
#include <vector>

// What one run of a velmora executable left behind.
struct RunOutcome {
  bool exited = false;  // false: killed by a signal or never started
  int exit_status = -1;
  int terminating_signal = 0;  // the signal that killed it, if one did
  std::string standard_output;
  std::string standard_error;
};

struct RunSettings {
  std::string working_directory;
  // Passes no argument vector at all, not even the program's name.
  bool empty_argument_vector = false;
  // A file size limit in bytes for the child, or -1 for none.
  long long file_size_limit = -1;
  // The most descriptors the child may hold open, or -1 for no new limit.
  int descriptor_limit = -1;
  // Where the child's standard output goes instead of being captured,
  // opened for writing from its start or, with append, at its end.
  std::string standard_output_file;
  bool append_standard_output = false;
  // Extra environment entries for the child, as NAME=VALUE.
  std::vector<std::string> environment;
  // The child's umask, or -1 to inherit this process's.
  int umask = -1;
  // Runs the child as "nobody" when the tests run as root, so that file
  // permissions bind it as they bind a user; otherwise as this user.
  bool unprivileged = false;
  // Or as this user and group, with these other groups and no more (root
  // only, as setpriv --reuid --regid --groups does); -1 keeps this one's.
  int user = -1;
  int group = -1;
  std::vector<int> other_groups;
  // Standard output is a pipe whose reader has already gone.
  bool reader_gone = false;
  // Standard streams (0 input, 1 output, 2 error) the child starts without:
  // closed on POSIX, invalid handles on Windows. What it prints there is
  // lost, and its standard error then counts as empty.
  std::vector<int> closed_streams;
};

// Runs program with arguments (program name first, added here) and waits.
RunOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunSettings& settings);

// The same in two steps, for runs that overlap or that a test interrupts.
// Their output must fit the pipes (a few KiB) until finish_program reads it.
struct StartedProgram {
#ifdef _WIN32
  void* process = nullptr;
  void* output = nullptr;
  void* error = nullptr;
  // Why it never started (GetLastError), for the test's failure to say.
  unsigned long start_error = 0;
#else
  int process = -1;
  int output = -1;
  int error = -1;
#endif
};
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings);
RunOutcome finish_program(StartedProgram& started);
// Ends the program at once, as SIGKILL or TerminateProcess do.
void kill_program(const StartedProgram& started);

#endif  // VELMORA_TESTS_VELMORA_PROCESS_H_
