// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/standard_streams.h"

// A program started detached, or with null or invalid handles, has no
// standard streams. The C runtime keeps descriptors 0 to 2 for them all
// the same, so no file takes their numbers, but they lead nowhere (its
// handle is then -2, or the invalid one given): the outcome line would
// fail to be written and turn a good run's status into 1. Each gets the
// null device instead, so that what it would print is simply lost.
bool open_missing_standard_streams() {
  for (int stream = 0; stream <= 2; ++stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));  // NOLINT(performance-no-int-to-ptr)
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) != FILE_TYPE_UNKNOWN) continue;
    const int null_device = _wopen(L"NUL", _O_RDWR | _O_BINARY);
    if (null_device < 0) return false;
    if (null_device != stream) {
      const bool moved = _dup2(null_device, stream) == 0;
      (void)_close(null_device);
      if (!moved) return false;
    }
  }
  return true;
}
