#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decimal/reports/ci_report.hpp"
#include "decimal/reports/report_order.hpp"
#include "decimal/run/envelope.hpp"
#include "decimal/run/run_rules.hpp"
#include "decimal/system/held_output.hpp"
#include "decimal/system/output_file.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {

// How many entries beyond the tolerance the page lists for a directory.
inline constexpr std::size_t html_entry_limit = 100;

// What the page shows of a directory beside its report: for a failed one,
// its chart's columns and the first entries beyond the tolerance.
struct page_details {
  const q_format& format;
  double tolerance;
  const envelope* chart = nullptr;
  std::vector<entry_beyond> first_beyond{};
  // With several channels: each charted one's entries (the verdict's
  // channels, in order), instead of `chart`.
  const std::vector<envelope>* channel_charts = nullptr;
  std::string timescale{};  // of the entries' simulation times, when they have them
};

// How many channels of a directory the page charts: those with the most
// entries beyond their tolerance first, in that order.
inline constexpr std::size_t html_channel_chart_limit = 4;

// How many directories that did not pass get a section of their own (a
// chart and their entries) on the page; the rest are rows of the table.
inline constexpr std::size_t html_section_limit = 100;
// How many that did not pass are rows of the page's table; the rest, and
// those that passed, are lines of plain lists that its script makes rows of.
inline constexpr std::size_t html_row_limit = 1000;

// One self-contained HTML page for every directory of a call: a banner of
// the call's verdict, when, where and how it ran, and the totals; a table of
// the directories, worst first (report_order.hpp), that can
// be filtered and sorted; for the first html_section_limit that did not
// pass, in that order, a section with the delay and histogram lines and, for
// a failed one, a chart of both results and the difference with the
// tolerance band and its first entries beyond the tolerance (the chart
// library and every script and style inline, nothing fetched; each chart
// drawn when it comes into view). Without JavaScript the table and the
// figures still show. Only the rows and the sections kept are held.
class html_report {
 public:
  explicit html_report(std::vector<report_property> settings,
                       call_origin origin = call_origin::now());

  void add(const directory_report& report, const page_details& details);
  // What changed since the baseline, for the banner and the filter.
  void set_changes(const change_tally& changes) { changes_ = changes; }

  // The page, UTF-8.
  held_output contents() const;
  std::string text() const;

  // Writes the page to `file` (see output_file); throws error("html: ...")
  // when it cannot.
  void write(const output_file& file) const;

 private:
  // The page's parts, in their order: its head, the call's header, the
  // table's controls and heading row, its rows, the plain lists of those
  // beyond the rows, and the sections of the directories that did not pass.
  std::string head(const std::string& totals) const;
  std::string header(const std::string& totals) const;
  std::string table_head() const;
  std::string table_rows() const;
  void append_plain_lists(held_output& whole) const;
  std::string sections() const;

  struct row {
    std::string line;  // as a plain list has it, should it be displaced
    std::size_t given;
    std::string verdict;
    std::string cells;   // after the directory's and the verdict's
    std::string change;  // against the baseline, when there is one
    bool new_failure;
  };

  std::vector<report_property> settings_;
  call_origin origin_;
  first_in_order<row> rows_{html_row_limit};  // of those that did not pass, worst first
  held_output more_rows_;  // of the rest of them, a line each, in the order they came
  std::size_t more_ = 0;
  held_output passed_rows_;  // of those that passed, the same
  bool complex_;             // a column of the EVM
  first_in_order<std::string> sections_{html_section_limit};
  std::size_t directories_ = 0;
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
  std::size_t in_trouble_ = 0;
  std::optional<change_tally> changes_;
};

}  // namespace decimal
