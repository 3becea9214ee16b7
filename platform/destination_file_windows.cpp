// SPDX-License-Identifier: MIT
// Windows: the tape is written into a new file in the real file's folder
// and renamed over it in one step (MoveFileExW), with the wide-character
// calls, so that every name the system can hold reaches its own file.
// ReplaceFileW would carry attributes and access rules over too, but it is
// several steps, and two runs at once can fail it half-way.
#include <aclapi.h>
#include <windows.h>

#include <cwchar>

#include "platform/destination_file.h"
#include "platform/temporary_file.h"

namespace {

// The longest path the wide calls take in their "\\?\" form.
constexpr DWORD LONGEST_PATH = 32768;

// Ctrl+C, Ctrl+Break and a closing console end the process from a thread
// of their own. While a temporary file exists, they wait until it is
// renamed or gone; they take the lock for good, so that none is made after.
SRWLOCK commit_lock = SRWLOCK_INIT;

BOOL WINAPI wait_for_commit(DWORD) {
  AcquireSRWLockExclusive(&commit_lock);
  return FALSE;
}

struct FinalName {
  wchar_t path[LONGEST_PATH] = {};
  wchar_t temporary[LONGEST_PATH] = {};
  std::size_t folder_length = 0;  // up to and including the last separator
};

bool is_refusal(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// A name that leads nowhere this user may write is a destination that
// can't be opened; anything else (a full disk, a quota, no handles or
// memory left, a file that another program holds shut, an I/O error) is
// the system failing to write it.
bool names_nowhere_writable(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return is_refusal(error);
  }
}

DestinationOutcome not_opened_for(DWORD error) {
  return names_nowhere_writable(error) ? DestinationOutcome::not_opened : DestinationOutcome::not_written;
}

Commit not_created_for(DWORD error) {
  return names_nowhere_writable(error) ? Commit::not_created : Commit::failed;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// "\\?\" and "\??\" names reach the system as they are written: no dot or
// space is dropped from their end, and CON or AUX there is a plain file.
bool is_verbatim(const wchar_t* name) {
  return starts_with(name, L"\\\\?\\") || starts_with(name, L"\\??\\");
}

// "\\?\" lifts the 260-unit limit on paths, which a temporary name beside
// a long one could pass. full is verbatim or already normalised, so that
// "\\.\C:\x" names what "\\?\C:\x" does.
bool set_long_form(const wchar_t* full, FinalName& final) {
  const wchar_t* prefix = L"\\\\?\\";
  if (is_verbatim(full)) {
    prefix = L"";
  } else if (starts_with(full, L"\\\\.\\")) {
    full += 4;
  } else if (starts_with(full, L"\\\\")) {
    prefix = L"\\\\?\\UNC";
    full += 1;
  }
  const std::size_t prefix_length = std::wcslen(prefix);
  const std::size_t length = std::wcslen(full);
  if (prefix_length + length >= LONGEST_PATH) return false;
  std::wmemcpy(final.path, prefix, prefix_length);
  std::wmemcpy(final.path + prefix_length, full, length + 1);
  const wchar_t* separator = std::wcsrchr(final.path, L'\\');
  if (separator == nullptr) return false;
  final.folder_length = static_cast<std::size_t>(separator - final.path) + 1;
  return final.path[final.folder_length] != L'\0';
}

// GetFullPathNameW drops trailing dots and spaces even from a verbatim
// name, which would then stand for another file ("cinta.tap " for
// "cinta.tap"): such a name is taken as it is.
bool find_final_name(const wchar_t* name, FinalName& final) {
  if (is_verbatim(name)) return set_long_form(name, final);
  wchar_t full[LONGEST_PATH];
  const DWORD length = GetFullPathNameW(name, LONGEST_PATH, full, nullptr);
  return length > 0 && length < LONGEST_PATH && set_long_form(full, final);
}

bool find_final_name(HANDLE file, FinalName& final) {
  wchar_t full[LONGEST_PATH];
  const DWORD length = GetFinalPathNameByHandleW(file, full, LONGEST_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < LONGEST_PATH && set_long_form(full, final);
}

// The system turns a reserved name (CON, AUX, COM1, NUL...) into a device's
// own, "\\.\CON", whatever folder and extension it comes with.
bool names_a_device(const wchar_t* name) {
  wchar_t full[LONGEST_PATH];
  const DWORD length = GetFullPathNameW(name, LONGEST_PATH, full, nullptr);
  return length > 0 && length < LONGEST_PATH && starts_with(full, L"\\\\.\\") && !starts_with(name, L"\\\\.\\");
}

void make_temporary_path(FinalName& final, unsigned attempt) {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^
                                  static_cast<unsigned long long>(GetCurrentProcessId()) << 32;
  TemporaryName name;
  make_temporary_name(name, seed, attempt);
  std::wmemcpy(final.temporary, final.path, final.folder_length);
  std::wmemcpy(final.temporary + final.folder_length, name, TEMPORARY_NAME_UNITS);
}

HANDLE create_temporary(FinalName& final) {
  if (final.folder_length + TEMPORARY_NAME_UNITS >= LONGEST_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  for (unsigned attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    make_temporary_path(final, attempt);
    const HANDLE file = CreateFileW(final.temporary, GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE file, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD put = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(file, bytes, chunk, &put, nullptr) || put == 0) return false;
    bytes += put;
    size -= put;
  }
  return true;
}

// The old file's access rules (its own, not those its folder hands down),
// so that replacing a tape changes nothing but its bytes. Where the system
// refuses, the new file keeps its folder's defaults.
void take_over_rules(HANDLE file, HANDLE old) {
  PACL rules = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool kept_apart =
      GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
  SetSecurityInfo(file, SE_FILE_OBJECT,
                  DACL_SECURITY_INFORMATION |
                      (kept_apart ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
                  nullptr, nullptr, rules, nullptr);
  LocalFree(descriptor);
}

// The old file's attributes, given to the new one only once it holds the
// name: a temporary file left by a run killed outright must show in a
// listing, never be hidden or a system file. 0: nothing to give.
DWORD attributes_of(HANDLE old) {
  FILE_BASIC_INFO basic{};
  if (old == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic))
    return 0;
  const DWORD kept = basic.FileAttributes &
                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

void give_attributes(HANDLE file, DWORD attributes) {
  if (attributes == 0 || file == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// Windows 10 and later replace a file that others hold open sharing delete
// (as POSIX does) when asked through the new file's handle. Elsewhere (Wine,
// older Windows, FAT) the rename goes by name, and only once no handle to
// the old file is open: holders are waited for a while, so that readers
// that come and go never force the write in place.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD REPLACE_IF_EXISTS = 0x1;
constexpr DWORD POSIX_SEMANTICS = 0x2;
constexpr ULONGLONG HOLDER_PATIENCE_MS = 1000;
constexpr DWORD RENAME_PAUSE_MS = 1;

struct RenameRequest {
  DWORD flags = 0;
  HANDLE root = nullptr;
  DWORD name_bytes = 0;
  wchar_t name[LONGEST_PATH] = {};
};

bool rename_by_handle(HANDLE file, const FinalName& final) {
  static RenameRequest request;
  // The new file stands in the old one's folder: its name there is enough.
  const wchar_t* base = final.path + final.folder_length;
  const std::size_t length = std::wcslen(base);
  request.flags = REPLACE_IF_EXISTS | POSIX_SEMANTICS;
  request.name_bytes = static_cast<DWORD>(length * sizeof(wchar_t));
  std::wmemcpy(request.name, base, length + 1);
  return SetFileInformationByHandle(file, RENAME_INFO_EX, &request, sizeof request) != 0;
}

bool is_busy(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

Commit rename_by_name(const FinalName& final, HANDLE& old) {
  if (old != INVALID_HANDLE_VALUE) {
    CloseHandle(old);
    old = INVALID_HANDLE_VALUE;
  }
  const ULONGLONG deadline = GetTickCount64() + HOLDER_PATIENCE_MS;
  for (;;) {
    if (MoveFileExW(final.temporary, final.path, MOVEFILE_REPLACE_EXISTING)) return Commit::done;
    const DWORD error = GetLastError();
    if (!is_busy(error) || GetTickCount64() >= deadline) {
      DeleteFileW(final.temporary);
      // A name that no file can have (a part longer than the file system
      // takes) may show only here, where the system first has to make it.
      return is_busy(error) ? Commit::refused : not_created_for(error);
    }
    Sleep(RENAME_PAUSE_MS);
  }
}

// Onto a name that must hold nothing: the system itself refuses the rename
// where the name holds a file, whatever the case of its letters, even one
// that appeared a moment ago.
Commit rename_onto_free_name(const FinalName& final) {
  if (MoveFileExW(final.temporary, final.path, 0)) return Commit::done;
  const DWORD error = GetLastError();
  DeleteFileW(final.temporary);
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Commit::moved : not_created_for(error);
}

// old, the destination's own handle, may be closed on the way; it is then
// INVALID_HANDLE_VALUE. Without replace, a name that holds a file is never
// renamed over (Commit::moved).
Commit write_beside(FinalName& final, HANDLE& old, const unsigned char* bytes, std::size_t size, bool replace) {
  const HANDLE file = create_temporary(final);
  if (file == INVALID_HANDLE_VALUE) {
    // Where the folder refuses a new file, an old one may still be written
    // in place; out of space, quota or handles, nothing can be.
    const DWORD error = GetLastError();
    return is_refusal(error) ? Commit::refused : not_created_for(error);
  }
  if (old != INVALID_HANDLE_VALUE) take_over_rules(file, old);
  const DWORD attributes = attributes_of(old);
  if (!write_all(file, bytes, size)) {
    CloseHandle(file);
    DeleteFileW(final.temporary);
    return Commit::failed;
  }
  if (replace && rename_by_handle(file, final)) {
    give_attributes(file, attributes);
    CloseHandle(file);
    return Commit::done;
  }
  // A handle that follows the file through the rename by name; asking only
  // for its attributes, it stands in no one's way.
  const HANDLE renamed = ReOpenFile(file, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (!CloseHandle(file)) {
    if (renamed != INVALID_HANDLE_VALUE) CloseHandle(renamed);
    DeleteFileW(final.temporary);
    return Commit::failed;
  }
  const Commit commit = replace ? rename_by_name(final, old) : rename_onto_free_name(final);
  if (commit == Commit::done) give_attributes(renamed, attributes);
  if (renamed != INVALID_HANDLE_VALUE) CloseHandle(renamed);
  return commit;
}

// Devices and pipes, and a regular file whose folder takes no new file.
// A regular file is emptied when the write fails, so that it never holds
// a partial tape.
DestinationOutcome write_in_place(HANDLE file, bool regular, const unsigned char* bytes, std::size_t size) {
  bool written = true;
  if (regular) written = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file);
  written = written && write_all(file, bytes, size);
  if (!written && regular && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0) SetEndOfFile(file);
  const bool closed = CloseHandle(file) != 0;
  return written && closed ? DestinationOutcome::written : DestinationOutcome::not_written;
}

DestinationOutcome create_new(const wchar_t* name, const unsigned char* bytes, std::size_t size) {
  static FinalName final;
  if (!find_final_name(name, final)) return DestinationOutcome::not_opened;
  AcquireSRWLockExclusive(&commit_lock);
  HANDLE no_old_file = INVALID_HANDLE_VALUE;
  const Commit commit = write_beside(final, no_old_file, bytes, size, true);
  ReleaseSRWLockExclusive(&commit_lock);
  return outcome_of(commit == Commit::refused ? Commit::not_created : commit);
}

bool is_kept_file(HANDLE file, const FileIdentity* keep) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (keep == nullptr || !GetFileInformationByHandle(file, &information)) return false;
  const FileIdentity identity = {information.dwVolumeSerialNumber,
                                 static_cast<unsigned long long>(information.nFileIndexHigh) << 32 |
                                     information.nFileIndexLow};
  return same_file(identity, *keep);
}

// A fresh name that holds something: the source itself is kept as for any
// derived name; anything else has simply taken it. Asking for no access
// at all, the look stands in no one's way.
DestinationOutcome taken_or_kept(const wchar_t* name, const FileIdentity* keep) {
  const HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DestinationOutcome::taken;
  const bool kept = is_kept_file(file, keep);
  CloseHandle(file);
  return kept ? DestinationOutcome::kept_file : DestinationOutcome::taken;
}

// The tape is renamed onto the name only if it still holds nothing, which
// the system decides in the rename itself.
DestinationOutcome create_fresh(const wchar_t* name, const unsigned char* bytes, std::size_t size,
                                const FileIdentity* keep) {
  static FinalName final;
  if (!find_final_name(name, final)) return DestinationOutcome::not_opened;
  AcquireSRWLockExclusive(&commit_lock);
  HANDLE no_old_file = INVALID_HANDLE_VALUE;
  const Commit commit = write_beside(final, no_old_file, bytes, size, false);
  ReleaseSRWLockExclusive(&commit_lock);
  if (commit == Commit::moved) return taken_or_kept(final.path, keep);
  return outcome_of(commit == Commit::refused ? Commit::not_created : commit);
}

// Reading its attributes and identity needs a right that writing lacks.
HANDLE open_for_rewriting(const wchar_t* name) {
  return CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

DestinationOutcome replace_existing(HANDLE file, const unsigned char* bytes, std::size_t size) {
  static FinalName final;
  if (!find_final_name(file, final)) return write_in_place(file, true, bytes, size);
  AcquireSRWLockExclusive(&commit_lock);
  const Commit commit = write_beside(final, file, bytes, size, true);
  DestinationOutcome outcome = commit == Commit::done ? DestinationOutcome::written : DestinationOutcome::not_written;
  if (commit == Commit::refused) {
    if (file == INVALID_HANDLE_VALUE) file = open_for_rewriting(final.path);
    outcome = file == INVALID_HANDLE_VALUE ? DestinationOutcome::not_written : write_in_place(file, true, bytes, size);
  } else if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  ReleaseSRWLockExclusive(&commit_lock);
  return outcome;
}

}  // namespace

DestinationOutcome write_destination(const wchar_t* name, const unsigned char* bytes, std::size_t size,
                                     DestinationKind kind, const FileIdentity* keep) {
  // Once only: the handler takes the lock for good, and a second copy of it
  // would wait for the first forever.
  static const bool handler_set = SetConsoleCtrlHandler(wait_for_commit, TRUE) != 0;
  (void)handler_set;
  // A device opened to find out what it is may already have been changed
  // (a serial port's lines): a derived name is asked about first.
  const bool derived = kind != DestinationKind::given;
  if (derived && names_a_device(name)) return DestinationOutcome::not_opened;
  if (kind == DestinationKind::fresh) return create_fresh(name, bytes, size, keep);
  // Opening for writing asks the system whether this user may write the
  // file at all; replacing it must not let through what it refuses.
  const HANDLE file = open_for_rewriting(name);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? create_new(name, bytes, size) : not_opened_for(error);
  }
  if (is_kept_file(file, keep)) {
    CloseHandle(file);
    return DestinationOutcome::kept_file;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    if (!derived) return write_in_place(file, false, bytes, size);
    CloseHandle(file);
    return DestinationOutcome::not_opened;
  }
  return replace_existing(file, bytes, size);
}
