#include "decimal/call/batch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "decimal/call/call_reports.hpp"
#include "decimal/decimal_run/decimal_report.hpp"
#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/reports/annotations.hpp"
#include "decimal/reports/baseline.hpp"
#include "decimal/reports/ci_report.hpp"
#include "decimal/reports/html_report.hpp"
#include "decimal/reports/plot.hpp"
#include "decimal/reports/step_summary.hpp"
#include "decimal/run/envelope.hpp"
#include "decimal/system/ending_signals.hpp"
#include "decimal/system/held_output.hpp"
#include "decimal/system/output_file.hpp"
#include "decimal/system/write_all.hpp"
#include "decimal/verdict/comparison.hpp"
#include "decimal/verdict/fail_reasons.hpp"
#include "decimal/verdict/limits.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {
namespace {

// Writes the tool's own workflow command to standard error as it is.
void say_command(const std::string& text) {
  // Nothing better is left to do if standard error fails.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// Writes a message to standard error: what it quotes starts no command.
void say(const std::string& text) { say_command(without_runner_commands(text)); }

// "checked 312 of 1000 directories: 2 failed, 0 in trouble" on standard
// error, a terminal, rewritten in place as the directories are checked;
// cleared before anything else is written to that terminal, so that it
// never mixes with it, and at the end, or by a signal that ends the call.
class progress_line {
 public:
  explicit progress_line(bool shown)
      : shown_(shown), output_on_terminal_(::isatty(STDOUT_FILENO) == 1) {}
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line() { clear(); }

  void show(const std::string& text) {
    if (!shown_) return;
    erase_line_on_ending_signal(true);
    say("\r" + text + "\x1b[K");
    drawn_ = true;
  }

  // Before a line on standard error.
  void clear() {
    if (!drawn_) return;
    erase_line_on_ending_signal(false);
    say("\r\x1b[K");
    drawn_ = false;
  }

  // Before text on standard output, which may be the same terminal.
  void before_output() {
    if (output_on_terminal_) clear();
  }

 private:
  bool shown_;
  bool output_on_terminal_;
  bool drawn_ = false;
};

// Standard output, or, while reports are still to be written, a hold of
// it: a report that cannot be written leaves nothing on standard output.
class standard_output {
 public:
  explicit standard_output(bool held) {
    if (held) held_.emplace();
  }

  // Writes `text`, what it quotes starting no command of a CI runner.
  void write(std::string_view text) {
    const std::string safe = without_runner_commands(std::string(text));
    if (held_) {
      held_->append(safe);
    } else {
      write_all(STDOUT_FILENO, safe);
    }
  }

  // Takes everything `lines` holds.
  void take(held_output& lines) {
    if (held_) {
      lines.release(*held_);
    } else {
      lines.release(STDOUT_FILENO);
    }
  }

  bool held() const noexcept { return held_.has_value(); }

  // Writes what was held, once the reports are written.
  void release() {
    if (held_) held_->release(STDOUT_FILENO);
  }

 private:
  std::optional<held_output> held_;
};

// What went wrong, for the user: the error's own message, or what the
// system ran short of, named after the directory.
std::string trouble_message(const std::exception_ptr& trouble, const std::string& dir) {
  try {
    std::rethrow_exception(trouble);
  } catch (const error& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return shown_name(dir) + ": out of memory";
  } catch (const std::system_error& e) {
    return shown_name(dir) + ": " + e.code().message();
  } catch (...) {
    return shown_name(dir) + ": unexpected failure";
  }
}

// How a plot names the directory: as given, or the current one's path.
std::string title_of(const std::string& dir) {
  if (!dir.empty()) return dir;
  std::array<char, 4096> path;
  return ::getcwd(path.data(), path.size()) != nullptr ? path.data() : ".";
}

// What a directory's lines beyond the tolerance give the JUnit report: the
// first junit_line_limit of them; the rest are only counted.
class junit_lines {
 public:
  // Takes a line; returns whether it wants more.
  bool append(std::string_view line) {
    if (lines_ == junit_line_limit) return false;
    kept_.append(line);
    return ++lines_ < junit_line_limit;
  }

  // The lines kept, and how many of `all` were left out; the lines go with it.
  std::string take_text(std::uint64_t all) {
    const std::uint64_t left_out = all - lines_;
    if (left_out != 0) {
      // Appended a part at a time: GCC 12 at -O3 misreads "(" + text as an overlapping copy.
      kept_.append("(").append(std::to_string(left_out)).append(" more ");
      kept_.append(left_out == 1 ? "line" : "lines").append(" left out)\n");
    }
    return std::move(kept_);
  }

 private:
  std::string kept_;
  std::uint64_t lines_ = 0;
};

// The first entries a run keeps, to tell cheaply whether a delay could explain it.
constexpr std::size_t hint_heads = 1024;

// Whether some delay from -max_delay to max_delay but 0 pairs the first
// entries of `heads` (the model's, the implementation's) within the
// tolerance, or too few of them to tell: without one, none would explain
// the run. A look of a few compares a delay, where the search reads the
// files again.
bool some_delay_fits_the_heads(const std::array<std::vector<std::int64_t>, 2>& heads,
                               const verdict_rules& rules) {
  const std::span<const std::int64_t> model = heads[0];
  const std::span<const std::int64_t> implementation = heads[1];
  if (model.empty() || implementation.empty()) return true;  // not kept: the search tells
  // As the search, a delay must pair half the shorter file at least; it is
  // judged by its first pairs, up to 16, and only where its first pair agrees.
  const std::size_t shorter = std::min(model.size(), implementation.size());
  const std::size_t judged = std::min<std::size_t>(16, (shorter + 1) / 2);
  const auto agree = [&](std::int64_t m, std::int64_t c) {
    return !is_unknown(m) && !is_unknown(c) &&
           std::abs(static_cast<double>(rules.format.lsb(c) - rules.format.lsb(m))) <=
               rules.limits.tolerance;
  };
  const auto fits = [&](std::size_t model_from, std::size_t implementation_from) {
    if (model_from >= model.size() || implementation_from >= implementation.size()) return false;
    const std::size_t pairs =
        std::min({judged, model.size() - model_from, implementation.size() - implementation_from});
    if (pairs < judged) return false;  // too few: no candidate of the search's
    for (std::size_t k = 0; k < pairs; ++k) {
      if (!agree(model[model_from + k], implementation[implementation_from + k])) return false;
    }
    return true;
  };
  // The first entry of either file against each of the other's: most agree
  // with none. Integers of the format: within a whole number of LSB.
  const auto tolerance = static_cast<std::int64_t>(std::floor(rules.limits.tolerance));
  const auto near = [&](std::int64_t value, std::int64_t first) {
    const std::int64_t d = rules.format.lsb(value) - first;
    return !is_unknown(value) && d <= tolerance && -d <= tolerance;
  };
  const bool known_first = !is_unknown(model[0]) && !is_unknown(implementation[0]);
  const std::int64_t model_first = rules.format.lsb(model[0]);
  const std::int64_t implementation_first = rules.format.lsb(implementation[0]);
  for (std::size_t lag = 1; known_first && lag <= rules.delay.max_delay; ++lag) {
    if (lag < implementation.size() && near(implementation[lag], model_first) && fits(0, lag)) {
      return true;
    }
    if (lag < model.size() && near(model[lag], implementation_first) && fits(lag, 0)) return true;
  }
  return false;
}

// Whether a result file is known to hold fewer than `entries` entries: a
// regular file of fewer bytes, as every entry takes one or more.
bool shorter_than(const std::string& path, std::uint64_t entries) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::uint64_t>(status.st_size) < entries;
}

// For a run that failed with no --delay: whether with the delay that
// --delay=auto finds every pair agrees, told as "a delay of 3 would explain
// it (--delay=3)", with the model entries it would leave without a partner;
// empty when none would, or the search cannot tell.
std::string delay_hint(const batch_settings& settings, const std::string& dir,
                       const run_verdict& failed) {
  if (!some_delay_fits_the_heads(failed.heads, settings.rules)) return {};
  // Read a second time: only files that can be, never a FIFO or a device.
  const run_paths paths = paths_of(settings, dir);
  if (!can_be_read_again(paths)) return {};
  verdict_rules with_search = settings.rules;
  with_search.delay = {
      .given = true, .automatic = true, .max_delay = settings.rules.delay.max_delay};
  try {
    // A look at the first frames first: most failures no delay explains,
    // and they are told so without a second read of the whole run.
    constexpr std::uint64_t first_frames = std::uint64_t{1} << 16;
    const bool short_files =
        shorter_than(paths.results_m, first_frames) || shorter_than(paths.results_c, first_frames);
    if (!short_files &&
        (!with_search.count || *with_search.count > with_search.skip + first_frames)) {
      verdict_rules first = with_search;
      first.count = static_cast<std::size_t>(with_search.skip + first_frames);
      std::optional<applied_delay> seen;
      std::optional<run_verdict> start;
      try {
        start = check_run(paths, first, {}, nullptr, start_thread, &seen);
      } catch (...) {
        // Files shorter than the first frames: the whole run is as short a look.
      }
      if (start && (!seen || seen->entries == 0 || start->figures.beyond_tolerance() != 0 ||
                    start->figures.unknown() != 0)) {
        return {};
      }
    }
    std::optional<applied_delay> found;
    const run_verdict delayed = check_run(paths, with_search, {}, nullptr, start_thread, &found);
    const accumulator& figures = delayed.figures;
    const bool only_missing = std::ranges::all_of(
        delayed.reasons, [](const fail_reason& r) { return r.kind == limit_kind::missing; });
    if (!found || found->entries == 0 || !only_missing) return {};
    const std::string n = std::to_string(found->entries);
    std::string hint = "a delay of " + n + " would explain it (--delay=" + n;
    if (figures.missing() != 0) {
      hint += "; " + std::to_string(figures.missing()) + " model " +
              (figures.missing() == 1 ? "entry" : "entries") + " would have no partner";
    }
    return hint + ")";
  } catch (...) {
    return {};  // the run's own verdict stands
  }
}

// Where a fault's message places it: "NAME:LINE:COLUMN: why".
std::optional<source_place> place_in(const std::string& message, std::size_t line,
                                     std::size_t column) {
  if (line == 0) return std::nullopt;
  std::string mark = ":" + std::to_string(line) + ":";
  if (column != 0) mark.append(std::to_string(column)).append(":");
  const std::size_t at = message.find(mark);
  if (at == std::string::npos || at == 0) return std::nullopt;
  return source_place{message.substr(0, at), line, column};
}

// The annotation of a directory that did not pass: in trouble, at its
// fault's place; failed, at its first entry beyond the tolerance, in the
// implementation's file, on its line where the file is text words.
std::string annotation_of(const batch_settings& settings, const std::string& dir,
                          const directory_report& report, const std::optional<entry_beyond>& first,
                          const std::optional<source_place>& trouble_place) {
  const std::string name = shown_name(report.directory);
  if (report.outcome == run_outcome::trouble) {
    return github_error(trouble_place, "decimal-diff: " + name + " in trouble", report.message);
  }
  const run_paths paths = paths_of(settings, dir);
  source_place place{paths.results_c};
  std::string message = name + ": " + joined_reasons(report.verdict->reasons);
  if (first) {
    std::array<char, max_entry_line> line;
    const char* end = render_entry_line(line.data(), settings.rules.format, *first);
    message.append("; first: ")
        .append(line.data(), static_cast<std::size_t>(end - line.data() - 1));
    const encoding form = paths.encodings.results_c;
    const std::int64_t delay = report.verdict->delay ? report.verdict->delay->entries : 0;
    const std::int64_t frame = static_cast<std::int64_t>(first->index) + delay;
    const bool text_words = (form == encoding::dec || is_radix(form)) && !paths.results_c_imag;
    if (text_words && frame >= 0 && !is_unknown(first->res_c) && first->res_c != missing_value) {
      std::size_t channel = 0;
      while (channel + 1 < report.verdict->frame &&
             settings.rules.channels.name(channel) != first->channel) {
        ++channel;
      }
      place.line = line_of_word(paths.results_c,
                                static_cast<std::uint64_t>(frame) * report.verdict->frame + channel)
                       .value_or(0);
    }
  }
  return github_error(place, "decimal-diff: " + name + " failed", message);
}

// Checks one directory, writes its output and adds it to the page, if any;
// returns what it gave.
// What the checks of a call's directories share.
struct call_context {
  const batch_settings& settings;
  call_reports& reports;
  progress_line& progress;
  standard_output& out;
  std::optional<output_file::prepared>& held_plot;  // a plot waiting for the text to be out
  bool several;                                     // the call checks more than one directory
  const call_origin& origin;
  baseline* earlier;
  annotation_budget* annotations;
};

// The entries beyond the tolerance that a directory's outputs show, kept as
// the run hands them on: the text lines to print, the head of them for
// JUnit, the first JSON entries and the page's, and the first of all.
class shown_entries {
 public:
  explicit shown_entries(const call_context& call)
      : settings_(call.settings),
        page_(call.reports.page()),
        text_(!settings_.quiet && !settings_.json),
        json_(settings_.json && !settings_.quiet),
        junit_wants_(call.reports.junit()),
        wanted_(text_ || json_ || call.reports.junit() || page_ != nullptr ||
                call.annotations != nullptr) {}

