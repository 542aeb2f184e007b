#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decimal/call/directory_list.hpp"
#include "decimal/run/run_rules.hpp"

namespace decimal {

// What one call of decimal-diff checks, and how it reports.
struct batch_settings {
  verdict_rules rules;
  std::optional<std::string> samples_name = samples_file;  // none: the run has no samples
  std::string results_m_name = results_m_file;
  std::string results_c_name = results_c_file;
  // The files of the imaginary parts, when a complex result is written as two.
  std::optional<std::string> results_m_imag_name;
  std::optional<std::string> results_c_imag_name;
  bool sample_per_entry = false;  // samples as many as the result entries, not one a frame
  run_encodings encodings{};
  directory_list directories;            // none: the current directory
  std::optional<std::string> plot_file;  // for a single directory
  std::optional<std::string> plot_dir;   // a plot of each failed one, up to plot_dir_limit
  std::optional<std::string> attachments_relative_to;  // JUnit's pictures: else absolute
  std::optional<std::string> junit_file;
  std::optional<std::string> junit_suite;    // none: decimal-diff and the verdict's options
  std::optional<std::string> html_file;      // the page of every directory
  std::optional<std::string> summary_file;   // a Markdown summary, replaced
  std::optional<std::string> step_summary;   // a CI step's summary, appended to
  std::optional<std::string> baseline_file;  // an earlier call's --json lines
  std::vector<std::string> directory_lists;  // --dirs-from: read, and never written
  bool fail_on_new = false;                  // only failures the baseline did not have fail
  bool annotations = false;                  // GitHub Actions' ::error lines on standard error
  bool quiet = false;
  bool json = false;
  bool color = false;     // the text's verdicts and differences beyond the tolerance in colour
  bool progress = false;  // a line of progress on standard error, a terminal
  std::string options;    // the command line's options, as the page states them
};

// The files of the run in `dir`, as `settings` name them.
run_paths paths_of(const batch_settings& settings, const std::string& dir);

}  // namespace decimal
