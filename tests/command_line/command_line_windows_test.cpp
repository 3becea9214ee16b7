// SPDX-License-Identifier: MIT
// The command line where Windows differs: its own separators, names that
// ignore case, verbatim and device forms of paths, the names it reserves
// for devices; and the Windows guides' batch example.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <fstream>
#include <iterator>

#include "tests/support/expected_texts.h"
#include "tests/support/host.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using CommandLine = ScratchFolder;

// Reads a file under the very name given: the "\\?\" form keeps trailing
// dots and spaces that every other form drops.
Bytes read_verbatim(const fs::path& name) {
  std::ifstream in(listing_root(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tape lands beside its screen also where the folders are written with
// backslashes, as PowerShell's completion writes ".\".
TEST_F(CommandLine, DerivedTapeLandsBesideItsScreenAfterBackslashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"mis.juegos\\pic.scr", "mis.juegos/pic.tap"},
      {".\\pic.scr", "pic.tap"},
      {"mis.juegos/sub.v2\\.oculto.scr", "mis.juegos/sub.v2/oculto.tap"},
  };
  for (const auto& [argument, destination] : cases) {
    SCOPED_TRACE(argument);
    TearDown();
    SetUp();
    const Bytes source = random_bytes(6912, 13);
    write_file("mis.juegos/pic.scr", source);
    write_file("pic.scr", source);
    write_file("mis.juegos/sub.v2/.oculto.scr", source);
    const std::size_t entries_before = entries().size();
    EXPECT_EQ(velmora({argument}).standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file(destination), source), "");
    EXPECT_EQ(entries().size(), entries_before + 1) << "one tape, and nothing else";
  }
}

// A "\\?\" name is taken as it is written: a trailing space or dot is part
// of it, so the tape gets exactly that name and the look-alike without it
// keeps what it held.
TEST_F(CommandLine, VerbatimNamesAreCreatedExactlyAsGiven) {
  for (const std::string name : {"cinta.tap ", "cinta.tap.", "cinta.tap. ."}) {
    SCOPED_TRACE("[" + name + "]");
    TearDown();
    SetUp();
    const Bytes source = random_bytes(6912, 21);
    write_file("pic.scr", source);
    write_file("cinta.tap", Bytes(300, 0x33));
    const RunOutcome outcome = velmora({"pic.scr", R"(\\?\)" + path(name).string()});
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(tape_fault(read_verbatim(path(name)), source), "");
    EXPECT_EQ(read_file("cinta.tap"), Bytes(300, 0x33));
    EXPECT_EQ(entries(), (Names{"cinta.tap", name, "pic.scr"}));
  }
}

// "\\.\C:\..." is a full path too, for a new file as for an existing one.
TEST_F(CommandLine, DeviceFormPathsReachTheirFiles) {
  const Bytes source = random_bytes(6912, 22);
  write_file("pic.scr", source);
  write_file("vieja.tap", Bytes(300, 0x44));
  for (const char* name : {"nueva.tap", "vieja.tap"}) {
    SCOPED_TRACE(name);
    const RunOutcome outcome = velmora({"pic.scr", R"(\\.\)" + path(name).string()});
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(tape_fault(read_file(name), source), "");
  }
  EXPECT_EQ(entries(), (Names{"nueva.tap", "pic.scr", "vieja.tap"}));
}

// CON, AUX, COM1 and NUL are devices in every folder. A tape name derived
// from a source (".aux.scr" gives "aux.tap") was never named by the user,
// so it never reaches one; a device given as the destination is the
// user's choice, as /dev/null is on Linux.
TEST_F(CommandLine, DerivedNamesNeverReachADevice) {
  for (const char* source : {".con.scr", ".aux.scr", ".com1.scr", ".nul.scr", ".Nul.v2.scr"})
    write_file(source, random_bytes(6912, 23));
  const auto before = snapshot();
  for (const char* source : {".con.scr", ".aux.scr", ".com1.scr", ".nul.scr", ".Nul.v2.scr"}) {
    SCOPED_TRACE(source);
    const RunOutcome outcome = velmora({source});
    EXPECT_EQ(outcome.standard_output, NO_DESTINATION + FAILURE);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(snapshot(), before);
  }
  for (const char* given : {"NUL", "nul.tap"}) {
    SCOPED_TRACE(given);
    const RunOutcome outcome = velmora({".nul.scr", given});
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(snapshot(), before);
  }
}

// The batch example of a Windows guide, as the guide prints it: its lines
// from "@echo off" to the last "pause", without their indent, with the
// CRLF line ends that Notepad saves.
std::string batch_example(const std::string& guide) {
  std::ifstream in(fs::path(windows_path(std::string(VELMORA_SOURCE_DIR) + "/packaging/windows/" + guide)));
  std::string batch;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    inside = inside || line == "  @echo off";
    if (inside) batch += line.substr(2) + "\r\n";
    if (inside && line == "  pause") return batch;
  }
  return "";
}

// Each guide's batch example, saved beside velmora.exe in a folder whose
// name has accents and given a folder of screens whose name has them too:
// every screen there, in any letter case, gets a tape named after it less
// its last extension, and a file that "*.scr" finds only through its
// short name is left alone.
TEST_F(CommandLine, GuidesBatchExampleConvertsEveryScreenOfAFolder) {
  for (const char* guide : {"LEAME.txt", "README.txt"}) {
    SCOPED_TRACE(guide);
    TearDown();
    SetUp();
    const std::string batch = batch_example(guide);
    ASSERT_NE(batch, "") << "no batch example in " << guide;
    fs::create_directory(path("VELMORA ñandú"));
    fs::copy_file(windows_path(VELMORA_PATH), path("VELMORA ñandú/velmora.exe"));
    write_file("VELMORA ñandú/cintas.bat", Bytes(batch.begin(), batch.end()));
    const Bytes first = random_bytes(6912, 31);
    const Bytes second = random_bytes(6912, 32);
    const Bytes third = random_bytes(6912, 33);
    write_file("Pantallas de José/carta.scr", first);
    write_file("Pantallas de José/nivel.2.scr", second);
    write_file("Pantallas de José/ÁRBOL.SCR", third);
    write_file("Pantallas de José/x.scrx", random_bytes(6912, 34));
    const auto before = snapshot();
    // As Explorer starts a batch file for a folder dropped on it.
    const RunOutcome run =
        run_program(path("VELMORA ñandú/cintas.bat").u8string(), {path("Pantallas de José").u8string()}, {});
    const std::string printed = run.standard_output + run.standard_error;
    EXPECT_EQ(tape_fault(read_file("Pantallas de José/carta.tap"), first), "") << printed;
    EXPECT_EQ(tape_fault(read_file("Pantallas de José/nivel.2.tap"), second), "") << printed;
    EXPECT_EQ(tape_fault(read_file("Pantallas de José/ÁRBOL.tap"), third), "") << printed;
    auto after = snapshot();
    for (const char* made : {"Pantallas de José/carta.tap", "Pantallas de José/nivel.2.tap",
                             "Pantallas de José/ÁRBOL.tap"})
      after.erase(made);
    EXPECT_EQ(after, before) << printed;
  }
}

}  // namespace
