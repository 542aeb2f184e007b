/*
 * Checks the figures that decimal::accumulator gathers when a model's entries are compared with an
 * implementation's, and the texts built from them. The helpers compare and closing feed two
 * vectors through one accumulator::add call and render the histogram, summary and verdict lines,
 * so most tests assert on whole texts. Table rows are run through gtest parameterized suites, and
 * each row type has its own PrintTo so a failing row is named by its edge. Further tests cover the
 * fail reasons under a minimum SNR, a single entry's report line, the histogram's switch to
 * magnitude bins, the 128-bit sums, and merging two accumulators.
 */
#include "decimal/verdict/comparison.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decimal/run/accumulator.hpp"
#include "decimal/verdict/limits.hpp"
#include "decimal/verdict/verdict_text.hpp"
#include "summary_line.hpp"

namespace {

using decimal::accumulator;
using decimal::q_format;

// The figures of comparing `model` with `implementation` entry by entry.
accumulator compare(const std::vector<std::int64_t>& model,
                    const std::vector<std::int64_t>& implementation, std::uint64_t tolerance,
                    q_format format = {}) {
  // The accumulator takes the tolerance as a double; whole LSB counts up to 4095 convert to it
  // exactly.
  accumulator figures(format, static_cast<double>(tolerance));
  // add takes a buffer with one slot for each entry; nothing here reads it afterwards, only the
  // figures.
  std::vector<std::int64_t> differences(model.size());
  figures.add(model, implementation, differences);
  return figures;
}

// The same minimum goes to render_closing, which shows it in the summary, and to fail_reasons,
// which decides the verdict, so the shown minimum and the verdict come from one value.
std::string closing(const accumulator& figures, std::optional<double> min_snr_db = {}) {
  return decimal::render_closing(figures, min_snr_db,
                                 decimal::fail_reasons(figures, {.min_snr_db = min_snr_db}));
}

// One index at which a row's model and implementation depart from the row's base values.
struct changed_entry {
  std::size_t index;
  std::int64_t model;
  std::int64_t implementation;
};

// One table row: 201 entries of the base values, the changed entries laid over them, a tolerance,
// and the whole expected closing text.
struct comparison_case {
  const char* edge;
  std::int64_t model;           // every model entry but the changed ones
  std::int64_t implementation;  // every implementation entry but the changed ones
  std::vector<changed_entry> changed;
  std::uint64_t tolerance;
  std::string closing;  // histogram, summary and verdict
};

// gtest prints a parameter with PrintTo in failure messages and test listings; printing only the
// edge names the row instead of dumping its vectors and text.
void PrintTo(const comparison_case& c, std::ostream* os) { *os << c.edge; }

class Comparison : public testing::TestWithParam<comparison_case> {};

TEST_P(Comparison, ExactFigures) {
  const comparison_case& c = GetParam();
  // With 201 entries and one of them off by 1 against 1000, the mean is 1/201 = 0.005, the rms is
  // sqrt(1/201) = 0.071 and the SNR is 10·log10(201·1000²/1) = 83.03 dB.
  std::vector<std::int64_t> model(201, c.model);
  std::vector<std::int64_t> implementation(201, c.implementation);
  // Overrides are applied in order, so a later entry for the same index would replace an earlier
  // one.
  for (const changed_entry& entry : c.changed) {
    model[entry.index] = entry.model;
    implementation[entry.index] = entry.implementation;
  }
  // The whole text is compared, so any change to a figure's rounding, order or spacing fails the
  // row.
  EXPECT_EQ(closing(compare(model, implementation, c.tolerance)), c.closing);
}

// Worked figures: 2048 read as a 12-bit signed pattern is -2048, so 2047 against 2048 gives -2048
// - 2047 = -4095, with mean -4095/201 = -20.373 and rms 4095/sqrt(201) = 288.839. With -7 and 5,
// the sum is -2, the mean is -0.010 and the rms is sqrt(74/201) = 0.607. An entry counts as beyond
// only if its magnitude exceeds the tolerance, so a tolerance of 7 passes and 6 leaves -7 beyond.
// An all-zero model has no energy, so its SNR is -inf.
INSTANTIATE_TEST_SUITE_P(
    Table, Comparison,
    testing::Values(comparison_case{"all_equal",
                                    1000,
                                    1000,
                                    {},
                                    0,
                                    "histogram: 0:201\n" +
                                        summary_line({.beyond = 0, .of = 201, .largest = "0"}) +
                                        "verdict: pass\n"},
                    comparison_case{"one_up",
                                    1000,
                                    1000,
                                    {{7, 1000, 1001}},
                                    0,
                                    "histogram: 0:200 1:1\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .largest = "1",
                                                      .at = 7,
                                                      .mean = "0.005",
                                                      .rms = "0.071",
                                                      .snr = "83.03"}) +
                                        "verdict: fail: 1 entry beyond 0 LSB\n"},
                    comparison_case{"one_down_at_the_end",
                                    1000,
                                    1000,
                                    {{200, 1000, 999}},
                                    0,
                                    "histogram: -1:1 0:200\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .largest = "-1",
                                                      .at = 200,
                                                      .mean = "-0.005",
                                                      .rms = "0.071",
                                                      .snr = "83.03"}) +
                                        "verdict: fail: 1 entry beyond 0 LSB\n"},
                    // -1 and 4095, -2048 and 2048: the same 12-bit patterns.
                    comparison_case{"signed_and_unsigned_forms",
                                    -1,
                                    4095,
                                    {{0, -2048, 2048}},
                                    0,
                                    "histogram: 0:201\n" +
                                        summary_line({.beyond = 0, .of = 201, .largest = "0"}) +
                                        "verdict: pass\n"},
                    // An overflow that wrapped is the largest difference there is, not 1.
                    comparison_case{"wrapped_from_largest_to_smallest",
                                    1000,
                                    1000,
                                    {{3, 2047, 2048}},
                                    0,
                                    "histogram: -4095:1 0:200\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .largest = "-4095",
                                                      .at = 3,
                                                      .mean = "-20.373",
                                                      .rms = "288.839",
                                                      .snr = "10.86"}) +
                                        "verdict: fail: 1 entry beyond 0 LSB\n"},
                    comparison_case{"wrapped_from_smallest_to_largest",
                                    1000,
                                    1000,
                                    {{3, 2048, 2047}},
                                    0,
                                    "histogram: 0:200 4095:1\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .largest = "4095",
                                                      .at = 3,
                                                      .mean = "20.373",
                                                      .rms = "288.839",
                                                      .snr = "10.86"}) +
                                        "verdict: fail: 1 entry beyond 0 LSB\n"},
                    comparison_case{"model_all_zero",
                                    0,
                                    0,
                                    {{5, 0, 3}},
                                    0,
                                    "histogram: 0:200 3:1\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .largest = "3",
                                                      .at = 5,
                                                      .mean = "0.015",
                                                      .rms = "0.212",
                                                      .snr = "-inf"}) +
                                        "verdict: fail: 1 entry beyond 0 LSB\n"},
                    // Both all zeros agree: an infinite SNR, not -inf.
                    comparison_case{"both_all_zero",
                                    0,
                                    0,
                                    {},
                                    0,
                                    "histogram: 0:201\n" +
                                        summary_line({.beyond = 0, .of = 201, .largest = "0"}) +
                                        "verdict: pass\n"},
                    comparison_case{"tolerance_at_the_largest",
                                    1000,
                                    1000,
                                    {{10, 1000, 993}, {20, 1000, 1005}},
                                    7,
                                    "histogram: -7:1 0:199 5:1\n" +
                                        summary_line({.beyond = 0,
                                                      .of = 201,
                                                      .tolerance = "7",
                                                      .largest = "-7",
                                                      .at = 10,
                                                      .mean = "-0.010",
                                                      .rms = "0.607",
                                                      .snr = "64.34"}) +
                                        "verdict: pass\n"},
                    comparison_case{"tolerance_one_below_the_largest",
                                    1000,
                                    1000,
                                    {{10, 1000, 993}, {20, 1000, 1005}},
                                    6,
                                    "histogram: -7:1 0:199 5:1\n" +
                                        summary_line({.beyond = 1,
                                                      .of = 201,
                                                      .tolerance = "6",
                                                      .largest = "-7",
                                                      .at = 10,
                                                      .mean = "-0.010",
                                                      .rms = "0.607",
                                                      .snr = "64.34"}) +
                                        "verdict: fail: 1 entry beyond 6 LSB\n"},
                    // The widest tolerance there is lets even a wrap pass.
                    comparison_case{"tolerance_4095",
                                    1000,
                                    1000,
                                    {{3, 2047, 2048}},
                                    4095,
                                    "histogram: -4095:1 0:200\n" +
                                        summary_line({.beyond = 0,
                                                      .of = 201,
                                                      .tolerance = "4095",
                                                      .largest = "-4095",
                                                      .at = 3,
                                                      .mean = "-20.373",
                                                      .rms = "288.839",
                                                      .snr = "10.86"}) +
                                        "verdict: pass\n"},
                    // Equal magnitudes: the first index wins, whatever the sign.
                    comparison_case{"largest_magnitude_twice",
                                    1000,
                                    1000,
                                    {{4, 1000, 1003}, {9, 1000, 997}},
                                    0,
                                    "histogram: -3:1 0:199 3:1\n" +
                                        summary_line({.beyond = 2,
                                                      .of = 201,
                                                      .largest = "3",
                                                      .at = 4,
                                                      .rms = "0.299",
                                                      .snr = "70.48"}) +
                                        "verdict: fail: 2 entries beyond 0 LSB\n"}));

