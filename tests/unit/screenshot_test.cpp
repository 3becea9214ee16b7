// SPDX-License-Identifier: MIT
// Screens drawn here as emulators save them, in their palettes, scales and
// borders, must read back as the screen they show.
#include "core/screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tape_layout.h"
#include "tests/support/scratch_folder.h"

namespace {

using Rgb = std::array<unsigned char, 3>;
// Indexed by Spectrum colour number, plus 8 when BRIGHT.
using Palette = std::array<Rgb, 16>;

// Bits 2, 4 and 1 of the colour number light red, green and blue at the plain or bright level.
// Colour 6 at 0xC0 is {0xC0, 0xC0, 0}, and colours 0 and 8 are both black.
Palette even_palette(unsigned char plain, unsigned char bright) {
  Palette palette{};
  for (unsigned colour = 0; colour < 16; ++colour) {
    const unsigned char level = colour >= 8 ? bright : plain;
    const auto lit = [&](unsigned bit) { return (colour & bit) != 0 ? level : static_cast<unsigned char>(0); };
    palette[colour] = {lit(2), lit(4), lit(1)};
  }
  return palette;
}

// Fuse's: channels at 0xC0, or 0xFF when bright.
const Palette fuse_palette = even_palette(0xC0, 0xFF);
// One as measured from a real machine's video: uneven channels, a black
// that is not quite black, a little of each colour in the others.
const Palette measured_palette = {{
    {0x06, 0x08, 0x00}, {0x0D, 0x13, 0xC7}, {0xC8, 0x07, 0x07}, {0xC9, 0x12, 0xCB},
    {0x07, 0xC6, 0x0C}, {0x0D, 0xC8, 0xC9}, {0xCB, 0xC9, 0x14}, {0xCA, 0xC9, 0xC5},
    {0x06, 0x08, 0x00}, {0x16, 0x1C, 0xFA}, {0xFB, 0x18, 0x18}, {0xFC, 0x2C, 0xF8},
    {0x28, 0xFC, 0x2D}, {0x36, 0xF7, 0xFE}, {0xF6, 0xFB, 0x46}, {0xFD, 0xFF, 0xF7},
}};

// Each Spectrum pixel becomes a scale by scale square inside a border that is border_width by
// border_height Spectrum pixels. The defaults draw a bare 256x192 picture in Fuse's palette, and a
// 32x24 border at scale 1 makes it 320x240.
struct Drawing {
  std::size_t scale = 1;
  std::size_t border_width = 0;   // on each side, in Spectrum pixels
  std::size_t border_height = 0;  // at the top and at the bottom
  unsigned border_colour = 2;
  const Palette* palette = &fuse_palette;

  std::size_t width() const { return (256 + 2 * border_width) * scale; }
  std::size_t height() const { return (192 + 2 * border_height) * scale; }
};

bool ink_at(const Bytes& screen, std::size_t x, std::size_t y) {
  // A third of the screen is 2048 bytes, a pixel line within a character row is 256, and a
  // character row within the third is 32. So y = 77, x = 19 gives 2048 + 1280 + 32 + 2 = 3362, and
  // bit 7 of that byte is the leftmost pixel.
  const std::size_t address = (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + x / 8;
  return (screen[address] >> (7 - x % 8) & 1) != 0;
}

// What the display shows at a Spectrum pixel: FLASH is not drawn, as a
// screenshot taken between flashes shows it.
unsigned colour_at(const Bytes& screen, std::size_t x, std::size_t y) {
  // One attribute per 8x8 cell follows the 6144-byte bitmap: ink in bits 0 to 2, paper in bits 3
  // to 5, and BRIGHT in bit 6, which adds 8 to pick the bright half of the palette.
  const unsigned attribute = screen[6144 + (y / 8) * 32 + x / 8];
  const unsigned colour = ink_at(screen, x, y) ? attribute & 7 : attribute >> 3 & 7;
  return colour | ((attribute & 0x40) != 0 ? 8 : 0);
}

Bytes draw(const Bytes& screen, const Drawing& drawing) {
  Bytes rgba;
  rgba.reserve(drawing.width() * drawing.height() * 4);
  for (std::size_t y = 0; y < drawing.height(); ++y) {
    for (std::size_t x = 0; x < drawing.width(); ++x) {
      // std::min keeps the unsigned subtraction from wrapping inside the left or top border, where
      // the coordinate becomes 0. in_border picks the border colour there, as it does past 256 or
      // 192.
      const std::size_t spectrum_x = x / drawing.scale - std::min(x / drawing.scale, drawing.border_width);
      const std::size_t spectrum_y = y / drawing.scale - std::min(y / drawing.scale, drawing.border_height);
      const bool in_border = x / drawing.scale < drawing.border_width || y / drawing.scale < drawing.border_height ||
                             spectrum_x >= 256 || spectrum_y >= 192;
      const Rgb& rgb = (*drawing.palette)[in_border ? drawing.border_colour : colour_at(screen, spectrum_x, spectrum_y)];
      rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 0xFF});
    }
  }
  return rgba;
}

