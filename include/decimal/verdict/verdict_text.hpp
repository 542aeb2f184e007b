#pragma once

// The lines that show a run's verdict: its entries, histogram, summary and
// verdict, as the text output closes with them and the reports quote them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decimal/numbers/q_format.hpp"
#include "decimal/run/accumulator.hpp"
#include "decimal/run/run_rules.hpp"

namespace decimal {

// The unknown entries of each letter that has some, in std_logic's order
// (U X Z W - L H), as the summary and JSON give them.
std::vector<std::pair<char, std::uint64_t>> unknown_letter_tally(const accumulator& figures);

// The longest entry line: two Q32.0 extremes with six decimals, a 32-bit
// sample, a 20-digit index and a 33-bit difference fit with room to spare.
// A channel's name adds at most max_channel_name bytes.
inline constexpr std::size_t max_entry_line = 160 + max_channel_name + 1;

// Writes "index:I, res_m:M, res_c:C, samp:S, diff:D\n" into `out` (room for
// max_entry_line bytes) and returns its end: decimal's report line, with the
// results in `format` printed to format.decimals() digits, and the
// difference; without a sample, the line has no samp field.
// With a `real_model`, res_m and the difference are real_word()s: the
// difference is printed with three decimals.
// A `channel` name follows the index: "index:5.Q, ...".
char* render_entry_line(char* out, const q_format& format, std::uint64_t index, std::int64_t res_m,
                        std::int64_t res_c, std::optional<std::int64_t> sample,
                        std::int64_t difference, bool real_model = false,
                        std::string_view channel = {});

// The same line for an entry.
char* render_entry_line(char* out, const q_format& format, const entry_beyond& entry);

// "B of N entries differ by more than T LSB; largest D LSB at index I; mean M
// LSB, rms R LSB, snr S dB", with " (K skipped)" after "entries" when some
// were, the unknown and missing entries after the count, " (minimum X dB)"
// with a minimum, and the lagging file's lead-in of a delay `lead_in` and
// the implementation's `drain` last; no line feed.
// A total over channels gives its `tolerance` text ("7,7,3") and the
// `largest_channel`'s name after the index ("at index 5.Q").
struct summary_naming {
  std::string tolerance{};
  std::string largest_channel{};
  // Against a circle: the frames beyond it, of those compared, counted in
  // place of the entries beyond the tolerance.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> frames_beyond_circle{};
  // What a waveform dump held before it was known: "; ..., not compared" last.
  std::string passed_over{};
};
std::string summary_figures(const accumulator& figures, const std::optional<double>& min_snr_db,
                            std::uint64_t skipped = 0, std::int64_t lead_in = 0,
                            const summary_naming& naming = {}, std::uint64_t drain = 0);

// The reasons as the verdict line gives them, joined by "; ".
std::string joined_reasons(const std::vector<fail_reason>& reasons);

// "histogram: D:C ..." ("histogram: none" when no entry is known in both)
// and "verdict: pass" or "verdict: fail: REASONS", each with its line feed.
std::string histogram_line(const accumulator& figures);
std::string verdict_line(const std::vector<fail_reason>& reasons);

// The lines that close the output: the delay when one was given, the
// histogram, the summary and the verdict.
std::string render_closing(const run_verdict& verdict, const std::optional<double>& min_snr_db);
std::string render_closing(const accumulator& figures, const std::optional<double>& min_snr_db,
                           const std::vector<fail_reason>& reasons, std::uint64_t skipped = 0,
                           std::int64_t lead_in = 0, const std::string& rounding = {},
                           std::uint64_t drain = 0);

// Each channel's histogram, summary and rounding lines ("summary Q: ..."),
// the EVM and the total, each with its line feed.
std::string channel_lines(const run_verdict& verdict);

// The closing lines of such a run: the delay, channel_lines() and the verdict.
std::string render_channels_closing(const run_verdict& verdict);

// The total line's figures, as the summary of the run.
std::string total_figures(const run_verdict& verdict);

// The summary of a run: its figures, or with several channels their total.
std::string run_summary(const run_verdict& verdict, const std::optional<double>& min_snr_db);

// "channel Q: 3 entries beyond 2 LSB": a channel's reason, named.
fail_reason channel_reason(const std::string& name, const fail_reason& reason);

// The reasons' texts, as JSON lists them.
std::vector<std::string> reason_texts(const std::vector<fail_reason>& reasons);

// The tolerances of the channels compared, as the total line gives them:
// "7" when they agree, else "7,7,3".
std::string tolerance_list(const verdict_rules& rules);

// `line` ("summary: ...", or several such lines) with a channel's name
// before each colon: "summary Q: ...".
std::string named_lines(const std::string& line, const std::string& name);

}  // namespace decimal
