// SPDX-License-Identifier: MIT
// The destination on Windows: what its access rules refuse, what happens
// while other programs hold it open, and what a killed run leaves.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/data_safety/destination_safety.h"
#include "tests/support/expected_texts.h"
#include "tests/support/host.h"

namespace fs = std::filesystem;

namespace {

// Access rules in SDDL, set as the file's own, not handed down.
bool set_rules(const fs::path& name, const wchar_t* rules) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  std::wstring path = name.wstring();
  const DWORD result = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, list, nullptr);
  LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

std::wstring rules_of(const fs::path& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return L"";
  LPWSTR text = nullptr;
  std::wstring rules;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    rules = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return rules;
}

// The names in a folder outside the scratch folder, sorted.
Names names_in(const fs::path& folder) {
  Names names;
  std::transform(fs::directory_iterator(folder), fs::directory_iterator(), std::back_inserter(names),
                 [](const fs::directory_entry& entry) { return entry.path().filename().u8string(); });
  std::sort(names.begin(), names.end());
  return names;
}

// Everyone may read; everyone may do anything.
constexpr wchar_t READ_ONLY_RULES[] = L"D:P(A;;FR;;;WD)";
constexpr wchar_t FULL_RULES[] = L"D:P(A;;FA;;;WD)";

bool may_write(const fs::path& name) {
  const HANDLE probe =
      CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

constexpr char ROOT_WRITES_ANYWAY[] =
    "this user may write a read-only file all the same (Wine run as root does), so it can't be refused: run "
    "the Windows tests as a user who is not root (tests/support/wine_tests_unprivileged.sh)";
constexpr char RULES_DONT_BIND[] =
    "this user may write the file all the same: Wine keeps access rules without enforcing them (and as root "
    "writes any file), so only Windows itself can refuse it";

// A read-only file may not be replaced, although its folder would take the
// rename.
TEST_F(DestinationSafety, ReadOnlyDestinationIsRefusedAndKept) {
  write_file("pic.scr", random_bytes(6912, 17));
  write_file("solo_lectura.tap", Bytes(100, 0x11));
  fs::permissions(path("solo_lectura.tap"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (may_write(path("solo_lectura.tap"))) GTEST_SKIP() << ROOT_WRITES_ANYWAY;
  const auto before = snapshot();
  EXPECT_EQ(velmora({"pic.scr", "solo_lectura.tap"}).standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(snapshot(), before);
}

// Access rules that let this user only read the file refuse it too.
TEST_F(DestinationSafety, DestinationWhoseRulesForbidWritingIsRefusedAndKept) {
  write_file("pic.scr", random_bytes(6912, 18));
  write_file("ajena.tap", Bytes(100, 0x12));
  ASSERT_TRUE(set_rules(path("ajena.tap"), READ_ONLY_RULES));
  if (may_write(path("ajena.tap"))) {
    set_rules(path("ajena.tap"), FULL_RULES);
    GTEST_SKIP() << RULES_DONT_BIND;
  }
  const auto before = snapshot();
  const std::wstring rules = rules_of(path("ajena.tap"));
  EXPECT_EQ(velmora({"pic.scr", "ajena.tap"}).standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(rules_of(path("ajena.tap")), rules);
  set_rules(path("ajena.tap"), FULL_RULES);
}

// A replaced tape keeps its own access rules and its attributes; a new
// one leaves them to its folder.
TEST_F(DestinationSafety, ReplacedTapeKeepsItsRulesAndAttributes) {
  const Bytes source = random_bytes(6912, 19);
  write_file("pic.scr", source);
  write_file("oculta.tap", Bytes(100, 0x13));
  ASSERT_TRUE(set_rules(path("oculta.tap"), FULL_RULES));
  ASSERT_TRUE(SetFileAttributesW(path("oculta.tap").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const std::wstring rules = rules_of(path("oculta.tap"));
  EXPECT_EQ(velmora({"pic.scr", "oculta.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("oculta.tap"), source), "");
  EXPECT_EQ(rules_of(path("oculta.tap")), rules);
  const DWORD attributes = GetFileAttributesW(path("oculta.tap").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  SetFileAttributesW(path("oculta.tap").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program's handle on the destination, opened with or without
// letting others delete (rename over) the file.
class Holder {
 public:
  Holder(const fs::path& name, bool shares_delete)
      : file_(CreateFileW(name.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | (shares_delete ? FILE_SHARE_DELETE : 0), nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(); }
  bool holds() const { return file_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (holds()) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  // What the file this handle stands for holds now.
  Bytes content() const {
    Bytes bytes(65536);
    DWORD got = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE file_;
};

// A holder that won't let the file be renamed over keeps it for as long as
// it likes: once velmora has waited for it a while, the tape is written in
// place, so the holder's own handle reads the new tape, and nothing of the
// longer old file is left behind it.
TEST_F(DestinationSafety, HolderThatSharesNoDeleteGetsTheTapeInPlace) {
  const Bytes source = random_bytes(6912, 20);
  write_file("pic.scr", source);
  write_file("cinta.tap", Bytes(20000, 0x14));
  Holder holder(path("cinta.tap"), false);
  ASSERT_TRUE(holder.holds());
  EXPECT_EQ(velmora({"pic.scr", "cinta.tap"}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(holder.content(), source), "");
  EXPECT_EQ(entries(), (Names{"cinta.tap", "pic.scr"}));
}

// A folder whose rules let this user write its files but add none: the
// tape can't be written beside the old file, so it goes in place, and the
// longer old file ends as exactly the tape.
TEST_F(DestinationSafety, FolderThatTakesNoNewFileGetsTheTapeInPlace) {
  const Bytes source = random_bytes(6912, 26);
  write_file("pic.scr", source);
  write_file("cerrada/cinta.tap", Bytes(20000, 0x17));
  ASSERT_TRUE(set_rules(path("cerrada/cinta.tap"), FULL_RULES));
  ASSERT_TRUE(set_rules(path("cerrada"), READ_ONLY_RULES));
  const HANDLE probe = CreateFileW(path("cerrada/otra.tap").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    DeleteFileW(path("cerrada/otra.tap").c_str());
    set_rules(path("cerrada"), FULL_RULES);
    GTEST_SKIP() << "this user may add a file to the folder all the same: Wine keeps access rules without "
                    "enforcing them (and as root writes anywhere), so only Windows itself can refuse it";
  }
  EXPECT_EQ(velmora({"pic.scr", "cerrada/cinta.tap"}).standard_output, SUCCESS);
  set_rules(path("cerrada"), FULL_RULES);
  EXPECT_EQ(tape_fault(read_file("cerrada/cinta.tap"), source), "");
  EXPECT_EQ(entries(), (Names{"cerrada", "cerrada/cinta.tap", "pic.scr"}));
}

// Another program holds the destination shut (it shares nothing): that is
// no missing file, but a write that failed, and the file keeps what it held.
TEST_F(DestinationSafety, DestinationHeldShutByAnotherProgramIsAFailedWrite) {
  write_file("pic.scr", random_bytes(6912, 27));
  write_file("cinta.tap", Bytes(20000, 0x18));
  const HANDLE holder = CreateFileW(path("cinta.tap").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const RunOutcome outcome = velmora({"pic.scr", "cinta.tap"});
  CloseHandle(holder);
  EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(read_file("cinta.tap"), Bytes(20000, 0x18));
  EXPECT_EQ(entries(), (Names{"cinta.tap", "pic.scr"}));
}

// File systems out of space and out of inodes, which root mounted for this
// user before the tests dropped to it: making the new file there fails as
// a write, not as a missing destination, for a new tape as for an old one;
// the folder keeps what it held and no temporary file stays.
TEST_F(DestinationSafety, FullFileSystemFailsAsAWriteAndKeepsTheOldTape) {
  const char* mounted = std::getenv("VELMORA_FULL_FILE_SYSTEMS");
  if (mounted == nullptr || *mounted == '\0')
    GTEST_SKIP() << "no full file system was mounted for these tests: tests/support/wine_tests_unprivileged.sh "
                    "mounts them (as root, before it drops to an ordinary user) where the system lets it";
  write_file("pic.scr", random_bytes(6912, 28));
  std::istringstream folders(mounted);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    SCOPED_TRACE(folder);
    // Absolute, so that the scratch folder's helpers take it as it is.
    const std::string full = fs::path(windows_path(folder)).u8string();
    // An old tape and a filler that take what is left: pages or inodes.
    write_file(full + "/vieja.tap", Bytes(8000, 0x11));
    write_file(full + "/relleno", Bytes(8192, 0x22));
    for (const char* destination : {"vieja.tap", "nueva.tap"}) {
      SCOPED_TRACE(destination);
      const RunOutcome outcome = velmora({"pic.scr", full + "/" + destination});
      EXPECT_EQ(outcome.standard_output, UNWRITABLE_DESTINATION + FAILURE);
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(names_in(fs::u8path(full)), (Names{"relleno", "vieja.tap"}));
      EXPECT_EQ(read_file(full + "/vieja.tap"), Bytes(8000, 0x11));
    }
    fs::remove(fs::u8path(full + "/vieja.tap"));
    fs::remove(fs::u8path(full + "/relleno"));
  }
}

// A holder that lets others rename over the file, and lets go of it after
// a moment, is waited for: the write never goes in place behind its back
// (Windows 10 renames over it at once; Wine and older Windows wait).
TEST_F(DestinationSafety, HolderThatSharesDeleteIsNeverWrittenInPlace) {
  const Bytes source = random_bytes(6912, 24);
  write_file("pic.scr", source);
  write_file("cinta.tap", Bytes(100, 0x16));
  Holder holder(path("cinta.tap"), true);
  ASSERT_TRUE(holder.holds());
  RunSettings settings;
  settings.working_directory = dir_.string();
  StartedProgram started = start_program(VELMORA_PATH, {"pic.scr", "cinta.tap"}, settings);
  // Until velmora has its tape beside the destination, or is done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool beside = false;
  while (!beside && std::chrono::steady_clock::now() < deadline &&
         WaitForSingleObject(started.process, 1) == WAIT_TIMEOUT) {
    const Names names = entries();
    beside = std::any_of(names.begin(), names.end(), is_temporary_name);
  }
  // The holder takes its time, longer than velmora waited before.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(holder.content(), Bytes(100, 0x16)) << "written in place while held";
  holder.release();
  EXPECT_EQ(finish_program(started).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("cinta.tap"), source), "");
  EXPECT_EQ(entries(), (Names{"cinta.tap", "pic.scr"}));
}

// Killed while it waits for such a holder, velmora leaves its temporary
// file, which a listing must show: it never carries the destination's
// hidden or system attribute, which the destination keeps.
TEST_F(DestinationSafety, KilledRunLeavesNothingHidden) {
  write_file("pic.scr", random_bytes(6912, 21));
  write_file("cinta.tap", Bytes(100, 0x15));
  const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(path("cinta.tap").c_str(), hidden));
  Holder holder(path("cinta.tap"), false);
  ASSERT_TRUE(holder.holds());
  RunSettings settings;
  settings.working_directory = dir_.string();
  StartedProgram started = start_program(VELMORA_PATH, {"pic.scr", "cinta.tap"}, settings);
  std::string temporary;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporary.empty() && std::chrono::steady_clock::now() < deadline &&
         WaitForSingleObject(started.process, 1) == WAIT_TIMEOUT) {
    for (const std::string& name : entries())
      if (is_temporary_name(name)) temporary = name;
  }
  kill_program(started);
  finish_program(started);
  ASSERT_NE(temporary, "") << "no temporary file was seen while velmora waited for the holder";
  EXPECT_EQ(GetFileAttributesW(path(temporary).c_str()) & hidden, 0u);
  EXPECT_EQ(GetFileAttributesW(path("cinta.tap").c_str()) & hidden, hidden);
  EXPECT_EQ(holder.content(), Bytes(100, 0x15));
  holder.release();
  SetFileAttributesW(path("cinta.tap").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Reads the file in small pieces, as a program with a small buffer does,
// so that it is open most of the time, letting others delete (rename
// over) it meanwhile, as Explorer's previews and indexers do.
bool read_in_pieces(const fs::path& name, Bytes& content) {
  content.clear();
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char piece[512];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) content.insert(content.end(), piece, piece + got);
  CloseHandle(file);
  return true;
}

// Such readers never force the write in place: every read finds a whole
// tape, the old one or the new.
TEST_F(DestinationSafety, ReadersThatShareDeleteNeverSeeAnEmptyTape) {
  write_file("a.scr", random_bytes(6912, 22));
  write_file("b.scr", random_bytes(6912, 23));
  const Bytes tape_a = tape_of("a.scr");
  const Bytes tape_b = tape_of("b.scr");
  write_file("cinta.tap", tape_a);
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::atomic<long> wrong{0};
  std::thread reader([&] {
    Bytes content;
    while (!stop) {
      const bool opened = read_in_pieces(path("cinta.tap"), content);
      ++reads;
      if (!opened || !(content == tape_a || content == tape_b)) ++wrong;
    }
  });
  for (int run = 0; run < 40; ++run) {
    EXPECT_EQ(velmora({run % 2 ? "a.scr" : "b.scr", "cinta.tap"}).standard_output, SUCCESS);
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(entries(), (Names{"a.scr", "b.scr", "cinta.tap"}));
}

}  // namespace
