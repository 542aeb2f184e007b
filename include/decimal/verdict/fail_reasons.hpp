#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decimal/run/accumulator.hpp"
#include "decimal/run/run_rules.hpp"

namespace decimal {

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
// Whether the figures meet accuracy level `level`'s limits.
bool meets_accuracy_level(const accumulator& figures, int level);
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
