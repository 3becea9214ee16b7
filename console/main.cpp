// SPDX-License-Identifier: MIT
#include "console/run_flow.h"
#include "platform/standard_streams.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "console/explorer.h"

// The command line as Windows holds it, in UTF-16: the narrow argv would
// fold names outside the ANSI code page into look-alikes.
int wmain(int argc, wchar_t** argv) {
  // Before any file is opened: none may take a standard stream's number.
  if (!open_missing_standard_streams()) return 1;
  // Dropped files are all sources there; a second one must never be taken
  // for the destination and replaced.
  if (started_from_explorer()) return explorer_entry(argc, argv);
  // Texts go out byte for byte, with no CR put in front of each LF.
  (void)_setmode(1, _O_BINARY);
  return velmora_entry(argc, argv);
}

#else
#include <csignal>

int main(int argc, char** argv) {
  // Under a file size limit a write must fail and be reported, not kill
  // the process; a reader that went away is a failed write, not a death.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Before any file is opened: none may take a standard stream's number.
  if (!open_missing_standard_streams()) return 1;
  return velmora_entry(argc, argv);
}

#endif
