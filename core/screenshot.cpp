// SPDX-License-Identifier: MIT
#include "core/screenshot.h"

#include <cstdint>
#include <cstring>

#include "core/tape_layout.h"

namespace {

constexpr std::size_t SCREEN_WIDTH = 256;
constexpr std::size_t SCREEN_HEIGHT = 192;
constexpr std::size_t CELL_PIXELS = 8;
constexpr unsigned COLUMNS = 32;
constexpr unsigned CELLS = COLUMNS * 24;

// A colour is its Spectrum number (0-7: blue 1, red 2, green 4) with
// BRIGHT in bit 3; black is 0 at either brightness.
constexpr unsigned char BRIGHT_COLOUR = 8;
constexpr unsigned char BLACK = 0;
constexpr unsigned char WHITE = 7;
constexpr unsigned char BRIGHT_ATTRIBUTE = 0x40;

// A lit channel as most emulators draw it, and as the page previews it.
// Nearest-colour matching then reads lit levels from about 0x6C to 0xEA
// as plain and brighter ones as BRIGHT, which takes in the palettes that
// emulators ship.
constexpr int PLAIN_LEVEL = 0xD7;
constexpr int BRIGHT_LEVEL = 0xFF;

unsigned char nearest_colour(int red, int green, int blue) {
  unsigned char nearest = BLACK;
  int nearest_distance = red * red + green * green + blue * blue;
  for (unsigned char colour = 1; colour < 2 * BRIGHT_COLOUR; ++colour) {
    if (colour == BRIGHT_COLOUR) continue;  // bright black is black
    const int level = (colour & BRIGHT_COLOUR) != 0 ? BRIGHT_LEVEL : PLAIN_LEVEL;
    const int red_off = red - ((colour & 2) != 0 ? level : 0);
    const int green_off = green - ((colour & 4) != 0 ? level : 0);
    const int blue_off = blue - ((colour & 1) != 0 ? level : 0);
    const int distance = red_off * red_off + green_off * green_off + blue_off * blue_off;
    if (distance < nearest_distance) {
      nearest = colour;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// The picture's colours, each matched once for a run of equal pixels.
class Picture {
 public:
  Picture(const unsigned char* rgba, std::size_t width) : rgba_(rgba), width_(width) {}

  unsigned char colour_at(std::size_t x, std::size_t y) {
    const unsigned char* pixel = rgba_ + (y * width_ + x) * 4;
    const std::uint32_t rgb = static_cast<std::uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
    if (rgb != last_rgb_) {
      last_rgb_ = rgb;
      last_colour_ = nearest_colour(pixel[0], pixel[1], pixel[2]);
    }
    return last_colour_;
  }

 private:
  const unsigned char* rgba_;
  std::size_t width_;
  std::uint32_t last_rgb_ = UINT32_MAX;  // matches no pixel: alpha is left out
  unsigned char last_colour_ = BLACK;
};

// Where the screen lies in the picture, and how large its pixels are.
struct Layout {
  std::size_t scale;
  std::size_t left;
  std::size_t top;
};

// Reads one cell into screen; false when it breaks the rule.
bool read_cell(Picture& picture, const Layout& layout, unsigned cell, unsigned char* screen) {
  const std::size_t column = cell % COLUMNS;
  const std::size_t row = cell / COLUMNS;
  unsigned char pixels[CELL_PIXELS * CELL_PIXELS];
  unsigned char colours[2] = {};
  unsigned counts[2] = {};
  unsigned found = 0;
  for (std::size_t y = 0; y < CELL_PIXELS; ++y) {
    for (std::size_t x = 0; x < CELL_PIXELS; ++x) {
      const std::size_t left = layout.left + (column * CELL_PIXELS + x) * layout.scale;
      const std::size_t top = layout.top + (row * CELL_PIXELS + y) * layout.scale;
      const unsigned char colour = picture.colour_at(left, top);
      for (std::size_t down = 0; down < layout.scale; ++down) {
        for (std::size_t across = 0; across < layout.scale; ++across) {
          if (picture.colour_at(left + across, top + down) != colour) return false;
        }
      }
      unsigned which = 0;
      while (which < found && colours[which] != colour) ++which;
      if (which == 2) return false;
      if (which == found) colours[found++] = colour;
      ++counts[which];
      pixels[y * CELL_PIXELS + x] = colour;
    }
  }
  const bool both_lit = found == 2 && colours[0] != BLACK && colours[1] != BLACK;
  if (both_lit && ((colours[0] ^ colours[1]) & BRIGHT_COLOUR) != 0) return false;

  unsigned char paper = colours[0];
  unsigned char ink = paper == BLACK ? WHITE : BLACK;
  if (found == 2) {
    const bool second_is_paper =
        counts[1] > counts[0] || (counts[1] == counts[0] && (colours[1] & 7) < (colours[0] & 7));
    paper = colours[second_is_paper ? 1 : 0];
    ink = colours[second_is_paper ? 0 : 1];
  }
  const bool bright = ((paper | ink) & BRIGHT_COLOUR) != 0;
  screen[SCREEN_BITMAP_BYTES + cell] =
      static_cast<unsigned char>((bright ? BRIGHT_ATTRIBUTE : 0) | (paper & 7) << 3 | (ink & 7));
  for (std::size_t y = 0; y < CELL_PIXELS; ++y) {
    unsigned byte = 0;
    for (std::size_t x = 0; x < CELL_PIXELS; ++x) byte = byte << 1 | (pixels[y * CELL_PIXELS + x] == ink ? 1 : 0);
    // The Spectrum's bitmap: thirds of 64 lines, each line of a cell 256
    // bytes after the one above it.
    const std::size_t line = row * CELL_PIXELS + y;
    screen[(line & 0xC0) << 5 | (line & 7) << 8 | (line & 0x38) << 2 | column] = static_cast<unsigned char>(byte);
  }
  return true;
}

// Reads every cell; false, with the first that breaks the rule, if any.
bool read_screen(Picture& picture, const Layout& layout, unsigned char* screen, unsigned& failed_cell) {
  for (unsigned cell = 0; cell < CELLS; ++cell) {
    if (!read_cell(picture, layout, cell, screen)) {
      failed_cell = cell;
      return false;
    }
  }
  return true;
}

}  // namespace

PictureReading screen_from_picture(const unsigned char* rgba, std::size_t rgba_bytes, std::size_t width,
                                   std::size_t height, unsigned char* screen) {
  std::memset(screen, 0, SCREEN_BYTES);
  PictureReading reading{PictureVerdict::not_a_screen_size, 0, 0};
  if (rgba == nullptr || width == 0 || height == 0 || rgba_bytes / 4 / height < width) return reading;

  Picture picture(rgba, width);
  bool read_any = false;
  unsigned furthest = 0;
  const std::size_t wide = width / SCREEN_WIDTH;
  const std::size_t high = height / SCREEN_HEIGHT;
  // Largest first: a picture scaled up also fits a smaller scale with a
  // wider border, but its Spectrum pixels are not squares of that size.
  for (std::size_t scale = wide < high ? wide : high; scale > 0; --scale) {
    if (width % scale != 0 || height % scale != 0) continue;
    const std::size_t across = width / scale - SCREEN_WIDTH;
    const std::size_t down = height / scale - SCREEN_HEIGHT;
    if (across % 2 != 0 || down % 2 != 0 || across / 2 > MOST_BORDER_PIXELS || down / 2 > MOST_BORDER_PIXELS)
      continue;
    const Layout layout{scale, across / 2 * scale, down / 2 * scale};
    unsigned failed_cell = 0;
    if (read_screen(picture, layout, screen, failed_cell)) return {PictureVerdict::screen, 0, 0};
    if (!read_any || failed_cell > furthest) furthest = failed_cell;
    read_any = true;
  }
  std::memset(screen, 0, SCREEN_BYTES);
  if (!read_any) return reading;
  return {PictureVerdict::cell_breaks_rule, furthest % COLUMNS, furthest / COLUMNS};
}
