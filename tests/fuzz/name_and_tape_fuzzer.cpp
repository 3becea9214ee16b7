// SPDX-License-Identifier: MIT
// libFuzzer target for the pure parts of a conversion. The input up to its
// first NUL byte is a file name; the bytes after it are a source file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/destination_name.h"
#include "core/source_file.h"
#include "core/tape_layout.h"
#include "tests/support/tap_reader.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// What the name must be, worked out apart from the code under test, for
// either way of writing folders: the folder part kept, the file's own
// name up to its first dot after any leading ones.
void check_derived_name(const std::string& source_name, PathStyle style) {
  const std::size_t last_separator =
      source_name.find_last_of(style == PathStyle::windows ? std::string("/\\") : std::string("/"));
  std::size_t folder_end = last_separator == std::string::npos ? 0 : last_separator + 1;
  const bool drive = source_name.size() >= 2 && source_name[1] == ':' && std::isalpha(static_cast<unsigned char>(source_name[0])) != 0;
  if (style == PathStyle::windows && folder_end == 0 && drive) folder_end = 2;
  const std::string folder = source_name.substr(0, folder_end);
  const std::string file = source_name.substr(folder_end);
  const std::size_t stem_start = file.find_first_not_of('.');
  const std::string rest = stem_start == std::string::npos ? "" : file.substr(stem_start);
  const std::string expected = folder + rest.substr(0, rest.find('.')) + ".tap";
  const bool fits = expected.size() <= 259;

  DestinationName derived;
  const bool accepted = derive_destination_name(source_name.c_str(), derived, style);
  require(accepted == fits);  // rejected exactly when it would have to be cut
  const std::string name(derived);
  require(name == (accepted ? expected : ""));
}

void check_given_name(const std::string& given_name) {
  DestinationName copied;
  const bool accepted = copy_destination_name(given_name.c_str(), copied);
  require(accepted == (given_name.size() <= 259));
  require(std::string(copied) == (accepted ? given_name : ""));
}

bool is_a_screen(SourceFormat format) {
  return format == SourceFormat::screen || format == SourceFormat::plus3dos_screen;
}

// As the console tool reads a file (a screen first, then only what decides
// it) and as the page does (all it may look at), the same verdict; and a
// screen is the one worked out apart, on a tape that a loader accepts.
void check_tape(const std::uint8_t* source, std::size_t size) {
  const std::size_t first = std::min(size, SCREEN_BYTES);
  const std::size_t needed = source_bytes_needed(source, first);
  require(needed >= first && needed <= SOURCE_READ_BYTES);
  require(needed == first || first == SCREEN_BYTES);
  Screen as_read{};
  const SourceReading console = read_source(source, std::min(size, needed), as_read);
  Screen as_given{};
  const SourceReading page = read_source(source, std::min(size, SOURCE_READ_BYTES), as_given);
  require(console.format == page.format && console.screen_at == page.screen_at);
  require(std::memcmp(as_read.bytes, as_given.bytes, SCREEN_BYTES) == 0);
  if (size == SCREEN_BYTES) require(is_a_screen(console.format));
  if (!is_a_screen(console.format)) {
    require(std::memcmp(as_read.bytes, completed_screen(source, 0).data(), SCREEN_BYTES) == 0);
    return;
  }
  const Bytes screen(as_read.bytes, as_read.bytes + SCREEN_BYTES);
  const Bytes expected_screen = expected_screen_of(source, size);
  require(screen == expected_screen);

  Bytes tape(TAPE_BYTES);
  compose_tape(screen.data(), tape.data());
  require(std::memcmp(tape.data(), tape_preamble, TAPE_PREAMBLE_BYTES) == 0);
  require(tape_fault(tape, expected_screen).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const std::size_t name_length = strnlen(text, size);
  const std::string name(text, name_length);
  check_derived_name(name, PathStyle::posix);
  check_derived_name(name, PathStyle::windows);
  check_given_name(name);
  const std::size_t source_start = name_length < size ? name_length + 1 : size;
  check_tape(data + source_start, size - source_start);
  return 0;
}
