#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decimal/reports/ci_report.hpp"
#include "decimal/reports/report_order.hpp"

namespace decimal {

// How many directories that did not pass the step summary has rows for.
inline constexpr std::size_t summary_row_limit = 100;
// The most a summary holds: what GitHub shows of a step's.
inline constexpr std::size_t summary_byte_limit = std::size_t{1} << 20;

// Text for a Markdown table's cell or a line: shown as the terminal shows
// it, with Markdown's and HTML's special characters taken literally.
std::string markdown_text(std::string_view text);

// A Markdown summary of a call, as a CI step shows it (GitHub's
// GITHUB_STEP_SUMMARY): the call's verdict as the page's banner has it; a
// table of the directories that did not pass, worst first, with their
// reasons or trouble and figures, at most summary_row_limit rows, then how
// many more there are; and those that passed, folded in <details>. Never
// more than summary_byte_limit: names past it are counted, not listed.
class step_summary {
 public:
  void add(const directory_report& report);
  // What changed since the baseline, for the heading.
  void set_changes(const change_tally& changes) { changes_ = changes; }
  // The options of the call, for the heading: two summaries appended to one
  // step's are told apart.
  void set_options(std::string options) { options_ = std::move(options); }
  // A complex run's table has a column of the EVM.
  void set_complex(bool complex) { complex_ = complex; }

  std::string text() const;
  // The same within `room` bytes: cut at a line, with a line that says so;
  // "" when not even that fits.
  std::string text(std::size_t room) const;

 private:
  first_in_order<std::string> rows_{summary_row_limit};
  std::string passed_names_;
  std::size_t passed_listed_ = 0;
  std::size_t directories_ = 0;
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  std::size_t in_trouble_ = 0;
  std::optional<change_tally> changes_;
  std::string options_;
  bool complex_ = false;
};

}  // namespace decimal