  // The sink the run hands them to; none when no output shows them.
  entry_sink sink() {
    if (!wanted_) return {};
    return [this](const entry_beyond& entry) { return take(entry); };
  }

  held_output lines;
  junit_lines junit_text;
  std::string json_entries;
  std::vector<entry_beyond> page_entries;
  std::optional<entry_beyond> first_entry;  // where an annotation points

 private:
  // Keeps what each output still wants of `entry`; returns whether any wants more.
  bool take(const entry_beyond& entry) {
    if (!first_entry) first_entry = entry;
    const q_format& format = settings_.rules.format;
    if (text_ || junit_wants_) {
      std::array<char, max_entry_line> line;
      const char* end = render_entry_line(line.data(), format, entry);
      const std::string_view rendered(line.data(), static_cast<std::size_t>(end - line.data()));
      if (text_) lines.append(settings_.color ? with_red_difference(rendered) : rendered);
      if (junit_wants_) junit_wants_ = junit_text.append(rendered);
    }
    if (json_ && json_entries_kept_ < json_entry_limit) {
      if (json_entries_kept_++ != 0) json_entries += ',';
      json_entries += json_entry(entry, format);
    }
    const bool page_wants = page_ != nullptr && page_entries.size() < html_entry_limit;
    if (page_wants) page_entries.push_back(entry);
    return text_ || junit_wants_ || (json_ && json_entries_kept_ < json_entry_limit) ||
           (page_wants && page_entries.size() < html_entry_limit);
  }

