// SPDX-License-Identifier: MIT
#include "core/destination_name.h"

namespace {

// A '.', '/', '\' or ':' is one unit in UTF-8 and UTF-16 alike and never
// part of another character, so the rule works unit by unit on either host.
constexpr PathChar DOT = '.';
constexpr PathChar TAPE_EXTENSION[] = {'.', 't', 'a', 'p', '\0'};
constexpr std::size_t TAPE_EXTENSION_UNITS = 4;
constexpr std::size_t LONGEST_NAME = DESTINATION_NAME_UNITS - 1;

std::size_t length_before(const PathChar* text, PathChar stop) {
  std::size_t length = 0;
  while (text[length] != '\0' && text[length] != stop) ++length;
  return length;
}

bool is_separator(PathChar unit, PathStyle style) {
  return unit == '/' || (style == PathStyle::windows && unit == '\\');
}

bool is_letter(PathChar unit) {
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

bool store_parts(const PathChar* const* parts, const std::size_t* lengths, std::size_t count,
                 DestinationName& destination_name) {
  // Emptied first, so a false return leaves the name empty and a caller never sees a half-built
  // one.
  destination_name[0] = '\0';
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Compared as LONGEST_NAME - total, which cannot underflow because total never exceeds
    // LONGEST_NAME, so an oversized length cannot wrap the sum past the check.
    if (lengths[i] > LONGEST_NAME - total) return false;
    total += lengths[i];
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) destination_name[at++] = parts[i][k];
  }
  // The terminator is written here, since TAPE_EXTENSION is copied only up to its 4 counted units.
  destination_name[at] = '\0';
  return true;
}

}  // namespace

std::size_t file_name_start(const PathChar* name, PathStyle style) {
  std::size_t at = 0;
  // A drive prefix such as "C:pic.scr" counts as folder part, so the file name starts at 2 even
  // without a separator.
  if (style == PathStyle::windows && is_letter(name[0]) && name[1] == ':') at = 2;
  for (std::size_t i = at; name[i] != '\0'; ++i) {
    // The last separator wins: "a/b\c.scr" gives 4 on Windows but 2 on POSIX.
    if (is_separator(name[i], style)) at = i + 1;
  }
  return at;
}

bool derive_destination_name(const PathChar* source_name, DestinationName& destination_name, PathStyle style) {
  const std::size_t folder_length = file_name_start(source_name, style);
  const PathChar* stem = source_name + folder_length;
  while (*stem == DOT) ++stem;
  const PathChar* parts[] = {source_name, stem, TAPE_EXTENSION};
  // For "dir/.juego.scr" the folder is 4 units, the stem skips the leading dot and stops after 5
  // units, giving "dir/juego.tap"; a name of only dots gives "dir/.tap".
  const std::size_t lengths[] = {folder_length, length_before(stem, DOT), TAPE_EXTENSION_UNITS};
  return store_parts(parts, lengths, 3, destination_name);
}

bool copy_destination_name(const PathChar* given_name, DestinationName& destination_name) {
  const PathChar* parts[] = {given_name};
  // With '\0' as the stop, length_before measures the whole name.
  const std::size_t lengths[] = {length_before(given_name, '\0')};
  return store_parts(parts, lengths, 1, destination_name);
}
