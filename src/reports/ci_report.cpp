#include "decimal/reports/ci_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/verdict/fail_reasons.hpp"
#include "decimal/verdict/limits.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {
namespace {

// Collects what pugixml writes.
struct string_writer : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

std::string call_verdict_line(std::size_t directories, std::size_t failed, std::size_t in_trouble) {
  const std::string all = std::to_string(directories);
  if (in_trouble != 0) {
    return "TROUBLE: " + std::to_string(in_trouble) + " of " + all + " directories in trouble, " +
           std::to_string(failed) + " failed";
  }
  if (failed != 0) {
    return "FAIL: " + std::to_string(failed) + " of " + all + " directories failed, 0 in trouble";
  }
  return "PASS: all " + all + " directories passed";
}

shown_figure evm_figure(const run_verdict& verdict) {
  if (!verdict.evm || verdict.evm->frames == 0) return {};
  const double percent = verdict.evm->rms * 100;
  return {evm_percent(verdict.evm->rms) + "%",
          std::isinf(percent) ? std::string("1e999") : shortest_decimal(percent)};
}

std::array<shown_figure, 7> table_figures(const accumulator& figures,
                                          const std::string& largest_channel) {
  const auto count = [](std::uint64_t n) {
    return shown_figure{std::to_string(n), std::to_string(n)};
  };
  std::array<shown_figure, 7> shown = {count(figures.read()), count(figures.beyond_tolerance()),
                                       count(figures.unknown())};
  if (figures.entries() == 0) return shown;  // none known in both
  if (figures.real_model()) {
    shown[3] = {fixed_decimal(figures.largest_lsb(), 3),
                shortest_decimal(std::fabs(figures.largest_lsb()))};
  } else {
    const std::uint64_t magnitude = figures.largest() < 0
                                        ? 0 - static_cast<std::uint64_t>(figures.largest())
                                        : static_cast<std::uint64_t>(figures.largest());
    shown[3] = {std::to_string(figures.largest()), std::to_string(magnitude)};
  }
  shown[4] = count(figures.largest_index());
  // A frame's index with its channel, as the lines give it: 1234.Q.
  if (!largest_channel.empty()) shown[4].text.append(".").append(largest_channel);
  const std::string rms = fixed_decimal(figures.rms(), 3);
  shown[5] = {rms, rms};
  const double snr = figures.snr_db();
  // Sorted as numbers: infinities as the largest and smallest there are.
  shown[6] = {fixed_decimal(snr, 2) + " dB",
              std::isinf(snr) ? (snr > 0 ? "1e999" : "-1e999") : fixed_decimal(snr, 2)};
  return shown;
}

call_origin call_origin::now(std::string options) {
  call_origin origin;
  origin.options = std::move(options);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 32> text{};
  if (::localtime_r(&now, &local) != nullptr) {
    origin.timestamp.assign(text.data(),
                            std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local));
  }
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) == 0) {
    origin.hostname = printable_utf8(host.data());
  }
  if (origin.hostname.empty()) origin.hostname = "localhost";
  return origin;
}

junit_report::junit_report(std::vector<report_property> settings, const std::string& suite,
                           call_origin origin)
    : settings_(std::move(settings)),
      suite_(printable_utf8(suite)),
      class_name_(suite_),
      origin_(std::move(origin)) {
  // Jenkins takes a class name's last "." for a package's end: "-t 0.5"
  // and "-f Q1.15" would split it.
  std::replace(class_name_.begin(), class_name_.end(), '.', '_');
}

