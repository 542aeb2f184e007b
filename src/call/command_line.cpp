/*
 * Turns decimal-diff's arguments into a command_line. One table of option rows drives
 * getopt_long's long table and short-option string, the duplicate checks, error messages and the
 * --help text, while each row's setter stores its value into given_options. parse_command_line
 * then runs a fixed sequence: options (returning early for --help, --version or --list-signals),
 * directories, report and count checks, waveform dumps, encodings, channels and limits, signals
 * and word sizes, the environment, and --max-delay. Values that depend on others, such as
 * per-channel limits, channel names and the EVM settings, are kept as written and applied once
 * every option is read, so options may come in any order.
 */
#include "decimal/call/command_line.hpp"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/reports/plot.hpp"
#include "decimal/verdict/limits.hpp"

namespace decimal {
namespace {

// What the command line gave for the channels and their limits, as written.
struct channel_options {
  // Limit words stay unparsed because their range depends on the format and the real-model check,
  // and their split on the channel count, all settled only after every option is read.
  std::map<limit_kind, std::string_view> limits;  // each limit's word, as given
  std::optional<std::string_view> names;
  std::optional<std::string_view> selection;
  // Left empty, the count defaults in apply_channels; read_dumps may fill it from the number of
  // signals.
  std::optional<std::size_t> channels;
  std::optional<std::size_t> samples_channels;
  std::optional<std::string_view> evm_reference;
  std::optional<std::string_view> max_evm;
  std::optional<std::string_view> shape;
};

// Sets the rules' limits (one, or one per channel) and the channel layout.
void apply_channels(verdict_rules& rules, batch_settings& batch, bool real_model,
                    const channel_options& given) {
  channel_layout& layout = rules.channels;
  const bool two_files = batch.results_m_imag_name || batch.results_c_imag_name;
  // Without --channels, imaginary-part files or --complex mean 2 channels, anything else 1.
  layout.count = given.channels.value_or(two_files || layout.complex ? 2 : 1);
  if (two_files && layout.count != 2) {
    throw usage_error(
        "--model-imag and --impl-imag give a result in two files: its 2 channels, "
        "not --channels=" +
        std::to_string(layout.count));
  }
  if (layout.complex && layout.count != 2) {
    throw usage_error("--complex takes 2 channels, I and Q, not --channels=" +
                      std::to_string(layout.count));
  }
  if (given.samples_channels) {
    if (*given.samples_channels != 1 && *given.samples_channels != layout.count) {
      throw usage_error("invalid --samples-channels \"" + std::to_string(*given.samples_channels) +
                        "\": expected 1 (a sample a frame) or " + std::to_string(layout.count) +
                        " (one for each channel)");
    }
    // With one channel, --samples-channels=1 matches the count yet leaves sample_per_entry false:
    // per-entry samples need more than one channel.
    batch.sample_per_entry = *given.samples_channels == layout.count && layout.count > 1;
  }
  // Counts and delays are frames, read as entries: they must stay counts of entries.
  if (rules.count && *rules.count > SIZE_MAX / layout.count) {
    // Dividing first keeps the check itself from overflowing: with 2 channels a count above
    // SIZE_MAX / 2 is refused, because count * 2 entries would not fit.
    throw usage_error("invalid count \"" + std::to_string(*rules.count) +
                      "\": too many frames of " + std::to_string(layout.count) + " entries");
  }
  // The magnitude is taken in unsigned arithmetic so even the most negative delay has one without
  // signed overflow: -5 gives 5.
  const std::uint64_t delay_frames = rules.delay.entries < 0
                                         ? -static_cast<std::uint64_t>(rules.delay.entries)
                                         : static_cast<std::uint64_t>(rules.delay.entries);
  // The delay in entries, frames times channels, must fit a signed 64-bit value in either
  // direction: with 4 channels, more than INT64_MAX / 4 frames is refused.
  if (delay_frames > INT64_MAX / layout.count) {
    throw usage_error("invalid delay \"" + std::to_string(rules.delay.entries) +
                      "\": too many frames of " + std::to_string(layout.count) + " entries");
  }
  if (given.names) layout.names = parse_channel_names(*given.names, layout.count);
  if (layout.complex && layout.names.empty()) layout.names = {"I", "Q"};
  if (given.selection) layout.selected = parse_selection(*given.selection, layout);
  // Under --complex a non-empty selection must hold exactly two channels.
  if (layout.complex && !layout.selected.empty() && layout.selected.size() != 2) {
    throw usage_error("--complex compares I and Q together: --select cannot leave one out");
  }
  // One value for every channel, or one each; a single channel keeps the rules' own fields.
  std::vector<channel_limits> limits(layout.count);
  // Each row parses its words against the format and against whether the model may be real.
  const limit_context context{rules.format, real_model};
  for (const limit_row& row : limit_rows) {
    // Only limits given on the command line are parsed; the others keep a default-constructed
    // channel_limits in every channel.
    const auto word = given.limits.find(row.kind);
    if (word == given.limits.end()) continue;
    per_channel(row.option, word->second, layout.count, limits,
                [&](channel_limits& l, std::string_view w) { row.parse(l, w, context); });
  }
  // rules.limits always holds channel 0's limits, the only ones of a single-channel run;
  // layout.limits gets the whole list only with several channels.
  rules.limits = limits[0];
  if (layout.several()) layout.limits = std::move(limits);
  // The message names the first complex-only option given, in the order shape, EVM reference, EVM
  // limit.
  const bool complex_only = given.shape || given.evm_reference || given.max_evm;
  if (complex_only && !layout.complex) {
    throw usage_error(std::string(given.shape           ? "--complex-tolerance"
                                  : given.evm_reference ? "--evm-reference"
                                                        : "--max-evm") +
                      " is of a complex run: give --complex too");
  }
  if (given.shape) {
    if (*given.shape != "box" && *given.shape != "circle") {
      throw usage_error("invalid --complex-tolerance " + quote(*given.shape) +
                        ": expected box or circle");
    }
    layout.shape = *given.shape == "circle" ? tolerance_shape::circle : tolerance_shape::box;
    // A circle bounds one error magnitude, so both channels' tolerances must agree: -t 3,5 is
    // refused, -t 3 passes.
    if (layout.shape == tolerance_shape::circle &&
        layout.limits[0].tolerance != layout.limits[1].tolerance) {
      throw usage_error("--complex-tolerance=circle holds |error| to one tolerance: give one -t");
    }
  }
  if (given.evm_reference) {
    if (*given.evm_reference != "average" && *given.evm_reference != "peak") {
      throw usage_error("invalid --evm-reference " + quote(*given.evm_reference) +
                        ": expected average or peak");
    }
    layout.reference =
        *given.evm_reference == "peak" ? evm_reference::peak : evm_reference::average;
  }
  if (given.max_evm) layout.max_evm = parse_max_evm(*given.max_evm);
}

}  // namespace

// Everything read from the options before it is checked: chosen is what parse_command_line
// returns, the other fields hold what later options or checks depend on.
struct given_options {
  command_line chosen;
  // Each of the limits may be a list, one per channel, and --channels may
  // come after it; the tolerance's range depends on the format, which may too.
  channel_options channels{};
  std::optional<std::uint32_t> max_delay{};  // for --delay=auto, given before or after it
  color_when color = color_when::automatic;
  // The encodings given for one file, which --encoding does not change.
  std::optional<encoding> model_form{};
  std::optional<encoding> impl_form{};
  std::optional<encoding> samples_form{};
  // Set even by --samples=none, so read_dumps leaves an explicit choice alone when results come
  // from dumps.
  bool samples_given = false;
  std::vector<std::string> directory_lists{};  // --dirs-from, in the order given
  bool null_separated = false;                 // -0
  std::optional<bool> annotations{};           // --annotations
  // When a waveform dump's signals are sampled: for the model's and the implementation's alike.
  dump_selection sampling{};
  // falling_edge false cannot tell "rising" from no option at all, so this records that
  // --clock-edge appeared, for read_dumps' checks.
  bool edge_given = false;

