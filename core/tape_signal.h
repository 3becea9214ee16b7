// SPDX-License-Identifier: MIT
#ifndef VELMORA_CORE_TAPE_SIGNAL_H_
#define VELMORA_CORE_TAPE_SIGNAL_H_

#include <cstddef>

// A tape as the sound that the Spectrum's ROM makes when it saves it, in a
// WAV file (mono PCM) that a real Spectrum loads from a sound card or a
// phone. Any TAP image will do: a sequence of blocks, each a two-byte
// little-endian length and that many bytes, the first being the flag.
// Neither function keeps state or allocates memory.

// Below the lowest rate a sample lasts more than a third of the shortest
// pulse, and a loader can no longer tell a 0 bit from a 1.
constexpr unsigned LOWEST_SAMPLE_RATE = 22050;
constexpr unsigned HIGHEST_SAMPLE_RATE = 192000;
constexpr std::size_t WAV_HEADER_BYTES = 44;

// The size of the WAV file that write_tape_wav makes, header included, at
// sample_rate samples a second and 8 or 16 bits_per_sample; 0 when the
// tape is empty or not a sequence of whole blocks of at least one byte,
// the rate or sample size is not supported, or the sound would be longer
// than a WAV file can hold.
std::size_t tape_wav_bytes(const unsigned char* tape, std::size_t tape_bytes, unsigned sample_rate,
                           unsigned bits_per_sample);

// Writes that WAV file into wav and returns its size; returns 0, writing
// nothing, when tape_wav_bytes gives 0 or more than wav_capacity.
std::size_t write_tape_wav(const unsigned char* tape, std::size_t tape_bytes, unsigned sample_rate,
                           unsigned bits_per_sample, unsigned char* wav, std::size_t wav_capacity);

#endif  // VELMORA_CORE_TAPE_SIGNAL_H_
