// SPDX-License-Identifier: MIT
// Runs the built velmora in a scratch folder and checks what a user sees
// and what is left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/file_samples.h"
#include "tests/support/host.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using CommandLine = ScratchFolder;

TEST_F(CommandLine, UsageScreenForNoArgumentsOrTooMany) {
  struct Case {
    std::vector<std::string> arguments;
    bool empty_argument_vector;
    std::string output;
    int status;
  };
  // Linux hands a program started with no argument vector an empty name,
  // and Windows its own path, so there the run looks like one with none.
  const int status_without_vector = empty_vector_gives_a_name() ? 0 : 1;
  const Case cases[] = {
      {{}, false, USAGE, 0},
      {{"pic.scr", "a.tap", "b.tap"}, false, USAGE + FAILURE, 1},
      {{"pic.scr", "a.tap", "b.tap", "c.tap"}, false, USAGE + FAILURE, 1},
      {{}, true, USAGE, status_without_vector},
  };
  write_file("pic.scr", random_bytes(6912, 1));
  for (const Case& c : cases) {
    RunSettings settings;
    settings.empty_argument_vector = c.empty_argument_vector;
    const RunOutcome outcome = velmora(c.arguments, settings);
    EXPECT_EQ(outcome.standard_output, c.output);
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(entries(), Names{"pic.scr"});
  }
}

TEST_F(CommandLine, WritesTheTapeUnderTheDerivedOrGivenName) {
  struct Case {
    std::string source;
    std::vector<std::string> arguments;
    std::string destination;
  };
  const Case cases[] = {
      {"pic.scr", {"pic.scr"}, "pic.tap"},
      {"pic", {"pic"}, "pic.tap"},
      {"pic.scr.old", {"pic.scr.old"}, "pic.tap"},
      {"pic.scr", {"pic.scr", "pic.bin"}, "pic.bin"},
      {"pic.scr", {"pic.scr", "pic"}, "pic"},
      {"pic.scr", {"pic.scr", "otra/cinta.tap"}, "otra/cinta.tap"},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    TearDown();
    SetUp();
    fs::create_directories(dir_ / "otra");
    const Bytes source = random_bytes(6912, ++seed);
    write_file(c.source, source);
    const RunOutcome outcome = velmora(c.arguments);
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(tape_fault(read_file(c.destination), source), "");
    EXPECT_EQ(read_file(c.source), source) << "the source must not change";
  }
}

// Names in any script, as source and as destination, each reach their own
// file; two names that fold to the same ASCII stay two files.
TEST_F(CommandLine, NamesInAnyScriptReachTheirOwnFiles) {
  struct Case {
    std::vector<std::string> arguments;
    std::string destination;
  };
  const Case cases[] = {
      {{"ñandú.scr"}, "ñandú.tap"},
      {{"pantalla de año.scr", "cinta de año.tap"}, "cinta de año.tap"},
      {{"εικόνα.scr"}, "εικόνα.tap"},
      {{"画面.scr", "カセット.tap"}, "カセット.tap"},
      {{"🎮.scr"}, "🎮.tap"},
      {{"🎮.scr", "δaτoσ.tap"}, "δaτoσ.tap"},
      // Look-alikes of plain Latin letters: each converts into its own tape.
      {{"τaπaσ.scr"}, "τaπaσ.tap"},
      {{"tapas.scr"}, "tapas.tap"},
  };
  unsigned seed = 40;
  std::map<std::string, Bytes> sources;
  for (const Case& c : cases) {
    const auto [source, added] = sources.try_emplace(c.arguments[0]);
    if (!added) continue;
    source->second = random_bytes(6912, ++seed);
    write_file(source->first, source->second);
  }
  Names expected;
  std::transform(sources.begin(), sources.end(), std::back_inserter(expected),
                 [](const auto& source) { return source.first; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " -> " + c.destination);
    const RunOutcome outcome = velmora(c.arguments);
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(tape_fault(read_file(c.destination), sources[c.arguments[0]]), "");
    expected.push_back(c.destination);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
}

// A dot in a folder's name ends the tape's name there, with the host's own
// separators and, on Windows, a drive letter in front.
// With one argument the tape lands beside its screen, whatever dots the
// folders' names hold and however the path starts; nothing is written
// anywhere else.
TEST_F(CommandLine, DerivedTapeLandsBesideItsScreen) {
  struct Case {
    std::string source;       // where the screen is, below the scratch folder
    std::string argument;     // how it is named; "" for its absolute path
    std::string working;      // the folder velmora runs in, below the scratch folder
    std::string destination;  // where the tape must land
  };
  const Case cases[] = {
      {"mis.juegos/pic.scr", "mis.juegos/pic.scr", "", "mis.juegos/pic.tap"},
      {"pic.scr", "./pic.scr", "", "pic.tap"},
      {"pics/pic.scr", "../pics/pic.scr", "abajo", "pics/pic.tap"},
      {"dir.v2/.oculto.scr", "dir.v2/.oculto.scr", "", "dir.v2/oculto.tap"},
      {"mis.juegos/ana.lopez/carta1.scr", "", "", "mis.juegos/ana.lopez/carta1.tap"},
  };
  unsigned seed = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " as " + c.argument);
    TearDown();
    SetUp();
    fs::create_directories(path("abajo"));
    const std::string argument = c.argument.empty() ? path(c.source).make_preferred().string() : c.argument;
    const Bytes source = random_bytes(6912, ++seed);
    write_file(c.source, source);
    Names expected = entries();
    expected.push_back(c.destination);
    std::sort(expected.begin(), expected.end());
    RunSettings settings;
    settings.working_directory = path(c.working).string();
    const RunOutcome outcome = velmora({argument}, settings);
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file(c.destination), source), "");
    EXPECT_EQ(entries(), expected);
  }
}

