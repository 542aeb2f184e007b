#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/reports/baseline.hpp"
#include "decimal/run/run_rules.hpp"
#include "decimal/system/held_output.hpp"
#include "decimal/system/output_file.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {

// What checking one directory gave, for the reports that cover a whole call.
struct directory_report {
  std::string directory;  // as given on the command line
  run_outcome outcome = run_outcome::trouble;
  std::optional<run_verdict> verdict;  // none in trouble
  std::string message;                 // trouble's, without the program's name
  std::optional<applied_delay> delay;  // the delay used, in trouble too once it was known
  std::string attachment;              // the file of its plot by --plot-dir, if any
  // Its trouble is its plot's, which could not be made: the call's trouble
  // whatever an earlier call knew of the directory.
  bool plot_failed = false;
  std::string hint;  // for a failure: "a delay of 3 would explain it (--delay=3)", if one would
  std::optional<directory_change> change;  // against --baseline, when given
  std::string summary;          // the summary line as the text has it, without "summary: "
  double db_beyond_limits = 0;  // for a failure: how far beyond its limits (fail_reasons.hpp)
  // What a CI viewer opens on: the verdict, summary, delay and histogram
  // lines, then the first junit_line_limit lines beyond the tolerance.
  std::string output;
  double seconds = 0;
};

// How many of a directory's lines beyond the tolerance the JUnit report
// keeps, and how many entries the JSON line lists; the counts tell the rest.
inline constexpr std::size_t junit_line_limit = 100;
inline constexpr std::size_t json_entry_limit = 1000;

// The call's verdict in a line that reads without colour:
// "FAIL: 2 of 5 directories failed, 0 in trouble", "TROUBLE: 1 of 5
// directories in trouble, 2 failed", "PASS: all 5 directories passed".
std::string call_verdict_line(std::size_t directories, std::size_t failed, std::size_t in_trouble);

// A figure as the reports' tables show it, and a number to sort it by.
struct shown_figure {
  std::string text;
  std::string key;  // empty for none
};

// A run's figures as the tables show them: compared, beyond the
// tolerance, unknown, largest difference, its index (with its channel's
// name, when there are several), rms and SNR; the last four empty when no
// entry is known in both.
std::array<shown_figure, 7> table_figures(const accumulator& figures,
                                          const std::string& largest_channel = {});

// A complex run's rms EVM as the tables show it ("0.84%"), empty without one.
shown_figure evm_figure(const run_verdict& verdict);

// A setting of the call, as the JUnit report lists it.
struct report_property {
  std::string name;
  std::string value;
};

// When, where and how a call ran, as its reports state it.
struct call_origin {
  std::string timestamp;  // ISO 8601, local time, no zone
  std::string hostname;
  std::string options;  // the command line's options, without its directories

  // This moment on this host.
  static call_origin now(std::string options = {});
};

// A JUnit XML report as strict consumers take it: a <testsuites> root
// holding one testsuite "decimal-diff" (with the time and host of the call
// and its settings as properties), one testcase per directory.
class junit_report {
 public:
  // The call starts now, with these settings; its suite and the class of
  // its cases are named `suite` (the class with "_" for "."), so that the
  // reports of two calls merge as two suites.
  explicit junit_report(std::vector<report_property> settings,
                        const std::string& suite = "decimal-diff",
                        call_origin origin = call_origin::now());

  // Writes its case at once: only the counts stay in memory, the cases
  // past held_output's bound in a temporary file.
  void add(const directory_report& report);
  // What changed since the baseline, as a property of the suite.
  void set_changes(const change_tally& changes) { changes_ = changes; }

  // The report as XML 1.0 in UTF-8.
  held_output contents() const;
  std::string text() const;

  // Writes the report to `file` (see output_file); throws error("junit: ...")
  // when it cannot.
  void write(const output_file& file) const;

 private:
  std::vector<report_property> settings_;
  std::string suite_;
  std::string class_name_;  // the suite's, without a "."
  call_origin origin_;
  std::optional<change_tally> changes_;
  held_output cases_;
  std::size_t tests_ = 0;
  std::size_t failures_ = 0;
  std::size_t errors_ = 0;
  double seconds_ = 0;
};

// One of decimal-diff's --json lines, written in parts because the entries
// beyond the tolerance may be too many to hold: json_head(), then each entry
// (json_entry(), separated by ","), then json_tail().
struct json_settings {
  const verdict_rules& rules;
  std::uint64_t skipped;
  const call_origin* origin = nullptr;  // the call's time and host, when given
};

// The object up to its "beyond" array, opened: directory, verdict, reasons
// or message, settings, figures and histogram.
std::string json_head(const directory_report& report, const json_settings& settings);
// Its values in LSB of `format`, as the text shows them (a raw word's
// pattern read with the format's sign); a real model's in real units.
std::string json_entry(const entry_beyond& entry, const q_format& format);
// Closes the array and the object, and ends the line.
std::string json_tail();

}  // namespace decimal
