// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the console tool's own
// screen reading, tape layout and name rule, and the tape's
// sound and the reading of screenshots made for the page. The page passes
// bytes in and out through the module's memory, one file at a time.
#include <cstddef>
#include <cstdint>

#include "core/destination_name.h"
#include "core/source_file.h"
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

// The start of a file, as much as the console tool ever reads of one.
unsigned char source[SOURCE_READ_BYTES];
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

// Reads the source as the console tool does, and lays out the tape of its
// screen, completed where it was short. Returns the format, the +3DOS
// fault and how many of the screen's bytes the source held, in bits 0-7,
// 8-15 and 16-31.
PAGE_EXPORT("compose") unsigned compose(std::size_t bytes_read) {
  Screen screen{};
  const SourceReading reading = read_source(source, bytes_read, screen);
  compose_tape(screen.bytes, tape);
  return static_cast<unsigned>(reading.format) | static_cast<unsigned>(reading.plus3dos_fault) << 8 |
         static_cast<unsigned>(reading.screen_bytes) << 16;
}

// The names the page knows the formats and faults by, whatever their order.
PAGE_EXPORT("format_name") const char* format_name(unsigned format) {
  switch (static_cast<SourceFormat>(format)) {
    case SourceFormat::screen: return "screen";
    case SourceFormat::plus3dos_screen: return "plus3";
    case SourceFormat::png: return "png";
    case SourceFormat::gif: return "gif";
    case SourceFormat::jpeg: return "jpeg";
    case SourceFormat::bmp: return "bmp";
    case SourceFormat::webp: return "webp";
    case SourceFormat::zip: return "zip";
    case SourceFormat::tap: return "tap";
    case SourceFormat::tzx: return "tzx";
    case SourceFormat::pdf: return "pdf";
    case SourceFormat::plus3dos_file: return "plus3file";
    case SourceFormat::text: return "text";
  }
  return "";
}

PAGE_EXPORT("fault_name") const char* fault_name(unsigned fault) {
  switch (static_cast<Plus3dosFault>(fault)) {
    case Plus3dosFault::none: return "";
    case Plus3dosFault::header_cut: return "cut";
    case Plus3dosFault::checksum: return "checksum";
    case Plus3dosFault::file_length: return "size";
    case Plus3dosFault::file_type: return "type";
    case Plus3dosFault::data_length: return "length";
  }
  return "";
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

// The tape's name by the tool's rule from a path put in room(), its folder
// part kept, or null when it is too long.
PAGE_EXPORT("tape_name") const char* derive_tape_name(const char* source_name) {
  return derive_destination_name(source_name, tape_name) ? tape_name : nullptr;
}