  // Shortcuts into chosen for the rows' setters and the checks.
  batch_settings& batch() noexcept { return chosen.batch; }
  verdict_rules& rules() noexcept { return chosen.batch.rules; }
};

namespace {

using argument = option_argument;

// The format names listed with --format and --model-format in their rows.
constexpr const char* formats = "Q1.11 Q15 Q1.15 Q1.31 UQ0.12 UQ12.0";

// --help's lines on the encodings, made from their table; each wrapped at
// the width that keeps the lines --help has always shown.
std::string encoding_help() {
  return wrapped("how the files are written: " + encoding_help_list(any_file, false), 51);
}

std::string model_encoding_help() {
  return wrapped("the same for one file; the model's may also be " +
                     encoding_help_list(model_role, true) +
                     ", in the format's real units; either may be " +
                     encoding_help_list(model_role | impl_role, true),
                 57);
}

// The rows' order is --help's order: a row with no help is told on the line of the helped row
// before it, and an alias row must follow the row it spells, since row_value and canonical_row
// walk back to find it.
constexpr std::array<long_option, 53> rows{{
    {"format", 'f', argument::required, "FMT",
     "the results' format QM.N (or QN for Q1.N), UQM.N unsigned;\ndefault Q1.11",
     [](given_options& g, const char* w) { g.rules().format = parse_format("format", w); },
     formats},
    {"count", 'n', argument::required, "COUNT", "compare only the first COUNT entries of each file",
     [](given_options& g, const char* w) { g.rules().count = parse_count(w); }},
    {"tolerance", 't', argument::required, "N",
     "let entries differ by up to N LSB (0 to 2^W-1; default 0);\n"
     "a fraction of one with a real model (0.5: correctly rounded)\n"
     "with several channels, one for each: -t 7,7,3 (so too\n"
     "--min-snr, --max-mean and --accuracy)",
     [](given_options& g, const char* w) { g.channels.limits[limit_kind::tolerance] = w; }},
    {"min-snr", '\0', argument::required, "DB",
     "fail also when the signal-to-noise ratio is below DB dB",
     [](given_options& g, const char* w) { g.channels.limits[limit_kind::min_snr] = w; }},
    {"max-mean", '\0', argument::required, "LSB",
     "fail also when the mean difference (a bias) is beyond LSB",
     [](given_options& g, const char* w) { g.channels.limits[limit_kind::max_mean] = w; }},
    {"accuracy", '\0', argument::required, "K",
     "fail also when accuracy level K (1 to 40) is not met: rms at\n"
     "most 2^(N-K+1)/sqrt(12) LSB, largest at most 2^(N-K+2) LSB",
     [](given_options& g, const char* w) { g.channels.limits[limit_kind::accuracy] = w; }},
    {"plot", '\0', argument::required, "FILE",
     "draw the comparison into FILE (.svg or .png) with gnuplot",
     [](given_options& g, const char* w) {
       // The plot's format comes from the name, so a bad ending is refused while the options are
       // read.
       if (!plot_format_of(w)) {
         throw usage_error("invalid plot file " + quote(w) + ": the name must end in .svg or .png");
       }
       g.batch().plot_file = w;
     },
     nullptr, true},
    {"skip", '\0', argument::required, "K",
     "leave the first K entries (a warm-up) out of the verdict",
     [](given_options& g, const char* w) { g.rules().skip = parse_skip(w); }},
    {"delay", '\0', argument::required, "N", "compare model entry k with implementation entry k+N",
     [](given_options& g, const char* w) { g.rules().delay = parse_delay(w); }, "auto"},
    {"max-delay", '\0', argument::required, "D",
     "find N, from -D to D (--max-delay=D; default 256)",
     [](given_options& g, const char* w) { g.max_delay = parse_max_delay(w); }, nullptr, false,
     false, "--delay=auto"},
    {"model", '\0', argument::required, "NAME", "the model's results file (default results_m.txt)",
     [](given_options& g, const char* w) {
       g.batch().results_m_name = parse_file_name("model file name", w);
     },
     nullptr, true},
    {"impl", '\0', argument::required, "NAME",
     "the implementation's results file (default results_c.txt)",
     [](given_options& g, const char* w) {
       g.batch().results_c_name = parse_file_name("implementation file name", w);
     },
     nullptr, true},
    {"samples", '\0', argument::required, "NAME",
     "the samples file (default samples.txt; none for no samples)",
     [](given_options& g, const char* w) {
       batch_settings& batch = g.batch();
       batch.samples_name = parse_file_name("samples file name", w);
       g.samples_given = true;
       // "none" drops the samples file; samples_given stays set, so read_dumps neither drops nor
       // restores it.
       if (*batch.samples_name == "none") batch.samples_name.reset();
     },
     "none", true},
    {"encoding", 'e', argument::required, "FORM", "",
     [](given_options& g, const char* w) {
       const encoding form = parse_encoding_option("encoding", w);
       // One file's own encoding holds whichever comes first.
       run_encodings& forms = g.batch().encodings;
       // --model-encoding=X then -e Y leaves the model at X and gives Y to the implementation and
       // samples; with the order reversed the result is the same.
       if (!g.model_form) forms.results_m = form;
       if (!g.impl_form) forms.results_c = form;
       if (!g.samples_form) forms.samples = form;
     },
     samples_encoding_words.data(), false, false, nullptr, false, encoding_help},
    {"model-encoding", '\0', argument::required, "FORM", "",
     [](given_options& g, const char* w) {
       // Recording model_form keeps a later -e from overriding it.
       g.model_form = g.batch().encodings.results_m = parse_encoding_option("model encoding", w);
     },
     model_encoding_words.data(), false, false, nullptr, false, model_encoding_help},
    {"impl-encoding", '\0', argument::required, "FORM", nullptr,
     [](given_options& g, const char* w) {
       g.impl_form = g.batch().encodings.results_c =
           parse_encoding_option("implementation encoding", w);
     },
     impl_encoding_words.data()},
    {"samples-encoding", '\0', argument::required, "FORM", nullptr,
     [](given_options& g, const char* w) {
       g.samples_form = g.batch().encodings.samples = parse_encoding_option("samples encoding", w);
     },
     samples_encoding_words.data()},
    {"model-format", '\0', argument::required, "FMT",
     "the model's integers are of FMT (a wider format)",
     [](given_options& g, const char* w) {
       g.batch().encodings.model_format = parse_format("model format", w);
     },
     formats},
    {"weak", '\0', argument::required, "unknown",
     "take VHDL's weak L and H as unknown, not as 0 and 1",
     [](given_options& g, const char* w) {
       const std::string_view word = w;
       if (word != "unknown" && word != "known") {
         throw usage_error("invalid --weak " + quote(word) + ": expected unknown or known");
       }
       g.batch().encodings.weak_unknown = word == "unknown";
     },
     "unknown known"},
    {"word-bits", '\0', argument::required, "B",
     "the results' hex and binary words are B-bit patterns,\n"
     "sign-extended (fffc in 16 bits is -4)",
     [](given_options& g, const char* w) { g.batch().encodings.word_bits = parse_word_bits(w); }},
    {"impl-signal", '\0', argument::required, "NAME",
     "the implementation's results are signal NAME of a\n"
     "waveform dump (--impl=sim.vcd, VCD or FST): scopes\n"
     "joined by dots, the leading ones may be left out, *\n"
     "matches any; several, comma-separated, are channels",
     [](given_options& g, const char* w) {
       g.batch().encodings.impl_dump.signals = parse_signal_names("--impl-signal", w);
     }},
    {"model-signal", '\0', argument::required, "NAME", nullptr,
     [](given_options& g, const char* w) {
       g.batch().encodings.model_dump.signals = parse_signal_names("--model-signal", w);
     }},
    {"clock", '\0', argument::required, "NAME",
     "sample the dump's signals at each rising edge of the\n"
     "clock NAME, as a flip-flop does (without it, every\n"
     "value a signal changes to is an entry)",
     [](given_options& g, const char* w) { g.sampling.clock = parse_signal_name("--clock", w); }},
    {"clock-edge", '\0', argument::required, "EDGE", "rising (default) or falling",
     [](given_options& g, const char* w) {
       const std::string_view word = w;
       if (word != "rising" && word != "falling") {
         throw usage_error("invalid --clock-edge " + quote(word) + ": expected rising or falling");
       }
       g.sampling.falling_edge = word == "falling";
       g.edge_given = true;
     },
     "rising falling"},
    {"valid", '\0', argument::required, "NAME", "take only the edges where the strobe NAME is 1",
     [](given_options& g, const char* w) { g.sampling.valid = parse_signal_name("--valid", w); }},
    {"list-signals", '\0', argument::required, "FILE",
     "print the scopes and signals of the dump FILE and exit",
     [](given_options& g, const char* w) {
       g.chosen.dump_file = parse_file_name("dump file name", w);
       // Setting the action ends read_options at once, so options after --list-signals are not
       // read.
       g.chosen.action = command_line::list_signals;
     },
     nullptr, true},
    {"channels", '\0', argument::required, "N",
     "the results are N channels (1 to 64) interleaved entry by\n"
     "entry (or N words a line); counts, --delay, --skip and\n"
     "--count are in frames of N entries",
     [](given_options& g, const char* w) {
       // Only stored here; apply_channels checks it against imaginary files, --complex and the
       // samples' channels.
       g.channels.channels = parse_channels("--channels", w);
     }},
    {"samples-channels", '\0', argument::required, "N",
     "samples a frame: 1 (default) or one per channel",
     [](given_options& g, const char* w) {
       g.channels.samples_channels = parse_channels("--samples-channels", w);
     }},
    {"channel-names", '\0', argument::required, "LIST",
     "the channels' names (I,Q); numbers from 0 otherwise",
     [](given_options& g, const char* w) { g.channels.names = w; }},
    {"select", '\0', argument::required, "LIST", "compare only these channels (numbers or names)",
     [](given_options& g, const char* w) { g.channels.selection = w; }},
    {"model-imag", '\0', argument::required, "NAME",
     "a complex result in two files:\n"
     "NAME holds the imaginary parts, the result file the real",
     [](given_options& g, const char* w) {
       g.batch().results_m_imag_name = parse_file_name("model imaginary parts' file name", w);
     },
     nullptr, true},
    {"impl-imag", '\0', argument::required, "NAME", nullptr,
     [](given_options& g, const char* w) {
       g.batch().results_c_imag_name =
           parse_file_name("implementation imaginary parts' file name", w);
     },
     nullptr, true},
    {"complex", '\0', argument::none, nullptr,
     "channels 0 and 1 are I and Q: adds the error vector\n"
     "magnitude (EVM) to the model's average power",
     [](given_options& g, const char*) { g.rules().channels.complex = true; }},
    {"evm-reference", '\0', argument::required, "REF",
     "average (default) or peak: the model's power the\n"
     "EVM is relative to",
     [](given_options& g, const char* w) { g.channels.evm_reference = w; }, "average peak"},
    {"max-evm", '\0', argument::required, "LIMIT",
     "fail also when the rms EVM is above LIMIT: a\n"
     "percentage (3.5) or a level in dB (-30dB)",
     [](given_options& g, const char* w) { g.channels.max_evm = w; }},
    {"complex-tolerance", '\0', argument::required, "SHAPE",
     "box (default: each part within -t) or\n"
     "circle (the error vector's magnitude within -t)",
     [](given_options& g, const char* w) { g.channels.shape = w; }, "box circle"},
    {"json", '\0', argument::none, nullptr,
     "one JSON object per directory per line instead of the text",
     [](given_options& g, const char*) { g.batch().json = true; }},
    {"junit", '\0', argument::required, "FILE", "also write a JUnit XML report into FILE",
     [](given_options& g, const char* w) {
       g.batch().junit_file = parse_file_name("JUnit report name", w);
     },
     nullptr, true},
    {"junit-suite", '\0', argument::required, "NAME",
     "its suite's name (default: decimal-diff and the\n"
     "options that change the verdict, such as -t 2)",
     [](given_options& g, const char* w) {
       g.batch().junit_suite = parse_file_name("JUnit suite name", w);
     }},
    {"html", '\0', argument::required, "FILE", "also write a page of every directory into FILE",
     [](given_options& g, const char* w) {
       g.batch().html_file = parse_file_name("HTML page name", w);
     },
     nullptr, true},
    {"plot-dir", '\0', argument::required, "DIR",
     "draw each failed directory (the first 100) into\n"
     "DIR/NAME.png, named in the JUnit report",
     [](given_options& g, const char* w) {
       g.batch().plot_dir = parse_file_name("plot directory", w);
     },
     nullptr, true},
    {"attachments-relative-to", '\0', argument::required, "DIR",
     "name the pictures in the JUnit report relative to\n"
     "DIR (GitLab's $CI_PROJECT_DIR), not absolute",
     [](given_options& g, const char* w) {
       g.batch().attachments_relative_to = parse_file_name("attachments' directory", w);
     },
     nullptr, true},
    {"summary", '\0', argument::required, "FILE",
     "also write a Markdown summary into FILE (appended to\n"
     "$GITHUB_STEP_SUMMARY by default when that is set)",
     [](given_options& g, const char* w) {
       g.batch().summary_file = parse_file_name("summary name", w);
     },
     nullptr, true},
    {"baseline", '\0', argument::required, "FILE",
     "mark each directory against an earlier call's --json\n"
     "lines in FILE: new failure, fixed, still failing, new",
     [](given_options& g, const char* w) {
       g.batch().baseline_file = parse_file_name("baseline name", w);
     },
     nullptr, true},
    {"annotations", '\0', argument::required, "WHICH",
     "github: an ::error line on standard error for each\n"
     "directory in trouble or failed (the default under\n"
     "GitHub Actions), or none",
     [](given_options& g, const char* w) { g.annotations = parse_annotations(w); }, "github none"},
    {"fail-on", '\0', argument::required, "WHICH",
     "which failures fail the call: any (default) or new,\n"
     "those the baseline did not have",
     [](given_options& g, const char* w) { g.batch().fail_on_new = parse_fail_on(w); }, "any new"},
    {"color", '\0', argument::optional, "WHEN",
     "colour the verdicts: always, never or auto (default)",
     [](given_options& g, const char* w) { g.color = parse_color(w); }, "auto always never"},
    {"colour", '\0', argument::optional, "WHEN", nullptr,
     [](given_options& g, const char* w) { g.color = parse_color(w); }, "auto always never", false,
     true},
    {"dirs-from", '\0', argument::required, "FILE",
     "check also the directories FILE names, one a line\n"
     "(- for standard input)",
     [](given_options& g, const char* w) {
       std::string list = parse_file_name("directory list name", w);
       // A list file may be named twice, but standard input can be read only once.
       if (list == "-" && std::ranges::find(g.directory_lists, list) != g.directory_lists.end()) {
         throw usage_error("--dirs-from=- given twice: standard input is read once");
       }
       g.directory_lists.push_back(std::move(list));
     },
     nullptr, true, false, nullptr, true},
    {"null", '0', argument::none, nullptr, "its names end with a NUL, as find -print0 writes them",
     [](given_options& g, const char*) { g.null_separated = true; }},
    {"quiet", 'q', argument::none, nullptr, "print nothing; the exit status tells",
     [](given_options& g, const char*) { g.batch().quiet = true; }},
    {"help", 'h', argument::none, nullptr, "print this help and exit",
     [](given_options& g, const char*) { g.chosen.action = command_line::help; }},
    {"version", '\0', argument::none, nullptr, "print the version and exit",
     [](given_options& g, const char*) { g.chosen.action = command_line::version; }},
}};

// getopt_long's value for row `i`: past every character, and a spelling's
// the same as its option's, so that an abbreviation of both is no ambiguity.
constexpr int first_row_value = 256;

// An alias takes its main row's value: --colour gets --color's, so getopt_long treats "--col" as
// one option rather than an ambiguous pair.
constexpr int row_value(std::size_t i) {
  while (rows[i].alias) --i;
  return first_row_value + static_cast<int>(i);
}

// getopt_long's table, and its string of short options.
constexpr std::array<option, rows.size() + 1> long_options = [] {
  std::array<option, rows.size() + 1> table{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const long_option& o = rows[i];
    const int takes = o.argument == argument::none       ? no_argument
                      : o.argument == argument::required ? required_argument
                                                         : optional_argument;
    // With a null flag, getopt_long returns the row's value itself when the option is seen.
    table[i] = {o.name, takes, nullptr, row_value(i)};
  }
  return table;  // ends with a zero entry
}();

// ":" first: a missing value is told apart from an unknown option.
constexpr auto short_options = [] {
  // Room for a ':' after each letter, the leading ':' and the terminator; the rows give
  // ":f:n:t:e:0qh", a colon after each letter that takes a value.
  std::array<char, 2 * rows.size() + 2> letters{':'};
  std::size_t end = 1;
  for (const long_option& o : rows) {
    if (o.short_name == '\0') continue;
    letters[end++] = o.short_name;
    if (o.argument == argument::required) letters[end++] = ':';
  }
  return letters;  // ends with a zero
}();

// The row of getopt_long's value `c`: a short option's letter or a row's value.
const long_option* row_of(int c) {
  // Values from 256 index the table directly; smaller ones are short letters, and ':' or '?' match
  // no row, so they return null for refuse_option.
  if (c >= first_row_value) return &rows[static_cast<std::size_t>(c - first_row_value)];
  for (const long_option& o : rows) {
    if (o.short_name != '\0' && o.short_name == c) return &o;
  }
  return nullptr;
}

// The row an alias spells otherwise, or `row` itself.
const long_option* canonical_row(const long_option* row) {
  while (row->alias && row != rows.data()) --row;
  // The walk stops at the table's start whatever that row is, so it cannot leave the table.
  return row;
}

// The option as the user wrote it, for a message.
std::string option_name(char** argv) {
  // argv[optind - 1] is the word getopt_long just read; a long option is cut before any '=', a
  // short one is rebuilt from optopt, since its word may hold other letters.
  const std::string_view given = argv[optind - 1];
  if (given.starts_with("--")) return std::string(given.substr(0, given.find('=')));
  return std::string("-") + static_cast<char>(optopt);
}

// Throws what is wrong with an option getopt_long did not take.
[[noreturn]] void refuse_option(int c, char** argv) {
  // The leading ':' of short_options makes getopt_long return ':' for a missing value and '?' for
  // other faults.
  if (c == ':') throw usage_error("option " + quote(option_name(argv)) + " needs a value");
  const std::string_view given = argv[optind - 1];
  // getopt_long leaves optopt 0 for a long option it does not know.
  if (optopt == 0) throw usage_error("unknown option " + quote(given.substr(0, given.find('='))));
  // "--quiet=1" (or "--qui=1"): a long option given a value it does not take. A
  // short option in a cluster ("-dash") may come with the previous
  // word in `given`, so the option must be the one it names.
  if (given.starts_with("--") && given.find('=') != std::string_view::npos) {
    // A long option is blamed only when one of its spelling carries optopt's value: "--qui=1"
    // matches quiet and is told it takes no value; otherwise the fault lies with a short option.
    const std::string_view name = given.substr(2, given.find('=') - 2);
    for (const option* o = long_options.data(); o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name) && o->val == optopt) {
        throw usage_error("option " + quote(given.substr(0, given.find('='))) + " takes no value");
      }
    }
  }
  throw usage_error("unknown option " + quote(std::string("-") + static_cast<char>(optopt)));
}

}  // namespace