  const batch_settings& settings_;
  html_report* page_;
  bool text_;
  bool json_;
  bool junit_wants_;
  bool wanted_;
  std::size_t json_entries_kept_ = 0;
};

// The check of one directory: its run, its output, its plot, and its part
// of the reports.
class directory_check {
 public:
  directory_check(const call_context& call, const std::string& dir)
      : call_(call),
        settings_(call.settings),
        rules_(call.settings.rules),
        dir_(dir),
        text_(!settings_.quiet && !settings_.json),
        json_(settings_.json && !settings_.quiet),
        header_(call.several ? "==> " + shown_name(dir) + " <==\n" : ""),
        entries_(call) {
    report_.directory = dir.empty() ? "." : dir;
    if (drawn()) plot_data_.emplace(2048, rules_.skip);
  }

  directory_report run() && {
    try {
      check();
    } catch (const write_failure&) {
      throw;  // standard output: the whole call fails
    } catch (...) {
      fall_into_trouble(std::current_exception());
    }
    commit_plot();
    if (call_.annotations != nullptr && report_.outcome != run_outcome::pass &&
        call_.annotations->take()) {
      call_.progress.clear();
      say_command(annotation_of(settings_, dir_, report_, entries_.first_entry, trouble_place_));
    }
    add_to_page();
    return std::move(report_);
  }

