/*
 * Turns a call's settings into its reports and checks their files up front. The call_reports
 * constructor opens each requested output (JUnit XML, plot, HTML page, Markdown summary or the
 * appended step summary). It refuses any two outputs that are one file, and any replacing output
 * that is one of the call's inputs. Each directory's report then arrives through add, and the
 * baseline's tally through set_changes. write_streamed must run before write_files: it prepares
 * every report into made_ and commits only those that neither replace nor append, leaving
 * write_files to commit the rest, the appended summary last. failure_plots owns a plot directory
 * and gives each failed directory a unique picture name.
 */
#include "decimal/call/call_reports.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/verdict/limits.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {
namespace {

// "decimal-diff" and the options that change the verdict, as a suite's name:
// "decimal-diff -f Q1.15 -t 2".
std::string default_suite_name(const batch_settings& settings) {
  const verdict_rules& rules = settings.rules;
  std::string name = "decimal-diff";
  // A format equal to a default-constructed q_format adds nothing, so the name grows only with
  // what was changed.
  if (!(rules.format == q_format{})) name += " -f " + rules.format.name();
  if (settings.encodings.model_format) {
    name += " --model-format=" + settings.encodings.model_format->name();
  }
  const channel_layout& layout = rules.channels;
  if (layout.several()) name += " --channels=" + std::to_string(layout.count);
  if (layout.complex) name += " --complex";
  // With several channels the tolerance is the per-channel list; a list that comes out as plain
  // "0" is left out as a zero tolerance is, while "7,7,3" adds " -t 7,7,3".
  if (layout.several()) {
    const std::string tolerances = tolerance_list(rules);
    if (tolerances != "0") name += " -t " + tolerances;
  } else if (rules.limits.tolerance != 0) {
    name += " -t " + shortest_decimal(rules.limits.tolerance);
  }
  if (layout.max_evm) {
    name += " --max-evm=" + shortest_decimal(layout.max_evm->value) +
            (layout.max_evm->decibels ? "dB" : "");
  }
  for (const limit_row& row : limit_rows) {
    // Tolerance rows are skipped because -t is written above in either form; rows without a value
    // reader have nothing to show.
    if (row.kind == limit_kind::tolerance || row.value == nullptr) continue;
    if (const std::optional<double> value = row.value(rules.limits)) {
      name.append(" ").append(row.option).append("=") += shortest_decimal(*value);
    }
  }
  if (rules.count) name += " -n " + std::to_string(*rules.count);
  if (rules.skip != 0) name += " --skip=" + std::to_string(rules.skip);
  // A delay appears only when one was given: "auto" for the search, otherwise its entry count, so
  // even a given --delay=0 shows.
  if (rules.delay.given) {
    name += " --delay=" +
            (rules.delay.automatic ? std::string("auto") : std::to_string(rules.delay.entries));
  }
  return name;
}

// The settings of the call, as the JUnit report lists them.
std::vector<report_property> report_settings(const batch_settings& settings) {
  const verdict_rules& rules = settings.rules;
  std::vector<report_property> list = {
      {"version", DECIMAL_VERSION},
      {"format", rules.format.name()},
  };
  // Unlike the suite name, every limit that was set is listed here, the tolerance included, under
  // the row's key rather than its option.
  for (const limit_row& row : limit_rows) {
    if (row.value == nullptr) continue;
    if (const std::optional<double> value = row.value(rules.limits)) {
      list.push_back({std::string(row.key), shortest_decimal(*value)});
    }
  }
  if (rules.count) list.push_back({"count", std::to_string(*rules.count)});
  // Skip is listed even when zero, whereas count appears only when given.
  list.push_back({"skip", std::to_string(rules.skip)});
  if (rules.delay.given) {
    list.push_back({"delay", rules.delay.automatic ? "auto" : std::to_string(rules.delay.entries)});
    // The search bound matters only to an automatic delay, so a fixed delay omits it.
    if (rules.delay.automatic) {
      list.push_back({"max_delay", std::to_string(rules.delay.max_delay)});
    }
  }
  if (settings.baseline_file) list.push_back({"baseline", shown_name(*settings.baseline_file)});
  if (settings.fail_on_new) list.push_back({"fail_on", "new"});
  list.push_back({"model", shown_name(settings.results_m_name)});
  list.push_back({"impl", shown_name(settings.results_c_name)});
  list.push_back({"samples", settings.samples_name ? shown_name(*settings.samples_name) : "none"});
  list.push_back({"model_encoding", std::string(encoding_name(settings.encodings.results_m))});
  list.push_back({"impl_encoding", std::string(encoding_name(settings.encodings.results_c))});
  list.push_back({"samples_encoding", std::string(encoding_name(settings.encodings.samples))});
  if (settings.encodings.model_format) {
    list.push_back({"model_format", settings.encodings.model_format->name()});
  }
  if (settings.encodings.word_bits != 0) {
    list.push_back({"word_bits", std::to_string(settings.encodings.word_bits)});
  }
  const channel_layout& layout = rules.channels;
  // Channel properties appear only with several channels; a single-channel report keeps just the
  // scalar limits above.
  if (layout.several()) {
    list.push_back({"channels", std::to_string(layout.count)});
    std::string names;
    std::string compared;
    for (std::size_t c = 0; c < layout.count; ++c) {
      // Appended a part at a time: GCC 12 at -O3 misreads "," + name as an overlapping copy.
      names.append(c == 0 ? "" : ",").append(layout.name(c));
      // The separator test uses compared.empty(), not c, so the first compared channel gets no
      // comma even when earlier ones are left out: names I,Q,X with only Q and X compared give
      // "Q,X".
      if (layout.compared(c)) compared.append(compared.empty() ? "" : ",").append(layout.name(c));
    }
    list.push_back({"channel_names", names});
    list.push_back({"compared_channels", compared});
    list.push_back({"channel_tolerances", tolerance_list(rules)});
    list.push_back({"samples_channels",
                    settings.sample_per_entry ? std::to_string(layout.count) : std::string("1")});
  }
  if (settings.results_m_imag_name) {
    list.push_back({"model_imag", shown_name(*settings.results_m_imag_name)});
  }
  if (settings.results_c_imag_name) {
    list.push_back({"impl_imag", shown_name(*settings.results_c_imag_name)});
  }
  if (layout.complex) {
    list.push_back({"complex", "true"});
    list.push_back(
        {"complex_tolerance", layout.shape == tolerance_shape::circle ? "circle" : "box"});
    list.push_back(
        {"evm_reference", layout.reference == evm_reference::average ? "average" : "peak"});
    // A percentage carries "%" here, while the suite name writes it bare; a decibel level carries
    // "dB" in both.
    if (layout.max_evm) {
      list.push_back({"max_evm", shortest_decimal(layout.max_evm->value) +
                                     (layout.max_evm->decibels ? "dB" : "%")});
    }
  }
  return list;
}

}  // namespace

