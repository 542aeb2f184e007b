/*
 * Turns the tallies of an accumulator or a run_verdict into a run's closing text: entry lines, a
 * histogram line, a summary sentence and a pass or fail verdict line. render_closing prints one
 * stream directly, or hands a verdict with channels to render_channels_closing. That path tags
 * each channel's histogram and summary with its name through named_lines, then adds an optional
 * EVM line and a total line from total_figures. summary_figures is the shared core: it states the
 * count beyond tolerance and the unknown, weak and missing counts, adds largest, mean, rms and snr
 * only when some entry was compared, and puts the lead-in, drain and passed-over notes last.
 */
#include "decimal/verdict/verdict_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "decimal/numbers/display.hpp"

namespace decimal {
namespace {

// Copies the bytes with no terminator and returns the position just past them, so callers chain
// writes by reassigning out.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

// Letters are visited in the fixed order U X Z W - L H and zero counts are dropped, so the summary
// lists only letters that occurred, always in this order.
std::vector<std::pair<char, std::uint64_t>> unknown_letter_tally(const accumulator& figures) {
  std::vector<std::pair<char, std::uint64_t>> tally;
  for (const char letter : std::string_view("UXZW-LH")) {
    const std::uint64_t n = figures.unknown_letters()[*unknown_letter_index(letter, true)];
    if (n != 0) tally.emplace_back(letter, n);
  }
  return tally;
}

char* render_entry_line(char* out, const q_format& format, std::uint64_t index, std::int64_t res_m,
                        std::int64_t res_c, std::optional<std::int64_t> sample,
                        std::int64_t difference, bool real_model, std::string_view channel) {
  // Only the to_chars calls are bounded by limit, which lies max_entry_line past the start of the
  // line.
  char* const limit = out + max_entry_line;
  const int decimals = format.decimals();
  out = put(out, "index:");
  out = std::to_chars(out, limit, index).ptr;
  if (!channel.empty()) {
    *out++ = '.';
    out = put(out, channel);
  }
  // Unknown is tested before missing_value, so an unknown result prints x; other values print as
  // reals with the format's decimals.
  const auto result = [&](std::int64_t raw) {
    if (is_unknown(raw)) return put(out, "x");
    if (raw == missing_value) return put(out, "none");
    return std::to_chars(out, limit, format.real(raw), std::chars_format::fixed, decimals).ptr;
  };
  out = put(out, ", res_m:");
  // In a real model res_m is a word holding a real, scaled by 2^-fraction_bits to res_c's units;
  // with 15 fraction bits, a real of 16384 prints as 0.5.
  if (real_model && !is_unknown(res_m) && res_m != missing_value) {
    out = std::to_chars(out, limit, std::ldexp(real_of_word(res_m), -format.fraction_bits),
                        std::chars_format::fixed, decimals)
              .ptr;
  } else {
    out = result(res_m);
  }
  out = put(out, ", res_c:");
  out = result(res_c);
  if (sample) {
    out = put(out, ", samp:");
    out = std::to_chars(out, limit, *sample).ptr;
  }
  out = put(out, ", diff:");
  // A real model's difference prints with 3 decimals, while an integer model prints it as a whole
  // number.
  out = is_unknown(difference)        ? put(out, "x")
        : difference == missing_value ? put(out, "none")
        : real_model
            ? std::to_chars(out, limit, real_of_word(difference), std::chars_format::fixed, 3).ptr
            : std::to_chars(out, limit, difference).ptr;
  *out++ = '\n';
  return out;
}

char* render_entry_line(char* out, const q_format& format, const entry_beyond& entry) {
  return render_entry_line(out, format, entry.index, entry.res_m, entry.res_c, entry.sample,
                           entry.difference, entry.real_model, entry.channel);
}

std::string summary_figures(const accumulator& figures, const std::optional<double>& min_snr_db,
                            std::uint64_t skipped, std::int64_t lead_in,
                            const summary_naming& naming, std::uint64_t drain) {
  const std::uint64_t all = figures.read();
  std::string entries = all == 1 ? "entry" : "entries";
  if (skipped != 0) entries += " (" + std::to_string(skipped) + " skipped)";
  // A tolerance text given in naming, such as a per-channel list, takes the place of the
  // accumulator's single tolerance.
  const std::string tolerance =
      naming.tolerance.empty() ? shortest_decimal(figures.tolerance()) : naming.tolerance;
  std::string summary = std::to_string(figures.beyond_tolerance()) + " of " + std::to_string(all) +
                        " " + entries + (all == 1 ? " differs" : " differ") + " by more than " +
                        tolerance + " LSB";
  // The frame count takes the place of the whole opening sentence, and the entry count moves into
  // brackets: "2 of 5 frames with |error| beyond 1 LSB (of 10 entries)".
  if (const auto& circle = naming.frames_beyond_circle) {
    summary = std::to_string(circle->first) + " of " + std::to_string(circle->second) +
              (circle->second == 1 ? " frame" : " frames") + " with |error| beyond " + tolerance +
              " LSB (of " + std::to_string(all) + " " + entries + ")";
  }
  if (figures.unknown() != 0) {
    summary += ", " + std::to_string(figures.unknown()) + " unknown (";
    for (const auto& [letter, n] : unknown_letter_tally(figures)) {
      // No space follows the opening bracket, giving for example ", 3 unknown (U:2 X:1)".
      if (summary.back() != '(') summary += ' ';
      summary += letter;
      summary += ':' + std::to_string(n);
    }
    summary += ')';
  }
  if (figures.weak() != 0) summary += ", " + std::to_string(figures.weak()) + " weak";
  if (figures.missing() != 0) summary += ", " + std::to_string(figures.missing()) + " missing";
  std::string lead_in_text;
  if (lead_in != 0) {
    // Negating in unsigned arithmetic keeps the magnitude right even for the most negative value;
    // -3 reads "the model's first 3 entries".
    const std::uint64_t n =
        lead_in < 0 ? -static_cast<std::uint64_t>(lead_in) : static_cast<std::uint64_t>(lead_in);
    lead_in_text = std::string("; lead-in: the ") + (lead_in > 0 ? "implementation" : "model") +
                   "'s first " + std::to_string(n) + (n == 1 ? " entry" : " entries") +
                   ", not compared";
  }
  if (drain != 0) {
    lead_in_text += "; drain: the implementation's last " + std::to_string(drain) +
                    (drain == 1 ? " entry" : " entries") + ", not compared";
  }
  if (!naming.passed_over.empty()) lead_in_text += "; " + naming.passed_over + ", not compared";
  // With no compared entry there is no largest, mean or snr to give, so only the counts and notes
  // remain.
  if (figures.entries() == 0) return summary + lead_in_text;  // no figure to give
  std::array<char, 240> text;
  const std::string largest = figures.real_model() ? fixed_decimal(figures.largest_lsb(), 3)
                                                   : std::to_string(figures.largest());
  const std::string channel = naming.largest_channel.empty() ? "" : "." + naming.largest_channel;
  // The length snprintf reports is appended as it stands.
  const int n = std::snprintf(
      text.data(), text.size(),
      "; largest %s LSB at index %llu%s; mean %.3f LSB, rms %.3f LSB, snr "
      "%.2f dB",
      largest.c_str(), static_cast<unsigned long long>(figures.largest_index()), channel.c_str(),
      unsigned_zero(figures.mean(), 3), figures.rms(), figures.snr_db());
  summary.append(text.data(), static_cast<std::size_t>(n));
  if (min_snr_db) summary += " (minimum " + shortest_decimal(*min_snr_db) + " dB)";
  // The lead-in, drain and passed-over notes always come after the figures and the minimum snr.
  return summary + lead_in_text;
}

std::string render_closing(const run_verdict& verdict, const std::optional<double>& min_snr_db) {
  if (!verdict.channels.empty()) return render_channels_closing(verdict);
  // The delay line, when a delay exists, comes before the histogram.
  const std::string delay = verdict.delay ? delay_line(*verdict.delay) + '\n' : "";
  return delay + histogram_line(verdict.figures) + "summary: " + run_summary(verdict, min_snr_db) +
         '\n' + verdict.rounding + verdict_line(verdict.reasons);
}

std::string run_summary(const run_verdict& verdict, const std::optional<double>& min_snr_db) {
  if (!verdict.channels.empty()) return total_figures(verdict);
  summary_naming naming;
  naming.passed_over = verdict.passed_over;
  // A single stream's lead-in is the delay's free lead-in in entries, with no scaling by frame.
  return summary_figures(verdict.figures, min_snr_db, verdict.skipped,
                         verdict.delay ? verdict.delay->free_lead_in() : 0, naming,
                         verdict.delay ? verdict.delay->drain : 0);
}

std::string histogram_line(const accumulator& figures) {
  std::string out = "histogram:";
  // The bins are still walked after " none", so the line's shape does not depend on this case.
  if (figures.entries() == 0) out += " none";  // every entry unknown
  for (const histogram_bin& bin : figures.histogram().bins()) {
    // A bin covering one value prints "3:4"; a range prints "1..2:5".
    out += ' ' + std::to_string(bin.low);
    if (bin.high != bin.low) out += ".." + std::to_string(bin.high);
    out += ':' + std::to_string(bin.count);
  }
  return out + '\n';
}

std::string joined_reasons(const std::vector<fail_reason>& reasons) {
  std::string text;
  for (const fail_reason& reason : reasons) text += (text.empty() ? "" : "; ") + reason.text;
  return text;
}

std::string verdict_line(const std::vector<fail_reason>& reasons) {
  if (reasons.empty()) return "verdict: pass\n";
  return "verdict: fail: " + joined_reasons(reasons) + '\n';
}

// The plain form has no delay line and uses the default naming.
std::string render_closing(const accumulator& figures, const std::optional<double>& min_snr_db,
                           const std::vector<fail_reason>& reasons, std::uint64_t skipped,
                           std::int64_t lead_in, const std::string& rounding, std::uint64_t drain) {
  return histogram_line(figures) +
         "summary: " + summary_figures(figures, min_snr_db, skipped, lead_in, {}, drain) + '\n' +
         rounding + verdict_line(reasons);
}

std::string named_lines(const std::string& line, const std::string& name) {
  std::string out;
  std::size_t start = 0;
  // Each line of several.
  while (start < line.size()) {
    // The name goes in front of the first colon of each line, so "summary: 1 of 2" for channel Q
    // becomes "summary Q: 1 of 2".
    const std::size_t end = std::min(line.find('\n', start), line.size());
    const std::string_view one(line.data() + start, end - start);
    const std::size_t colon = one.find(':');
    out.append(one.substr(0, colon)).append(" " + name).append(one.substr(colon));
    // A newline is written only where the input had one, so a trailing newline is kept and none is
    // added.
    if (end < line.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

fail_reason channel_reason(const std::string& name, const fail_reason& reason) {
  // The kind is kept, so a prefixed reason still counts as the same sort of failure.
  return {reason.kind, "channel " + name + ": " + reason.text};
}

std::vector<std::string> reason_texts(const std::vector<fail_reason>& reasons) {
  std::vector<std::string> texts;
  texts.reserve(reasons.size());
  for (const fail_reason& reason : reasons) texts.push_back(reason.text);
  return texts;
}

// Only compared channels are listed. Equal tolerances collapse to one value, and no compared
// channel gives "0"; tolerances 1 and 2 give "1,2".
std::string tolerance_list(const verdict_rules& rules) {
  const channel_layout& layout = rules.channels;
  std::vector<std::string> shown;
  for (std::size_t c = 0; c < layout.count; ++c) {
    if (layout.compared(c)) shown.push_back(shortest_decimal(rules.limits_of(c).tolerance));
  }
  if (std::all_of(shown.begin(), shown.end(),
                  [&](const std::string& t) { return t == shown[0]; })) {
    return shown.empty() ? "0" : shown[0];
  }
  std::string list;
  for (const std::string& t : shown) list += (list.empty() ? "" : ",") + t;
  return list;
}

std::string total_figures(const run_verdict& verdict) {
  // The delay counts frames; multiplying by the frame size turns it into entries, so 2 frames of 2
  // channels become 4 entries.
  const std::int64_t lead_in =
      verdict.delay ? verdict.delay->free_lead_in() * static_cast<std::int64_t>(verdict.frame) : 0;
  summary_naming naming{verdict.tolerances, verdict.largest_channel};
  naming.passed_over = verdict.passed_over;
  // The frame sentence needs both the circle setting and EVM figures.
  if (verdict.circle && verdict.evm) {
    naming.frames_beyond_circle.emplace(verdict.evm->beyond_circle, verdict.evm->frames);
  }
  // skipped counts frames, so it is scaled by the channel count; the total states no minimum snr.
  return summary_figures(verdict.figures, std::nullopt, verdict.skipped * verdict.channels.size(),
                         lead_in, naming, verdict.delay ? verdict.delay->drain : 0);
}

std::string channel_lines(const run_verdict& verdict) {
  std::string out;
  for (const channel_verdict& c : verdict.channels) {
    out += named_lines(histogram_line(c.figures), c.name);
    // Each channel's summary uses the default naming and no lead-in or drain, which belong to the
    // total line.
    out += named_lines("summary: " + summary_figures(c.figures, c.min_snr_db, verdict.skipped),
                       c.name) +
           '\n';
    out += c.rounding;
  }
  // The EVM line comes after every channel and before the total.
  if (verdict.evm) out += evm_line(*verdict.evm) + '\n';
  return out + "total: " + total_figures(verdict) + '\n';
}

std::string render_channels_closing(const run_verdict& verdict) {
  return (verdict.delay ? delay_line(*verdict.delay) + '\n' : "") + channel_lines(verdict) +
         verdict_line(verdict.reasons);
}

}  // namespace decimal
