// SPDX-License-Identifier: MIT
#ifndef VELMORA_CONSOLE_RUN_FLOW_H_
#define VELMORA_CONSOLE_RUN_FLOW_H_

#include "console/conversion.h"
#include "core/path_char.h"

// The process entry's work: usage screen or one conversion, then the
// outcome line. Returns the exit status, 0 or 1.
int velmora_entry(int argument_count, PathChar** arguments);

// Converts arguments[1] into the tape named by arguments[2] or derived
// from arguments[1]. Returns 1 when the tape was written, 0 otherwise.
int run_conversion(int argument_count, PathChar** arguments);

// One conversion into given_name, or with none (nullptr) into the name
// derived from the source's; where a step fails, its "ERROR: " line is
// printed. Returns whether the tape was written.
bool convert_file(const PathChar* source_name, const PathChar* given_name);

void show_usage();

// The steps of convert_file, for a caller that names the tape its own way:
// each prints its "ERROR: " line where it fails, and returns whether it
// went well.
bool load_source(const PathChar* source_name, LoadedScreen& loaded);
bool report_saved(DestinationOutcome saved);

#endif  // VELMORA_CONSOLE_RUN_FLOW_H_