TEST_F(CommandLine, TakesTheFirstScreenOfAnySourceLength) {
  for (std::size_t size : {0u, 1u, 6143u, 6144u, 6911u, 6912u, 6913u, 200000u}) {
    SCOPED_TRACE("source of " + std::to_string(size) + " bytes");
    Bytes source = random_bytes(size, static_cast<unsigned>(size));
    // A blank first byte, as a picture's top left often is, so that a byte
    // or two can't read as text.
    if (!source.empty()) source[0] = 0;
    write_file("pic.scr", source);
    const RunOutcome outcome = velmora({"pic.scr"});
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(tape_fault(read_file("pic.tap"), expected_screen(source)), "");
  }
}

// SAVE "x" SCREEN$ on a +3 or a Next writes a header before the screen.
// A header that describes a screen is passed over; one whose sum is right
// but that describes another file (a program, CODE of another size) tells
// a file that is no screen; a damaged one is read as part of the picture,
// as any other file is, from its first byte.
TEST_F(CommandLine, ScreensSavedOnAPlus3StartAfterTheirHeader) {
  const Bytes screen = random_bytes(6912, 20);
  const Bytes saved = plus3dos_screen_file(screen);
  const auto changed = [&saved](std::size_t at, unsigned char value, bool checksum_put_right) {
    Bytes file = saved;
    file[at] = value;
    if (checksum_put_right) seal_plus3dos_header(file);
    return file;
  };
  const auto first = [](const Bytes& file, std::size_t bytes) {
    return Bytes(file.begin(), file.begin() + static_cast<long>(bytes));
  };
  Bytes longer = saved;
  longer.insert(longer.end(), 1000, 0xEE);
  enum Reading { behind_the_header, from_the_first_byte, refused };
  struct Case {
    std::string what;
    Bytes source;
    Reading reading;
  };
  const Case cases[] = {
      {"as saved", saved, behind_the_header},
      {"with more behind it", longer, behind_the_header},
      {"of another version", changed(10, 1, true), behind_the_header},
      {"CODE saved from 32768", changed(19, 0x80, true), behind_the_header},
      {"with its last reserved byte set", changed(126, 1, true), behind_the_header},
      {"cut short: the rest is blank", first(saved, 128 + 3000), behind_the_header},
      {"its header alone: a blank screen", first(saved, 128), behind_the_header},
      {"cut to a screen's size", first(saved, 6912), behind_the_header},
      {"with a wrong checksum", changed(127, saved[127] ^ 1, false), from_the_first_byte},
      {"with its last reserved byte changed, sum unchanged", changed(126, 1, false), from_the_first_byte},
      {"another signature", changed(7, 'Z', true), from_the_first_byte},
      {"cut inside the header", first(saved, 127), from_the_first_byte},
      {"a program", changed(15, 0, true), refused},
      {"CODE of 6144 bytes", changed(17, 0x18, true), refused},
      {"a file of 7041 bytes", changed(11, 0x81, true), refused},
      {"a file of 72576 bytes", changed(13, 1, true), refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("pic.tap"));
    write_file("pic.scr", c.source);
    const RunOutcome outcome = velmora({"pic.scr"});
    if (c.reading == refused) {
      EXPECT_EQ(outcome.standard_output, NOT_A_SCREEN + FAILURE);
      EXPECT_EQ(entries(), Names{"pic.scr"});
      continue;
    }
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(outcome.exit_status, 0);
    // Either way a short source is completed as always.
    const Bytes read = c.reading == behind_the_header ? Bytes(c.source.begin() + 128, c.source.end()) : c.source;
    EXPECT_EQ(tape_fault(read_file("pic.tap"), completed_screen(read.data(), read.size())), "");
  }
}

// A picture, an archive, a tape or a document given as the source makes no
// tape of noise: the run says so and opens no destination, not even one
// that is there already.
TEST_F(CommandLine, OtherKindsOfFileAreRefusedAndNoDestinationIsOpened) {
  for (const FileSample& sample : other_kinds_of_file()) {
    SCOPED_TRACE(sample.kind);
    TearDown();
    SetUp();
    write_file("origen", sample.bytes);
    write_file("vieja.tap", Bytes(20000, 0x77));
    const auto before = snapshot();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"origen"}, std::vector<std::string>{"origen", "vieja.tap"}}) {
      const RunOutcome outcome = velmora(arguments);
      EXPECT_EQ(outcome.standard_output, NOT_A_SCREEN + FAILURE);
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(snapshot(), before);
    }
  }
  // The same bytes at a screen's size are a screen.
  Bytes screen = other_kinds_of_file()[0].bytes;
  screen.resize(6912, 0);
  write_file("pic.scr", screen);
  EXPECT_EQ(velmora({"pic.scr"}).standard_output, SUCCESS);
  EXPECT_EQ(tape_fault(read_file("pic.tap"), screen), "");
}

