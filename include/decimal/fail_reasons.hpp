#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decimal/accumulator.hpp"
#include "decimal/run_rules.hpp"

namespace decimal {

// Accuracy levels run from 1 to this.
inline constexpr int max_accuracy_level = 40;

// Why a run fails, each as the verdict line gives it ("2 entries beyond 6
// LSB", "snr 59.99 dB below 60 dB"); none when it passes. An SNR equal to the
// minimum passes, and is never shown rounded up to it.
// A mean beyond `max_mean` fails too ("mean -0.498 LSB beyond ±0.25 LSB"),
// after the SNR, and then an `accuracy` level not met ("accuracy level 16 not
// met (rms 0.312 > 0.289 LSB)").
std::vector<std::string> fail_reasons(const accumulator& figures,
                                      const std::optional<double>& min_snr_db,
                                      const std::optional<double>& max_mean = {},
                                      const std::optional<int>& accuracy = {});

// How far a failed run lies beyond its limits, for putting the worst
// first: the greatest of its figures' distances beyond their limits in dB
// of amplitude (the largest difference against the tolerance, 0.5 LSB for a
// tolerance of 0; the SNR against its minimum; |mean|, the accuracy level's
// rms and largest difference, the rms EVM against theirs), over its channels;
// infinite with an entry unknown or without a partner; 0 for a pass.
double db_beyond_limits(const run_verdict& verdict, const verdict_rules& rules);

// The limits of accuracy level K for N fraction bits, as audio and video
// conformance states them: the rms of the differences at most
// 2^(N-K+1)/sqrt(12) LSB, and the largest |difference| at most 2^(N-K+2) LSB.
double accuracy_rms_limit(int fraction_bits, int level);
double accuracy_largest_limit(int fraction_bits, int level);
// The highest level from 1 to max_accuracy_level whose limits the figures
// meet; none when not even level 1's.
std::optional<int> highest_accuracy_level(const accumulator& figures);

// "rounding: mean M LSB, rms R LSB (ideal rounding: mean 0, rms 0.289 LSB)"
// and "accuracy: level K met; highest level met: H", each with its line feed:
// the first when `rounding`, the second when `accuracy_line` (with "level K
// ..." when `accuracy` names a level); "" with neither.
std::string rounding_lines(const accumulator& figures, bool rounding, bool accuracy_line,
                           const std::optional<int>& accuracy);

}  // namespace decimal
