// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the console tool's own
// screen reading, tape layout and name rule, and the tape's
// sound and the reading of screenshots made for the page. The page passes
// bytes in and out through the module's memory, one file at a time.
#include <cstddef>
#include <cstdint>

#include "core/destination_name.h"
#include "core/screen_file.h"
#include "core/screenshot.h"
#include "core/tape_layout.h"
#include "core/tape_signal.h"

// An attribute can only be spelled out, not computed.
#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(name)))  // NOLINT(cppcoreguidelines-macro-usage)

// The linker's mark for the end of everything static. The module keeps no
// heap, so all memory past it is free for one large thing at a time: a
// source's name, a picture or a sound.
extern "C" unsigned char __heap_base;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name

namespace {

constexpr std::size_t PAGE_BYTES = 65536;

// The start of a file, as the console tool reads it: a +3DOS header and
// the screen behind it, or the screen alone.
unsigned char source[PLUS3DOS_HEADER_BYTES + SCREEN_BYTES];
std::size_t screen_at = 0;
unsigned char tape[TAPE_BYTES];
DestinationName tape_name;

}  // namespace

// Room for bytes past everything static, or null when the memory can't
// grow that far.
PAGE_EXPORT("room") unsigned char* room(std::size_t bytes) {
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&__heap_base);
  if (bytes > SIZE_MAX - start) return nullptr;
  const std::size_t end = start + bytes;
  const std::size_t have = __builtin_wasm_memory_size(0) * PAGE_BYTES;
  if (end > have) {
    const std::size_t pages = (end - have + PAGE_BYTES - 1) / PAGE_BYTES;
    if (__builtin_wasm_memory_grow(0, pages) == SIZE_MAX) return nullptr;
  }
  return &__heap_base;
}

// The numbers the page's script works with, so that it never spells them again.
PAGE_EXPORT("screen_bytes") std::size_t screen_bytes() { return SCREEN_BYTES; }
PAGE_EXPORT("bitmap_bytes") std::size_t bitmap_bytes() { return SCREEN_BITMAP_BYTES; }
PAGE_EXPORT("source_bytes") std::size_t source_bytes() { return sizeof source; }
PAGE_EXPORT("tape_bytes") std::size_t tape_bytes() { return TAPE_BYTES; }
// Where the screen stands in the tape: the page draws its previews from there.
PAGE_EXPORT("tape_screen_at") std::size_t tape_screen_at() { return TAPE_PREAMBLE_BYTES; }
PAGE_EXPORT("plus3dos_header_bytes") std::size_t plus3dos_header_bytes() { return PLUS3DOS_HEADER_BYTES; }
PAGE_EXPORT("lowest_sample_rate") unsigned lowest_sample_rate() { return LOWEST_SAMPLE_RATE; }
PAGE_EXPORT("highest_sample_rate") unsigned highest_sample_rate() { return HIGHEST_SAMPLE_RATE; }
PAGE_EXPORT("wav_header_bytes") std::size_t wav_header_bytes() { return WAV_HEADER_BYTES; }

// The page copies up to source_bytes() of the file here.
PAGE_EXPORT("source") unsigned char* source_room() { return source; }
PAGE_EXPORT("tape") unsigned char* tape_room() { return tape; }

// Finds the screen and completes it as the console tool's load_screen
// does, then lays out its tape. Returns where the screen started: 0, or
// past a +3DOS header.
PAGE_EXPORT("compose") std::size_t compose(std::size_t bytes_read) {
  if (bytes_read > sizeof source) bytes_read = sizeof source;
  screen_at = screen_start(source, bytes_read);
  if (bytes_read - screen_at > SCREEN_BYTES) bytes_read = screen_at + SCREEN_BYTES;
  fill_missing_screen_bytes(source + screen_at, bytes_read - screen_at);
  compose_tape(source + screen_at, tape);
  return screen_at;
}

// Reads the picture of width x height pixels, rgba_bytes of RGBA put in
// room(), and lays out the tape of its screen. Returns the verdict, and
// the column and row of the first cell that breaks the rule, a byte each.
PAGE_EXPORT("picture") unsigned picture(std::size_t rgba_bytes, std::size_t width, std::size_t height) {
  const PictureReading reading = screen_from_picture(&__heap_base, rgba_bytes, width, height, source);
  compose_tape(source, tape);
  return static_cast<unsigned>(reading.verdict) | reading.column << 8 | reading.row << 16;
}

// The sound of the tape in tape(), as a WAV file in room(), or null.
PAGE_EXPORT("sound") unsigned char* sound(unsigned sample_rate, unsigned bits_per_sample) {
  const std::size_t bytes = tape_wav_bytes(tape, TAPE_BYTES, sample_rate, bits_per_sample);
  unsigned char* wav = bytes == 0 ? nullptr : room(bytes);
  if (wav == nullptr) return nullptr;
  write_tape_wav(tape, TAPE_BYTES, sample_rate, bits_per_sample, wav, bytes);
  return wav;
}

// The tape's name by the tool's rule from a name put in room(), or null
// when it is too long.
PAGE_EXPORT("tape_name") const char* derive_tape_name(const char* source_name) {
  return derive_destination_name(source_name, tape_name) ? tape_name : nullptr;
}
