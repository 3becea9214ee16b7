// SPDX-License-Identifier: MIT
#include "tests/support/velmora_process.h"

RunOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunSettings& settings) {
  // Reads all output while the child runs and only then waits for it, through finish_program.
  StartedProgram started = start_program(program, arguments, settings);
  return finish_program(started);
}