PictureReading read(const Bytes& rgba, const Drawing& drawing, Bytes& screen) {
  // 0xA5 goes in first so a test can see whether the reading wrote the screen, or zeroed it on a
  // refusal, instead of finding zeros already there.
  screen.assign(SCREEN_BYTES, 0xA5);
  return screen_from_picture(rgba.data(), rgba.size(), drawing.width(), drawing.height(), screen.data());
}

// Puts one Spectrum pixel in a colour of the palette, at every scale.
void paint(Bytes& rgba, const Drawing& drawing, std::size_t x, std::size_t y, unsigned colour) {
  for (std::size_t down = 0; down < drawing.scale; ++down) {
    for (std::size_t across = 0; across < drawing.scale; ++across) {
      // At scale 2 in a 64x48 border, 768 pixels wide, Spectrum pixel (160, 80) starts at picture
      // row (48 + 80) * 2 = 256 and column (64 + 160) * 2 = 448. Only red, green and blue are
      // copied; alpha stays as drawn.
      const std::size_t at = (((drawing.border_height + y) * drawing.scale + down) * drawing.width() +
                              (drawing.border_width + x) * drawing.scale + across) * 4;
      const Rgb& rgb = (*drawing.palette)[colour];
      std::copy(rgb.begin(), rgb.end(), rgba.begin() + static_cast<long>(at));
    }
  }
}

