// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/file_access.h"

int open_for_reading(const wchar_t* name, bool& missing) {
  // Without O_BINARY, Windows would translate line ends inside the screen.
  const int file = _wopen(name, _O_RDONLY | _O_BINARY);
  missing = file == NO_FILE && is_missing_file(errno);
  return file;
}

bool identify_file(int file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  // The C runtime hands its handle over as an integer.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file));  // NOLINT(performance-no-int-to-ptr)
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return false;
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = static_cast<unsigned long long>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}