 private:
  bool drawn() const {
    return call_.reports.plot() || call_.reports.plots() != nullptr ||
           call_.reports.page() != nullptr;
  }
  // In every report, a failure says whether a latency would explain it.
  bool hinted() const {
    return text_ || drawn() || json_ || call_.reports.junit() || call_.reports.summary();
  }
  void mark_change() {
    if (call_.earlier != nullptr) {
      report_.change =
          call_.earlier->compare(report_.directory, report_.outcome, call_.origin.timestamp);
    }
  }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void check() {
    // A failure's first entries, kept to tell cheaply whether a delay could explain it.
    verdict_rules run_rules = rules_;
    if (hinted() && !rules_.delay.given) run_rules.kept_heads = hint_heads;
    run_verdict verdict = check_run(
        paths_of(settings_, dir_), run_rules, entries_.sink(), plot_data_ ? &*plot_data_ : nullptr,
        start_thread, &report_.delay, call_.reports.page() != nullptr ? &channel_plots_ : nullptr);
    if (hinted() && !verdict.pass() && !rules_.delay.given) {
      report_.hint = delay_hint(settings_, dir_, verdict);
    }
    draw(verdict);
    report_.outcome = verdict.pass() ? run_outcome::pass : run_outcome::fail;
    report_.db_beyond_limits = db_beyond_limits(verdict, rules_);
    mark_change();
    const std::string closing = render_closing(verdict, rules_.limits.min_snr_db);
    report_.summary = run_summary(verdict, rules_.limits.min_snr_db);
    if (call_.reports.junit()) report_.output = junit_output(verdict);
    report_.verdict = std::move(verdict);
    report_.seconds = seconds();
    call_.progress.before_output();
    if (json_) {
      call_.out.write(json_head(report_, {rules_, rules_.skip, &call_.origin}) +
                      entries_.json_entries + json_tail());
    } else if (text_) {
      call_.out.write(header_);
      call_.out.take(entries_.lines);
      if (report_.change) call_.out.write("baseline: " + report_.change->text() + '\n');
      call_.out.write(settings_.color ? with_coloured_verdict(closing) : closing);
      if (!report_.hint.empty()) call_.out.write("hint: " + report_.hint + '\n');
    }
  }

