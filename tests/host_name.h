// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_HOST_NAME_H_
#define VELMORA_TESTS_HOST_NAME_H_

#include <string>

#include "tape_builder/path_char.h"

using HostName = std::basic_string<PathChar>;

// Tests write names in UTF-8; the tool takes them in the host's own units.
HostName host_name(const std::string& utf8);
std::string utf8_name(const HostName& name);

#endif  // VELMORA_TESTS_HOST_NAME_H_