// summary_end is the tail the summary line must end with; verdict is the whole verdict line,
// newline included.
struct snr_case {
  const char* edge;
  std::uint64_t tolerance;
  std::optional<double> min_snr_db;
  const char* summary_end;
  const char* verdict;
};

// Names a failing row by its edge alone.
void PrintTo(const snr_case& c, std::ostream* os) { *os << c.edge; }

class MinimumSnr : public testing::TestWithParam<snr_case> {};

// 201 entries of 1000 against one of 1001: 83.0319... dB.
TEST_P(MinimumSnr, ReasonsOnTheVerdictLine) {
  const snr_case& c = GetParam();
  std::vector<std::int64_t> model(201, 1000);
  std::vector<std::int64_t> implementation = model;
  // Only index 7 is off, by 1 LSB: under tolerance 1 only the SNR can fail, while tolerance 0 adds
  // the count reason as well.
  implementation[7] = 1001;
  const std::string text = closing(compare(model, implementation, c.tolerance), c.min_snr_db);
  // If no verdict line exists, find returns npos and substr throws std::out_of_range, which gtest
  // reports as a failure of this test.
  const std::size_t verdict = text.find("verdict:");
  EXPECT_EQ(text.substr(verdict), c.verdict);
  // verdict - 1 leaves out the newline that ends the summary, so ends_with compares the summary's
  // last characters.
  const std::string summary = text.substr(0, verdict - 1);
  EXPECT_TRUE(summary.ends_with(c.summary_end)) << summary;
}

