// SPDX-License-Identifier: MIT
#include "core/tape_signal.h"

#include <cstdint>
#include <cstring>

namespace {

// The ROM's timings, in T-states of the 48K's 3.5 MHz clock.
constexpr std::uint64_t CLOCK_HZ = 3500000;
constexpr unsigned PILOT_PULSE = 2168;
constexpr unsigned HEADER_PILOT_PULSES = 8063;
constexpr unsigned DATA_PILOT_PULSES = 3223;
constexpr unsigned FIRST_SYNC_PULSE = 667;
constexpr unsigned SECOND_SYNC_PULSE = 735;
constexpr unsigned ZERO_PULSE = 855;
constexpr unsigned ONE_PULSE = 1710;
// One second after each block: what the ROM's SAVE itself leaves between
// a header and its data (50 frames), and far more than a BASIC loader
// needs to reach its next LOAD before the next pilot tone ends. As long
// before the first block, so that its first pulse starts with an edge
// that a loader can measure from.
constexpr unsigned PAUSE = 3500000;

// Far past anything a WAV file can hold at any rate, and low enough that
// time times rate never overflows.
constexpr std::uint64_t LONGEST_SIGNAL = std::uint64_t{1} << 40;
static_assert(LONGEST_SIGNAL * HIGHEST_SAMPLE_RATE < UINT64_MAX / 2, "time times rate fits");
constexpr std::uint64_t LARGEST_WAV = UINT32_MAX;
static_assert(SIZE_MAX >= LARGEST_WAV, "a WAV file's size fits in size_t");

// A square wave at three quarters of full scale: a player that filters or
// resamples it overshoots at each edge, and must not clip there.
constexpr unsigned char LOW_8 = 0x20;
constexpr unsigned char HIGH_8 = 0xE0;
constexpr std::uint16_t LOW_16 = 0xA000;  // -24576
constexpr std::uint16_t HIGH_16 = 0x6000;

// Turns pulses into samples. Each pulse starts with an edge; edges are
// placed from the time since the start in T-states, rounded to the nearest
// sample, so that rounding never adds up along the tape. Without samples
// to fill it only measures.
class SignalWriter {
 public:
  SignalWriter(unsigned sample_rate, unsigned bytes_per_sample, unsigned char* samples)
      : rate_(sample_rate), bytes_per_sample_(bytes_per_sample), samples_(samples) {}

  void pulse(unsigned t_states) {
    high_ = !high_;
    hold(t_states);
  }

  void hold(unsigned t_states) {
    time_ += t_states;
    fill_until(sample_at(time_));
  }

  std::uint64_t time() const { return time_; }

  // Samples so far, made even with the last level so that an 8-bit data
  // chunk needs no padding byte.
  std::uint64_t finish() {
    fill_until((written_ + 1) & ~std::uint64_t{1});
    return written_;
  }

 private:
  std::uint64_t sample_at(std::uint64_t t_states) const {
    return (t_states * rate_ + CLOCK_HZ / 2) / CLOCK_HZ;
  }

  void fill_until(std::uint64_t end) {
    if (samples_ != nullptr) {
      unsigned char* next = samples_ + written_ * bytes_per_sample_;
      const bool narrow = bytes_per_sample_ == 1;
      const std::uint16_t level = high_ ? (narrow ? HIGH_8 : HIGH_16) : (narrow ? LOW_8 : LOW_16);
      for (std::uint64_t i = written_; i < end; ++i) {
        // Little-endian, as WAV files hold their samples.
        for (unsigned byte = 0; byte < bytes_per_sample_; ++byte)
          *next++ = static_cast<unsigned char>(level >> (8 * byte));
      }
    }
    written_ = end;
  }

