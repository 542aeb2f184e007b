#pragma once

// What a run of decimal-diff needs and what it finds: its files, the rules
// it is checked against, and its verdict. The run stands on this, and so do
// the reports that show its verdict.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decimal/decimal_run/run_files.hpp"
#include "decimal/numbers/q_format.hpp"
#include "decimal/readers/dump_reader.hpp"
#include "decimal/readers/encoding.hpp"
#include "decimal/run/accumulator.hpp"
#include "decimal/run/alignment.hpp"
#include "decimal/run/channel_layout.hpp"
#include "decimal/run/evm.hpp"

namespace decimal {

// How each file of a run is written.
struct run_encodings {
  encoding samples = encoding::dec;
  encoding results_m = encoding::dec;
  encoding results_c = encoding::dec;
  bool weak_unknown = false;  // the results' weak L and H are unknown, not 0 and 1
  // The results' hex and binary words are patterns of this many bits,
  // sign-extended (0: of the format's own width).
  unsigned word_bits = 0;
  // The model's integers are of this format (none: the implementation's),
  // and compared in the implementation's LSB as real values.
  std::optional<q_format> model_format{};
  // Where a result file is a waveform dump (vcd, fst): its signals.
  dump_selection model_dump{};
  dump_selection impl_dump{};
};

// The files of one of decimal-diff's runs; it may do without the samples.
struct run_paths {
  std::optional<std::string> samples;
  std::string results_m;
  std::string results_c;
  run_encodings encodings{};
  // A complex result as two files: these hold its imaginary parts, the
  // result files its real parts, read as one stream of both in turn.
  std::optional<std::string> results_m_imag{};
  std::optional<std::string> results_c_imag{};
  // Each frame holds this many result entries, one of each channel in
  // turn, and one sample, or as many as it holds result entries.
  std::size_t channels = 1;
  bool sample_per_entry = false;
};

// The default file names inside `dir`.
run_paths default_paths(const std::string& dir);

// A file compared with itself always passes, whatever it holds: throws
// trouble when any two of the result files (and their imaginary parts'
// files) are one file, under two names, a link or /dev/stdin.
void check_distinct_result_files(const run_paths& paths);

// Whether every file of the run can be read a second time: never a FIFO or a device.
bool can_be_read_again(const run_paths& paths);

// What decimal-diff checks a run against.
struct verdict_rules {
  q_format format{};
  // Those of a single channel, and of every channel not given its own.
  channel_limits limits{};
  std::optional<std::size_t> count{};  // compare only the first COUNT entries (frames)
  std::uint64_t skip = 0;              // read and check the first SKIP pairs, but leave them out
  delay_setting delay{};               // in frames
  channel_layout channels{};
  // The first entries of each result file a run keeps in its verdict, as
  // read, for a later look at them (the delay hint); with one channel only.
  std::size_t kept_heads = 0;

  // The limits of channel `channel`: its own, or the rules'.
  const channel_limits& limits_of(std::size_t channel) const {
    return channel < channels.limits.size() ? channels.limits[channel] : limits;
  }
};

// What a reason for a failing verdict is about.
enum class limit_kind {
  tolerance,  // entries beyond the tolerance
  unknown,    // entries of unknown bits
  missing,    // entries without a partner
  min_snr,
  max_mean,
  accuracy,
  circle,  // complex frames with |error| beyond the tolerance
  max_evm
};

// Why a run fails, as the verdict line gives it ("2 entries beyond 6 LSB"),
// and the limit it breaks.
struct fail_reason {
  limit_kind kind;
  std::string text;
};

// An entry beyond the tolerance, as read.
struct entry_beyond {
  std::uint64_t index;
  std::int64_t res_m;
  std::int64_t res_c;
  std::optional<std::int64_t> sample;  // none when the run has no samples
  std::int64_t difference;
  bool real_model = false;              // res_m and the difference are real_word()s
  std::string channel{};                // its name, with several channels: the index is the frame's
  std::optional<std::uint64_t> time{};  // its simulation time, read from a waveform dump
};

// Takes each entry beyond the tolerance, in order, as long as it returns
// true: once it has all it shows, it returns false and gets no more.
using entry_sink = std::function<bool(const entry_beyond&)>;

// The figures of one channel of a run with several.
struct channel_verdict {
  std::size_t channel;
  std::string name;
  accumulator figures;
  std::optional<double> min_snr_db;  // its own
  std::vector<fail_reason> reasons;  // unnamed: "3 entries beyond 2 LSB"
  std::string rounding{};            // its rounding and accuracy lines, named
  std::optional<std::uint64_t> first_beyond{};
};

// How checking a directory ended.
enum class run_outcome { pass, fail, trouble };

// "pass", "fail" or "trouble", as the reports name an outcome.
const char* verdict_name(run_outcome outcome);

// The outcome of checking one directory.
struct run_verdict {
  // With several channels, the total over those compared.
  accumulator figures;
  std::vector<fail_reason> reasons;  // empty for a pass
  std::uint64_t skipped = 0;
  std::optional<applied_delay> delay{};  // when one was given
  std::string passed_over{};             // as number_source::passed_over() says it
  std::string timescale{};               // of the entries' times, from a waveform dump
  // The first entry beyond the tolerance or unknown, where debugging starts.
  std::optional<std::uint64_t> first_beyond{};
  // The rounding and accuracy lines that follow the summary, when the run
  // has them (a real or wider model, --max-mean, --accuracy).
  std::string rounding{};
  bool shows_rounding = false;
  bool shows_accuracy = false;
  // With several channels: each one compared, in order, and where the
  // total's largest difference lies; with --complex, the EVM.
  std::vector<channel_verdict> channels{};
  std::string largest_channel{};
  std::string charted_channel{};    // the channel whose entries the plot data hold
  std::size_t frame = 1;            // entries in a frame, of every channel
  std::string tolerances{};         // the channels', as tolerance_list() gives them
  std::uint64_t entries_shown = 0;  // the lines of entries beyond, unknown or missing
  std::optional<evm_figures> evm{};
  bool circle = false;  // the complex error held to a circle, not each part to a box
  // The model's and the implementation's first entries as read, up to the
  // rules' kept_heads, when a single channel of integers was compared.
  std::array<std::vector<std::int64_t>, 2> heads{};

  bool pass() const noexcept { return reasons.empty(); }
  // The channel the plot data hold, when there are several.
  const channel_verdict* charted() const noexcept {
    for (const channel_verdict& c : channels) {
      if (c.name == charted_channel) return &c;
    }
    return nullptr;
  }
};

}  // namespace decimal
