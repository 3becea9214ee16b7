// SPDX-License-Identifier: MIT
// The command line where Windows differs: its own separators and drives.
#include <gtest/gtest.h>

#include "tests/expected_texts.h"
#include "tests/scratch_folder.h"

namespace {

using CommandLine = ScratchFolder;

// A dot in a folder's name ends the tape's name there, also where the
// folder is written with backslashes.
TEST_F(CommandLine, DerivedNameStopsAtADotInABackslashedFolderName) {
  const Bytes source = random_bytes(6912, 13);
  write_file("mis.juegos/pic.scr", source);
  EXPECT_EQ(velmora({"mis.juegos\\pic.scr"}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("mis.tap"), source), "");
}

}  // namespace
