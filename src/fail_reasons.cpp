/*
 * Judges an accumulator's error figures against limits and words the outcome. The limit functions
 * give each accuracy level's rms and largest-error bounds, and meets_level applies them.
 * highest_accuracy_level and rounding_lines build on meets_level for the summary, and fail_reasons
 * lists each failed check as a short sentence. Entry-count failures are checked always, while SNR,
 * mean and accuracy are checked only when some entries are known in both. db_beyond_limits turns
 * the same checks into one number, the worst excess in dB over all channels and the EVM limit, and
 * gives 0 for a passing verdict.
 */
#include "decimal/fail_reasons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "decimal/display.hpp"

namespace decimal {
namespace {

// `value` with three decimals, unless they round it to or past `limit`, which
// it exceeds: then as many as tell it from the limit.
std::string beyond_limit(double value, double limit) {
  // decimal_beyond widens from 3 to 17 decimals until the printed value itself passes the limit,
  // then falls back to the shortest form. For example, value 0.50004 with limit 0.5 prints "0.500"
  // and then "0.5000", neither above 0.5, so the result is "0.50004".
  return decimal_beyond(value, 3, [limit](double shown) { return std::fabs(shown) > limit; });
}

}  // namespace

double accuracy_rms_limit(int fraction_bits, int level) {
  // The result is in LSB and halves with each level. With N = 15, level 1 gives 2^15/√12 ≈ 9459.3,
  // and level 16 gives 1/√12 ≈ 0.289, which is ideal rounding's rms.
  return std::ldexp(1.0, fraction_bits - level + 1) / std::sqrt(12.0);
}

double accuracy_largest_limit(int fraction_bits, int level) {
  // This bound is 2√12 times the rms bound at the same level. With N = 15, level 16 allows 2 LSB
  // and level 17 allows 1 LSB.
  return std::ldexp(1.0, fraction_bits - level + 2);
}

namespace {

bool meets_level(const accumulator& figures, int level) {
  const int n = figures.format().fraction_bits;
  // Both bounds must hold. The largest error is signed, so its magnitude is compared.
  return figures.rms() <= accuracy_rms_limit(n, level) &&
         std::fabs(figures.largest_lsb()) <= accuracy_largest_limit(n, level);
}

}  // namespace

std::optional<int> highest_accuracy_level(const accumulator& figures) {
  // The result stays empty when level 1 already fails. The loop stops at the first failed level or
  // at max_accuracy_level.
  std::optional<int> highest;
  // Each level's limits are half the last's: the levels met run from 1 up.
  for (int level = 1; level <= max_accuracy_level && meets_level(figures, level); ++level) {
    highest = level;
  }
  return highest;
}

std::string rounding_lines(const accumulator& figures, bool rounding, bool accuracy_line,
                           const std::optional<int>& accuracy) {
  std::string out;
  if (rounding) {
    std::array<char, 160> text;
    // unsigned_zero prints a tiny negative mean as 0.000 rather than -0.000. The ideal figure
    // 1/√12 shows as 0.289.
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
      // The requested level's own result comes before the highest level met.
      out += "level " + std::to_string(*accuracy) +
             (meets_level(figures, *accuracy) ? " met; " : " not met; ");
    }
    const std::optional<int> highest = highest_accuracy_level(figures);
    out += "highest level met: " + (highest ? std::to_string(*highest) : "none") + '\n';
  }
  return out;
}

