// The table of limits: each limit's option, check and reason.

#include "decimal/verdict/limits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "decimal/call/command_line.hpp"

namespace {

using decimal::limit_kind;

TEST(LimitTable, EveryLimitOptionIsAnOptionOfTheCommandLine) {
  for (const decimal::limit_row& row : decimal::limit_rows) {
    if (row.option.empty()) continue;
    bool found = false;
    for (const decimal::long_option& o : decimal::decimal_diff_options) {
      found |= row.option == std::string("--") + o.name;
    }
    EXPECT_TRUE(found) << row.option;
    EXPECT_EQ(decimal::limit_of_option(row.option), &row);
  }
  EXPECT_EQ(decimal::limit_of_option(""), nullptr);
}

// Figures that break every limit of a channel: 4 pairs beyond 1 LSB (a bias of
// +8, so also the SNR, the mean and the level), one unknown, one model entry
// without a partner.
decimal::accumulator breaking_every_limit() {
  decimal::accumulator figures(decimal::q_format{}, 1);
  for (const std::int64_t m : {100, -200, 300, -400}) figures.add(m, m + 8);
  figures.add_unknown();
  figures.add_missing(true);
  return figures;
}

TEST(LimitTable, ReasonsComeInTheTablesOrderEachWithItsKind) {
  const decimal::channel_limits limits{1, 60.0, 0.5, 12};
  const std::vector<decimal::fail_reason> reasons =
      decimal::fail_reasons(breaking_every_limit(), limits);
  ASSERT_EQ(reasons.size(), decimal::limit_rows.size());
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(reasons[i].kind, decimal::limit_rows[i].kind) << reasons[i].text;
  }
  EXPECT_EQ(reasons[0].text, "4 entries beyond 1 LSB");
  EXPECT_EQ(reasons[2].text, "1 model entry without an implementation entry");
  // Unknown and missing entries lie infinitely far beyond any limit.
  EXPECT_EQ(decimal::db_beyond(breaking_every_limit(), limits),
            std::numeric_limits<double>::infinity());
}

TEST(LimitTable, FiguresWithinEveryLimitGiveNoReasonAndNoDistance) {
  decimal::accumulator figures(decimal::q_format{}, 8);
  for (const std::int64_t m : {100, -200, 300, -400}) figures.add(m, m + 1);
  const decimal::channel_limits limits{8, 40.0, 1.0, 4};
  EXPECT_TRUE(decimal::fail_reasons(figures, limits).empty());
  EXPECT_EQ(decimal::db_beyond(figures, limits), 0);
  // The worst distance of several breaches: here the mean's, 20 log10(1 / 0.25).
  const decimal::channel_limits tight{8, 40.0, 0.25, 4};
  EXPECT_EQ(decimal::fail_reasons(figures, tight).front().kind, limit_kind::max_mean);
  EXPECT_EQ(decimal::db_beyond(figures, tight), 20 * std::log10(4.0));
}

}  // namespace