// The same rows, exported as a read-only span.
const std::span<const long_option> decimal_diff_options(rows);

std::string usage_text() {
  constexpr std::size_t text_column = 21;
  constexpr std::size_t line_width = 79;
  std::string text =
      "Usage: decimal-diff [OPTION]... [DIR]...\n"
      "Compare the implementation's results (DIR/results_c.txt) with the reference\n"
      "model's (DIR/results_m.txt), entry by entry, in least significant bits of\n"
      "their fixed-point format, and tell whether they agree. Every entry is\n"
      "compared. Each DIR is checked in turn; the current directory by default.\n"
      "\n";
  const auto names_of = [](const long_option& o) {
    if (o.help_names != nullptr) return std::string(o.help_names);
    std::string names = std::string("--") + o.name;
    if (o.argument == argument::required) names += std::string("=") + o.value_name;
    if (o.argument == argument::optional) names += std::string("[=") + o.value_name + "]";
    return names;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const long_option& o = rows[i];
    if (o.help == nullptr) continue;
    // A short option takes six columns, "  -f, ", and a long-only row six spaces, so the long
    // names line up.
    std::string names = o.short_name != '\0' ? std::string("  -") + o.short_name + ", " : "      ";
    names += names_of(o);
    // The options told with this one.
    for (std::size_t j = i + 1; j < rows.size() && rows[j].help == nullptr; ++j) {
      // Alias rows are left out: --colour shares --color's row without being listed, while
      // --impl-encoding and --samples-encoding, having no help, join --model-encoding's line.
      if (!rows[j].alias) names += ", " + names_of(rows[j]);
    }
    const std::string made = o.made_help != nullptr ? o.made_help() : std::string();
    // A generated help replaces the row's fixed text; made is kept in a variable because help only
    // views it.
    const std::string_view help = o.made_help != nullptr ? std::string_view(made) : o.help;
    const std::string_view first = help.substr(0, help.find('\n'));
    // Names shorter than the column are padded, e.g. "  -f, --format=FMT" (17) to 21; longer ones
    // take two spaces when the first help line still fits in 79, else the help starts on the next
    // line at column 21.
    if (names.size() < text_column) {
      names.append(text_column - names.size(), ' ');
    } else if (names.size() + 2 + first.size() <= line_width) {
      names += "  ";
    } else {
      names += '\n' + std::string(text_column, ' ');
    }
    text += names;
    for (std::size_t start = 0; start < help.size();) {
      const std::size_t end = std::min(help.find('\n', start), help.size());
      // Lines after the first are indented to the help column.
      if (start != 0) text.append(text_column, ' ');
      text.append(help.substr(start, end - start)) += '\n';
      start = end + 1;
    }
  }
  return text +
         "\n"
         "Prints each entry beyond the tolerance as decimal's report line with its\n"
         "difference, then a histogram of the differences, a summary and the verdict.\n"
         "Exit status: 0 every directory passes, 1 one fails, 2 one is in trouble.\n";
}

