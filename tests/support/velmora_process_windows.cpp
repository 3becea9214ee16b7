// SPDX-License-Identifier: MIT
#include "tests/support/velmora_process.h"

#include <windows.h>

#include <string>
#include <thread>

#include "tests/support/host.h"

namespace {

// Quotes one argument so that the C runtime's parser gives it back as is.
std::wstring quoted(const std::wstring& argument) {
  // Left bare only when non-empty and free of whitespace and quotes; an empty argument needs "" to
  // come through as one.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote: there they are doubled and one more escapes the
    // quote, elsewhere they go out as they came, so a"b becomes "a\"b".
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// Reads until ReadFile fails, as it does on a broken pipe once every write end is closed, or
// returns no bytes; then closes the pipe.
void drain(HANDLE pipe, std::string& sink) {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) sink.append(chunk, got);
  CloseHandle(pipe);
}

// What a process ended by kill_program exits with: no run of velmora does.
constexpr DWORD KILLED_EXIT_CODE = 137;

// Both ends are made inheritable, then the read end is made not to be, so the child holds only the
// write end.
bool inheritable_pipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  return SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

// Arguments are UTF-8 here and reach the child as UTF-16, the way Windows
// holds every command line.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
  StartedProgram started;
  const std::wstring application = windows_path(program);
  std::wstring command_line;
  if (!settings.empty_argument_vector) {
    command_line = quoted(application);
    for (const std::string& argument : arguments) command_line += L" " + quoted(host_name(argument));
  }
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!inheritable_pipe(out_read, out_write)) {
    started.start_error = GetLastError();
    return started;
  }
  if (!inheritable_pipe(err_read, err_write)) {
    started.start_error = GetLastError();
    CloseHandle(out_read);
    CloseHandle(out_write);
    return started;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Inheritable, so the child can take it as standard input.
  HANDLE no_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  // A stream the child starts without, in both of the forms that Windows
  // hands one over: none (null) for input and error, as a detached start
  // gives, an invalid handle for output. Its pipe stays here, empty.
  HANDLE* const streams[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  // Stream numbers index the three handles: 0 input, 1 output, 2 error.
  for (const int stream : settings.closed_streams) *streams[stream] = stream == 1 ? INVALID_HANDLE_VALUE : nullptr;
  PROCESS_INFORMATION process = {};
  const std::wstring directory = windows_path(settings.working_directory);
  // Handles are inherited (TRUE), which is what lets the standard handles reach the child; with
  // empty_argument_vector the command line is empty.
  const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                                      &process);
  // Read at once, before the CloseHandle calls below can change it.
  const DWORD start_error = GetLastError();
  // The parent's write ends go, so drain stops once the child has closed its own.
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(no_input);
  if (!created) {
    started.start_error = start_error;
    CloseHandle(out_read);
    CloseHandle(err_read);
    return started;
  }
  // The thread handle is not needed; only the process handle is kept.
  CloseHandle(process.hThread);
  started.process = process.hProcess;
  started.output = out_read;
  started.error = err_read;
  return started;
}

RunOutcome finish_program(StartedProgram& started) {
  RunOutcome outcome;
  // A program that never started reports the Windows error in standard_error, with exited false.
  if (started.process == nullptr) {
    outcome.standard_error = "the program could not be started: Windows error " + std::to_string(started.start_error);
    return outcome;
  }
  // Standard error drains on its own thread while standard output drains here, so a child blocked
  // on one full pipe cannot hang the other read.
  std::thread error_reader(drain, static_cast<HANDLE>(started.error), std::ref(outcome.standard_error));
  drain(static_cast<HANDLE>(started.output), outcome.standard_output);
  error_reader.join();
  WaitForSingleObject(started.process, INFINITE);
  DWORD exit_code = 0;
  // terminating_signal stays 0 here; a kill shows only as exited false with exit_status 137.
  outcome.exited = GetExitCodeProcess(started.process, &exit_code) != 0 && exit_code != KILLED_EXIT_CODE;
  outcome.exit_status = static_cast<int>(exit_code);
  CloseHandle(started.process);
  // Cleared, so a second finish_program reports the program as never started.
  started.process = nullptr;
  return outcome;
}

void kill_program(const StartedProgram& started) {
  TerminateProcess(started.process, KILLED_EXIT_CODE);
}