std::string plot_name(const std::string& dir) {
  std::string name;
  // Every byte outside letters, digits, '.', '-' and '_' becomes '_', so separators and spaces
  // cannot reach the file system: "runs/a b" becomes "runs_a_b".
  for (const char c : dir) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  // Neither hidden nor "..", and no trailing separators of a glob.
  while (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == '.' || name.front() == '_')) name.erase(0, 1);
  // Within a file system's 255 bytes, with room for "-2" and the like: a
  // long name keeps its start and takes a hash of the whole, to stay apart.
  constexpr std::size_t longest = 200;
  // A name above 200 bytes keeps its first 183, then '-' and 16 hex digits, exactly 200 bytes, and
  // ".png" makes 204.
  if (name.size() > longest) {
    std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
    // The hash runs over the raw directory, not the sanitized name, so two long directories that
    // sanitize to the same prefix still get different names.
    for (const char c : dir) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    // Seventeen bytes: sixteen hex digits and snprintf's terminating NUL.
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, longest - 17) + "-" + digits.data();
  }
  // A name trimmed to nothing, as from "." or "/", becomes "current"; "../x/" sanitizes to ".._x_"
  // and trims to "x", giving "x.png".
  return (name.empty() ? "current" : name) + ".png";
}

std::string attachment_name(const std::string& path, const std::optional<std::string>& base) {
  // Failures of std::filesystem::absolute are not reported; the name is built from whatever it
  // returns.
  std::error_code ignored;
  const std::filesystem::path absolute =
      std::filesystem::absolute(path, ignored).lexically_normal();
  if (!base) return absolute.string();
  const std::filesystem::path from = std::filesystem::absolute(*base, ignored).lexically_normal();
  // lexically_relative compares the paths as text, without the file system; a picture outside the
  // base still gets a relative name, e.g. /w/out/p.png against /w/ci gives ../out/p.png. Only an
  // empty result, when no relative path exists, falls back to the absolute one.
  const std::filesystem::path relative = absolute.lexically_relative(from);
  return relative.empty() ? absolute.string() : relative.string();
}

