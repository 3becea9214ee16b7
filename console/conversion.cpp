// SPDX-License-Identifier: MIT
#include "console/conversion.h"

LoadOutcome load_screen(const PathChar* source_name, LoadedScreen& loaded) {
  bool missing = false;
  const int source = open_for_reading(source_name, missing);
  if (source == NO_FILE) return missing ? LoadOutcome::source_missing : LoadOutcome::source_unreadable;
  loaded.source_identified = identify_file(source, loaded.source);
  // Read only as far as decides what the source is: a pipe or a serial
  // line that sent a screen may send nothing more.
  unsigned char start[SOURCE_READ_BYTES];
  long bytes = read_up_to(source, start, SCREEN_BYTES);
  if (bytes >= 0) {
    const std::size_t needed = source_bytes_needed(start, static_cast<std::size_t>(bytes));
    const long more = read_up_to(source, start + bytes, needed - static_cast<std::size_t>(bytes));
    bytes = more < 0 ? more : bytes + more;
  }
  // Nothing was written to the source, so a failed close loses nothing.
  (void)close_file(source);
  if (bytes < 0) return LoadOutcome::source_unreadable;
  loaded.reading = read_source(start, static_cast<std::size_t>(bytes), loaded.screen);
  const bool screen = loaded.reading.format == SourceFormat::screen ||
                      loaded.reading.format == SourceFormat::plus3dos_screen;
  return screen ? LoadOutcome::loaded : LoadOutcome::not_a_screen;
}

DestinationOutcome save_tape(const PathChar* destination_name, DestinationKind kind, const LoadedScreen& loaded) {
  unsigned char tape[TAPE_BYTES];
  compose_tape(loaded.screen.bytes, tape);
  const bool keep_source = kind != DestinationKind::given && loaded.source_identified;
  return write_destination(destination_name, tape, TAPE_BYTES, kind, keep_source ? &loaded.source : nullptr);
}
