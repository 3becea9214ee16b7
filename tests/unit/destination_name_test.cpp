// SPDX-License-Identifier: MIT
#include "core/destination_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "tests/support/host.h"

namespace {

struct NameCase {
  std::string source;
  std::string expected;  // empty: rejected as too long
};

std::string repeated(const std::string& text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

// Windows counts a name in UTF-16 units, other hosts in bytes.
constexpr bool COUNTS_UTF16_UNITS = sizeof(PathChar) == 2;

// Works in the host's units and checks the result back in UTF-8.
std::string derived(const std::string& source, bool& fits, PathStyle style = HOST_PATH_STYLE) {
  DestinationName name;
  std::fill(std::begin(name), std::end(name), PathChar('x'));
  fits = derive_destination_name(host_name(source).c_str(), name, style);
  return utf8_name(name);
}

// The folder part stays as written; the file's own name loses its leading
// dots and everything from its next dot on, and gains ".tap". Each case
// as POSIX writes folders and as Windows does, whatever the host.
TEST(DestinationName, TapeLandsBesideItsScreen) {
  struct Case {
    std::string source;
    std::string posix;  // empty: rejected as too long
    std::string windows;
  };
  const std::string dir_of_200(200, 'd');
  const std::string p54(54, 'p');
  const Case cases[] = {
      {"pic.scr", "pic.tap", "pic.tap"},
      {"pic", "pic.tap", "pic.tap"},
      {"pic.scr.old", "pic.tap", "pic.tap"},
      {"pic.", "pic.tap", "pic.tap"},
      {"...pic...scr", "pic.tap", "pic.tap"},
      {"...", ".tap", ".tap"},
      {"", ".tap", ".tap"},
      {"mis.juegos/pic.scr", "mis.juegos/pic.tap", "mis.juegos/pic.tap"},
      {"./pic.scr", "./pic.tap", "./pic.tap"},
      {"../pics/pic.scr", "../pics/pic.tap", "../pics/pic.tap"},
      {"dir/.oculto.scr", "dir/oculto.tap", "dir/oculto.tap"},
      {"dir/...", "dir/.tap", "dir/.tap"},
      {"dir/", "dir/.tap", "dir/.tap"},
      {"/home/ana.lopez/pic.scr", "/home/ana.lopez/pic.tap", "/home/ana.lopez/pic.tap"},
      // A '\' is part of a file's name on POSIX, a separator on Windows;
      // so is a drive's "C:" there.
      {"C:\\Users\\ana.lopez\\Desktop\\carta1.scr", "C:\\Users\\ana.tap",
       "C:\\Users\\ana.lopez\\Desktop\\carta1.tap"},
      {".\\pic.scr", "\\pic.tap", ".\\pic.tap"},
      {"C:pic.scr", "C:pic.tap", "C:pic.tap"},
      {"C:.pic.scr", "C:.tap", "C:pic.tap"},
      {"C:mis.juegos\\pic.scr", "C:mis.tap", "C:mis.juegos\\pic.tap"},
      {"1:.pic.scr", "1:.tap", "1:.tap"},
      {"\\\\?\\C:\\x.y\\pic.scr", "\\\\?\\C:\\x.tap", "\\\\?\\C:\\x.y\\pic.tap"},
      {"dir\\sub/pic.scr", "dir\\sub/pic.tap", "dir\\sub/pic.tap"},
      // The limit counts the whole name; dots skipped cost nothing.
      {std::string(255, 'a') + ".scr", std::string(255, 'a') + ".tap", std::string(255, 'a') + ".tap"},
      {std::string(256, 'a'), "", ""},
      {std::string(300, '.') + "pic.scr", "pic.tap", "pic.tap"},
      {"d/" + std::string(300, '.') + "pic.scr", "d/pic.tap", "d/pic.tap"},
      {dir_of_200 + "/" + p54 + ".scr", dir_of_200 + "/" + p54 + ".tap", dir_of_200 + "/" + p54 + ".tap"},
      {dir_of_200 + "/" + p54 + "p.scr", "", ""},
      {dir_of_200 + ".d/" + std::string(5000, 'p'), "", ""},
      {std::string(256, 'd') + "/p", "", ""},
      // Any script: a '.' is a '.', and nothing else is one.
      {"ñandú.scr", "ñandú.tap", "ñandú.tap"},
      {"τaπaσ.scr", "τaπaσ.tap", "τaπaσ.tap"},
      {"εικόνα.v2.scr", "εικόνα.tap", "εικόνα.tap"},
      {"画面。スクリーン.scr", "画面。スクリーン.tap", "画面。スクリーン.tap"},  // the ideographic full stop is no dot
      {"🎮.scr", "🎮.tap", "🎮.tap"},
      {"juegos.ñ/🎮.scr", "juegos.ñ/🎮.tap", "juegos.ñ/🎮.tap"},
  };
  for (const Case& c : cases) {
    for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
      const std::string& expected = style == PathStyle::posix ? c.posix : c.windows;
      SCOPED_TRACE(c.source + (style == PathStyle::posix ? " (POSIX)" : " (Windows)"));
      bool fits = false;
      const std::string name = derived(c.source, fits, style);
      EXPECT_EQ(fits, !expected.empty());
      EXPECT_EQ(name, expected);
    }
  }
}

// The limit counts what the host's file calls count: UTF-16 units on
// Windows (an emoji is two), bytes of UTF-8 elsewhere (an 'ñ' is two).
TEST(DestinationName, LimitCountsTheHostsOwnUnits) {
  struct LimitCase {
    std::string stem;
    bool fits_in_utf16_units;
    bool fits_in_bytes;
  };
  const LimitCase cases[] = {
      {repeated("ñ", 255), true, false},
      {repeated("ñ", 256), false, false},
      {repeated("ñ", 127) + "a", true, true},  // 255 bytes + ".tap"
      {repeated("ñ", 128), true, false},       // 256 bytes + ".tap"
      {repeated("🎮", 127) + "a", true, false},
      {repeated("🎮", 128), false, false},
      {repeated("🎮", 63) + "abc", true, true},  // 255 bytes
  };
  for (const LimitCase& c : cases) {
    const bool should_fit = COUNTS_UTF16_UNITS ? c.fits_in_utf16_units : c.fits_in_bytes;
    bool fits = false;
    const std::string name = derived(c.stem + ".scr", fits);
    EXPECT_EQ(fits, should_fit) << c.stem.size() << " bytes";
    EXPECT_EQ(name, should_fit ? c.stem + ".tap" : "");

    DestinationName given;
    EXPECT_EQ(copy_destination_name(host_name(c.stem + ".tap").c_str(), given), should_fit);
  }
}

TEST(DestinationName, GivenNameIsTakenUnchangedWhenItFits) {
  const NameCase cases[] = {
      {"pic.bin", "pic.bin"},
      {"pic", "pic"},
      {"../x.y.z", "../x.y.z"},
      {"", ""},
      {std::string(259, 'g'), std::string(259, 'g')},
      {"δaτoσ.tap", "δaτoσ.tap"},
  };
  for (const NameCase& c : cases) {
    DestinationName name;
    EXPECT_TRUE(copy_destination_name(host_name(c.source).c_str(), name)) << c.source;
    EXPECT_EQ(utf8_name(name), c.expected);
  }
  for (std::size_t length : {260u, 261u, 100000u}) {
    DestinationName name;
    const std::string given(length, 'g');
    EXPECT_FALSE(copy_destination_name(host_name(given).c_str(), name)) << length;
    EXPECT_EQ(name[0], PathChar('\0'));
  }
}

}  // namespace