failure_plots::failure_plots(std::string dir)
    : dir_(std::move(dir)), painter_(std::max(1U, std::thread::hardware_concurrency())) {
  // An existing entry is accepted here; the stat and access checks that follow make sure it is a
  // directory this process can write into and search, each failure becoming an os_error naming it.
  if (::mkdir(dir_.c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
  struct stat status {};
  if (::stat(dir_.c_str(), &status) != 0) fail(errno);
  if (!S_ISDIR(status.st_mode)) fail(ENOTDIR);
  if (::access(dir_.c_str(), W_OK | X_OK) != 0) fail(errno);
}

std::optional<std::string> failure_plots::draw(const std::string& directory,
                                               const std::function<std::string()>& script) {
  // Once plot_dir_limit plots have been handed out, later failures get no plot and their script is
  // never built.
  if (made_ == plot_dir_limit) return std::nullopt;
  ++made_;
  const std::string name = plot_name(directory);
  std::string chosen = name;
  // taken_ keeps every name handed out, so directories that sanitize alike get suffixes before
  // ".png": "x.png", then "x-2.png", "x-3.png". The 4 bytes cut off are the ".png" plot_name
  // always adds.
  for (int n = 2; !taken_.insert(chosen).second; ++n) {
    chosen = name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
  }
  std::string path = dir_ + "/" + chosen;
  painter_.draw(script(), path);
  return path;
}

void failure_plots::fail(int errnum) const {
  throw os_error("plot-dir: " + shown_name(dir_), errnum);
}

// The JUnit builder is built in every case, even without --junit, so set_changes can always reach
// it; the suite name is --junit-suite's, or one spelled from the verdict options.
call_reports::call_reports(const batch_settings& settings, const directory_list& directories,
                           const call_origin& origin)
    : junit_(report_settings(settings), settings.junit_suite.value_or(default_suite_name(settings)),
             origin) {
  if (settings.junit_file) junit_file_.emplace(*settings.junit_file, "junit");
  if (settings.plot_file) plot_.emplace(*settings.plot_file, "plot");
  if (settings.plot_dir) plots_.emplace(*settings.plot_dir);
  if (settings.html_file) html_file_.emplace(*settings.html_file, "html");
  // An explicit --summary wins over the CI step summary, which is opened to append rather than
  // replace.
  if (settings.summary_file) {
    summary_file_.emplace(*settings.summary_file, "summary");
  } else if (settings.step_summary) {
    summary_file_.emplace(output_file::appended(*settings.step_summary, "summary"));
  }
  const std::array<const std::optional<output_file>*, 4> reports = {&junit_file_, &plot_,
                                                                    &html_file_, &summary_file_};
  const std::array<const char*, 4> titles = {"the JUnit report's", "the plot's", "the page's",
                                             "the summary's"};
  // Each pair is compared once, later against earlier, so the message names the later report and
  // the title of the one whose file it repeats.
  for (std::size_t later = 1; later < reports.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::optional<output_file>& a = *reports[earlier];
      const std::optional<output_file>& b = *reports[later];
      if (a && b && b->same_file(*a)) {
        throw error(b->what() + ": " + shown_name(b->name()) + ": is " + titles[earlier] +
                    " file too");
      }
    }
  }
  // The call's own inputs: a report written over one would lose it.
  std::vector<std::pair<std::string, std::string>> call_inputs;  // what, file
  if (settings.baseline_file) call_inputs.emplace_back("the baseline", *settings.baseline_file);
  for (const std::string& list : settings.directory_lists) {
    // "-" is standard input, not a file a report could overwrite.
    if (list != "-") call_inputs.emplace_back("the list of directories", list);
  }
  for (const std::optional<output_file>* report : reports) {
    // Only reports that replace their file are checked, since an appended summary keeps what is
    // there; inputs that fail stat, such as missing ones, are skipped.
    if (!*report || !(*report)->replaces()) continue;
    for (const auto& [what, input] : call_inputs) {
      struct stat status {};
      // Files are matched by device and inode, so another name or path for the same file is caught
      // too.
      if (::stat(input.c_str(), &status) == 0 && (*report)->is(status.st_dev, status.st_ino)) {
        throw error((*report)->what() + ": " + shown_name((*report)->name()) + ": is " + what +
                    ", an input of the call");
      }
    }
    // Every directory's own inputs are checked as well, from paths_of; absent optional inputs (no
    // samples, no imaginary parts) are skipped.
    directories.for_each([&](const std::string& dir) {
      const run_paths paths = paths_of(settings, dir);
      for (const std::optional<std::string>& input :
           {paths.samples, std::optional(paths.results_m), std::optional(paths.results_c),
            paths.results_m_imag, paths.results_c_imag}) {
        struct stat status {};
        if (input && ::stat(input->c_str(), &status) == 0 &&
            (*report)->is(status.st_dev, status.st_ino)) {
          throw error((*report)->what() + ": " + shown_name((*report)->name()) +
                      ": is an input file (" + shown_name(*input) + ")");
        }
      }
    });
  }
  // The summary builder exists only with a summary file, so add and set_changes test summary_
  // rather than summary_file_.
  if (summary_file_) {
    summary_.emplace();
    summary_->set_options(origin.options);
    summary_->set_complex(settings.rules.channels.complex);
  }
  // The page exists only with an HTML file, which write_streamed relies on when it dereferences
  // html_file_.
  if (html_file_) page_.emplace(report_settings(settings), origin);
}

// True when at least one of the JUnit report, page or summary is written and none of them writes
// through standard output; the plot file does not count.
bool call_reports::hold_text() const {
  const auto on_standard_output = [](const std::optional<output_file>& report) {
    return report && report->writes_through(STDOUT_FILENO);
  };
  return (junit_file_ || html_file_ || summary_file_) && !on_standard_output(junit_file_) &&
         !on_standard_output(html_file_) && !on_standard_output(summary_file_);
}

void call_reports::add(const directory_report& report) {
  if (summary_) summary_->add(report);
  // The JUnit builder always exists but is fed directories only when its file was asked for.
  if (junit_file_) junit_.add(report);
}

void call_reports::set_changes(const change_tally& changes) {
  // The JUnit builder takes the tally whether or not its file was given; summary and page only
  // when they exist.
  junit_.set_changes(changes);
  if (summary_) summary_->set_changes(changes);
  if (page_) page_->set_changes(changes);
}

void call_reports::write_streamed() {
  // Slots of made_ are fixed: 0 the JUnit report, 1 the page, 2 the summary, which write_files
  // reads directly.
  if (junit_file_) made_[0].emplace(junit_file_->prepare(junit_.contents()));
  if (page_) made_[1].emplace(html_file_->prepare(page_->contents()));
  if (summary_) {
    // What a step's summary can still take, of what GitHub shows of one.
    const std::size_t held = summary_file_->appended_size();
    made_[2].emplace(summary_file_->prepare(
        summary_->text(held < summary_byte_limit ? summary_byte_limit - held : 0)));
  }
  // Only outputs that neither replace nor append are committed here; the rest wait for
  // write_files.
  for (std::optional<output_file::prepared>& report : made_) {
    if (report && !report->replaces() && !report->appends()) report->commit();
  }
}

void call_reports::write_files() {
  // Replacing reports are committed first, the appended summary after them.
  for (std::optional<output_file::prepared>& report : made_) {
    if (report && report->replaces()) report->commit();
  }
  if (made_[2] && made_[2]->appends()) made_[2]->commit();
}

}  // namespace decimal