void junit_report::add(const directory_report& report) {
  ++tests_;
  failures_ += report.outcome == run_outcome::fail ? 1 : 0;
  errors_ += report.outcome == run_outcome::trouble ? 1 : 0;
  seconds_ += report.seconds;
  pugi::xml_document document;
  pugi::xml_node test = document.append_child("testcase");
  // A glob's trailing "/" (vectors/*/) is no part of the test's name, so
  // that its history holds whichever way the directories were named.
  std::string_view directory = report.directory;
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  test.append_attribute("name") = shown_name(directory).c_str();
  test.append_attribute("classname") = class_name_.c_str();
  test.append_attribute("time") = fixed_decimal(report.seconds, 3).c_str();
  std::string summary_line = "verdict: trouble";
  // What changed leads the message, where a CI view lists the failures.
  const std::string change = report.change && report.outcome != run_outcome::pass
                                 ? report.change->text() + ": "
                                 : std::string();
  if (report.outcome == run_outcome::trouble) {
    pugi::xml_node error = test.append_child("error");
    error.append_attribute("message") = (change + report.message).c_str();  // printable already
    error.append_attribute("type") = "trouble";
    error.text() = report.message.c_str();
  } else {
    if (report.outcome == run_outcome::fail) {
      pugi::xml_node failure = test.append_child("failure");
      failure.append_attribute("message") =
          (change + joined_reasons(report.verdict->reasons)).c_str();
      failure.append_attribute("type") = "fail";
      failure.text() = report.output.c_str();  // lines of numbers: printable already
    }
    summary_line = "summary: " + report.summary;
    // A failure shows each channel; a pass, however many it has, its line.
    if (!report.verdict->channels.empty() && report.outcome == run_outcome::fail) {
      summary_line = channel_lines(*report.verdict);
      summary_line.pop_back();  // the last line feed
    }
  }
  if (!report.hint.empty()) summary_line += "\n" + report.hint;
  if (report.change) summary_line += "\nbaseline: " + report.change->text();
  // Jenkins' and GitLab's JUnit views show a file named so as the case's
  // attachment. Their marker has no escapes: a name that would break it
  // is given as a plain line instead.
  if (!report.attachment.empty()) {
    const std::string& name = report.attachment;
    const bool marked =
        name.find("]]") == std::string::npos && std::none_of(name.begin(), name.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
    summary_line +=
        marked ? "\n[[ATTACHMENT|" + printable_utf8(name) + "]]" : "\nplot: " + shown_name(name);
  }
  test.append_child("system-out").text() = summary_line.c_str();
  string_writer out;
  test.print(out, "  ", pugi::format_default, pugi::encoding_utf8, 2);
  cases_.append(out.text);
}

held_output junit_report::contents() const {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  const auto counts = [&](pugi::xml_node node) {
    node.append_attribute("name") = suite_.c_str();
    node.append_attribute("tests") = static_cast<unsigned long long>(tests_);
    node.append_attribute("failures") = static_cast<unsigned long long>(failures_);
    node.append_attribute("errors") = static_cast<unsigned long long>(errors_);
  };
  pugi::xml_node suites = document.append_child("testsuites");
  counts(suites);
  suites.append_attribute("time") = fixed_decimal(seconds_, 3).c_str();
  pugi::xml_node suite = suites.append_child("testsuite");
  counts(suite);
  suite.append_attribute("skipped") = 0;
  suite.append_attribute("time") = fixed_decimal(seconds_, 3).c_str();
  suite.append_attribute("timestamp") = origin_.timestamp.c_str();
  suite.append_attribute("hostname") = origin_.hostname.c_str();
  pugi::xml_node properties = suite.append_child("properties");
  for (const report_property& setting : settings_) {
    pugi::xml_node property = properties.append_child("property");
    property.append_attribute("name") = setting.name.c_str();
    property.append_attribute("value") = setting.value.c_str();
  }
  if (changes_) {
    pugi::xml_node property = properties.append_child("property");
    property.append_attribute("name") = "baseline_changes";
    property.append_attribute("value") = changes_->text().c_str();
  }
  string_writer out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  // The cases go where the suite closes, as they were written.
  static constexpr std::string_view closing = "  </testsuite>\n</testsuites>\n";
  held_output whole;
  whole.append(std::string_view(out.text).substr(0, out.text.size() - closing.size()));
  cases_.for_each_part([&whole](std::string_view part) { whole.append(part); });
  whole.append(closing);
  return whole;
}

std::string junit_report::text() const { return contents().head(SIZE_MAX); }

void junit_report::write(const output_file& file) const { file.prepare(contents()).commit(); }

namespace {

// A whole number stays one, as integer runs have always had it.
// A limit's value as JSON writes its row's.
nlohmann::ordered_json limit_json(const limit_row& row, double value) {
  const bool integer =
      row.written_as == limit_number::integer ||
      (row.written_as == limit_number::integer_when_whole && value == std::floor(value));
  if (integer) return static_cast<std::int64_t>(value);
  return value;
}

// Adds to `json` each limit of `limits` set, but the tolerance unless `with_tolerance`.
void add_limits(nlohmann::ordered_json& json, const channel_limits& limits, bool with_tolerance) {
  for (const limit_row& row : limit_rows) {
    if (row.value == nullptr || (row.kind == limit_kind::tolerance && !with_tolerance)) continue;
    if (const std::optional<double> value = row.value(limits)) {
      json[row.key] = limit_json(row, *value);
    }
  }
}

// The figures of a run, or of one of its channels, into `line`.
void add_figures(nlohmann::ordered_json& line, const accumulator& figures,
                 const run_verdict& verdict) {
  line["count"] = figures.read();
  if (figures.unknown() != 0) {
    line["unknown"] = figures.unknown();
    nlohmann::ordered_json letters = nlohmann::ordered_json::object();
    for (const auto& [letter, n] : unknown_letter_tally(figures)) {
      letters[std::string(1, letter)] = n;
    }
    line["unknown_letters"] = letters;
  }
  if (figures.weak() != 0) line["weak"] = figures.weak();
  if (figures.missing() != 0) line["missing"] = figures.missing();
  line["beyond_tolerance"] = figures.beyond_tolerance();
  if (figures.entries() == 0) {
    // Every entry unknown: there are no figures.
    for (const char* field : {"largest", "largest_index", "mean", "rms", "snr_db"}) {
      line[field] = nullptr;
    }
  } else {
    if (figures.real_model()) {
      line["largest"] = figures.largest_lsb();
    } else {
      line["largest"] = figures.largest();
    }
    line["largest_index"] = figures.largest_index();
    line["mean"] = figures.mean();
    line["rms"] = figures.rms();
    // JSON has no infinities: they are the strings the summary shows.
    const double snr = figures.snr_db();
    if (std::isinf(snr)) {
      line["snr_db"] = snr > 0 ? "inf" : "-inf";
    } else {
      line["snr_db"] = snr;
    }
  }
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  for (const histogram_bin& bin : figures.histogram().bins()) {
    if (bin.low == bin.high) {
      bins.push_back({bin.low, bin.count});
    } else {
      bins.push_back({{bin.low, bin.high}, bin.count});
    }
  }
  line["histogram"] = bins;
  if (verdict.shows_rounding && figures.entries() != 0) {
    line["rounding"] = {{"mean", figures.mean()}, {"rms", figures.rms()}};
  }
  if (verdict.shows_accuracy && figures.entries() != 0) {
    const std::optional<int> highest = highest_accuracy_level(figures);
    line["accuracy_highest"] = highest ? nlohmann::ordered_json(*highest) : nullptr;
  }
}

// The delay given or found, and what the search found, into `line`.
void add_delay(nlohmann::ordered_json& line, const directory_report& report,
               const delay_setting& delay) {
  // A delay still to be found when the run fell into trouble is unknown.
  const std::optional<applied_delay>& used = report.verdict ? report.verdict->delay : report.delay;
  if (used) {
    line["delay"] = used->entries;
  } else if (delay.automatic) {
    line["delay"] = nullptr;
  } else {
    line["delay"] = delay.entries;
  }
  line["delay_found"] = used && used->searched_within.has_value();
  if (used && used->drain != 0) line["drain"] = used->drain;
  if (used && used->search && used->search->equally_good.size() > 1) {
    // The delays the search could not tell apart: the stimulus repeats.
    line["delay_equally_good"] = used->search->equally_good;
    if (used->search->more_equally_good != 0) {
      line["delay_equally_good_more"] = used->search->more_equally_good;
    }
    line["delay_compared_under_each"] = used->compared_under_each;
  }
  if (used && used->search && used->search->window_cut) {
    line["delay_search_window"] = used->search->window;
  }
}

// Each channel compared, with its own limits and figures, into `line`.
void add_channels(nlohmann::ordered_json& line, const run_verdict& verdict,
                  const verdict_rules& rules) {
  if (verdict.figures.entries() != 0) line["largest_channel"] = verdict.largest_channel;
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const channel_verdict& c : verdict.channels) {
    const channel_limits limits = rules.limits_of(c.channel);
    nlohmann::ordered_json one;
    one["channel"] = c.channel;
    one["name"] = c.name;
    one["reasons"] = reason_texts(c.reasons);
    add_limits(one, limits, true);
    add_figures(one, c.figures, verdict);
    channels.push_back(std::move(one));
  }
  line["channels"] = std::move(channels);
}

// The error vector magnitude of a complex run, into `line`.
void add_evm(nlohmann::ordered_json& line, const evm_figures& evm, const channel_layout& layout) {
  nlohmann::ordered_json e;
  e["reference"] = evm.reference == evm_reference::average ? "average" : "peak";
  e["frames"] = evm.frames;
  const auto finite = [](double ratio) {
    return std::isinf(ratio) ? nlohmann::ordered_json("inf") : nlohmann::ordered_json(ratio * 100);
  };
  if (evm.frames != 0) {
    e["rms_percent"] = finite(evm.rms);
    e["rms_db"] = evm.rms == 0 || std::isinf(evm.rms)
                      ? nlohmann::ordered_json(evm.rms == 0 ? "-inf" : "inf")
                      : nlohmann::ordered_json(20 * std::log10(evm.rms));
    e["peak_percent"] = finite(evm.peak);
    e["peak_index"] = evm.peak_index;
    e["percentile_95_percent"] = finite(evm.percentile_95);
  }
  if (layout.shape == tolerance_shape::circle) {
    e["beyond_tolerance"] = evm.beyond_circle;
    if (evm.first_beyond_circle) e["first_beyond_index"] = *evm.first_beyond_circle;
  }
  if (const std::optional<evm_limit>& limit = layout.max_evm) {
    e[limit->decibels ? "max_evm_db" : "max_evm_percent"] = limit->value;
  }
  line["evm"] = std::move(e);
}

}  // namespace

