/*
 * Turns a channel's accumulated figures into the text and numbers a verdict reports: the
 * accuracy-level limits and the highest level met, the rounding and accuracy summary lines, and
 * how far in dB a failing run lies beyond its worst limit. The per-channel dB comes from db_beyond
 * over the limit table, and the EVM limit, when the rules set one, is weighed against it.
 */
#include "decimal/verdict/fail_reasons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "decimal/numbers/display.hpp"
#include "decimal/verdict/limits.hpp"

namespace decimal {

// Level 1 allows an rms of 2^(n) / sqrt(12) LSB for n fraction bits, and each level halves it;
// with n = 15, level 1 gives 32768 / 3.464 ≈ 9459.3 LSB.
double accuracy_rms_limit(int fraction_bits, int level) {
  return std::ldexp(1.0, fraction_bits - level + 1) / std::sqrt(12.0);
}

// Twice the rms limit's power of two: with n = 15, level 1 allows a largest difference of 65536
// LSB, level 2 allows 32768.
double accuracy_largest_limit(int fraction_bits, int level) {
  return std::ldexp(1.0, fraction_bits - level + 2);
}

bool meets_accuracy_level(const accumulator& figures, int level) {
  const int n = figures.format().fraction_bits;
  return figures.rms() <= accuracy_rms_limit(n, level) &&
         std::fabs(figures.largest_lsb()) <= accuracy_largest_limit(n, level);
}

// Stops at the first level not met, so a run that fails level 1 returns none even if it would meet
// a higher one.
std::optional<int> highest_accuracy_level(const accumulator& figures) {
  std::optional<int> highest;
  // Each level's limits are half the last's: the levels met run from 1 up.
  for (int level = 1; level <= max_accuracy_level && meets_accuracy_level(figures, level);
       ++level) {
    highest = level;
  }
  return highest;
}

std::string rounding_lines(const accumulator& figures, bool rounding, bool accuracy_line,
                           const std::optional<int>& accuracy) {
  std::string out;
  if (rounding) {
    std::array<char, 160> text;
    const int n =
        std::snprintf(text.data(), text.size(),
                      "rounding: mean %.3f LSB, rms %.3f LSB (ideal rounding: mean 0, "
                      "rms %.3f LSB)\n",
                      unsigned_zero(figures.mean(), 3), figures.rms(), 1 / std::sqrt(12.0));
    out.append(text.data(), static_cast<std::size_t>(n));
  }
  if (accuracy_line) {
    out += "accuracy: ";
    if (accuracy) {
      out += "level " + std::to_string(*accuracy) +
             (meets_accuracy_level(figures, *accuracy) ? " met; " : " not met; ");
    }
    const std::optional<int> highest = highest_accuracy_level(figures);
    out += "highest level met: " + (highest ? std::to_string(*highest) : "none") + '\n';
  }
  return out;
}

// A passing run is 0 dB beyond; otherwise the largest of each channel's worst breach and the
// EVM's, never below 0.
double db_beyond_limits(const run_verdict& verdict, const verdict_rules& rules) {
  if (verdict.pass()) return 0;
  double worst = 0;
  if (verdict.channels.empty()) {
    worst = db_beyond(verdict.figures, rules.limits_of(0));
  } else {
    for (const channel_verdict& c : verdict.channels) {
      worst = std::max(worst, db_beyond(c.figures, rules.limits_of(c.channel)));
    }
  }
  const std::optional<evm_limit>& max_evm = rules.channels.max_evm;
  if (verdict.evm && max_evm && verdict.evm->frames != 0 && verdict.evm->rms != 0) {
    // A percentage becomes dB of the ratio: a 1% limit is 20·log10(0.01) = -40 dB, so an rms of
    // 0.02 lies about 6 dB beyond it.
    const double limit_db =
        max_evm->decibels ? max_evm->value : 20 * std::log10(max_evm->value / 100);
    // With a zero reference the EVM has no finite ratio, and it counts as infinitely beyond.
    const double evm_db = verdict.evm->reference_zero
                              ? std::numeric_limits<double>::infinity()
                              : 20 * std::log10(verdict.evm->rms) - limit_db;
    worst = std::max(worst, evm_db);
  }
  return worst;
}

}  // namespace decimal
