// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_SCREENSHOT_H_
#define VELMORA_CORE_SCREENSHOT_H_

#include <cstddef>

// A picture of a Spectrum screen, as an emulator saves it, turned back
// into the screen: 256x192 Spectrum pixels, alone or inside a border as
// wide on the left as on the right and as high at the top as at the
// bottom (at most MOST_BORDER_PIXELS on each side; what it shows is not
// looked at), each Spectrum pixel a square of a whole number of picture
// pixels. Each colour is taken as the nearest of the Spectrum's 15, so any
// common emulator's palette will do; alpha is ignored.
//
// FLASH can't be seen in a picture: a flashing cell shows its ink and
// paper as they stood when the picture was taken, and every attribute
// made here has FLASH off.
constexpr std::size_t MOST_BORDER_PIXELS = 96;

enum class PictureVerdict {
  screen,
  // No whole-number scale of 256x192 and a border gives its size.
  not_a_screen_size,
  // An 8x8 cell holds more than two colours, two of different brightness
  // (black goes with either), or squares of picture pixels that are not
  // one colour each.
  cell_breaks_rule,
};

struct PictureReading {
  PictureVerdict verdict;
  // For cell_breaks_rule: the first such cell, row by row, counted from 0
  // at the top left (columns 0-31, rows 0-23). Where the size fits more
  // than one scale, the reading that gets furthest is the one told.
  unsigned column;
  unsigned row;
};

// Reads the picture, width x height pixels of 4 bytes (red, green, blue,
// alpha, row by row from the top, as a browser's ImageData holds them) in
// rgba, rgba_bytes long, into screen (6912 bytes: the bitmap as the
// Spectrum lays it out, then the attributes). In each cell the colour of
// more pixels is the paper and the other the ink, the lower colour number
// being the paper when they are as many; BRIGHT is on where a colour is
// bright. A cell of one colour is all paper, with black ink, or white ink
// on black paper, so that a blank white cell gets the Spectrum's own 0x38.
// On any verdict but screen, the screen is left all zeros.
PictureReading screen_from_picture(const unsigned char* rgba, std::size_t rgba_bytes, std::size_t width,
                                   std::size_t height, unsigned char* screen);

#endif  // VELMORA_CORE_SCREENSHOT_H_
