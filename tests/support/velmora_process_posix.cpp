// SPDX-License-Identifier: MIT
#include "tests/support/velmora_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

// The environment that putenv changes in the child, handed on whole to execve.
extern char** environ;

namespace {

// Polls both pipes together, so a child filling one while the other is being read cannot stall;
// each pipe is closed once a read gives end of file or an error.
void read_both(int out_pipe, int err_pipe, std::string& out, std::string& err) {
  pollfd watched[2] = {{out_pipe, POLLIN, 0}, {err_pipe, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // A failed poll, such as one interrupted by a signal, is simply tried again.
    if (poll(watched, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Closed pipes hold -1, which poll ignores and this check skips.
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(watched[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(got));
      } else {
        close(watched[i].fd);
        watched[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

// Runs in the child: as root it drops to the user given or, with unprivileged, to 65534 for both
// user and group. Supplementary groups and the group are set before the user, since once the user
// is not root those calls are refused. Any failure ends the child with 126.
void become(const RunSettings& settings) {
  constexpr int NOBODY = 65534;
  int user = settings.user;
  int group = settings.group;
  if (settings.unprivileged && user < 0) {
    // A runner that is not root cannot change user, so the child stays this user.
    if (geteuid() != 0) return;
    user = NOBODY;
    group = NOBODY;
  }
  if (user < 0) return;
  std::vector<gid_t> groups(settings.other_groups.begin(), settings.other_groups.end());
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(group)) != 0 ||
      setuid(static_cast<uid_t>(user)) != 0)
    _exit(126);
}

void limit(int resource, long long value) {
  // Soft and hard limits are the same, so the child cannot raise it again.
  const rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (setrlimit(resource, &limit) != 0) _exit(126);
}

// Runs between fork and execve; setup failures exit with 126 and a failed execve with 127.
[[noreturn]] void become_child(const std::string& program, const std::vector<std::string>& arguments,
                               const RunSettings& settings, int out_pipe, int err_pipe) {
  // The directory changes first, so a relative standard_output_file is opened inside it.
  if (!settings.working_directory.empty() && chdir(settings.working_directory.c_str()) != 0) _exit(126);
  const int no_input = open("/dev/null", O_RDONLY);
  dup2(no_input, 0);
  if (!settings.standard_output_file.empty()) {
    const int out_file =
        open(settings.standard_output_file.c_str(), O_WRONLY | (settings.append_standard_output ? O_APPEND : 0));
    if (out_file < 0) _exit(126);
    dup2(out_file, 1);
  } else if (settings.reader_gone) {
    int abandoned[2];
    if (pipe(abandoned) != 0) _exit(126);
    // The read end is closed at once, so each write to standard output meets a pipe with no reader
    // and fails with EPIPE, raising SIGPIPE under the default disposition restored below.
    close(abandoned[0]);
    dup2(abandoned[1], 1);
  } else {
    dup2(out_pipe, 1);
  }
  // Standard error always goes to the pipe, even when standard output goes elsewhere.
  dup2(err_pipe, 2);
  if (settings.file_size_limit >= 0) limit(RLIMIT_FSIZE, settings.file_size_limit);
  if (settings.umask >= 0) ::umask(static_cast<mode_t>(settings.umask));
  become(settings);
  // The test runner's own dispositions must not leak into the tool.
  for (const int inherited : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(inherited, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask, so no signal blocked in the runner stays blocked in the child.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // putenv and execve take writable strings: hand them copies.
  std::vector<std::string> environment = settings.environment;
  // putenv keeps the pointer it is given, so these strings must live until execve, which never
  // returns on success.
  for (std::string& entry : environment) putenv(entry.data());
  std::vector<std::string> words;
  if (!settings.empty_argument_vector) {
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
  }
  // One more slot than words, left null to end argv; with empty_argument_vector argv is that null
  // alone.
  std::vector<char*> argv(words.size() + 1, nullptr);
  std::transform(words.begin(), words.end(), argv.begin(), [](std::string& word) { return word.data(); });
  // Only the three standard descriptors go through, so that a descriptor
  // limit counts the program's own.
  closefrom(3);
  for (const int stream : settings.closed_streams) close(stream);
  // Applied last, after every descriptor this code opens or closes, so it bounds only the
  // program's own.
  if (settings.descriptor_limit >= 0) limit(RLIMIT_NOFILE, settings.descriptor_limit);
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

}  // namespace

StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings) {
  StartedProgram started;
  int out_pipe[2];
  int err_pipe[2];
  // On either failure started keeps process -1, which finish_program turns into an outcome with
  // exited false.
  if (pipe(out_pipe) != 0) return started;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return started;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    become_child(program, arguments, settings, out_pipe[1], err_pipe[1]);
  }
  // The parent drops its write ends, so read_both sees end of file once the child and any of its
  // children close theirs.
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

RunOutcome finish_program(StartedProgram& started) {
  RunOutcome outcome;
  if (started.process < 0) return outcome;
  read_both(started.output, started.error, outcome.standard_output, outcome.standard_error);
  int status = 0;
  // Retried until waitpid succeeds, as after an interrupted call.
  while (waitpid(started.process, &status, 0) < 0) {
  }
  // Marked as reaped, so a second finish_program returns an empty outcome.
  started.process = -1;
  outcome.exited = WIFEXITED(status);
  outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : -1;
  // A child ended by kill_program shows SIGKILL here, with exited false and exit_status -1.
  outcome.terminating_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

void kill_program(const StartedProgram& started) {
  kill(started.process, SIGKILL);
}