TEST_F(CommandLine, ReplacesAnExistingDestinationWhole) {
  const Bytes source = random_bytes(6912, 3);
  write_file("pic.scr", source);
  write_file("pic.tap", Bytes(20000, 0xEE));
  EXPECT_EQ(velmora({"pic.scr"}).exit_status, 0);
  EXPECT_EQ(tape_fault(read_file("pic.tap"), source), "");
}

TEST_F(CommandLine, SameFileAsSourceAndDestinationBecomesTheTape) {
  const Bytes source = random_bytes(6912, 4);
  write_file("pic.scr", source);
  const RunOutcome outcome = velmora({"pic.scr", "pic.scr"});
  EXPECT_EQ(outcome.standard_output, SUCCESS);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(tape_fault(read_file("pic.scr"), source), "");
  EXPECT_EQ(entries(), Names{"pic.scr"});
}

// With one argument the user asked for a tape beside the screen: where the
// derived name is the source itself, by any spelling (another hard link,
// or another case where names ignore it), the source stays.
TEST_F(CommandLine, DerivedNameThatIsTheSourceLeavesItAlone) {
  write_file("juego.tap", random_bytes(20000, 5));
  fs::create_hard_link(path("juego.tap"), path("juego"));
  const auto before = snapshot();
  std::vector<std::string> sources = other_spellings_of_juego_tap();
  sources.insert(sources.begin(), {"juego.tap", "juego"});
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const RunOutcome outcome = velmora({source});
    EXPECT_EQ(outcome.standard_output, DESTINATION_IS_SOURCE + FAILURE);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(CommandLine, FailuresSayWhyAndLeaveNoTape) {
  const std::string dir_of_200(200, 'd');
  const std::string stem_of_55(55, 'p');
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{"nada.scr"}, NO_SOURCE + FAILURE},
      {{"nada.scr", "cinta.tap"}, NO_SOURCE + FAILURE},
      {{"pic.scr", "no/existe/cinta.tap"}, NO_DESTINATION + FAILURE},
      {{"carpeta"}, folder_as_source_output() + FAILURE},
      {{"carpeta", "cinta.tap"}, folder_as_source_output() + FAILURE},
      {{"."}, folder_as_source_output() + FAILURE},
      // 256 characters before ".tap": one more than fits.
      {{dir_of_200 + "/" + stem_of_55}, NAME_TOO_LONG + FAILURE},
      {{"pic.scr", std::string(260, 'g')}, NAME_TOO_LONG + FAILURE},
      {{"pic.scr", dir_of_200 + "/" + std::string(59, 'g')}, NAME_TOO_LONG + FAILURE},
      // A name that fits but that no file can have: a folder's.
      {{"pic.scr", "carpeta/"}, NO_DESTINATION + FAILURE},
  };
  write_file("pic.scr", random_bytes(6912, 5));
  write_file(dir_of_200 + "/" + stem_of_55, random_bytes(6912, 6));
  fs::create_directory(dir_ / "carpeta");
  const Names before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    const RunOutcome outcome = velmora(c.arguments);
    EXPECT_EQ(outcome.standard_output, c.output);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(entries(), before);
  }
}

// Within the 259 units that a name may have, a part longer than the 255
// that a file system takes: no file can have that name, as the system
// says, so it is no destination, and nothing is left behind.
TEST_F(CommandLine, NamePartLongerThanAFileSystemTakesIsNoDestination) {
  write_file("pic.scr", random_bytes(6912, 20));
  const RunOutcome outcome = velmora({"pic.scr", std::string(256, 'g')});
  EXPECT_EQ(outcome.standard_output, NO_DESTINATION + FAILURE);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(entries(), Names{"pic.scr"});
}

TEST_F(CommandLine, NamesOfExactly259CharactersAreAccepted) {
  const std::string dir_of_200(200, 'd');
  const Bytes source = random_bytes(6912, 7);
  const std::string derived_source = dir_of_200 + "/" + std::string(54, 'p') + ".scr";
  write_file(derived_source, source);
  struct Case {
    std::vector<std::string> arguments;
    std::string destination;
  };
  const Case cases[] = {
      {{derived_source}, dir_of_200 + "/" + std::string(54, 'p') + ".tap"},
      {{derived_source, dir_of_200 + "/" + std::string(58, 'g')}, dir_of_200 + "/" + std::string(58, 'g')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.destination.size(), 259u);
    const RunOutcome outcome = velmora(c.arguments);
    EXPECT_EQ(outcome.standard_output, SUCCESS);
    EXPECT_EQ(tape_fault(read_file(c.destination), source), "");
  }
}

}  // namespace
