#include "decimal/comparison.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>

#include "decimal/display.hpp"
#include "decimal/entry_stream.hpp"
#include "decimal/error.hpp"

namespace decimal {

bool add_with_unknowns(accumulator& figures, std::span<const std::int64_t> model,
                       std::span<const std::int64_t> implementation,
                       std::span<std::int64_t> differences) {
  bool shown = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= model.size(); ++i) {
    const bool unknown =
        i < model.size() && (is_unknown(model[i]) || is_unknown(implementation[i]));
    if (i < model.size() && !unknown) continue;
    if (i > start) {
      shown |=
          figures.add(model.subspan(start, i - start), implementation.subspan(start, i - start),
                      differences.subspan(start, i - start));
    }
    if (unknown) {
      // The implementation's letter, where it has one, is the entry's.
      differences[i] = is_unknown(implementation[i]) ? implementation[i] : model[i];
      figures.add_unknown(unknown_letter(differences[i]));
      shown = true;
    }
    start = i + 1;
  }
  return shown;
}

namespace {

// The delay a run uses, in frames, once `stream` knows it: given, or found
// by a search that read its window; none when none was given or none fits.
std::optional<applied_delay> delay_of(const entry_stream& stream, const delay_setting& delay) {
  if (!delay.given || (delay.automatic && !(stream.search() && stream.search()->any_candidate))) {
    return std::nullopt;
  }
  return applied_delay{stream.delay_frames(),
                       delay.automatic ? std::optional(delay.max_delay) : std::nullopt,
                       stream.search()};
}

// A channel's part of the run, and the block of it being compared.
struct channel_state {
  std::size_t channel;
  std::string name;  // empty for the one channel of a run with one
  channel_limits limits;
  accumulator figures;
  // The block's entries of this channel: the stream's own with one channel;
  // with several, gathered from the block's frames into `gathered`.
  std::span<const std::int64_t> model{};
  std::span<const std::int64_t> implementation{};
  std::array<std::unique_ptr<std::int64_t[]>, 2> gathered{};
  std::unique_ptr<std::int64_t[]> differences{};
  std::optional<std::uint64_t> first_beyond{};
  bool any_beyond = false;  // in the block, or unknown
};

// The entries of `model` and `implementation` compared as their channel's
// figures, and the plot data of them.
void draw(envelope& drawn, const channel_state& s, std::size_t here, const q_format& format,
          bool real_model, const std::vector<char>& frame_beyond, bool circle) {
  for (std::size_t f = 0; f < here; ++f) {
    const std::int64_t d = s.differences[f];
    if (is_unknown(d)) {
      drawn.add_unknown();
      drawn.mark_fault();
      continue;
    }
    if (real_model) {
      drawn.add(real_of_word(s.model[f]), static_cast<double>(format.lsb(s.implementation[f])),
                real_of_word(d));
    } else {
      drawn.add(format.lsb(s.model[f]), format.lsb(s.implementation[f]), d);
    }
    if (circle ? frame_beyond[f] != 0 : (s.any_beyond && s.figures.beyond(d))) drawn.mark_fault();
  }
}

// The run under the one delay that `rules` give or find: frames of N >= 1
// channels, each entry to its channel's figures.
run_verdict compare_frames(const run_paths& paths, const verdict_rules& rules,
                           const entry_sink& beyond, envelope* plot_data,
                           const thread_starter& start, std::optional<applied_delay>* delay_used,
                           std::vector<envelope>* channel_plot_data) {
  const channel_layout& layout = rules.channels;
  const std::size_t n = layout.count;
  const bool several = layout.several();
  run_paths framed = paths;
  framed.channels = n;
  // Three read buffers and their blocks: too much for the stack of a thread.
  const auto stream =
      std::make_unique<entry_stream>(framed, rules.format, rules.count, rules.delay, start);
  const std::optional<applied_delay> used = delay_of(*stream, rules.delay);
  if (used && delay_used != nullptr) *delay_used = used;
  // Indices are the model's: a lagging model's first frames have no counterpart.
  const std::uint64_t first_frame = stream->first_index() / n;
  const bool real_model = stream->real_model();
  const q_format& format = rules.format;

  // Filled before they are read: no need to clear half a megabyte for a short run.
  const std::size_t block_frames = entry_stream::block_size / n;
  const auto buffer = [block_frames] {
    return std::make_unique_for_overwrite<std::int64_t[]>(block_frames);
  };
  std::vector<channel_state> channels;
  for (std::size_t c = 0; c < n; ++c) {
    if (!layout.compared(c)) continue;
    const channel_limits limits = rules.limits(c);
    channel_state& s = channels.emplace_back(
        channel_state{c, several ? layout.name(c) : std::string(), limits,
                      accumulator(format, limits.tolerance, first_frame + rules.skip, real_model)});
    s.differences = buffer();
    if (several) s.gathered = {buffer(), buffer()};
  }
  // With --complex, channels[0] is I and channels[1] Q.
  std::optional<evm_accumulator> evm;
  if (layout.complex) evm.emplace(layout.reference, rules.limits(0).tolerance);
  stream->ask_whether_pairs_agree([&channels, &evm] {
    return std::ranges::all_of(channels,
                               [](const channel_state& s) {
                                 return s.figures.entries() != 0 &&
                                        s.figures.beyond_tolerance() == 0 &&
                                        s.figures.unknown() == 0;
                               }) &&
           (!evm || evm->figures().beyond_circle == 0);
  });
  const bool circle = layout.complex && layout.shape == tolerance_shape::circle;
  // A complex block's frames: beyond the circle or unknown, and the model's parts in LSB.
  std::vector<char> frame_beyond(evm ? block_frames : 0);
  std::vector<std::int64_t> model_i(evm ? block_frames : 0);
  std::vector<std::int64_t> model_q(evm ? block_frames : 0);
  std::vector<envelope> drawn;
  if (plot_data != nullptr) {
    drawn.assign(channels.size(), *plot_data);
    for (envelope& e : drawn) e.skip(first_frame);
  }

  run_verdict verdict{
      accumulator(format, channels.front().limits.tolerance, first_frame + rules.skip, real_model),
      {},
      rules.skip,
      {}};
  std::uint64_t shown_in_circle = 0;        // entries of frames beyond the circle, or unknown
  bool wanted = static_cast<bool>(beyond);  // the entries shown
  while (const std::size_t got = stream->next()) {
    const std::uint64_t first = (stream->entries() - got) / n;  // frames before the block
    const std::size_t frames = got / n;
    // The skipped frames have been read and checked, and count no further.
    const std::size_t from =
        first >= rules.skip
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(frames, rules.skip - first));
    const std::size_t here = frames - from;
    const auto model = stream->results_m().subspan(from * n);
    const auto implementation = stream->results_c().subspan(from * n);
    const std::uint64_t index = first_frame + first + from;  // the first frame compared
    bool any_shown = false;
    for (channel_state& s : channels) {
      if (several) {
        for (std::size_t f = 0; f < here; ++f) {
          s.gathered[0][f] = model[f * n + s.channel];
          s.gathered[1][f] = implementation[f * n + s.channel];
        }
        s.model = std::span<const std::int64_t>(s.gathered[0].get(), here);
        s.implementation = std::span<const std::int64_t>(s.gathered[1].get(), here);
      } else {
        s.model = model;
        s.implementation = implementation;
      }
      const std::span<std::int64_t> differences(s.differences.get(), here);
      s.any_beyond = stream->unknowns_in_block()
                         ? add_with_unknowns(s.figures, s.model, s.implementation, differences)
                         : s.figures.add(s.model, s.implementation, differences);
      if (s.any_beyond && !s.first_beyond) {
        for (std::size_t f = 0; f < here; ++f) {
          if (is_unknown(differences[f]) || s.figures.beyond(differences[f])) {
            s.first_beyond = index + f;
            break;
          }
        }
      }
      any_shown |= s.any_beyond && !circle;
    }
    if (evm) {
      const channel_state& i = channels[0];
      const channel_state& q = channels[1];
      bool out_of_circle = false;
      if (!real_model && !stream->unknowns_in_block() && format.width() <= 30) {
        for (std::size_t f = 0; f < here; ++f) {
          model_i[f] = format.lsb(i.model[f]);
          model_q[f] = format.lsb(q.model[f]);
        }
        out_of_circle =
            evm->add_frames(index, std::span(model_i).first(here), std::span(model_q).first(here),
                            std::span<const std::int64_t>(i.differences.get(), here),
                            std::span<const std::int64_t>(q.differences.get(), here),
                            std::span(frame_beyond).first(here));
      } else {
        for (std::size_t f = 0; f < here; ++f) {
          bool out = false;
          if (is_unknown(i.differences[f]) || is_unknown(q.differences[f])) {
            out = true;  // shown, but no part of the EVM
          } else if (real_model) {
            out = evm->add_real(index + f, real_of_word(i.model[f]), real_of_word(q.model[f]),
                                real_of_word(i.differences[f]), real_of_word(q.differences[f]));
          } else {
            out = evm->add(index + f, format.lsb(i.model[f]), format.lsb(q.model[f]),
                           i.differences[f], q.differences[f]);
          }
          frame_beyond[f] = out ? 1 : 0;
          out_of_circle |= out;
        }
      }
      any_shown |= circle && out_of_circle;
    }
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      draw(drawn[k], channels[k], here, format, real_model, frame_beyond, circle);
    }
    // What is shown of an entry: beyond its channel's tolerance, or of a
    // frame beyond the circle, or unknown.
    const auto shown = [&](const channel_state& s, std::size_t f) {
      const std::int64_t d = s.differences[f];
      return is_unknown(d) || (circle ? frame_beyond[f] != 0 : s.figures.beyond(d));
    };
    if (any_shown && !verdict.first_beyond) {
      for (std::size_t f = 0; f < here && !verdict.first_beyond; ++f) {
        for (const channel_state& s : channels) {
          if (shown(s, f)) {
            verdict.first_beyond = index + f;
            break;
          }
        }
      }
    }
    // The samples are worked out only for a block that shows some.
    const auto block_samples = stream->read_samples(wanted && any_shown);
    if (!any_shown || !(wanted || circle)) continue;
    const auto samples = block_samples.empty() ? block_samples : block_samples.subspan(from * n);
    for (std::size_t f = 0; f < here; ++f) {
      for (const channel_state& s : channels) {
        if (!shown(s, f)) continue;
        if (circle) ++shown_in_circle;
        if (!wanted) continue;
        wanted = beyond({index + f, s.model[f], s.implementation[f],
                         samples.empty() ? std::nullopt : std::optional(samples[f * n + s.channel]),
                         s.differences[f], real_model, s.name});
      }
    }
  }
  // The leading file's frames that the lagging one ended before: each
  // entry fails the run, listed like an unknown entry.
  if (const auto unpaired = stream->unpaired(); !unpaired.empty()) {
    const std::uint64_t first = first_frame + stream->entries() / n;
    const bool model = stream->model_leads();
    const auto samples = stream->read_unpaired_samples(wanted);
    if (!verdict.first_beyond) verdict.first_beyond = first;
    for (std::size_t e = 0; e < unpaired.size(); ++e) {
      for (channel_state& s : channels) {
        if (s.channel != e % n) continue;
        s.figures.add_missing(model);
        if (!s.first_beyond) s.first_beyond = first + e / n;
        if (!wanted) continue;
        wanted = beyond({first + e / n, model ? unpaired[e] : missing_value,
                         model ? missing_value : unpaired[e],
                         samples.empty() ? std::nullopt : std::optional(samples[e]), missing_value,
                         real_model, s.name});
      }
    }
  }
  verdict.delay = used;
  if (verdict.delay) verdict.delay->drain = stream->drain();
  if (used && rules.delay.automatic && !rules.count) {
    verdict.delay->count_difference = (static_cast<std::int64_t>(stream->implementation_count()) -
                                       static_cast<std::int64_t>(stream->model_count())) /
                                      static_cast<std::int64_t>(n);
  }
  if (stream->entries() / n <= rules.skip) {
    throw error(shown_name(paths.results_m) + ": --skip=" + std::to_string(rules.skip) +
                " leaves none of its " + std::to_string(stream->entries() / n) +
                (several ? " frames" : " entries"));
  }
  verdict.shows_rounding = real_model || rules.max_mean || rules.accuracy;
  verdict.shows_accuracy = real_model || rules.accuracy;
  for (const channel_state& s : channels) {
    verdict.shows_rounding |= s.limits.max_mean.has_value() || s.limits.accuracy.has_value();
    verdict.shows_accuracy |= s.limits.accuracy.has_value();
  }
  if (!several) {
    // One channel: its figures are the run's, its reasons unnamed.
    channel_state& s = channels.front();
    verdict.figures = std::move(s.figures);
    verdict.figures.add_weak(stream->weak());
    verdict.reasons =
        fail_reasons(verdict.figures, s.limits.min_snr_db, s.limits.max_mean, s.limits.accuracy);
    verdict.rounding = rounding_lines(verdict.figures, verdict.shows_rounding,
                                      verdict.shows_accuracy, s.limits.accuracy);
    verdict.entries_shown =
        verdict.figures.beyond_tolerance() + verdict.figures.unknown() + verdict.figures.missing();
    if (plot_data != nullptr) *plot_data = std::move(drawn.front());
    return verdict;
  }
  for (channel_state& s : channels) {
    channel_verdict one{s.channel, s.name, std::move(s.figures), s.limits.min_snr_db,
                        {},        {},     s.first_beyond};
    one.reasons =
        fail_reasons(one.figures, s.limits.min_snr_db, s.limits.max_mean, s.limits.accuracy);
    // Against a circle, the parts' own differences are figures, not reasons.
    if (circle && one.figures.beyond_tolerance() != 0) one.reasons.erase(one.reasons.begin());
    one.rounding = rounding_lines(one.figures, verdict.shows_rounding, verdict.shows_accuracy,
                                  s.limits.accuracy);
    if (!one.rounding.empty()) one.rounding = named_lines(one.rounding, one.name);
    for (const std::string& reason : one.reasons) {
      verdict.reasons.push_back(channel_reason(one.name, reason));
    }
    if (verdict.figures.merge(one.figures)) verdict.largest_channel = one.name;
    // Each entry shown: beyond its tolerance, unknown or missing, or of a
    // frame beyond the circle.
    if (!circle) {
      verdict.entries_shown +=
          one.figures.beyond_tolerance() + one.figures.unknown() + one.figures.missing();
    } else {
      verdict.entries_shown += one.figures.missing();
    }
    verdict.channels.push_back(std::move(one));
  }
  if (circle) verdict.entries_shown += shown_in_circle;
  // Weak words are the files', not a channel's: the total counts them.
  verdict.figures.add_weak(stream->weak());
  verdict.frame = n;
  verdict.tolerances = tolerance_list(rules);
  if (evm) {
    verdict.evm = evm->figures();
    verdict.circle = circle;
    if (circle && verdict.evm->beyond_circle != 0) {
      const std::uint64_t b = verdict.evm->beyond_circle;
      verdict.reasons.push_back(std::to_string(b) + (b == 1 ? " frame" : " frames") +
                                " with |error| beyond " +
                                shortest_decimal(channels[0].limits.tolerance) + " LSB");
    }
    if (layout.max_evm) {
      if (auto reason = evm_reason(*verdict.evm, *layout.max_evm)) {
        verdict.reasons.push_back(std::move(*reason));
      }
    }
  }
  if (!drawn.empty()) {
    // The chart is the worst channel's: the first with the most entries shown.
    std::size_t worst = 0;
    const auto faults = [](const channel_verdict& c) {
      return c.figures.beyond_tolerance() + c.figures.unknown() + c.figures.missing();
    };
    for (std::size_t k = 1; k < verdict.channels.size(); ++k) {
      if (faults(verdict.channels[k]) > faults(verdict.channels[worst])) worst = k;
    }
    *plot_data = drawn[worst];
    if (channel_plot_data != nullptr) *channel_plot_data = std::move(drawn);
    verdict.charted_channel = verdict.channels[worst].name;
  }
  return verdict;
}

}  // namespace

