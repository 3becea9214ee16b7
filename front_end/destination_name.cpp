// SPDX-License-Identifier: MIT
#include "front_end/destination_name.h"

#include <cstring>

namespace {

constexpr char TAPE_EXTENSION[] = ".tap";
constexpr std::size_t LONGEST_NAME = DESTINATION_NAME_BYTES - 1;

bool store_name(const char* stem, std::size_t stem_length, const char* extension,
                DestinationName& destination_name) {
  const std::size_t extension_length = std::strlen(extension);
  // Emptied first, so that a false return leaves the name empty.
  destination_name[0] = '\0';
  // Fits when stem plus extension is at most 259 bytes: with ".tap" a stem of up to 255 bytes
  // fits, 256 does not.
  if (stem_length > LONGEST_NAME - extension_length) return false;
  std::memcpy(destination_name, stem, stem_length);
  // Copies the extension's terminator too, so an empty extension just ends the name.
  std::memcpy(destination_name + stem_length, extension, extension_length + 1);
  return true;
}

}  // namespace

bool derive_destination_name(const char* source_name, DestinationName& destination_name) {
  const char* stem = source_name + std::strspn(source_name, ".");
  // "..game.scr" skips to "game.scr", and strcspn gives a stem of 4 bytes, so the result is
  // "game.tap".
  return store_name(stem, std::strcspn(stem, "."), TAPE_EXTENSION, destination_name);
}

bool copy_destination_name(const char* given_name, DestinationName& destination_name) {
  return store_name(given_name, std::strlen(given_name), "", destination_name);
}
