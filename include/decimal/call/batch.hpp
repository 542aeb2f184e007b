#pragma once

#include "decimal/call/call_settings.hpp"

namespace decimal {

// Exit statuses, as cmp and diff have them.
inline constexpr int status_pass = 0;
inline constexpr int status_fail = 1;
inline constexpr int status_trouble = 2;

// Checks every directory in the order given, whatever the others gave, and
// writes each one's output whole once it is known: its lines, or one JSON
// line, on standard output, and its trouble on standard error. With several
// directories, each block starts with "==> DIR <==" and a total line ends
// the output. Returns the worst status of any directory. Throws error when
// standard output or the JUnit report cannot be written.
int run_batch(const batch_settings& settings);

}  // namespace decimal