run_verdict check_run(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
                      envelope* plot_data, const thread_starter& start,
                      std::optional<applied_delay>* delay_used,
                      std::vector<envelope>* channel_plot_data) {
  // Entries shown go to `beyond` only once the delay they are shown under is
  // settled: a run that passes shows none.
  run_verdict verdict =
      compare_frames(paths, rules, beyond, plot_data, start, delay_used, channel_plot_data);
  if (!rules.delay.automatic || !verdict.pass() || !verdict.delay || !verdict.delay->search ||
      verdict.delay->search->equally_good.size() < 2) {
    return verdict;
  }
  // Where the data cannot tell delays apart, a pass must hold under each.
  const applied_delay found = *verdict.delay;
  const delay_search& search = *found.search;
  const auto as_list = [&] {
    std::string list;
    for (const std::int64_t n : search.equally_good) {
      list += (list.empty() ? "" : ", ") + std::to_string(n);
    }
    return list + (search.more_equally_good != 0
                       ? " and " + std::to_string(search.more_equally_good) + " more"
                       : "");
  };
  if (search.more_equally_good != 0) {
    std::uint64_t period = 0;
    for (const std::int64_t n : search.equally_good) {
      period = std::gcd(period, static_cast<std::uint64_t>(n < search.found ? search.found - n
                                                                            : n - search.found));
    }
    throw error("delays " + as_list() + " fit equally well (the data repeat every " +
                std::to_string(period) + (period == 1 ? " entry" : " entries") +
                "): too many to compare under each; give the bench's latency with --delay=N");
  }
  if (!can_be_read_again(paths)) {
    throw error("delays " + as_list() +
                " fit equally well, and the files cannot be read again to compare under each; "
                "give the bench's latency with --delay=N");
  }
  for (std::size_t i = 1; i < search.equally_good.size(); ++i) {
    verdict_rules fixed = rules;
    fixed.delay = {.given = true, .automatic = false, .entries = search.equally_good[i]};
    if (compare_frames(paths, fixed, {}, nullptr, start, nullptr, nullptr).pass()) continue;
    // Shown under the delay it fails under, as the search told it.
    if (plot_data != nullptr) *plot_data = envelope(plot_data->max_columns());
    if (channel_plot_data != nullptr) channel_plot_data->clear();
    verdict = compare_frames(paths, fixed, beyond, plot_data, start, nullptr, channel_plot_data);
    const std::uint64_t drain = verdict.delay ? verdict.delay->drain : 0;
    verdict.delay = found;
    verdict.delay->entries = search.equally_good[i];
    verdict.delay->drain = drain;
    verdict.delay->compared_under_each = true;
    if (delay_used != nullptr) *delay_used = verdict.delay;
    return verdict;
  }
  verdict.delay->compared_under_each = true;
  if (delay_used != nullptr) *delay_used = verdict.delay;
  return verdict;
}

}  // namespace decimal