  // The plot, drawn first, so that a run that fails to draw it writes
  // nothing; and --plot-dir's picture, drawn on a helper thread.
  void draw(const run_verdict& verdict) {
    // With several channels, the plot data are the worst channel's.
    const channel_verdict* charted = verdict.charted();
    verdict_rules drawn_rules = rules_;
    if (charted != nullptr) {
      drawn_rules.limits.tolerance = rules_.limits_of(charted->channel).tolerance;
    }
    const std::string drawn_title =
        title_of(dir_) + (charted != nullptr ? " (channel " + charted->name + ")" : "");
    if (call_.reports.plot()) {
      // A plot that cannot be made is the call's trouble, whatever the baseline knew.
      plot_failed_ = true;
      plot_.emplace(call_.reports.plot()->prepare(
          draw_plot(*plot_format_of(call_.reports.plot()->name()),
                    {*plot_data_, verdict, drawn_rules, drawn_title, report_.hint})));
      plot_failed_ = false;
    }
    // Drawn on a helper thread: the picture's time is not the directory's.
    const auto script = [&] {
      return gnuplot_script(plot_format::png,
                            {*plot_data_, verdict, drawn_rules, drawn_title, report_.hint});
    };
    if (const std::optional<std::string> path = call_.reports.plots() != nullptr && !verdict.pass()
                                                    ? call_.reports.plots()->draw(dir_, script)
                                                    : std::nullopt) {
      report_.attachment = attachment_name(*path, settings_.attachments_relative_to);
    }
  }