Bytes test_card() {
  // A card that cannot be read gives no bytes, which the size assertion in the first test catches.
  std::ifstream in(VELMORA_SOURCE_DIR "/sample/carta.scr", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string name_of(const Drawing& drawing) {
  return (drawing.palette == &fuse_palette ? "Fuse's palette" : "a measured palette") + std::string(", scale ") +
         std::to_string(drawing.scale) + ", border " + std::to_string(drawing.border_width) + "x" +
         std::to_string(drawing.border_height);
}

TEST(Screenshot, ReadsBackTheScreenItShowsInEachPaletteScaleAndBorder) {
  // Random attributes bring every case: FLASH, ink the same as paper,
  // BRIGHT black, cells of one colour.
  const Bytes screens[] = {test_card(), random_bytes(SCREEN_BYTES, 77)};
  ASSERT_EQ(screens[0].size(), SCREEN_BYTES);
  // Eight drawings: each palette at scale 1 and 3, bare and in Fuse's 32x24 border. Then two in
  // Fuse's palette: 704x608 in bright cyan (13), and 448x384 with 96 pixels of border on each
  // side.
  std::vector<Drawing> drawings;
  for (const Palette* palette : {&fuse_palette, &measured_palette}) {
    for (std::size_t scale : {1, 3}) {
      Drawing bare;
      bare.palette = palette;
      bare.scale = scale;
      Drawing bordered = bare;
      bordered.border_width = 32;  // Fuse's
      bordered.border_height = 24;
      drawings.insert(drawings.end(), {bare, bordered});
    }
  }
  Drawing full_border;  // as wide as a television shows it
  full_border.scale = 2;
  full_border.border_width = 48;
  full_border.border_height = 56;
  full_border.border_colour = 13;
  drawings.push_back(full_border);
  Drawing widest_border;  // the most allowed on every side
  widest_border.border_width = 96;
  widest_border.border_height = 96;
  drawings.push_back(widest_border);

  for (const Bytes& screen : screens) {
    for (const Drawing& drawing : drawings) {
      SCOPED_TRACE(name_of(drawing));
      const Bytes picture = draw(screen, drawing);
      Bytes read_screen;
      const PictureReading reading = read(picture, drawing, read_screen);
      // After a refusal read_screen is no reading of this picture, so the test stops here and
      // names the cell that failed.
      ASSERT_EQ(reading.verdict, PictureVerdict::screen) << "cell " << reading.column << "," << reading.row;
      // The picture is compared, not the bytes, because one picture has more than one encoding.
      // Ink and paper may swap with the bitmap inverted, FLASH is dropped, and a cell of one
      // colour gets whatever attribute the reading picks.
      EXPECT_EQ(draw(read_screen, drawing), picture) << "it shows another picture";
      for (std::size_t cell = 0; cell < 768; ++cell) ASSERT_EQ(read_screen[6144 + cell] & 0x80, 0) << "FLASH set";
    }
  }
}

// Which colour becomes ink and which paper, cell by cell.
TEST(Screenshot, PaperIsTheCommonerColourAndBlankCellsGetTheDefaultAttribute) {
  struct Case {
    std::string what;
    unsigned char attribute;  // as drawn
    unsigned char pixels;     // every line of the cell
    unsigned char read_attribute;
    unsigned char read_pixels;
  };
  // Each case is one cell of the top row. In the second case, 0x38 draws black ink on white paper
  // and 0xE7 lights six pixels of eight, so black is commoner and becomes paper: 0x07, with the
  // bitmap inverted to 0x18. In the third case, four red and four white pixels make red, number 2,
  // the paper: 0x17, bitmap 0x0F. BRIGHT survives beside bright red, though bright black draws as
  // plain black.
  const Case cases[] = {
      {"black on white, mostly paper", 0x38, 0x18, 0x38, 0x18},
      {"black on white, mostly ink", 0x38, 0xE7, 0x07, 0x18},
      {"as many of each: the lower number is paper", 0x3A, 0xF0, 0x17, 0x0F},
      {"white alone", 0x38, 0x00, 0x38, 0x00},
      {"white alone as ink", 0x07, 0xFF, 0x38, 0x00},
      {"black alone", 0x00, 0x00, 0x07, 0x00},
      {"bright blue alone", 0x48, 0x00, 0x48, 0x00},
      {"bright blue alone as ink", 0x51, 0xFF, 0x48, 0x00},
      {"bright black with bright red: BRIGHT", 0x42, 0x0F, 0x42, 0x0F},
      {"FLASH is not seen", 0xB8, 0x18, 0x38, 0x18},
  };
  Bytes screen(SCREEN_BYTES, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    screen[6144 + i] = cases[i].attribute;
    // line * 256 + i is pixel line `line` of cell (i, 0). Cells past the cases stay black on
    // black.
    for (std::size_t line = 0; line < 8; ++line) screen[line * 256 + i] = cases[i].pixels;
  }
  const Drawing drawing;
  Bytes read_screen;
  ASSERT_EQ(read(draw(screen, drawing), drawing, read_screen).verdict, PictureVerdict::screen);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(read_screen[6144 + i], cases[i].read_attribute);
    for (std::size_t line = 0; line < 8; ++line) EXPECT_EQ(read_screen[line * 256 + i], cases[i].read_pixels);
  }
}

TEST(Screenshot, RefusesPicturesOfAnotherSize) {
  struct Case {
    std::size_t width;
    std::size_t height;
  };
  // The cases are a pixel short each way; 301 and 201, each one past an even border; a 97-pixel
  // border, past the 96 of widest_border; and 513x384, one column over twice a bare screen.
  const Case cases[] = {{0, 0}, {255, 192}, {256, 191}, {301, 200}, {300, 201},
                        {256 + 2 * 97, 192}, {256, 192 + 2 * 97}, {513, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bytes rgba(c.width * c.height * 4, 0xFF);
    Bytes screen(SCREEN_BYTES, 0xA5);
    const PictureReading reading = screen_from_picture(rgba.data(), rgba.size(), c.width, c.height, screen.data());
    EXPECT_EQ(reading.verdict, PictureVerdict::not_a_screen_size);
    // A refusal zeroes the screen that was filled with 0xA5.
    EXPECT_EQ(screen, Bytes(SCREEN_BYTES, 0));
  }
  // The size given claims 256x192 but only 191 rows are supplied, so the buffer's length is
  // checked against width and height too.
  const Bytes one_row_short(256 * 191 * 4, 0xFF);
  Bytes screen(SCREEN_BYTES);
  EXPECT_EQ(screen_from_picture(one_row_short.data(), one_row_short.size(), 256, 192, screen.data()).verdict,
            PictureVerdict::not_a_screen_size);
}

TEST(Screenshot, NamesTheFirstCellThatNoSpectrumCouldShow) {
  const Bytes screen = test_card();
  Drawing bordered;
  bordered.border_width = 32;
  bordered.border_height = 24;
  const auto expect_refused = [](const Bytes& picture, const Drawing& drawing, unsigned column, unsigned row) {
    Bytes read_screen;
    const PictureReading reading = read(picture, drawing, read_screen);
    EXPECT_EQ(reading.verdict, PictureVerdict::cell_breaks_rule);
    EXPECT_EQ(reading.column, column);
    EXPECT_EQ(reading.row, row);
    EXPECT_EQ(read_screen, Bytes(SCREEN_BYTES, 0)) << "no screen";
  };
  {
    SCOPED_TRACE("a third colour, in a cell of black on white and in a later one");
    Bytes picture = draw(Bytes(SCREEN_BYTES, 0x38), bordered);
    // Every cell of a screen of 0x38 bytes is black ink on white paper. Red at (139, 77) in cell
    // (17, 9) and green at (240, 176) in cell (30, 22) are each a third colour, and the earlier
    // cell in reading order is the one named.
    paint(picture, bordered, 17 * 8 + 3, 9 * 8 + 5, 2);
    paint(picture, bordered, 30 * 8, 22 * 8, 4);
    expect_refused(picture, bordered, 17, 9);
  }
  {
    SCOPED_TRACE("two colours, plain red and bright green");
    Bytes picture = draw(Bytes(SCREEN_BYTES, 0x38), bordered);
    for (std::size_t y = 20 * 8; y < 21 * 8; ++y) {
      // Red 2 and bright green 12 alternate over all of cell (5, 20). That is only two colours,
      // but one is plain and one bright, which a single BRIGHT bit cannot show.
      for (std::size_t x = 5 * 8; x < 6 * 8; ++x) paint(picture, bordered, x, y, (x + y) % 2 != 0 ? 2 : 12);
    }
    expect_refused(picture, bordered, 5, 20);
  }
  {
    // One picture pixel of a doubled Spectrum pixel is not the colour of
    // the other three, as where a picture was scaled up smoothly.
    SCOPED_TRACE("a Spectrum pixel of two colours");
    Drawing doubled;
    doubled.scale = 2;
    Bytes picture = draw(screen, doubled);
    // Picture row 191 * 2 and column 255 * 2 + 1 is the top right of the four picture pixels of
    // Spectrum pixel (255, 191), in the last cell. Inverting its red channel sets it apart from
    // the other three.
    const std::size_t at = ((23 * 8 + 7) * 2 * doubled.width() + (31 * 8 + 7) * 2 + 1) * 4;
    picture[at] = static_cast<unsigned char>(picture[at] ^ 0xFF);
    expect_refused(picture, doubled, 31, 23);
  }
  {
    SCOPED_TRACE("a photograph's grain over the card from cell (9, 5) on");
    Bytes picture = draw(screen, bordered);
    const Bytes grain = random_bytes(256 * 192 * 3, 8);
    for (std::size_t y = 5 * 8; y < 192; ++y) {
      // Grain starts at row 40. In cell row 5, where y is below 48, it starts only from x = 72,
      // column 9, so cell (9, 5) comes first in reading order.
      for (std::size_t x = (y < 6 * 8 ? 9 * 8 : 0); x < 256; ++x) {
        const std::size_t at = ((bordered.border_height + y) * bordered.width() + bordered.border_width + x) * 4;
        std::copy_n(grain.begin() + static_cast<long>((y * 256 + x) * 3), 3, picture.begin() + static_cast<long>(at));
      }
    }
    expect_refused(picture, bordered, 9, 5);
  }
}

// 768x576 is three times a bare screen, and twice one in a 64x48 border.
// The reading that gets furthest is the one whose fault is told.
TEST(Screenshot, ASizeOfTwoReadingsTellsTheFaultOfTheOneThatGetsFurthest) {
  Drawing drawing;
  drawing.scale = 2;
  drawing.border_width = 64;
  drawing.border_height = 48;
  ASSERT_EQ(drawing.width(), 768u);
  ASSERT_EQ(drawing.height(), 576u);
  const Bytes screen = test_card();
  Bytes picture = draw(screen, drawing);
  Bytes read_screen;
  ASSERT_EQ(read(picture, drawing, read_screen).verdict, PictureVerdict::screen);
  EXPECT_EQ(draw(read_screen, drawing), picture);

  // XOR with 3 and with 5 gives two colours that differ from each other and from the one drawn at
  // (160, 80), and both keep its BRIGHT bit. The expected cell is (20, 10) of the screen inside
  // the 64x48 border at scale 2.
  paint(picture, drawing, 20 * 8, 10 * 8, colour_at(screen, 20 * 8, 10 * 8) ^ 3);
  paint(picture, drawing, 20 * 8 + 1, 10 * 8, colour_at(screen, 20 * 8, 10 * 8) ^ 5);
  const PictureReading reading = read(picture, drawing, read_screen);
  EXPECT_EQ(reading.verdict, PictureVerdict::cell_breaks_rule);
  EXPECT_EQ(reading.column, 20u);
  EXPECT_EQ(reading.row, 10u);
}

}  // namespace