std::vector<std::string> fail_reasons(const accumulator& figures,
                                      const std::optional<double>& min_snr_db,
                                      const std::optional<double>& max_mean,
                                      const std::optional<int>& accuracy) {
  std::vector<std::string> reasons;
  // The count checks come first and are pluralised, so 1 gives "entry" and 2 gives "entries".
  if (const std::uint64_t beyond = figures.beyond_tolerance(); beyond != 0) {
    reasons.push_back(std::to_string(beyond) + (beyond == 1 ? " entry" : " entries") + " beyond " +
                      shortest_decimal(figures.tolerance()) + " LSB");
  }
  if (const std::uint64_t unknown = figures.unknown(); unknown != 0) {
    reasons.push_back(std::to_string(unknown) + (unknown == 1 ? " entry" : " entries") +
                      " unknown");
  }
  if (const std::uint64_t missing = figures.missing(); missing != 0) {
    // The flag picks the wording. True means the model has entries that no implementation entry
    // matches, and false means the reverse.
    const bool model = figures.missing_model_entries();
    reasons.push_back(std::to_string(missing) + (model ? " model" : " implementation") +
                      (missing == 1 ? " entry" : " entries") + " without " +
                      (model ? "an implementation entry" : "a model entry"));
  }
  const double snr = figures.snr_db();
  // The SNR is over the entries known in both; with none, there is none.
  if (min_snr_db && figures.entries() != 0 && snr < *min_snr_db) {
    // As the summary shows it, unless that rounds up to the minimum: then
    // rounded down, so that the figure shown is below the minimum too.
    double shown = snr;
    // For example, an snr of 59.996 against a minimum of 60 prints as "60.00", which is not below
    // 60. It is floored to 59.99 instead. Non-finite values are shown as they are.
    if (std::isfinite(snr) && std::stod(fixed_decimal(snr, 2)) >= *min_snr_db) {
      shown = std::floor(snr * 100) / 100;
    }
    reasons.push_back("snr " + fixed_decimal(shown, 2) + " dB below " +
                      shortest_decimal(*min_snr_db) + " dB");
  }
  // The mean and the levels are over the entries known in both, as the SNR is.
  if (max_mean && figures.entries() != 0 && std::fabs(figures.mean()) > *max_mean) {
    // For example, a mean of -0.5004 against 0.5 gives "-0.5004", because "-0.500" is not beyond
    // the limit.
    reasons.push_back("mean " + beyond_limit(figures.mean(), *max_mean) + " LSB beyond \u00b1" +
                      shortest_decimal(*max_mean) + " LSB");
  }
  if (accuracy && figures.entries() != 0 && !meets_level(figures, *accuracy)) {
    const int n = figures.format().fraction_bits;
    const double rms_limit = accuracy_rms_limit(n, *accuracy);
    const double largest_limit = accuracy_largest_limit(n, *accuracy);
    // Only one cause is named. The rms is named when it fails, and otherwise the largest error is.
    // The largest error gets widened decimals only when real_model holds; otherwise it is printed
    // in shortest form.
    const std::string why =
        figures.rms() > rms_limit
            ? "rms " + beyond_limit(figures.rms(), rms_limit) + " > " + fixed_decimal(rms_limit, 3)
            : "largest " +
                  (figures.real_model()
                       ? beyond_limit(std::fabs(figures.largest_lsb()), largest_limit)
                       : shortest_decimal(std::fabs(figures.largest_lsb()))) +
                  " > " + shortest_decimal(largest_limit);
    reasons.push_back("accuracy level " + std::to_string(*accuracy) + " not met (" + why + " LSB)");
  }
  return reasons;
}

namespace {

// 20 log10(value / limit), for a value beyond its limit.
double amplitude_db(double value, double limit) { return 20 * std::log10(value / limit); }

double db_beyond(const accumulator& figures, const channel_limits& limits) {
  // An entry that is unknown or missing has no finite distance, so the verdict counts as
  // infinitely beyond.
  if (figures.unknown() != 0 || figures.missing() != 0) {
    return std::numeric_limits<double>::infinity();
  }
  double worst = 0;
  const auto take = [&worst](double db) { worst = std::max(worst, db); };
  if (figures.beyond_tolerance() != 0) {
    // The tolerance is floored at 0.5 LSB for this ratio.
    take(amplitude_db(std::fabs(figures.largest_lsb()), std::max(figures.tolerance(), 0.5)));
  }
  // With no shared entries, the SNR, mean and accuracy checks have nothing to measure.
  if (figures.entries() == 0) return worst;
  if (limits.min_snr_db && figures.snr_db() < *limits.min_snr_db) {
    // The SNR is already in dB, so the shortfall is taken directly. A minimum of 60 and an snr of
    // 54 give 6.
    take(*limits.min_snr_db - figures.snr_db());
  }
  if (limits.max_mean && std::fabs(figures.mean()) > *limits.max_mean) {
    // An amplitude ratio is used here. A mean of 1.0 against 0.5 gives 20 log10 2 ≈ 6.02 dB.
    take(amplitude_db(std::fabs(figures.mean()), *limits.max_mean));
  }
  if (limits.accuracy && !meets_level(figures, *limits.accuracy)) {
    const int n = figures.format().fraction_bits;
    // At least one of the two bounds fails here, so the larger ratio is positive.
    take(std::max(amplitude_db(figures.rms(), accuracy_rms_limit(n, *limits.accuracy)),
                  amplitude_db(std::fabs(figures.largest_lsb()),
                               accuracy_largest_limit(n, *limits.accuracy))));
  }
  return worst;
}

}  // namespace

double db_beyond_limits(const run_verdict& verdict, const verdict_rules& rules) {
  // A passing verdict is 0 dB beyond its limits, whatever its figures.
  if (verdict.pass()) return 0;
  double worst = 0;
  if (verdict.channels.empty()) {
    // A run without channels is judged on its overall figures under channel 0's limits.
    worst = db_beyond(verdict.figures, rules.limits(0));
  } else {
    for (const channel_verdict& c : verdict.channels) {
      worst = std::max(worst, db_beyond(c.figures, rules.limits(c.channel)));
    }
  }
  const std::optional<evm_limit>& max_evm = rules.channels.max_evm;
  // Zero frames or a zero rms would feed log10 a zero, so the EVM check is skipped then.
  if (verdict.evm && max_evm && verdict.evm->frames != 0 && verdict.evm->rms != 0) {
    const double limit_db =
        max_evm->decibels ? max_evm->value : 20 * std::log10(max_evm->value / 100);
    const double evm_db = verdict.evm->reference_zero
                              ? std::numeric_limits<double>::infinity()
                              : 20 * std::log10(verdict.evm->rms) - limit_db;
    worst = std::max(worst, evm_db);
  }
  return worst;
}

}  // namespace decimal
