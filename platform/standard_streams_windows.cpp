// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/standard_streams.h"

// A program started detached, or with invalid handles, has no standard
// streams: the C runtime's descriptors 0 to 2 then lead nowhere, and a
// file opened later could take one of their numbers.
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
