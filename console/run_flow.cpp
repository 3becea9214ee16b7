// SPDX-License-Identifier: MIT
#include "console/run_flow.h"

#include "console/conversion.h"
#include "console/messages.h"
#include "core/destination_name.h"
#include "platform/console_output.h"

namespace {

const char* text_of(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::loaded:
      break;
    case LoadOutcome::source_missing:
      return SOURCE_MISSING_TEXT;
    case LoadOutcome::source_unreadable:
      return SOURCE_UNREADABLE_TEXT;
    case LoadOutcome::not_a_screen:
      return NOT_A_SCREEN_TEXT;
  }
  return "";
}

const char* text_of(DestinationOutcome outcome) {
  switch (outcome) {
    case DestinationOutcome::written:
      break;
    case DestinationOutcome::not_opened:
      return DESTINATION_NOT_OPENED_TEXT;
    case DestinationOutcome::not_written:
      return DESTINATION_NOT_WRITTEN_TEXT;
    case DestinationOutcome::kept_file:
      return DESTINATION_IS_SOURCE_TEXT;
    case DestinationOutcome::taken:
      // Only a fresh name is ever taken; the caller has run out of them.
      return DESTINATION_NOT_WRITTEN_TEXT;
  }
  return "";
}

}  // namespace

void show_usage() {
  print_text(USAGE_TEXT);
}

bool load_source(const PathChar* source_name, LoadedScreen& loaded) {
  const LoadOutcome load = load_screen(source_name, loaded);
  if (load != LoadOutcome::loaded) print_text(text_of(load));
  return load == LoadOutcome::loaded;
}

bool report_saved(DestinationOutcome saved) {
  if (saved != DestinationOutcome::written) print_text(text_of(saved));
  return saved == DestinationOutcome::written;
}

bool convert_file(const PathChar* source_name, const PathChar* given_name) {
  // The source is read and closed before the destination is named or
  // opened: a source that can't be read never costs a destination.
  LoadedScreen loaded{};
  if (!load_source(source_name, loaded)) return false;
  DestinationName destination_name;
  const bool named = given_name != nullptr ? copy_destination_name(given_name, destination_name)
                                           : derive_destination_name(source_name, destination_name);
  if (!named) {
    print_text(NAME_TOO_LONG_TEXT);
    return false;
  }
  const DestinationKind kind = given_name != nullptr ? DestinationKind::given : DestinationKind::derived;
  return report_saved(save_tape(destination_name, kind, loaded));
}

int run_conversion(int argument_count, PathChar** arguments) {
  // Without a source name there is nothing to convert either.
  if (argument_count < 2 || argument_count > 3) {
    show_usage();
    return 0;
  }
  return convert_file(arguments[1], argument_count == 3 ? arguments[2] : nullptr) ? 1 : 0;
}

int velmora_entry(int argument_count, PathChar** arguments) {
  // Started with no argument vector at all: there is no source to read.
  if (argument_count < 1) {
    show_usage();
    return 1;
  }
  if (argument_count == 1) {
    show_usage();
    return console_failed() ? 1 : 0;
  }
  const bool converted = run_conversion(argument_count, arguments) != 0;
  print_text(converted ? SUCCESS_TEXT : FAILURE_TEXT);
  return converted && !console_failed() ? 0 : 1;
}
