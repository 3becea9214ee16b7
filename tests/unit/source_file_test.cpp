// SPDX-License-Identifier: MIT
// What a source is: a screen, a screen behind a +3DOS header, or a file of
// another kind; and how much of it must be read to tell.
#include "core/source_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/file_samples.h"
#include "tests/support/scratch_folder.h"

namespace {

SourceReading read(const Bytes& file, Screen& screen) {
  return read_source(file.data(), std::min(file.size(), SOURCE_READ_BYTES), screen);
}

Bytes screen_bytes_of(const Screen& screen) {
  return Bytes(screen.bytes, screen.bytes + SCREEN_BYTES);
}

TEST(SourceFile, OtherKindsOfFileAreToldByTheirHeaders) {
  const SourceFormat expected[] = {SourceFormat::png,  SourceFormat::gif, SourceFormat::jpeg,
                                   SourceFormat::bmp,  SourceFormat::webp, SourceFormat::zip,
                                   SourceFormat::tap,  SourceFormat::tzx, SourceFormat::pdf,
                                   SourceFormat::plus3dos_file, SourceFormat::text};
  const std::vector<FileSample> samples = other_kinds_of_file();
  ASSERT_EQ(samples.size(), std::size(expected));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].kind);
    // As it is, and as the start of a longer file of its kind.
    Bytes longer = samples[i].bytes;
    longer.resize(SOURCE_READ_BYTES + 100, samples[i].kind == "text" ? ' ' : 0);
    for (const Bytes& file : {samples[i].bytes, longer}) {
      Screen screen;
      std::memset(screen.bytes, 0xA5, SCREEN_BYTES);
      const SourceReading reading = read(file, screen);
      EXPECT_EQ(reading.format, expected[i]);
      EXPECT_EQ(reading.screen_bytes, 0u);
      const unsigned char nothing[1] = {};
      EXPECT_EQ(screen_bytes_of(screen), completed_screen(nothing, 0)) << "a blank screen";
    }
    // Of a screen's size, the same bytes are a screen, whatever they hold.
    Bytes of_a_screens_size = longer;
    of_a_screens_size.resize(SCREEN_BYTES);
    Screen screen;
    const SourceReading reading = read(of_a_screens_size, screen);
    EXPECT_EQ(reading.format, SourceFormat::screen);
    EXPECT_EQ(screen_bytes_of(screen), of_a_screens_size);
  }
}

TEST(SourceFile, ScreensThatStartLikeOtherFilesAreScreens) {
  for (const FileSample& sample : screens_that_start_like_other_files()) {
    SCOPED_TRACE(sample.kind);
    Screen screen;
    const SourceReading reading = read(sample.bytes, screen);
    EXPECT_EQ(reading.format, SourceFormat::screen);
    EXPECT_EQ(reading.screen_at, 0u);
    EXPECT_EQ(reading.screen_bytes, std::min(sample.bytes.size(), SCREEN_BYTES));
    EXPECT_EQ(screen_bytes_of(screen), completed_screen(sample.bytes.data(), sample.bytes.size()));
  }
}

// Read as the console tool reads a file, a screen first and then only what
// source_bytes_needed asks for, a source must never be read further than
// decides it: a pipe may send no more.
TEST(SourceFile, ReadsNoFurtherThanDecides) {
  Bytes png = other_kinds_of_file()[0].bytes;
  png.resize(SCREEN_BYTES, 0);
  Bytes program = other_kinds_of_file()[9].bytes;
  program.resize(SCREEN_BYTES, 0);
  Bytes saved = plus3dos_screen_file(Bytes(SCREEN_BYTES, 1));
  saved.resize(SCREEN_BYTES);
  struct Case {
    const char* what;
    Bytes start;
    std::size_t needed;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"a short source", Bytes(3000, 0), 3000},
      {"a screen", Bytes(SCREEN_BYTES, 0), SCREEN_BYTES},
      {"a screen behind a +3DOS header", saved, PLUS3DOS_HEADER_BYTES + SCREEN_BYTES},
      {"a screen's size of what starts as a PNG", png, SCREEN_BYTES + 1},
      {"a screen's size of a +3DOS program", program, SCREEN_BYTES + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(source_bytes_needed(c.start.data(), c.start.size()), c.needed);
  }
}