// 83.0319 clears 83.02 and misses 84. Both 83.032 and 83.0325 are missed too, and the reason keeps
// each minimum as given beside 83.03, so the two figures never print alike. With tolerance 0 both
// reasons appear, the count reason first, joined by "; ".
INSTANTIATE_TEST_SUITE_P(
    Table, MinimumSnr,
    testing::Values(
        snr_case{"no_minimum", 1, std::nullopt, "snr 83.03 dB", "verdict: pass\n"},
        snr_case{"below", 1, 83.02, "snr 83.03 dB (minimum 83.02 dB)", "verdict: pass\n"},
        snr_case{"above", 1, 84, "snr 83.03 dB (minimum 84 dB)",
                 "verdict: fail: snr 83.03 dB below 84 dB\n"},
        // 83.0319 shows as 83.03 in the summary; the reason never shows it
        // rounded up to the minimum it misses.
        snr_case{"just_above_the_rounded_figure", 1, 83.032, "snr 83.03 dB (minimum 83.032 dB)",
                 "verdict: fail: snr 83.03 dB below 83.032 dB\n"},
        snr_case{"rounds_up_to_it", 1, 83.0325, "snr 83.03 dB (minimum 83.0325 dB)",
                 "verdict: fail: snr 83.03 dB below 83.0325 dB\n"},
        snr_case{"both_reasons", 0, 90, "snr 83.03 dB (minimum 90 dB)",
                 "verdict: fail: 1 entry beyond 0 LSB; snr 83.03 dB below 90 dB\n"}));

