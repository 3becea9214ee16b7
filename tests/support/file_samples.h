// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_FILE_SAMPLES_H_
#define VELMORA_TESTS_FILE_SAMPLES_H_

#include <string>
#include <vector>

#include "tests/support/tap_reader.h"

// Small but whole files of the kinds people give a screen converter by
// mistake, drawn here byte by byte, and files that start as one of them
// would but are screens: a bitmap may start with any bytes.
struct FileSample {
  std::string kind;
  Bytes bytes;
};

// A PNG, GIF, JPEG, BMP, WebP, ZIP, a tape (velmora's own), TZX, PDF, a
// +3DOS program, and text.
std::vector<FileSample> other_kinds_of_file();

// The first bytes of each of those kinds, or nearly, where what follows
// does not fit: screens, cut short.
std::vector<FileSample> screens_that_start_like_other_files();

#endif  // VELMORA_TESTS_FILE_SAMPLES_H_
