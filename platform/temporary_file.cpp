// SPDX-License-Identifier: MIT
#include "platform/temporary_file.h"

// Refused, failed and moved all report not_written, as does any value outside the enumerators.
DestinationOutcome outcome_of(Commit commit) {
  switch (commit) {
    case Commit::done:
      return DestinationOutcome::written;
    case Commit::not_created:
      return DestinationOutcome::not_opened;
    case Commit::refused:
    case Commit::failed:
    case Commit::moved:
      break;
  }
  return DestinationOutcome::not_written;
}

void make_temporary_name(TemporaryName& name, unsigned long long seed, unsigned attempt) {
  static constexpr char PREFIX[] = "velmora-temporal-";
  static constexpr char SUFFIX[] = ".tmp";
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr int RANDOM_CHARACTERS = 6;
  // The 17 prefix characters, 6 random ones and the 5 bytes of SUFFIX with its terminator make 28.
  static_assert(sizeof PREFIX - 1 + RANDOM_CHARACTERS + sizeof SUFFIX == TEMPORARY_NAME_UNITS, "the name fits");
  // Adding one keeps attempt 0 from leaving seed unmixed, since zero times any constant is zero.
  unsigned long long mix = seed ^ (attempt + 1ULL) * 0x9E3779B97F4A7C15ULL;
  PathChar* next = name;
  for (const char* c = PREFIX; *c != '\0'; ++c) *next++ = static_cast<PathChar>(*c);
  for (int i = 0; i < RANDOM_CHARACTERS; ++i) {
    // Each character takes the next step of a wrapping 64-bit linear congruential sequence, then
    // bits 33 and up, modulo the 36 alphabet characters.
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    *next++ = static_cast<PathChar>(ALPHABET[(mix >> 33) % (sizeof ALPHABET - 1)]);
  }
  for (const char* c = SUFFIX; *c != '\0'; ++c) *next++ = static_cast<PathChar>(*c);
  *next = '\0';
}