// The texts of the reasons the figures give under a minimum SNR alone.
std::vector<std::string> snr_reasons(const accumulator& figures, double min_snr_db) {
  // Only the minimum SNR is passed, but the count reason still comes from the figures' own
  // tolerance (as the both_reasons row shows), so callers pick tolerances that leave every entry
  // within it.
  return decimal::reason_texts(decimal::fail_reasons(figures, {.min_snr_db = min_snr_db}));
}

TEST(MinimumSnrEdges, EqualPassesAndInfinitiesAreOrdered) {
  std::vector<std::int64_t> model(201, 1000);
  std::vector<std::int64_t> implementation = model;
  implementation[7] = 1001;
  const accumulator one_off = compare(model, implementation, 1);
  // A minimum equal to the SNR itself passes: the check fails only when the SNR is strictly below
  // the minimum.
  EXPECT_TRUE(decimal::fail_reasons(one_off, {.min_snr_db = one_off.snr_db()}).empty())
      << "an SNR equal to the minimum passes";
  const accumulator same = compare(model, model, 0);
  // A model compared with itself has no error energy, so the SNR is +inf, and +inf passes even a
  // minimum of 1e300.
  EXPECT_EQ(same.snr_db(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(snr_reasons(same, 1e300).empty());
  // An all-zero model against differences of 1000 and 1001 gives -inf; tolerance 4095 keeps those
  // differences within it, so only SNR reasons can appear.
  const accumulator zeros = compare(std::vector<std::int64_t>(201, 0), implementation, 4095);
  EXPECT_EQ(zeros.snr_db(), -std::numeric_limits<double>::infinity());
  // A negative SNR of -6.0206 dB shows as -6.02, the minimum it misses: -6.03.
  const accumulator worse = compare({1}, {3}, 2);
  // Rounded to two places, -6.0206 is -6.02, the minimum itself, so the reason shows -6.03 in
  // order to read as below it.
  EXPECT_EQ(snr_reasons(worse, -6.02), std::vector<std::string>{"snr -6.03 dB below -6.02 dB"});
  // Against -6.01, the ordinary rounding -6.02 is already below and is shown unchanged.
  EXPECT_EQ(snr_reasons(worse, -6.01), std::vector<std::string>{"snr -6.02 dB below -6.01 dB"});
  // -6.0206 is above -6.03, so there is no reason.
  EXPECT_TRUE(snr_reasons(worse, -6.03).empty());
  // A minimum of -1e6 prints as -1000000, and -inf prints as -inf.
  EXPECT_EQ(snr_reasons(zeros, -1e6), std::vector<std::string>{"snr -inf dB below -1000000 dB"})
      << "a minimum in the form it was given, never an exponent";
}

// One report line: a format, one model and implementation entry, and the exact line expected.
struct line_case {
  q_format format;
  std::int64_t model;
  std::int64_t implementation;
  const char* line;
};

// The expected line names the row, as these rows have no edge field.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.line; }

class EntryLine : public testing::TestWithParam<line_case> {};

TEST_P(EntryLine, ReportLineWithItsDifference) {
  const line_case& c = GetParam();
  // The buffer holds max_entry_line characters; render_entry_line returns the end of what it
  // wrote, and the string is taken up to there.
  std::array<char, decimal::max_entry_line> buffer;
  // Index 113 and the sample are the same in every row; the diff comes from lsb_difference in the
  // row's format, as the reporting path passes it.
  char* end = decimal::render_entry_line(
      buffer.data(), c.format, 113, c.model, c.implementation, -2147483648,
      decimal::lsb_difference(c.format, c.model, c.implementation));
  EXPECT_EQ(std::string(buffer.data(), end), c.line);
}

// Worked values: 1093/2048 = 0.533691 and 1086/2048 = 0.530273. 2048 as a 12-bit signed pattern is
// -2048, shown as -1.000000. In Q1.31, 2147483647/2^31 = 0.9999999995. In Q32.0, 2147483648 reads
// as -2^31, so the diff is -(2^32 - 1). In Q4.12, -32768/4096 = -8 and 32767/4096 = 7.999756, with
// a diff of 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryLine,
    testing::Values(
        // decimal's line, byte for byte, with the difference.
        line_case{{},
                  1093,
                  1086,
                  "index:113, res_m:0.533691, res_c:0.530273, samp:-2147483648, diff:-7\n"},
        line_case{{},
                  0,
                  2048,
                  "index:113, res_m:0.000000, res_c:-1.000000, samp:-2147483648, diff:-2048\n"},
        // Ten digits tell neighbouring Q1.31 codes apart; six would not.
        line_case{{1, 31},
                  2147483647,
                  2147483646,
                  "index:113, res_m:0.9999999995, res_c:0.9999999991, samp:-2147483648, "
                  "diff:-1\n"},
        line_case{{32, 0},
                  2147483647,
                  2147483648,
                  "index:113, res_m:2147483647.000000, res_c:-2147483648.000000, "
                  "samp:-2147483648, diff:-4294967295\n"},
        line_case{{4, 12},
                  -32768,
                  32767,
                  "index:113, res_m:-8.000000, res_c:7.999756, samp:-2147483648, diff:65535\n"}));

// The histogram lists each difference while there are at most 64 of them,
// and power-of-two magnitude bins past that.
TEST(Histogram, SwitchesToMagnitudeBinsPast64Differences) {
  // 64 and 65 distinct differences lie on either side of the switch to magnitude bins.
  for (const int distinct : {64, 65}) {
    SCOPED_TRACE(distinct);
    std::vector<std::int64_t> model;
    std::vector<std::int64_t> implementation;
    // -40 .. distinct-41: small ones counted in place and others apart, in turn.
    for (int d = -40; d < distinct - 40; ++d) {
      model.push_back(1000);
      implementation.push_back(1000 + d);
    }
    model.push_back(1000);
    // A repeated 0 must add to an existing count and not make a new distinct difference.
    implementation.push_back(1000);  // a second 0
    const accumulator figures = compare(model, implementation, 4095);
    const std::vector<decimal::histogram_bin> bins = figures.histogram().bins();
    if (distinct == 64) {
      ASSERT_EQ(bins.size(), 64U);
      EXPECT_EQ(bins.front(), (decimal::histogram_bin{-40, -40, 1}));
      // -40..-1 take indices 0..39, so index 40 is the difference 0, counted twice.
      EXPECT_EQ(bins[40], (decimal::histogram_bin{0, 0, 2}));
      EXPECT_EQ(bins.back(), (decimal::histogram_bin{23, 23, 1}));
    } else {
      // The bins' bounds run to powers of two whatever the data: -40..-32 gives 9 in -63..-32, and
      // 16..24 gives 9 in 16..31.
      EXPECT_EQ(closing(figures).substr(0, closing(figures).find('\n')),
                "histogram: -63..-32:9 -31..-16:16 -15..-8:8 -7..-4:4 -3..-2:2 -1:1 0:2 1:1 "
                "2..3:2 4..7:4 8..15:8 16..31:9");
    }
  }
}

// A late difference that makes the 65th, and one after the switch, both land in bins.
TEST(Histogram, SwitchMidwayKeepsEveryCount) {
  std::vector<std::int64_t> model(200, 0);
  std::vector<std::int64_t> implementation(200);
  for (std::size_t i = 0; i < implementation.size(); ++i) {
    // i % 70 * 29 gives 70 distinct values, 0 to 2001. The 65th is first reached at i = 64, and
    // the 135 entries after it must go straight into magnitude bins.
    implementation[i] = static_cast<std::int64_t>(i % 70 * 29);
  }
  const accumulator figures = compare(model, implementation, 4095);
  std::uint64_t total = 0;
  for (const auto& bin : figures.histogram().bins()) total += bin.count;
  // The histogram is no longer exact once it has switched.
  EXPECT_FALSE(figures.histogram().exact());
  EXPECT_EQ(total, 200U);
  // 1024..2047 holds 29·k for k = 36..69, that is 34 values. Each is met twice for i < 140, and k
  // = 36..59 once more for i from 140 to 199: 68 + 24 = 92.
  EXPECT_EQ(figures.histogram().bins().back(), (decimal::histogram_bin{1024, 2047, 92}));
}

// Sums at the extremes lose no bit: squares of 2^32 - 1, and the narrow sums
// of formats up to 24 bits over more entries than one of their blocks.
TEST(Accumulator, SumsAtExtremeValuesAreExact) {
  const q_format q32{32, 0};
  accumulator wide(q32, 0);
  const std::uint64_t top = 4294967295;  // 2^32 - 1
  // (2^32-1)² still fits 64 bits, but multiplied by any further count it does not, hence uint128.
  const decimal::uint128 square = decimal::uint128{top} * top;
  // As if 2^32 - 1 entries of the largest difference had gone before.
  wide.resume(top, decimal::int128{top} * top, square * top, 0);
  // In Q32.0, 2147483648 reads as -2^31, so the difference is -2^31 - (2^31 - 1) = -(2^32 - 1);
  // the one-entry add returns it.
  const std::int64_t difference = wide.add(2147483647, 2147483648);
  EXPECT_EQ(difference, -static_cast<std::int64_t>(top));
  // The entry count passes 2^32.
  EXPECT_EQ(wide.entries(), std::uint64_t{1} << 32);
  EXPECT_TRUE(wide.sum_of_squares() == square * (decimal::uint128{1} << 32));
  EXPECT_TRUE(wide.sum() == decimal::int128{top} * top - top);
  EXPECT_TRUE(wide.model_energy() == decimal::uint128{2147483647} * 2147483647);

  const q_format q24{24, 0};
  // Here n = 2^17 and d = 2^24 - 1, so the sum of squares is about 2^48·2^17 = 2^65, past 64 bits.
  const std::size_t n = std::size_t{1} << 17;
  const accumulator narrow = compare(std::vector<std::int64_t>(n, 8388607),
                                     std::vector<std::int64_t>(n, -8388608), 0, q24);
  const decimal::uint128 d = 16777215;  // 2^24 - 1
  EXPECT_TRUE(narrow.sum_of_squares() == d * d * n);
  EXPECT_TRUE(narrow.model_energy() == decimal::uint128{8388607} * 8388607 * n);
  // The doubles are compared exactly; that holds because every difference is the same.
  EXPECT_EQ(narrow.mean(), -16777215.0);
  EXPECT_EQ(narrow.rms(), 16777215.0);
}

// Formats of 25 to 32 bits, whose squares pass 2^49: sums over more entries
// than 2^15 stay exact.
// The largest difference is the first of its magnitude, whichever sign,
// within a block and across blocks added in turn; before any difference it
// is at the first entry known in both.
TEST(Accumulator, LargestIsTheFirstOfItsMagnitude) {
  // Runs both the default format and Q1.31, so each of the two integer paths keeps the rule.
  for (const q_format q : {q_format{}, q_format{1, 31}}) {
    // Tolerance 0; the third argument is the index of the first entry, here 10.
    accumulator figures(q, 0, 10);
    std::vector<std::int64_t> differences(4);
    const std::vector<std::int64_t> model = {5, 5, 5, 5};
    // The unknown entry takes index 10, so the known entries start at 11.
    figures.add_unknown();
    figures.add(model, std::vector<std::int64_t>{5, 5, 5, 5}, differences);
    EXPECT_EQ(figures.largest_index(), 11U) << "the first known, not the unknown at 10";
    // Indices 15..18 give 0, 3, -3, 3: the first 3, at index 16, is kept; -3 at 17 only equals its
    // magnitude.
    figures.add(model, std::vector<std::int64_t>{5, 8, 2, 8}, differences);
    EXPECT_EQ(figures.largest(), 3);
    EXPECT_EQ(figures.largest_index(), 16U);
    // A later block with the same magnitude, or less, leaves it.
    figures.add(model, std::vector<std::int64_t>{2, 7, 5, 5}, differences);
    EXPECT_EQ(figures.largest(), 3);
    EXPECT_EQ(figures.largest_index(), 16U);
    // Indices 23..26 give 0, 0, -4, -4: -4 at 25 is the first of the larger magnitude.
    figures.add(model, std::vector<std::int64_t>{5, 5, 1, 1}, differences);
    EXPECT_EQ(figures.largest(), -4);
    EXPECT_EQ(figures.largest_index(), 25U);
  }
}

TEST(Accumulator, WideSumsOverManyEntriesAreExact) {
  // n = 2^15 + 3; at W = 32 each square is near 2^64, so the sum passes 64 bits by about 2^15.
  const std::size_t n = (std::size_t{1} << 15) + 3;
  for (const int width : {25, 32}) {
    const q_format q{1, width - 1};
    const std::int64_t highest = (std::int64_t{1} << (width - 1)) - 1;  // the signed extremes
    const std::int64_t lowest = -highest - 1;
    const accumulator figures =
        compare(std::vector<std::int64_t>(n, highest), std::vector<std::int64_t>(n, lowest), 0, q);
    const decimal::uint128 d = static_cast<std::uint64_t>(highest - lowest);  // 2^W - 1
    EXPECT_TRUE(figures.sum_of_squares() == d * d * n) << width;
    EXPECT_TRUE(figures.model_energy() == decimal::uint128{static_cast<std::uint64_t>(highest)} *
                                              static_cast<std::uint64_t>(highest) * n)
        << width;
    // The mean is exact because every difference is -(2^W - 1).
    EXPECT_EQ(figures.mean(), -static_cast<double>(highest - lowest)) << width;
    EXPECT_EQ(figures.largest(), lowest - highest) << width;
  }
}

// Entries fed to one accumulator, or split between two that merge, give the
// same figures, on each of its paths: narrow integers, wide ones, a real model.
TEST(Accumulator, MergingTwoHalvesIsFeedingTheWhole) {
  struct path {
    const char* edge;
    q_format format;
    bool real_model;
  };
  for (const path& p : {path{"narrow", q_format{}, false}, path{"wide", q_format{1, 31}, false},
                        path{"real", q_format{}, true}}) {
    std::vector<std::int64_t> model;
    std::vector<std::int64_t> implementation;
    for (std::int64_t i = 0; i < 1000; ++i) {
      // Steps of 37 modulo 2001 spread the model over -1000..1000.
      const std::int64_t m = (i * 37) % 2001 - 1000;
      // For the real path the model is taken as a real value a quarter above m, through real_word.
      model.push_back(p.real_model ? decimal::real_word(static_cast<double>(m) + 0.25) : m);
      // +3 on every 7th index and -1 on every 11th; multiples of 77 get +2. Under tolerance 1
      // these make the beyond entries.
      implementation.push_back(m + (i % 7 == 0 ? 3 : 0) - (i % 11 == 0 ? 1 : 0));
    }
    // Builds an accumulator over [from, to), with tolerance 1, the path's format and real flag,
    // and first as the index of its first entry.
    const auto fed = [&](std::size_t from, std::size_t to, std::uint64_t first) {
      accumulator figures(p.format, 1, first, p.real_model);
      std::vector<std::int64_t> differences(to - from);
      figures.add(std::span(model).subspan(from, to - from),
                  std::span(implementation).subspan(from, to - from), differences);
      return figures;
    };
    accumulator whole = fed(0, 1000, 0);
    // The unknown goes after all known entries in both layouts, so the two keep the same order.
    whole.add_unknown();
    accumulator merged = fed(0, 600, 0);
    // Starting at 600 keeps rest's indices equal to whole's, so largest_index can be compared
    // across the merge.
    accumulator rest = fed(600, 1000, 600);
    rest.add_unknown();
    merged.merge(rest);
    // entries counts only known entries, read counts the unknown too, and failing is the beyond
    // entries plus the one unknown.
    EXPECT_EQ(merged.entries(), 1000) << p.edge;
    EXPECT_EQ(merged.failing(), whole.failing()) << p.edge;
    EXPECT_EQ(merged.failing(), merged.beyond_tolerance() + 1) << p.edge;
    EXPECT_EQ(merged.read(), 1001) << p.edge;
    // The doubles are compared exactly: the merge must give the very same figures as feeding the
    // whole, not merely close ones.
    EXPECT_EQ(merged.mean(), whole.mean()) << p.edge;
    EXPECT_EQ(merged.rms(), whole.rms()) << p.edge;
    EXPECT_EQ(merged.snr_db(), whole.snr_db()) << p.edge;
    EXPECT_EQ(merged.largest(), whole.largest()) << p.edge;
    EXPECT_EQ(merged.largest_index(), whole.largest_index()) << p.edge;
  }
}

}  // namespace
