// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the console tool's own
// screen completion, tape layout, name rule and outcome texts. The page
// passes bytes in and out through the module's memory, one file at a time.
#include <cstddef>
#include <cstdint>

#include "front_end/destination_name.h"
#include "front_end/texts.h"
#include "tape_builder/tape_layout.h"

// An attribute can only be spelled out, not computed.
#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(name)))  // NOLINT(cppcoreguidelines-macro-usage)

// The linker's mark for the end of everything static. The module keeps no
// heap, so all memory past it is free for the name of a source.
extern "C" unsigned char __heap_base;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name

namespace {

constexpr std::size_t PAGE_BYTES = 65536;

unsigned char screen[SCREEN_BYTES];
unsigned char tape[TAPE_BYTES];
DestinationName tape_name;

}  // namespace

PAGE_EXPORT("screen_bytes") std::size_t screen_bytes() { return SCREEN_BYTES; }
PAGE_EXPORT("tape_bytes") std::size_t tape_bytes() { return TAPE_BYTES; }
// Where the screen stands in the tape: the page draws its previews from there.
PAGE_EXPORT("tape_screen_at") std::size_t tape_screen_at() { return TAPE_PREAMBLE_BYTES; }

// The page copies up to SCREEN_BYTES of the source here.
PAGE_EXPORT("screen") unsigned char* screen_room() { return screen; }

// Completes the screen as the console tool does, then lays out its tape.
PAGE_EXPORT("compose") const unsigned char* compose(std::size_t bytes_read) {
  if (bytes_read > SCREEN_BYTES) bytes_read = SCREEN_BYTES;
  fill_missing_screen_bytes(screen, bytes_read);
  compose_tape(screen, tape);
  return tape;
}

// Room for a source name of any length and its terminator, or null when
// the memory can't grow that far. Browsers give names without folders,
// but nothing bounds their length, and the rule must see the whole name.
PAGE_EXPORT("name_room") char* name_room(std::size_t bytes) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&__heap_base);
  if (bytes > SIZE_MAX - start) return nullptr;
  const std::size_t end = start + bytes;
  const std::size_t have = __builtin_wasm_memory_size(0) * PAGE_BYTES;
  if (end > have) {
    const std::size_t pages = (end - have + PAGE_BYTES - 1) / PAGE_BYTES;
    if (__builtin_wasm_memory_grow(0, pages) == SIZE_MAX) return nullptr;
  }
  return reinterpret_cast<char*>(&__heap_base);
}

// The tape's name by the tool's rule, or null when it is too long.
PAGE_EXPORT("tape_name") const char* derive_tape_name(const char* source_name) {
  return derive_destination_name(source_name, tape_name) ? tape_name : nullptr;
}

PAGE_EXPORT("success_text") const char* success_text() { return SUCCESS_TEXT; }
PAGE_EXPORT("failure_text") const char* failure_text() { return FAILURE_TEXT; }
PAGE_EXPORT("name_too_long_text") const char* name_too_long_text() { return NAME_TOO_LONG_TEXT; }