std::string json_head(const directory_report& report, const json_settings& settings) {
  nlohmann::ordered_json line;
  // The path itself, for a consumer to open, where JSON can carry it.
  const bool as_is = valid_utf8(report.directory);
  line["directory"] = as_is ? report.directory : shown_name(report.directory);
  // A name JSON cannot carry is shown escaped, and says so: a baseline
  // matches it to no plain name spelt like its escape.
  if (!as_is) line["directory_escaped"] = true;
  line["verdict"] = verdict_name(report.outcome);
  // When and where, so that these lines can be any later call's baseline.
  if (settings.origin != nullptr) {
    line["call_time"] = settings.origin->timestamp;
    line["call_host"] = settings.origin->hostname;
  }
  if (report.change) {
    line["change"] = change_name(report.change->change);
    if (!report.change->failing_since.empty()) {
      line["failing_since"] = report.change->failing_since;
    }
  }
  if (report.outcome == run_outcome::trouble) {
    line["message"] = report.message;  // printable already
  } else {
    line["reasons"] = reason_texts(report.verdict->reasons);
  }
  line["format"] = settings.rules.format.name();
  const limit_row& tolerance = *limit_of_option("--tolerance");
  line[tolerance.key] = limit_json(tolerance, settings.rules.limits.tolerance);
  line["skipped"] = settings.skipped;
  if (settings.rules.delay.given) add_delay(line, report, settings.rules.delay);
  add_limits(line, settings.rules.limits, false);
  if (report.verdict) {
    const run_verdict& verdict = *report.verdict;
    add_figures(line, verdict.figures, verdict);
    if (!verdict.passed_over.empty()) line["passed_over"] = verdict.passed_over;
    if (!verdict.timescale.empty()) line["timescale"] = verdict.timescale;
    if (!verdict.channels.empty()) add_channels(line, verdict, settings.rules);
    if (verdict.evm) add_evm(line, *verdict.evm, settings.rules.channels);
  }
  if (!report.hint.empty()) line["hint"] = report.hint;
  std::string text = line.dump();
  // "##[" is only ever within a string: its "[" as JSON's escape of it, so
  // that no name or word starts a CI runner's legacy command.
  for (std::size_t at = text.find("##["); at != std::string::npos; at = text.find("##[", at)) {
    text.replace(at + 2, 1, "\\u005b");
  }
  text.pop_back();  // the closing brace: the entries follow
  return text + ",\"beyond\":[";
}

