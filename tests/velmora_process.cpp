// SPDX-License-Identifier: MIT
#include "tests/velmora_process.h"

#include <algorithm>

#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace {

// Reads both pipes together until each reaches end of file or a read error, so a child blocked on
// writing to one full pipe cannot stall the reading of the other; each chunk is appended to its
// own string in arrival order.
void read_both(int out_pipe, int err_pipe, std::string& out, std::string& err) {
  pollfd watched[2] = {{out_pipe, POLLIN, 0}, {err_pipe, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried; the timeout of -1
    // waits with no limit.
    if (poll(watched, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A finished pipe keeps the descriptor -1, which poll ignores and reports no events for, so
      // it is never read again.
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(watched[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(got));
      } else {
        // A read of 0 means every holder of the write end has closed it; an error is treated the
        // same way, and the pipe drops out of the loop.
        close(watched[i].fd);
        watched[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

// Acts only under an effective root user. Supplementary groups and the group go first, because
// after setuid the process could no longer change them; any failure ends the child with 126.
void drop_privileges() {
  if (geteuid() != 0) return;
  constexpr uid_t NOBODY = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(126);
}

// Runs in the forked child and never returns: each setup failure exits with 126, while a failed
// execve exits with 127, so a test can tell which stage failed.
[[noreturn]] void become_child(const std::string& program, const std::vector<std::string>& arguments,
                               const RunSettings& settings, int out_pipe, int err_pipe) {
  if (!settings.working_directory.empty() && chdir(settings.working_directory.c_str()) != 0) _exit(126);
  // Standard input comes from /dev/null so the child never waits on the runner's terminal.
  const int no_input = open("/dev/null", O_RDONLY);
  dup2(no_input, 0);
  if (!settings.standard_output_file.empty()) {
    const int out_file = open(settings.standard_output_file.c_str(), O_WRONLY);
    if (out_file < 0) _exit(126);
    dup2(out_file, 1);
  } else if (settings.reader_gone) {
    // The read end is closed at once, so any write to standard output fails, and with SIGPIPE
    // reset below the child is ended by that signal unless it changes the disposition itself.
    int abandoned[2];
    if (pipe(abandoned) != 0) _exit(126);
    close(abandoned[0]);
    dup2(abandoned[1], 1);
  } else {
    dup2(out_pipe, 1);
  }
  dup2(err_pipe, 2);
  // Soft and hard limits are both set, so the child cannot raise them: with 1000, writes past byte
  // 1000 of a file fail or raise SIGXFSZ.
  if (settings.file_size_limit >= 0) {
    const rlimit limit = {static_cast<rlim_t>(settings.file_size_limit),
                          static_cast<rlim_t>(settings.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (settings.umask >= 0) ::umask(static_cast<mode_t>(settings.umask));
  if (settings.unprivileged) drop_privileges();
  // The test runner's own dispositions must not leak into the tool.
  for (const int inherited : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(inherited, SIG_DFL);
  // The signal mask survives execve, so it is cleared here rather than inherited from the runner.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // putenv and execve take writable strings: hand them copies.
  std::vector<std::string> environment = settings.environment;
  // putenv stores the pointer itself, so these copies must live until execve, which reads them
  // through environ.
  for (std::string& entry : environment) putenv(entry.data());
  std::vector<std::string> words;
  // When set, argv holds only its terminating null and the program starts with argc 0.
  if (!settings.empty_argument_vector) {
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
  }
  // One slot more than words, left null as execve's terminator.
  std::vector<char*> argv(words.size() + 1, nullptr);
  std::transform(words.begin(), words.end(), argv.begin(), [](std::string& word) { return word.data(); });
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

}  // namespace

// Creates both pipes and forks; on any failure it closes what it opened and returns the
// StartedProgram as it was constructed.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
  StartedProgram started;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0) return started;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return started;
  }
  const pid_t child = fork();
  // The child drops the read ends so that only the parent holds them.
  if (child == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    become_child(program, arguments, settings, out_pipe[1], err_pipe[1]);
  }
  // The parent must drop its write ends, or read_both would never see end of file while the parent
  // itself still held a writer.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (child < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return started;
  }
  started.process = child;
  started.output = out_pipe[0];
  started.error = err_pipe[0];
  return started;
}

// Drains both pipes before waiting, since waiting first could deadlock on a child blocked writing
// to a full pipe.
RunOutcome finish_program(StartedProgram& started) {
  RunOutcome outcome;
  if (started.process < 0) return outcome;
  read_both(started.output, started.error, outcome.standard_output, outcome.standard_error);
  int status = 0;
  // Retried until it succeeds, for instance after an interruption by a signal.
  while (waitpid(started.process, &status, 0) < 0) {
  }
  // Marks the program as finished, so a second call returns the default outcome.
  started.process = -1;
  outcome.exited = WIFEXITED(status);
  // A child ended by SIGKILL gives exited false, exit_status -1 and SIGKILL as the terminating
  // signal.
  outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.terminating_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

void kill_program(const StartedProgram& started) {
  kill(started.process, SIGKILL);
}

#endif

RunOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunSettings& settings) {
  StartedProgram started = start_program(program, arguments, settings);
  return finish_program(started);
}

#ifdef _WIN32

#include <windows.h>

#include <thread>

#include "tests/host_name.h"

namespace {

// Quotes one argument so that the C runtime's parser gives it back as is.
std::wstring quoted(const std::wstring& argument) {
  // A non-empty argument with no space, tab, newline, vertical tab or quote passes as is; an empty
  // one becomes a pair of quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: a\"b becomes "a\\\"b", the one backslash doubled and
    // a third added to escape the quote.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  // Trailing backslashes are doubled so they do not escape the closing quote.
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// The build hands over host paths; under Wine the host's root is drive Z.
std::wstring windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return host_name(path);
}

// Reads until ReadFile fails, as it does once every write end is closed, or returns no bytes, then
// closes the pipe.
void drain(HANDLE pipe, std::string& sink) {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) sink.append(chunk, got);
  CloseHandle(pipe);
}

// What a process ended by kill_program exits with: no run of velmora does.
constexpr DWORD KILLED_EXIT_CODE = 137;

// The write end stays inheritable for the child while the read end does not, so the child never
// holds a reader.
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
  if (!inheritable_pipe(out_read, out_write)) return started;
  if (!inheritable_pipe(err_read, err_write)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return started;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE no_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  const std::wstring directory = windows_path(settings.working_directory);
  const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                                      &process);
  // Once CreateProcessW returns, the parent drops its write ends so that drain sees the pipe break
  // when the child exits.
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(no_input);
  if (!created) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    return started;
  }
  CloseHandle(process.hThread);
  started.process = process.hProcess;
  started.output = out_read;
  started.error = err_read;
  return started;
}

RunOutcome finish_program(StartedProgram& started) {
  RunOutcome outcome;
  if (started.process == nullptr) return outcome;
  // Standard error drains on its own thread while this thread drains standard output, so neither
  // pipe can fill and block the child.
  std::thread error_reader(drain, static_cast<HANDLE>(started.error), std::ref(outcome.standard_error));
  drain(static_cast<HANDLE>(started.output), outcome.standard_output);
  error_reader.join();
  WaitForSingleObject(started.process, INFINITE);
  DWORD exit_code = 0;
  // A failed query, or the exit code kill_program uses, counts as not having exited.
  outcome.exited = GetExitCodeProcess(started.process, &exit_code) != 0 && exit_code != KILLED_EXIT_CODE;
  outcome.exit_status = static_cast<int>(exit_code);
  CloseHandle(started.process);
  started.process = nullptr;
  return outcome;
}

void kill_program(const StartedProgram& started) {
  TerminateProcess(started.process, KILLED_EXIT_CODE);
}

#endif