// Where a header with the +3DOS signature parts from a screen's, which the
// page names; the sum covers every byte before it, the last reserved one
// too.
TEST(SourceFile, TellsWhatIsWrongWithAPlus3dosHeader) {
  const Bytes saved = plus3dos_screen_file(Bytes(SCREEN_BYTES, 0x0F));
  const auto changed = [&saved](std::size_t at, unsigned char value, bool sealed) {
    Bytes file = saved;
    file[at] = value;
    if (sealed) seal_plus3dos_header(file);
    return file;
  };
  struct Case {
    const char* what;
    Bytes file;
    Plus3dosFault fault;
    SourceFormat format;
  };
  const Case cases[] = {
      {"a screen's header", saved, Plus3dosFault::none, SourceFormat::plus3dos_screen},
      {"no signature", changed(0, 'p', true), Plus3dosFault::none, SourceFormat::screen},
      {"no end-of-file mark after the signature", changed(8, 0, true), Plus3dosFault::none, SourceFormat::screen},
      {"cut inside the header", Bytes(saved.begin(), saved.begin() + 127), Plus3dosFault::header_cut,
       SourceFormat::screen},
      {"cut after the signature", Bytes(saved.begin(), saved.begin() + 9), Plus3dosFault::header_cut,
       SourceFormat::screen},
      {"cut inside the signature: a word of text", Bytes(saved.begin(), saved.begin() + 8), Plus3dosFault::none,
       SourceFormat::text},
      {"a wrong sum", changed(127, saved[127] ^ 0x80, false), Plus3dosFault::checksum, SourceFormat::screen},
      {"a changed last reserved byte", changed(126, 1, false), Plus3dosFault::checksum, SourceFormat::screen},
      {"a changed first byte of the sum", changed(9, 2, false), Plus3dosFault::checksum, SourceFormat::screen},
      {"another file length", changed(12, 0x1C, true), Plus3dosFault::file_length, SourceFormat::plus3dos_file},
      {"a longer file", changed(14, 1, true), Plus3dosFault::file_length, SourceFormat::plus3dos_file},
      {"a program", changed(15, 0, true), Plus3dosFault::file_type, SourceFormat::plus3dos_file},
      {"CODE of 6913 bytes", changed(16, 1, true), Plus3dosFault::data_length, SourceFormat::plus3dos_file},
      {"CODE of 7168 bytes", changed(17, 0x1C, true), Plus3dosFault::data_length, SourceFormat::plus3dos_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    const SourceReading reading = read(c.file, screen);
    EXPECT_EQ(reading.plus3dos_fault, c.fault);
    EXPECT_EQ(reading.format, c.format);
    if (c.format == SourceFormat::plus3dos_screen) {
      EXPECT_EQ(reading.screen_at, PLUS3DOS_HEADER_BYTES);
      EXPECT_EQ(screen_bytes_of(screen), Bytes(SCREEN_BYTES, 0x0F));
    }
  }
}

// Only the bytes given are the source's, though the buffer may hold more
// (the page's holds as much as the tool ever reads): the screen is those
// bytes, behind the header where there is one, and completed past them.
TEST(SourceFile, ScreenIsTheBytesGivenAndNoMore) {
  Bytes plain = random_bytes(SOURCE_READ_BYTES, 30);
  plain[0] = 0;  // so that no other kind of file starts there
  Bytes saved = plus3dos_screen_file(random_bytes(SCREEN_BYTES, 31));
  saved.push_back(0xEE);
  struct Case {
    const char* what;
    const Bytes& file;
    std::size_t bytes;
    std::size_t screen_at;
    std::size_t screen_bytes;
  };
  const Case cases[] = {
      {"a screen cut short", plain, 3000, 0, 3000},
      {"a screen and more", plain, SOURCE_READ_BYTES, 0, SCREEN_BYTES},
      {"a +3DOS screen cut short", saved, PLUS3DOS_HEADER_BYTES + 3000, PLUS3DOS_HEADER_BYTES, 3000},
      {"a +3DOS header alone", saved, PLUS3DOS_HEADER_BYTES, PLUS3DOS_HEADER_BYTES, 0},
      {"a +3DOS screen and more", saved, SOURCE_READ_BYTES, PLUS3DOS_HEADER_BYTES, SCREEN_BYTES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen;
    const SourceReading reading = read_source(c.file.data(), c.bytes, screen);
    EXPECT_EQ(reading.screen_at, c.screen_at);
    EXPECT_EQ(reading.screen_bytes, c.screen_bytes);
    EXPECT_EQ(screen_bytes_of(screen), completed_screen(c.file.data() + c.screen_at, c.screen_bytes));
  }
}

}  // namespace