std::string json_entry(const entry_beyond& entry, const q_format& format) {
  nlohmann::ordered_json object;
  object["index"] = entry.index;
  if (!entry.channel.empty()) object["channel"] = entry.channel;
  // null for a value the test bench could not tell, or one that is missing.
  const auto known = [](std::int64_t n) {
    return is_unknown(n) || n == missing_value ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(n);
  };
  const auto value = [&](std::int64_t raw) {
    return known(is_unknown(raw) || raw == missing_value ? raw : format.lsb(raw));
  };
  // A real model's value and difference are numbers with their double's shortest decimal.
  const auto real = [&](std::int64_t word, int exponent) {
    return is_unknown(word) || word == missing_value
               ? nlohmann::ordered_json(nullptr)
               : nlohmann::ordered_json(std::ldexp(real_of_word(word), exponent));
  };
  if (entry.time) object["time"] = *entry.time;
  object["res_m"] =
      entry.real_model ? real(entry.res_m, -format.fraction_bits) : value(entry.res_m);
  object["res_c"] = value(entry.res_c);
  if (entry.sample) {
    object["sample"] = *entry.sample;
  } else {
    object["sample"] = nullptr;
  }
  object["diff"] = entry.real_model ? real(entry.difference, 0) : known(entry.difference);
  return object.dump();
}

std::string json_tail() { return "]}\n"; }

}  // namespace decimal
