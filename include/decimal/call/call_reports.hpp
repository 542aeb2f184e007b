#pragma once

// The reports of a call beside its text: where each goes, checked before any
// directory is read; what each gathers as the directories are checked; and
// their writing, in the order that leaves nothing half-written.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decimal/call/call_settings.hpp"
#include "decimal/reports/ci_report.hpp"
#include "decimal/reports/html_report.hpp"
#include "decimal/reports/plot_painter.hpp"
#include "decimal/reports/step_summary.hpp"
#include "decimal/system/output_file.hpp"

namespace decimal {

// How many failed directories --plot-dir draws, at most.
inline constexpr std::size_t plot_dir_limit = 100;

// The name, without its directory, that --plot-dir gives the plot of the
// directory `dir`: its letters, digits, '.', '-' and '_', anything else as
// '_', and ".png"; "current.png" for the current directory. A name of
// more than 200 bytes keeps its start and ends in a hash of `dir`.
std::string plot_name(const std::string& dir);

// How the JUnit report names the picture at `path`: absolute, as Jenkins'
// attachments plugin takes it, or relative to `base` (GitLab's project
// directory), where one is given.
std::string attachment_name(const std::string& path, const std::optional<std::string>& base);

// The plots of failed directories in one directory, each named for its
// directory and told apart from the others.
class failure_plots {
 public:
  // Checks `dir`, making it when it does not exist; throws error("plot-dir: DIR: why").
  explicit failure_plots(std::string dir);

  // Draws the gnuplot script that `script` makes, for the failed directory
  // `directory`, on a helper thread; returns where the picture goes, or
  // none past plot_dir_limit (when `script` is not called).
  std::optional<std::string> draw(const std::string& directory,
                                  const std::function<std::string()>& script);

  // Waits for every picture: the messages of those that could not be made.
  std::vector<std::string> finish() { return painter_.finish(); }

 private:
  [[noreturn]] void fail(int errnum) const;

  std::string dir_;
  std::set<std::string> taken_;
  std::size_t made_ = 0;
  plot_painter painter_;
};

class call_reports {
 public:
  // Opens none yet, but throws error when two reports are one file, or a
  // report would replace an input of `directories`.
  call_reports(const batch_settings& settings, const directory_list& directories,
               const call_origin& origin);
  call_reports(const call_reports&) = delete;
  call_reports& operator=(const call_reports&) = delete;

  // Whether the text on standard output waits for the reports: when there
  // are any, and none of them follows the text on standard output itself.
  bool hold_text() const;
  bool junit() const noexcept { return junit_file_.has_value(); }
  bool summary() const noexcept { return summary_.has_value(); }
  // --plot's file, --plot-dir's pictures and the page, when asked for.
  const std::optional<output_file>& plot() const noexcept { return plot_; }
  failure_plots* plots() noexcept { return plots_ ? &*plots_ : nullptr; }
  html_report* page() noexcept { return page_ ? &*page_ : nullptr; }

  // Adds a directory to the JUnit report and the summary; the page takes
  // its own, with its charts.
  void add(const directory_report& report);
  // What changed since the baseline, for the reports' headings.
  void set_changes(const change_tally& changes);
  // Makes every report, and writes those that go through a FIFO or a
  // device: before the text, so that one that fails leaves none.
  void write_streamed();
  // Once the text is out: the files replaced, then a step summary appended,
  // for a call that got that far.
  void write_files();

 private:
  std::optional<output_file> junit_file_;
  std::optional<output_file> plot_;
  std::optional<output_file> html_file_;
  std::optional<output_file> summary_file_;
  std::optional<failure_plots> plots_;
  junit_report junit_;
  std::optional<step_summary> summary_;
  std::optional<html_report> page_;
  std::array<std::optional<output_file::prepared>, 3> made_;  // JUnit, page, summary
};

}  // namespace decimal
