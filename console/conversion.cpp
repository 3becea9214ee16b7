// SPDX-License-Identifier: MIT
#include "console/conversion.h"

#include <cstdlib>

#include "platform/console_output.h"
#include "platform/destination_file.h"
#include "platform/file_access.h"
#include "core/screen_file.h"
#include "core/tape_layout.h"

namespace {

constexpr std::size_t SCREEN_BUFFER_BYTES = 8192;
static_assert(SCREEN_BUFFER_BYTES >= PLUS3DOS_HEADER_BYTES + SCREEN_BYTES, "a header and a screen fit the buffer");

unsigned char* screen_buffer = nullptr;
// Where the screen starts in the buffer: behind a +3's header, if any.
std::size_t screen_offset = 0;
FileIdentity source_identity;
bool source_identified = false;

}  // namespace

int load_screen(const PathChar* source_name) {
  release_screen();
  screen_buffer = static_cast<unsigned char*>(std::malloc(SCREEN_BUFFER_BYTES));
  if (screen_buffer == nullptr) return 0;

  const int source = open_for_reading(source_name);
  if (source == NO_FILE) {
    print_text("ERROR: El archivo de origen no existe.\n");
    return 0;
  }
  source_identified = identify_file(source, source_identity);
  long bytes_read = read_up_to(source, screen_buffer, SCREEN_BYTES);
  screen_offset = bytes_read < 0 ? 0 : screen_start(screen_buffer, static_cast<std::size_t>(bytes_read));
  // Behind a header, the rest of the screen; only then is more read than
  // a screen, so that any other source is read exactly as it always was.
  if (screen_offset != 0 && bytes_read == static_cast<long>(SCREEN_BYTES)) {
    const long rest = read_up_to(source, screen_buffer + SCREEN_BYTES, screen_offset);
    bytes_read = rest < 0 ? rest : bytes_read + rest;
  }
  // Nothing was written to the source, so a failed close loses nothing.
  (void)close_file(source);
  if (bytes_read < 0) {
    print_text("ERROR: No se pudo leer el archivo de origen.\n");
    return 0;
  }
  fill_missing_screen_bytes(screen_buffer + screen_offset, static_cast<std::size_t>(bytes_read) - screen_offset);
  return 1;
}

int save_tape(const PathChar* destination_name, DestinationKind kind) {
  if (screen_buffer == nullptr) return 0;
  unsigned char tape[TAPE_BYTES];
  compose_tape(screen_buffer + screen_offset, tape);

  const bool keep_source = kind == DestinationKind::derived && source_identified;
  switch (write_destination(destination_name, tape, TAPE_BYTES, kind, keep_source ? &source_identity : nullptr)) {
    case DestinationOutcome::written:
      return 1;
    case DestinationOutcome::not_opened:
      print_text("ERROR: El archivo de destino no existe.\n");
      return 0;
    case DestinationOutcome::kept_file:
      print_text("ERROR: El archivo de destino es el de origen; indique otro destino.\n");
      return 0;
    case DestinationOutcome::not_written:
      break;
  }
  print_text("ERROR: No se pudo escribir el archivo de destino.\n");
  return 0;
}

void release_screen() {
  std::free(screen_buffer);
  screen_buffer = nullptr;
}