namespace {

// Only all-lower or all-upper endings count: "sim.Vcd" is not taken for a dump.
bool named_as_dump(const std::string& name) {
  return name.ends_with(".vcd") || name.ends_with(".fst") || name.ends_with(".VCD") ||
         name.ends_with(".FST");
}

// The result files that are waveform dumps: their encodings, signals and
// sampling, and the channels their signals make.
void read_dumps(given_options& given) {
  batch_settings& batch = given.batch();
  run_encodings& forms = batch.encodings;
  const auto result = [&](encoding& form, const std::optional<encoding>& given_form,
                          dump_selection& dump, const std::string& name, const char* option,
                          const char* encoding_option) {
    // Without signals a result must not be read as a dump, whether its encoding says so or, with
    // no encoding of its own, its name does.
    if (dump.signals.empty()) {
      if (is_dump(form) || (!given_form && named_as_dump(name))) {
        throw usage_error(quote(name) + " is read as a waveform dump: name its signal with " +
                          option);
      }
      return;
    }
    // A signal with an explicit non-dump encoding for that file is refused.
    if (given_form && !is_dump(*given_form)) {
      throw usage_error(std::string(option) + " names a signal of a waveform dump, not of " +
                        encoding_option + "=" + std::string(encoding_name(*given_form)));
    }
    // With no encoding of its own, a .fst or .FST name reads as FST and any other name as VCD.
    if (!given_form)
      form = name.ends_with(".fst") || name.ends_with(".FST") ? encoding::fst : encoding::vcd;
    // Each dump result takes the shared sampling, so model and implementation are sampled alike.
    dump.clock = given.sampling.clock;
    dump.falling_edge = given.sampling.falling_edge;
    dump.valid = given.sampling.valid;
  };
  result(forms.results_m, given.model_form, forms.model_dump, batch.results_m_name,
         "--model-signal", "--model-encoding");
  result(forms.results_c, given.impl_form, forms.impl_dump, batch.results_c_name, "--impl-signal",
         "--impl-encoding");
  const bool dumps = !forms.model_dump.signals.empty() || !forms.impl_dump.signals.empty();
  // An -e naming a dump encoding reaches the samples too, unless they have their own, and is
  // refused here.
  if (is_dump(forms.samples)) {
    throw usage_error("the samples are read from a file of numbers, not from a waveform dump (" +
                      std::string(encoding_name(forms.samples)) + ")");
  }
  for (const auto& [given_option, option] : {std::pair(given.sampling.clock.has_value(), "--clock"),
                                             std::pair(given.sampling.valid.has_value(), "--valid"),
                                             std::pair(given.edge_given, "--clock-edge")}) {
    if (given_option && !dumps) {
      throw usage_error(std::string(option) +
                        " samples a waveform dump's signals: give --impl-signal or --model-signal");
    }
  }
  if ((given.sampling.valid || given.edge_given) && !given.sampling.clock) {
    throw usage_error("--valid and --clock-edge are told at the clock's edges: give --clock");
  }
  if (!dumps) return;
  if (batch.results_m_imag_name || batch.results_c_imag_name) {
    throw usage_error(
        "a waveform dump's parts are its signals (--impl-signal=I,Q), not "
        "--model-imag or --impl-imag");
  }
  // Several signals are the channels, sampled together.
  for (const dump_selection* dump : {&forms.model_dump, &forms.impl_dump}) {
    const std::size_t n = dump->signals.size();
    if (n <= 1) continue;
    if (!given.sampling.clock) {
      throw usage_error("several signals are sampled together only on a clock: give --clock");
    }
    // Without --channels, the first result with several signals sets the count; a different count
    // on the other side is refused later by check_signals_and_words.
    if (!given.channels.channels) given.channels.channels = n;
  }
  // A bench that dumps its results seldom writes its samples as numbers.
  if (!given.samples_given) batch.samples_name.reset();
}

}  // namespace

