/*
 * Tests to_fixed, which reads the low `width` bits of a 32-bit integer as a two's-complement
 * fraction: the sign bit weighs -1 and the lowest bit weighs 2^-(width-1). A parameterised table
 * checks exact doubles at edge cases for widths 1, 12, 31 and 32. Sweeps cover all 4096 twelve-bit
 * patterns and the bit weights at every width. A last test expects invalid_argument for any width
 * outside 1 to 32. Results are compared exactly, not within a tolerance, and zero must come out as
 * +0.0.
 */
#include "decimal/numbers/fixed_point.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

using decimal::to_fixed;

// One table row: the input, its width, the exact double expected and a label naming the edge it
// covers.
struct exact_case {
  std::int32_t raw;
  std::int32_t width;
  double expected;
  const char* edge;
};

// gtest finds PrintTo by argument-dependent lookup; with it, a failing row prints as its call and
// label.
void PrintTo(const exact_case& c, std::ostream* os) {
  *os << "to_fixed(" << c.raw << ", " << c.width << ") [" << c.edge << "]";
}

class ToFixedExact : public testing::TestWithParam<exact_case> {};

TEST_P(ToFixedExact, GivesTheExactDouble) {
  const exact_case& c = GetParam();
  const double result = to_fixed(c.raw, c.width);
  EXPECT_EQ(result, c.expected);
  // EXPECT_EQ counts -0.0 equal to +0.0, so the sign of the result is checked on its own.
  EXPECT_EQ(std::signbit(result), std::signbit(c.expected)) << "sign of zero";
}

constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

// Worked example: 2049 at width 12 is the sign bit (-1) plus the lowest bit (2^-11), which gives
// -2047 * 2^-11.
INSTANTIATE_TEST_SUITE_P(Table, ToFixedExact,
                         testing::Values(
                             // Width 12, as the report uses it.
                             exact_case{0, 12, 0.0, "zero is +0.0"},
                             exact_case{1, 12, 0x1p-11, "least significant bit"},
                             exact_case{16, 12, 0x1p-7, "single fraction bit"},
                             exact_case{1024, 12, 0.5, "top fraction bit"},
                             exact_case{2047, 12, 2047 * 0x1p-11, "largest value"},
                             exact_case{2048, 12, -1.0, "sign bit alone: most negative"},
                             exact_case{2049, 12, -2047 * 0x1p-11, "sign bit and lsb"},
                             exact_case{3072, 12, -0.5, "sign bit and top fraction bit"},
                             exact_case{4095, 12, -0x1p-11, "all ones: minus one lsb"},
                             exact_case{4096, 12, 0.0, "only bit 12 set: ignored, +0.0"},
                             exact_case{4097, 12, 0x1p-11, "bit 12 ignored"},
                             exact_case{-1, 12, -0x1p-11, "signed form of 4095"},
                             exact_case{-2048, 12, -1.0, "signed form of 2048"},
                             exact_case{-2049, 12, 2047 * 0x1p-11, "wraps to 2047"},
                             exact_case{0x7ffff000, 12, 0.0, "all high bits set, low 12 clear"},
                             exact_case{int32_min, 12, 0.0, "bit 31 alone ignored"},
                             // Width 1: no fraction bits.
                             exact_case{0, 1, 0.0, "width 1, bit clear"},
                             exact_case{1, 1, -1.0, "width 1, sign bit"},
                             exact_case{-2, 1, 0.0, "width 1, high bits ignored"},
                             // Width 31: the sign bit is bit 30, bit 31 is ignored.
                             exact_case{0x40000000, 31, -1.0, "width 31, sign bit"},
                             exact_case{0x3fffffff, 31, 0x3fffffff * 0x1p-30, "width 31, largest"},
                             exact_case{int32_min, 31, 0.0, "width 31, bit 31 ignored"},
                             exact_case{-1, 31, -0x1p-30, "width 31, all ones"},
                             // Width 32: the whole value as Q0.31.
                             exact_case{int32_min, 32, -1.0, "width 32, most negative"},
                             exact_case{int32_max, 32, int32_max * 0x1p-31, "width 32, largest"},
                             exact_case{-1, 32, -0x1p-31, "width 32, all ones"},
                             exact_case{1, 32, 0x1p-31, "width 32, least significant bit"}));

// Every 12-bit pattern: the values step by exactly 2^-11 from -1 upwards when
// the patterns are taken in signed order, and bits above the width never count.
TEST(ToFixedSweep, AllTwelveBitPatterns) {
  // Start one step below -1, so the first difference, where pattern -2048 gives -1.0, is exactly
  // 2^-11.
  double previous = -1.0 - 0x1p-11;
  for (std::int32_t signed_pattern = -2048; signed_pattern <= 2047; ++signed_pattern) {
    // Masking maps -2048 to 2048 and -1 to 4095, so the loop visits the values in ascending order.
    const std::int32_t unsigned_pattern = signed_pattern & 0xfff;
    const double value = to_fixed(unsigned_pattern, 12);
    ASSERT_EQ(value - previous, 0x1p-11) << "pattern " << unsigned_pattern;
    // Rejects -0.0 only; every other value passes.
    ASSERT_FALSE(std::signbit(value) && value == 0.0);
    ASSERT_EQ(to_fixed(signed_pattern, 12), value);
    // 0x5a5a5000 has its low 12 bits clear, so it adds only bits above the width.
    ASSERT_EQ(to_fixed(unsigned_pattern | 0x5a5a5000, 12), value);
    // Setting bit 31 alone must not change the value either.
    ASSERT_EQ(to_fixed(unsigned_pattern | int32_min, 12), value);
    previous = value;
  }
  // The last pattern, 2047, gives one step below +1.
  EXPECT_EQ(previous, 1.0 - 0x1p-11);
}

// Across widths: the lowest bit weighs 2^-(width-1), the sign bit -1.
TEST(ToFixedSweep, WeightsForEveryWidth) {
  for (std::int32_t width = 1; width <= 32; ++width) {
    SCOPED_TRACE(width);
    // The shift is done unsigned, so width 32 sets bit 31 without signed overflow and yields
    // int32_min.
    const auto sign_bit = static_cast<std::int32_t>(std::uint32_t{1} << (width - 1));
    EXPECT_EQ(to_fixed(sign_bit, width), -1.0);
    EXPECT_EQ(to_fixed(0, width), 0.0);
    EXPECT_FALSE(std::signbit(to_fixed(0, width)));
    // At width 1, bit 0 is the sign bit and weighs -1, so it has no 2^0 weight to check.
    if (width > 1) {
      EXPECT_EQ(to_fixed(1, width), std::ldexp(1.0, 1 - width));
    }
  }
}

TEST(ToFixedWidth, RejectsWidthsOutsideOneToThirtyTwo) {
  // Covers both sides of the valid range and the int32 extremes.
  for (const std::int32_t width : {0, -1, 33, 64, int32_min, int32_max}) {
    EXPECT_THROW(to_fixed(1, width), std::invalid_argument) << "width " << width;
  }
}

}  // namespace
