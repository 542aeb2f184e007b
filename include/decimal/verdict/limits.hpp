#pragma once

// The limits a run's verdict holds each channel to, each declared once: its
// option, its key in JSON and the JUnit properties, how its word is read,
// and the one check that says why a run breaks it and by how far. Every
// reader of the limits (the command line, the verdict, the reports) walks
// this table; a new limit is a row and its check.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/numbers/q_format.hpp"
#include "decimal/run/accumulator.hpp"
#include "decimal/run/channel_layout.hpp"
#include "decimal/run/run_rules.hpp"

namespace decimal {

// Accuracy levels run from 1 to this.
inline constexpr int max_accuracy_level = 40;

// A run's figures beyond one limit: why, and how far, in dB of amplitude
// (infinite for an entry unknown or without a partner).
struct limit_breach {
  fail_reason reason;
  double db;
};

// What a limit's word is read against.
struct limit_context {
  q_format format;
  bool real_model;  // a real or wider model: tolerances may be fractions of an LSB
};

// How JSON writes a limit's value.
enum class limit_number { real, integer, integer_when_whole };

struct limit_row {
  limit_kind kind;
  std::string_view option;  // "--min-snr"; none for a limit that is always 0
  std::string_view key;     // in JSON and the JUnit properties: "min_snr_db"
  limit_number written_as;
  // The limit set in `limits`; none when not given.
  std::optional<double> (*value)(const channel_limits& limits);
  // Reads one channel's word of the option into `limits`; throws usage_error.
  void (*parse)(channel_limits& limits, std::string_view word, const limit_context& context);
  // Whether `figures` break the limit, and how.
  std::optional<limit_breach> (*check)(const accumulator& figures, const channel_limits& limits);
};

// The limits, in the order the verdict line gives their reasons.
extern const std::span<const limit_row> limit_rows;

// The row of the limit set by `option` ("--max-mean"); null for none.
const limit_row* limit_of_option(std::string_view option);

// Why `figures` fail `limits`, in the rows' order; none when they pass.
std::vector<fail_reason> fail_reasons(const accumulator& figures, const channel_limits& limits);

// How far `figures` lie beyond `limits` at worst, in dB (see limit_breach); 0 within them.
double db_beyond(const accumulator& figures, const channel_limits& limits);

}  // namespace decimal
