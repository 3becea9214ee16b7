// SPDX-License-Identifier: MIT
// Windows: the tape is written into a new file in the real file's folder
// and renamed over it in one step (MoveFileExW), with the wide-character
// calls, so that every name the system can hold reaches its own file.
// ReplaceFileW would carry attributes and access rules over too, but it is
// several steps, and two runs at once can fail it half-way.
#include <aclapi.h>
#include <windows.h>

#include <cwchar>

#include "tape_builder/destination_file.h"
#include "tape_builder/replacement.h"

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

// "\\?\" lifts the 260-unit limit on paths, which a temporary name beside
// a long one could pass.
bool set_long_form(const wchar_t* full, FinalName& final) {
  const wchar_t* prefix = L"\\\\?\\";
  if (std::wcsncmp(full, L"\\\\?\\", 4) == 0) {
    prefix = L"";
  } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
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

bool find_final_name(const wchar_t* name, FinalName& final) {
  wchar_t full[LONGEST_PATH];
  const DWORD length = GetFullPathNameW(name, LONGEST_PATH, full, nullptr);
  return length > 0 && length < LONGEST_PATH && set_long_form(full, final);
}

bool find_final_name(HANDLE file, FinalName& final) {
  wchar_t full[LONGEST_PATH];
  const DWORD length = GetFinalPathNameByHandleW(file, full, LONGEST_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < LONGEST_PATH && set_long_form(full, final);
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
  if (final.folder_length + TEMPORARY_NAME_UNITS >= LONGEST_PATH) return INVALID_HANDLE_VALUE;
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

// The old file's access rules (its own, not those its folder hands down)
// and attributes, so that replacing a tape changes nothing but its bytes.
// Where the system refuses, the new file keeps its folder's defaults.
void take_over_attributes(HANDLE file, HANDLE old) {
  if (old == INVALID_HANDLE_VALUE) return;
  PACL rules = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool kept_apart = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                            (control & SE_DACL_PROTECTED) != 0;
    SetSecurityInfo(file, SE_FILE_OBJECT,
                    DACL_SECURITY_INFORMATION |
                        (kept_apart ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
                    nullptr, nullptr, rules, nullptr);
    LocalFree(descriptor);
  }
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic)) {
    FILE_BASIC_INFO attributes{};
    attributes.FileAttributes = basic.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes.FileAttributes == 0) attributes.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &attributes, sizeof attributes);
  }
}

// Windows 10 and later replace a file that others hold open (as POSIX
// does) when asked through the new file's handle. Elsewhere the rename goes
// by name, and only once no handle to the old file is open: readers that
// come and go are waited for a little.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD REPLACE_IF_EXISTS = 0x1;
constexpr DWORD POSIX_SEMANTICS = 0x2;
constexpr int RENAME_ATTEMPTS = 20;
constexpr DWORD RENAME_PAUSE_MS = 5;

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
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(final.temporary, final.path, MOVEFILE_REPLACE_EXISTING)) return Commit::done;
    const DWORD error = GetLastError();
    if (!is_busy(error) || attempt == RENAME_ATTEMPTS) {
      DeleteFileW(final.temporary);
      return is_busy(error) ? Commit::refused : Commit::failed;
    }
    Sleep(RENAME_PAUSE_MS);
  }
}

// old, the destination's own handle, may be closed on the way; it is then
// INVALID_HANDLE_VALUE.
Commit write_beside(FinalName& final, HANDLE& old, const unsigned char* bytes, std::size_t size) {
  const HANDLE file = create_temporary(final);
  if (file == INVALID_HANDLE_VALUE) return is_refusal(GetLastError()) ? Commit::refused : Commit::not_created;
  take_over_attributes(file, old);
  if (!write_all(file, bytes, size)) {
    CloseHandle(file);
    DeleteFileW(final.temporary);
    return Commit::failed;
  }
  if (rename_by_handle(file, final)) {
    CloseHandle(file);
    return Commit::done;
  }
  if (!CloseHandle(file)) {
    DeleteFileW(final.temporary);
    return Commit::failed;
  }
  return rename_by_name(final, old);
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
  const Commit commit = write_beside(final, no_old_file, bytes, size);
  ReleaseSRWLockExclusive(&commit_lock);
  return outcome_of(commit == Commit::refused ? Commit::not_created : commit);
}

HANDLE open_for_rewriting(const wchar_t* name) {
  return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DestinationOutcome replace_existing(HANDLE file, const unsigned char* bytes, std::size_t size) {
  static FinalName final;
  if (!find_final_name(file, final)) return write_in_place(file, true, bytes, size);
  AcquireSRWLockExclusive(&commit_lock);
  const Commit commit = write_beside(final, file, bytes, size);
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

bool is_kept_file(HANDLE file, const FileIdentity* keep) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (keep == nullptr || !GetFileInformationByHandle(file, &information)) return false;
  const FileIdentity identity = {information.dwVolumeSerialNumber,
                                 static_cast<unsigned long long>(information.nFileIndexHigh) << 32 |
                                     information.nFileIndexLow};
  return same_file(identity, *keep);
}

}  // namespace

DestinationOutcome write_destination(const wchar_t* name, const unsigned char* bytes, std::size_t size,
                                     const FileIdentity* keep) {
  SetConsoleCtrlHandler(wait_for_commit, TRUE);
  // Opening for writing asks the system whether this user may write the
  // file at all; replacing it must not let through what it refuses.
  const HANDLE file = open_for_rewriting(name);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return DestinationOutcome::not_opened;
    return create_new(name, bytes, size);
  }
  if (is_kept_file(file, keep)) {
    CloseHandle(file);
    return DestinationOutcome::kept_file;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) return write_in_place(file, false, bytes, size);
  return replace_existing(file, bytes, size);
}