namespace {

// The options as given, each row setting what it reads; the command line
// ends early when an option (--help) asks for another action.
void read_options(given_options& given, int argc, char** argv) {
  // seen holds canonical rows, so --color and --colour count as one option.
  std::set<const long_option*> seen;
  // getopt_long's own messages are silenced; refuse_option throws instead.
  opterr = 0;
  for (int c;
       (c = getopt_long(argc, argv, short_options.data(), long_options.data(), nullptr)) != -1;) {
    const long_option* row = row_of(c);
    if (row == nullptr) refuse_option(c, argv);
    // A second value would silently replace the first.
    if (row->argument != argument::none && !row->repeatable &&
        !seen.insert(canonical_row(row)).second) {
      // Flags may repeat, and so may rows marked repeatable; any other option taking a value is
      // refused the second time, e.g. -t 2 -t 3.
      throw usage_error("--" + std::string(canonical_row(row)->name) +
                        " is given twice: it takes one value");
    }
    row->set(given, optarg);
    // On --help, --version or --list-signals the remaining arguments are left unread.
    if (given.chosen.action != command_line::run) return;
  }
}

// The options as the reports quote them, and the directories: those given
// and those the lists of --dirs-from name.
void read_directories(given_options& given, int argc, char** argv) {
  batch_settings& batch = given.batch();
  batch.options = "decimal-diff";
  // GNU getopt_long moves options ahead of operands, so the words before optind are the options;
  // one holding a shell-special character is quoted, so "--model=a b" shows as '--model=a b'.
  for (int i = 1; i < optind; ++i) {
    const std::string word = shown_name(argv[i]);
    const bool plain = word.find_first_of(" '\"\\$`;&|<>()*?[]#~") == std::string::npos;
    batch.options += plain ? " " + word : " '" + word + "'";
  }
  for (int i = optind; i < argc; ++i) {
    // An unset shell variable must not quietly mean the current directory.
    if (*argv[i] == '\0') throw usage_error("invalid directory \"\": the name is empty");
    batch.directories.add(argv[i]);
  }
  if (given.null_separated && given.directory_lists.empty()) {
    throw usage_error("-0 reads the list of --dirs-from: give both");
  }
  batch.directory_lists = given.directory_lists;
  // Lists are read in the order given, their directories added after those of the command line.
  for (const std::string& list : given.directory_lists) {
    read_directory_list(list, given.null_separated, batch.directories);
  }
}

// Options that do not go together.
void check_reports_and_counts(const given_options& given) {
  const batch_settings& batch = given.chosen.batch;
  const verdict_rules& rules = batch.rules;
  if (batch.fail_on_new && !batch.baseline_file) {
    throw usage_error("--fail-on=new needs the failures of an earlier call: give --baseline");
  }
  if (batch.plot_file && batch.plot_dir) {
    throw usage_error("--plot and --plot-dir both draw: give one of them");
  }
  if (batch.plot_file && batch.directories.size() > 1) {
    throw usage_error("--plot draws one directory's comparison: give one DIR, or one call each");
  }
  // The warm-up must leave something to compare: with -n 10, --skip=10 is refused and --skip=9
  // leaves one entry.
  if (rules.count && rules.skip >= *rules.count) {
    throw usage_error("invalid skip \"" + std::to_string(rules.skip) +
                      "\": it must be below the count " + std::to_string(*rules.count));
  }
}

// The files' encodings against each other; returns whether the model may hold real values.
bool check_encodings(const batch_settings& batch) {
  // The result feeds apply_channels' limit parsing: besides a real encoding, an npy model, a dump,
  // or a --model-format other than the results' format each count as a model that may be real.
  const run_encodings& forms = batch.encodings;
  for (const auto& [form, whose] : {std::pair(forms.results_c, "implementation's results"),
                                    std::pair(forms.samples, "samples")}) {
    if (is_real(form)) {
      throw usage_error("the " + std::string(whose) + " must be integers of the format, not " +
                        std::string(encoding_name(form)) + ": only the model's may be real values");
    }
  }
  if (forms.model_format && is_real(forms.results_m)) {
    throw usage_error("--model-format reads the model's integers: a " +
                      std::string(encoding_name(forms.results_m)) +
                      " model holds real values of its own");
  }
  // A dump's signal may be a real variable.
  return is_real(forms.results_m) || forms.results_m == encoding::npy || is_dump(forms.results_m) ||
         (forms.model_format && !(*forms.model_format == batch.rules.format));
}

// A dump's signals against the run's channels, and --word-bits against the files and the format.
void check_signals_and_words(const batch_settings& batch) {
  const run_encodings& forms = batch.encodings;
  const verdict_rules& rules = batch.rules;
  for (const dump_selection* dump : {&forms.model_dump, &forms.impl_dump}) {
    const std::size_t n = dump->signals.size();
    // Each dump needs one signal per channel of the final count: --impl-signal=I,Q with
    // --channels=4 is refused.
    if (n != 0 && n != rules.channels.count) {
      throw usage_error(std::to_string(n) + (n == 1 ? " signal gives " : " signals give ") +
                        std::to_string(n) + (n == 1 ? " channel" : " channels") + ", not the " +
                        std::to_string(rules.channels.count) +
                        " of the run: name a signal for each");
    }
  }
  if (const unsigned bits = forms.word_bits; bits != 0) {
    // Word bits apply only to radix and dump encodings, and at least one result must use one.
    const auto sized = [](encoding form) { return is_radix(form) || is_dump(form); };
    if (!sized(forms.results_m) && !sized(forms.results_c)) {
      throw usage_error(
          "--word-bits sizes hex and binary words: neither result file is written so");
    }
    // The words must be at least as wide as the format.
    if (static_cast<int>(bits) < rules.format.width()) {
      throw usage_error("invalid word size \"" + std::to_string(bits) + "\": narrower than " +
                        rules.format.name() + "'s " + std::to_string(rules.format.width()) +
                        " bits");
    }
  }
}

// What the environment says: GitHub Actions' annotations and step summary,
// whether the terminals take a line of progress and colour.
void read_environment(const given_options& given, batch_settings& batch) {
  // GitHub Actions shows annotations on the pull request's files.
  // -q prints nothing, unless they are asked for by name.
  const char* actions = std::getenv("GITHUB_ACTIONS");
  // An explicit --annotations wins, even with -q; by default they are on only when GITHUB_ACTIONS
  // is "true" and -q was not given.
  batch.annotations = given.annotations.value_or(!batch.quiet && actions != nullptr &&
                                                 std::string_view(actions) == "true");
  // A CI step's summary, as GitHub Actions asks for one.
  if (const char* step = std::getenv("GITHUB_STEP_SUMMARY");
      step != nullptr && *step != '\0' && !batch.summary_file) {
    // An empty variable is ignored, and --summary takes precedence over the step summary.
    batch.step_summary = step;
  }
  // A dumb terminal (an editor's compile buffer) cannot rewrite a line.
  const char* terminal = std::getenv("TERM");
  // Progress goes to standard error, so it is shown only when that is a terminal.
  batch.progress =
      ::isatty(STDERR_FILENO) == 1 && (terminal == nullptr || std::string_view(terminal) != "dumb");
  batch.color = use_color(given.color, ::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"),
                          std::getenv("TERM"));
}

}  // namespace

command_line parse_command_line(int argc, char** argv) {
  given_options given;
  batch_settings& batch = given.batch();
  verdict_rules& rules = given.rules();
  // The order below matters: read_dumps may set the channel count apply_channels uses,
  // check_encodings decides the real model apply_channels parses limits with, and
  // check_signals_and_words compares against the count apply_channels fixed.
  read_options(given, argc, argv);
  if (given.chosen.action != command_line::run) return std::move(given.chosen);
  read_directories(given, argc, argv);
  check_reports_and_counts(given);
  read_dumps(given);
  const bool real_model = check_encodings(batch);
  apply_channels(rules, batch, real_model, given.channels);
  check_signals_and_words(batch);
  read_environment(given, batch);
  // --max-delay is applied last so it may come before or after --delay=auto; without an automatic
  // delay it is refused.
  if (given.max_delay) {
    if (!rules.delay.automatic) throw usage_error("--max-delay bounds --delay=auto: give both");
    rules.delay.max_delay = *given.max_delay;
  }
  return std::move(given.chosen);
}

}  // namespace decimal