  // What a CI viewer should open on comes first; the lines, however many, last.
  std::string junit_output(const run_verdict& verdict) {
    std::string output = verdict_line(verdict.reasons);
    if (!verdict.channels.empty()) {
      output += channel_lines(verdict);
      if (verdict.delay) output += delay_line(*verdict.delay) + '\n';
      return output + entries_.junit_text.take_text(verdict.entries_shown);
    }
    output += "summary: " + report_.summary + '\n' + verdict.rounding;
    if (verdict.delay) output += delay_line(*verdict.delay) + '\n';
    return output + histogram_line(verdict.figures) +
           entries_.junit_text.take_text(verdict.figures.failing());
  }

  void fall_into_trouble(const std::exception_ptr& trouble) {
    entries_.lines.discard();
    report_.outcome = run_outcome::trouble;
    report_.plot_failed = plot_failed_;
    report_.message = trouble_message(trouble, report_.directory);
    try {
      std::rethrow_exception(trouble);
    } catch (const parse_error& e) {
      trouble_place_ = place_in(report_.message, e.line(), e.column());
    } catch (...) {
    }
    report_.seconds = seconds();
    mark_change();
    call_.progress.clear();
    if (text_ && call_.several && !json_) {
      // On a terminal, the message reads as the directory's: after its header.
      call_.out.write(header_);
      say("decimal-diff: " + report_.message + "\n");
      if (report_.change) call_.out.write("baseline: " + report_.change->text() + '\n');
      const std::string verdict = "verdict: trouble\n";
      call_.out.write(settings_.color ? with_coloured_verdict(verdict) : verdict);
    } else {
      say("decimal-diff: " + report_.message + "\n");
      if (json_)
        call_.out.write(json_head(report_, {rules_, rules_.skip, &call_.origin}) + json_tail());
    }
  }

  // Only once its output is out does the plot take its place.
  void commit_plot() {
    if (plot_ && call_.out.held()) {
      call_.held_plot.emplace(std::move(*plot_));
    } else if (plot_) {
      try {
        plot_->commit();
      } catch (const error& e) {
        report_.outcome = run_outcome::trouble;
        report_.plot_failed = true;
        report_.message = e.what();
        call_.progress.clear();
        say("decimal-diff: " + report_.message + "\n");
      }
    }
  }

  void add_to_page() {
    html_report* const page = call_.reports.page();
    if (page == nullptr) return;
    // With several channels, a chart for each (of the worst few).
    const bool charts_per_channel = !channel_plots_.empty();
    page->add(report_,
              {rules_.format, rules_.limits.tolerance,
               plot_data_ && !charts_per_channel ? &*plot_data_ : nullptr,
               std::move(entries_.page_entries), charts_per_channel ? &channel_plots_ : nullptr,
               report_.verdict ? report_.verdict->timescale : std::string()});
  }

  const call_context& call_;
  const batch_settings& settings_;
  const verdict_rules& rules_;
  const std::string& dir_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool text_;
  bool json_;
  std::string header_;
  shown_entries entries_;
  directory_report report_;
  std::optional<source_place> trouble_place_;
  std::optional<envelope> plot_data_;
  std::vector<envelope> channel_plots_;  // the page's, with several channels
  std::optional<output_file::prepared> plot_;
  bool plot_failed_ = false;
};

}  // namespace

namespace {

// How a call's directories came out, for its total and its exit status.
struct call_tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t in_trouble = 0;
  // With --fail-on=new, only the failures the baseline did not have count for the status.
  std::size_t failed_anew = 0;
  std::size_t in_trouble_anew = 0;