  std::uint64_t rate_;
  unsigned bytes_per_sample_;
  unsigned char* samples_;
  std::uint64_t time_ = 0;
  std::uint64_t written_ = 0;
  bool high_ = false;
};

// The length of a block's pulse-th pulse: the pilot tone, two sync
// pulses, then two pulses a bit, most significant bit first.
unsigned pulse_length(const unsigned char* block, std::size_t pulse, unsigned pilot_pulses) {
  if (pulse < pilot_pulses) return PILOT_PULSE;
  pulse -= pilot_pulses;
  if (pulse < 2) return pulse == 0 ? FIRST_SYNC_PULSE : SECOND_SYNC_PULSE;
  pulse -= 2;
  return (block[pulse / 16] >> (7 - pulse % 16 / 2) & 1) != 0 ? ONE_PULSE : ZERO_PULSE;
}

// Plays the whole tape into writer; false when it is not a sequence of
// whole blocks or would play for too long.
bool play_tape(const unsigned char* tape, std::size_t tape_bytes, SignalWriter& writer) {
  if (tape_bytes == 0) return false;
  writer.hold(PAUSE);
  std::size_t offset = 0;
  while (offset < tape_bytes) {
    if (tape_bytes - offset < 2) return false;
    const std::size_t length = tape[offset] | static_cast<std::size_t>(tape[offset + 1]) << 8;
    offset += 2;
    if (length == 0 || length > tape_bytes - offset) return false;
    // A block adds well under 2^31 T-states: checked once a block, the
    // time can't overflow.
    if (writer.time() > LONGEST_SIGNAL) return false;

    const unsigned pilot_pulses = tape[offset] < 0x80 ? HEADER_PILOT_PULSES : DATA_PILOT_PULSES;
    const std::size_t pulses = pilot_pulses + 2 + 16 * length;
    for (std::size_t i = 0; i < pulses; ++i) writer.pulse(pulse_length(tape + offset, i, pilot_pulses));
    // Its first edge ends the last bit, as a loader needs to measure it.
    writer.pulse(PAUSE);
    offset += length;
  }
  return writer.time() <= LONGEST_SIGNAL;
}

// The sizes and the numbers of the format are put in for each file.
constexpr unsigned char WAV_HEADER[WAV_HEADER_BYTES] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
    'f', 'm', 't', ' ', 16, 0, 0, 0,      // a format chunk of 16 bytes:
    1, 0, 1, 0,                           // PCM, one channel,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // rate, bytes a second and a sample, bits
    'd', 'a', 't', 'a', 0, 0, 0, 0};

void put_little_endian(unsigned char* at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void write_wav_header(unsigned char* at, unsigned sample_rate, unsigned bytes_per_sample,
                      std::uint32_t data_bytes) {
  std::memcpy(at, WAV_HEADER, WAV_HEADER_BYTES);
  put_little_endian(at + 4, static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8) + data_bytes, 4);
  put_little_endian(at + 24, sample_rate, 4);
  put_little_endian(at + 28, sample_rate * bytes_per_sample, 4);  // bytes a second
  put_little_endian(at + 32, bytes_per_sample, 2);
  put_little_endian(at + 34, 8 * bytes_per_sample, 2);
  put_little_endian(at + 40, data_bytes, 4);
}

}  // namespace

std::size_t tape_wav_bytes(const unsigned char* tape, std::size_t tape_bytes, unsigned sample_rate,
                           unsigned bits_per_sample) {
  if (sample_rate < LOWEST_SAMPLE_RATE || sample_rate > HIGHEST_SAMPLE_RATE) return 0;
  if (bits_per_sample != 8 && bits_per_sample != 16) return 0;
  const unsigned bytes_per_sample = bits_per_sample / 8;
  SignalWriter measure(sample_rate, bytes_per_sample, nullptr);
  if (!play_tape(tape, tape_bytes, measure)) return 0;
  const std::uint64_t wav_bytes = WAV_HEADER_BYTES + measure.finish() * bytes_per_sample;
  if (wav_bytes > LARGEST_WAV) return 0;
  return static_cast<std::size_t>(wav_bytes);
}

std::size_t write_tape_wav(const unsigned char* tape, std::size_t tape_bytes, unsigned sample_rate,
                           unsigned bits_per_sample, unsigned char* wav, std::size_t wav_capacity) {
  const std::size_t wav_bytes = tape_wav_bytes(tape, tape_bytes, sample_rate, bits_per_sample);
  if (wav_bytes == 0 || wav_bytes > wav_capacity) return 0;
  const unsigned bytes_per_sample = bits_per_sample / 8;
  write_wav_header(wav, sample_rate, bytes_per_sample, static_cast<std::uint32_t>(wav_bytes - WAV_HEADER_BYTES));
  SignalWriter render(sample_rate, bytes_per_sample, wav + WAV_HEADER_BYTES);
  play_tape(tape, tape_bytes, render);
  render.finish();
  return wav_bytes;
}
