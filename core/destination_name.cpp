// SPDX-License-Identifier: MIT
#include "core/destination_name.h"

namespace {

// A '.' is one unit in UTF-8 and UTF-16 alike and never part of another
// character, so the rule works unit by unit on either host.
constexpr PathChar DOT = '.';
constexpr PathChar TAPE_EXTENSION[] = {'.', 't', 'a', 'p', '\0'};
constexpr std::size_t TAPE_EXTENSION_UNITS = 4;
constexpr std::size_t LONGEST_NAME = DESTINATION_NAME_UNITS - 1;

std::size_t length_before(const PathChar* text, PathChar stop) {
  std::size_t length = 0;
  while (text[length] != '\0' && text[length] != stop) ++length;
  return length;
}

bool store_name(const PathChar* stem, std::size_t stem_length, const PathChar* extension,
                std::size_t extension_length, DestinationName& destination_name) {
  destination_name[0] = '\0';
  if (stem_length > LONGEST_NAME - extension_length) return false;
  for (std::size_t i = 0; i < stem_length; ++i) destination_name[i] = stem[i];
  for (std::size_t i = 0; i <= extension_length; ++i) destination_name[stem_length + i] = extension[i];
  return true;
}

}  // namespace

bool derive_destination_name(const PathChar* source_name, DestinationName& destination_name) {
  const PathChar* stem = source_name;
  while (*stem == DOT) ++stem;
  return store_name(stem, length_before(stem, DOT), TAPE_EXTENSION, TAPE_EXTENSION_UNITS,
                    destination_name);
}

bool copy_destination_name(const PathChar* given_name, DestinationName& destination_name) {
  constexpr PathChar NOTHING[] = {'\0'};
  return store_name(given_name, length_before(given_name, '\0'), NOTHING, 0, destination_name);
}
