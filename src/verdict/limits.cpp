/*
 * Holds the table of limits a channel can be held to (tolerance, unknown entries, missing entries,
 * minimum SNR, maximum mean and accuracy level), each row pairing an option and its key with how
 * its value is read, shown and checked. Option parsing finds a row through limit_of_option and
 * runs its parser on the word given, while fail_reasons and db_beyond run every row's check over
 * an accumulator. A check returns nothing when its limit holds, or a reason with the amount in dB
 * it lies beyond; unknown and missing entries have no option and always lie infinitely beyond.
 * Reasons come out in the table's order.
 */
#include "decimal/verdict/limits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/number_words.hpp"
#include "decimal/verdict/fail_reasons.hpp"

namespace decimal {

namespace {

// `value` with three decimals, unless they round it to or past `limit`, which
// it exceeds: then as many as tell it from the limit.
std::string beyond_limit(double value, double limit) {
  // The test is on the value as rounded for display, so a mean of 0.2501 over a limit of 0.25 is
  // shown with more than three decimals rather than as 0.250.
  return decimal_beyond(value, 3, [limit](double shown) { return std::fabs(shown) > limit; });
}

// 20 log10(value / limit), for a value beyond its limit.
double amplitude_db(double value, double limit) { return 20 * std::log10(value / limit); }

// One entry takes the singular: 1 entry, 0 or 2 entries.
std::string entries(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// The words of the limits' options, each read whole or refused.
// With a model that may be real, a tolerance may be a fraction of an LSB.
double parse_tolerance(std::string_view text, const q_format& format, bool real_model) {
  // The largest raw value of the format bounds a tolerance in either encoding.
  const auto largest = static_cast<std::uint64_t>(format.highest_raw());
  // The default format is left unnamed in the message.
  const std::string for_format = format == q_format{} ? "" : " for " + format.name();
  // A real model accepts a decimal tolerance such as 0.5, still no larger than the format's
  // largest raw value.
  if (real_model) {
    const std::optional<double> lsb = parse_plain_decimal(text);
    if (!lsb || *lsb > static_cast<double>(largest)) {
      throw usage_error("invalid tolerance " + quote(text) +
                        ": expected a number of LSB from 0 to " + std::to_string(largest) +
                        for_format + ", such as 1 or 0.5");
    }
    return *lsb;
  }
  // An integer model accepts only whole numbers from 0 to the largest raw value.
  const std::optional<std::uint64_t> n = parse_whole(text, 0, largest);
  if (!n) {
    // A fraction of an LSB is a tolerance only for a model finer than the implementation.
    const std::optional<double> fraction = parse_plain_decimal(text);
    // The hint about a real or wider model is given only for a decimal with a fractional part: 0.5
    // gets it, while 1.0 and words that are no number do not.
    const std::string why = fraction && *fraction != std::floor(*fraction)
                                ? "; a fraction of an LSB needs a real model "
                                  "(--model-encoding=real) or a wider one (--model-format)"
                                : "";
    throw usage_error("invalid tolerance " + quote(text) + ": expected a whole number from 0 to " +
                      std::to_string(largest) + for_format + why);
  }
  return static_cast<double>(*n);
}

// No upper bound is applied; the mean checked against it is in LSB.
double parse_max_mean(std::string_view text) {
  const std::optional<double> lsb = parse_plain_decimal(text);
  if (!lsb) {
    throw usage_error("invalid maximum mean " + quote(text) +
                      ": expected a number of LSB from 0, such as 0.25");
  }
  return *lsb;
}

// Levels run from 1 to max_accuracy_level, the same range highest_accuracy_level searches.
int parse_accuracy(std::string_view text) {
  const std::optional<std::uint64_t> k = parse_whole(text, 1, max_accuracy_level);
  if (!k) {
    throw usage_error("invalid accuracy level " + quote(text) +
                      ": expected a whole number from 1 to " + std::to_string(max_accuracy_level));
  }
  return static_cast<int>(*k);
}

// Fixed notation only, so an exponent such as 6e1 is refused; the whole word must be read, and
// infinities and NaN are refused after parsing.
double parse_decibels(std::string_view text) {
  double db = 0;
  if (!whole_match(text, std::from_chars(text.data(), text.data() + text.size(), db,
                                         std::chars_format::fixed)) ||
      !std::isfinite(db)) {
    throw usage_error("invalid minimum SNR " + quote(text) +
                      ": expected a decimal number of dB, such as 60 or 72.5");
  }
  // The comparison is true for -0 too, so a given -0 is stored and later shown as 0.
  return db == 0 ? 0.0 : db;  // -0 is shown as 0
}

// The dB given for unknown and missing entries: any of them makes db_beyond infinite.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// The dB is the largest difference over the tolerance, with a tolerance under half an LSB taken as
// 0.5; tolerance 0 and a largest of 2 LSB give 20·log10(4) ≈ 12.04 dB.
std::optional<limit_breach> beyond_tolerance(const accumulator& figures, const channel_limits&) {
  const std::uint64_t beyond = figures.beyond_tolerance();
  if (beyond == 0) return std::nullopt;
  return limit_breach{
      {limit_kind::tolerance,
       entries(beyond) + " beyond " + shortest_decimal(figures.tolerance()) + " LSB"},
      amplitude_db(std::fabs(figures.largest_lsb()), std::max(figures.tolerance(), 0.5))};
}

std::optional<limit_breach> unknown_entries(const accumulator& figures, const channel_limits&) {
  const std::uint64_t unknown = figures.unknown();
  if (unknown == 0) return std::nullopt;
  return limit_breach{{limit_kind::unknown, entries(unknown) + " unknown"}, unbounded};
}

// Only one side's count is told, and the wording names which file lacks the partner.
std::optional<limit_breach> missing_entries(const accumulator& figures, const channel_limits&) {
  const std::uint64_t missing = figures.missing();
  if (missing == 0) return std::nullopt;
  const bool model = figures.missing_model_entries();
  return limit_breach{
      {limit_kind::missing, std::to_string(missing) + (model ? " model" : " implementation") +
                                (missing == 1 ? " entry" : " entries") + " without " +
                                (model ? "an implementation entry" : "a model entry")},
      unbounded};
}

// The SNR, the mean and the levels are over the entries known in both: with none, there are none.
std::optional<limit_breach> snr_below(const accumulator& figures, const channel_limits& limits) {
  // The negated comparison also leaves a NaN SNR unreported.
  const double snr = figures.snr_db();
  if (!limits.min_snr_db || figures.entries() == 0 || !(snr < *limits.min_snr_db)) {
    return std::nullopt;
  }
  // As the summary shows it, unless that rounds up to the minimum: then
  // rounded down, so that the figure shown is below the minimum too.
  double shown = snr;
  // With an SNR of 59.996 and a minimum of 60, two decimals show 60.00, so it is floored to 59.99;
  // the dB beyond stays min minus the true SNR, here 0.004.
  if (std::isfinite(snr) && std::stod(fixed_decimal(snr, 2)) >= *limits.min_snr_db) {
    shown = std::floor(snr * 100) / 100;
  }
  return limit_breach{{limit_kind::min_snr, "snr " + fixed_decimal(shown, 2) + " dB below " +
                                                shortest_decimal(*limits.min_snr_db) + " dB"},
                      *limits.min_snr_db - snr};
}

// The mean is compared by magnitude, so -0.3 breaches a maximum of 0.25 as 0.3 does.
std::optional<limit_breach> mean_beyond(const accumulator& figures, const channel_limits& limits) {
  if (!limits.max_mean || figures.entries() == 0 ||
      !(std::fabs(figures.mean()) > *limits.max_mean)) {
    return std::nullopt;
  }
  return limit_breach{{limit_kind::max_mean,
                       "mean " + beyond_limit(figures.mean(), *limits.max_mean) +
                           " LSB beyond \u00b1" + shortest_decimal(*limits.max_mean) + " LSB"},
                      amplitude_db(std::fabs(figures.mean()), *limits.max_mean)};
}

// Only a level actually given is checked, and only over entries known in both files.
std::optional<limit_breach> level_not_met(const accumulator& figures,
                                          const channel_limits& limits) {
  if (!limits.accuracy || figures.entries() == 0 ||
      meets_accuracy_level(figures, *limits.accuracy)) {
    return std::nullopt;
  }
  const int level = *limits.accuracy;
  const int n = figures.format().fraction_bits;
  const double rms_limit = accuracy_rms_limit(n, level);
  const double largest_limit = accuracy_largest_limit(n, level);
  const double largest = std::fabs(figures.largest_lsb());
  // The rms is named when it is over its limit, otherwise the largest; an integer model's largest
  // is a whole LSB count and needs no extra decimals.
  const std::string why =
      figures.rms() > rms_limit
          ? "rms " + beyond_limit(figures.rms(), rms_limit) + " > " + fixed_decimal(rms_limit, 3)
          : "largest " +
                (figures.real_model() ? beyond_limit(largest, largest_limit)
                                      : shortest_decimal(largest)) +
                " > " + shortest_decimal(largest_limit);
  // The dB is the larger of the two ratios, so the one within its limit may be negative and never
  // wins over a breach.
  return limit_breach{
      {limit_kind::accuracy,
       "accuracy level " + std::to_string(level) + " not met (" + why + " LSB)"},
      std::max(amplitude_db(figures.rms(), rms_limit), amplitude_db(largest, largest_limit))};
}

// The order of the rows is the order reasons are listed in a verdict; rows without an option have
// no getter or parser and are only checked.
constexpr std::array<limit_row, 6> rows{{
    {limit_kind::tolerance, "--tolerance", "tolerance", limit_number::integer_when_whole,
     [](const channel_limits& l) { return std::optional(l.tolerance); },
     [](channel_limits& l, std::string_view word, const limit_context& c) {
       l.tolerance = parse_tolerance(word, c.format, c.real_model);
     },
     beyond_tolerance},
    {limit_kind::unknown, "", "", limit_number::integer, nullptr, nullptr, unknown_entries},
    {limit_kind::missing, "", "", limit_number::integer, nullptr, nullptr, missing_entries},
    {limit_kind::min_snr, "--min-snr", "min_snr_db", limit_number::real,
     [](const channel_limits& l) { return l.min_snr_db; },
     [](channel_limits& l, std::string_view word, const limit_context&) {
       l.min_snr_db = parse_decibels(word);
     },
     snr_below},
    {limit_kind::max_mean, "--max-mean", "max_mean", limit_number::real,
     [](const channel_limits& l) { return l.max_mean; },
     [](channel_limits& l, std::string_view word, const limit_context&) {
       l.max_mean = parse_max_mean(word);
     },
     mean_beyond},
    {limit_kind::accuracy, "--accuracy", "accuracy", limit_number::integer,
     [](const channel_limits& l) {
       return l.accuracy ? std::optional<double>(*l.accuracy) : std::nullopt;
     },
     [](channel_limits& l, std::string_view word, const limit_context&) {
       l.accuracy = parse_accuracy(word);
     },
     level_not_met},
}};

}  // namespace

// The same table, exposed for callers that list or print the limits.
const std::span<const limit_row> limit_rows(rows);

// Rows with an empty option are skipped, so an empty word never finds the unknown or missing rows.
const limit_row* limit_of_option(std::string_view option) {
  for (const limit_row& row : rows) {
    if (!row.option.empty() && row.option == option) return &row;
  }
  return nullptr;
}

// Each row's check runs, and every breach found adds its reason in table order; a channel within
// all its limits gets an empty list.
std::vector<fail_reason> fail_reasons(const accumulator& figures, const channel_limits& limits) {
  std::vector<fail_reason> reasons;
  for (const limit_row& row : rows) {
    if (std::optional<limit_breach> breach = row.check(figures, limits)) {
      reasons.push_back(std::move(breach->reason));
    }
  }
  return reasons;
}

// Starts from 0, so a channel breaching nothing is 0 dB beyond and one with any unknown or missing
// entry is infinite.
double db_beyond(const accumulator& figures, const channel_limits& limits) {
  double worst = 0;
  for (const limit_row& row : rows) {
    if (const std::optional<limit_breach> breach = row.check(figures, limits)) {
      worst = std::max(worst, breach->db);
    }
  }
  return worst;
}

}  // namespace decimal