  void count(const directory_report& report) {
    const bool anew = report.change && (report.change->change == baseline_change::new_failure ||
                                        report.change->change == baseline_change::added);
    switch (report.outcome) {
      case run_outcome::pass:
        ++passed;
        break;
      case run_outcome::fail:
        ++failed;
        failed_anew += anew ? 1 : 0;
        break;
      case run_outcome::trouble:
        ++in_trouble;
        in_trouble_anew += anew || report.plot_failed ? 1 : 0;
        break;
    }
  }
};

// The call's closing: its total and baseline lines, the pictures it could
// not make, the reports written in their order; returns its exit status.
int close_call(const batch_settings& settings, const call_context& call, call_tally tally,
               std::size_t directories) {
  const std::size_t in_trouble_checking = tally.in_trouble;
  if (call.several && !settings.quiet && !settings.json) {
    call.out.write("\ntotal: " + std::to_string(tally.passed) + " passed, " +
                   std::to_string(tally.failed) + " failed, " + std::to_string(tally.in_trouble) +
                   " in trouble, of " + std::to_string(directories) + " directories\n");
  }
  std::optional<change_tally> changes;
  if (call.earlier != nullptr) changes = call.earlier->tally();
  if (changes && call.several && !settings.quiet && !settings.json) {
    call.out.write("baseline: " + changes->text() + '\n');
  }
  if (changes) call.reports.set_changes(*changes);
  // A picture that could not be made is the call's trouble.
  if (call.reports.plots() != nullptr) {
    for (const std::string& message : call.reports.plots()->finish()) {
      ++tally.in_trouble;
      say("decimal-diff: " + message + "\n");
    }
  }
  // The reports through a FIFO or a device go before the text; the files
  // replaced, and the plot, take their places once the text is out.
  call.reports.write_streamed();
  call.out.release();
  if (call.held_plot) {
    try {
      call.held_plot->commit();
    } catch (const error& e) {
      ++tally.in_trouble;
      say(std::string("decimal-diff: ") + e.what() + "\n");
    }
  }
  call.reports.write_files();
  if (settings.fail_on_new) {
    // A report or plot that could not be written is trouble all the same.
    tally.in_trouble = tally.in_trouble - in_trouble_checking + tally.in_trouble_anew;
    tally.failed = tally.failed_anew;
  }
  if (tally.in_trouble != 0) return status_trouble;
  return tally.failed != 0 ? status_fail : status_pass;
}

}  // namespace

int run_batch(const batch_settings& settings) {
  directory_list current;  // none given: the current directory
  if (settings.directories.empty()) current.add("");
  const directory_list& directories = settings.directories.empty() ? current : settings.directories;
  const call_origin origin = call_origin::now(settings.options);
  call_reports reports(settings, directories, origin);
  std::optional<baseline> earlier;
  if (settings.baseline_file) earlier.emplace(baseline::read(*settings.baseline_file));
  std::optional<annotation_budget> annotations;
  if (settings.annotations) annotations.emplace();
  const bool several = directories.size() > 1;
  progress_line progress(several && settings.progress && !settings.quiet);
  standard_output out(reports.hold_text());
  std::optional<output_file::prepared> held_plot;
  const call_context call{settings,
                          reports,
                          progress,
                          out,
                          held_plot,
                          several,
                          origin,
                          earlier ? &*earlier : nullptr,
                          annotations ? &*annotations : nullptr};
  call_tally tally;
  std::size_t i = 0;
  directories.for_each([&](const std::string& dir) {
    if (several && i > 0 && !settings.quiet && !settings.json) {
      progress.before_output();
      out.write("\n");
    }
    directory_report report = directory_check(call, dir).run();
    tally.count(report);
    reports.add(report);
    ++i;
    progress.show("checked " + std::to_string(i) + " of " + std::to_string(directories.size()) +
                  " directories: " + std::to_string(tally.failed) + " failed, " +
                  std::to_string(tally.in_trouble) + " in trouble");
  });
  progress.clear();
  if (annotations) say_command(annotations->closing());
  return close_call(settings, call, tally, directories.size());
}

}  // namespace decimal
