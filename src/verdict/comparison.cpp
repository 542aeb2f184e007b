#include "decimal/verdict/comparison.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <string>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/run/entry_stream.hpp"
#include "decimal/verdict/fail_reasons.hpp"
#include "decimal/verdict/limits.hpp"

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

// One run under the one delay that its rules give or find: frames of N >= 1
// channels read a block at a time, each entry to its channel's figures with
// its own limits and, with --complex, each frame's error vector to the EVM.
// A single channel is N = 1, its entries compared where the stream holds them.
class frame_walk {
 public:
  frame_walk(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
             envelope* plot_data, const thread_starter& start,
             std::optional<applied_delay>* delay_used);

  // Reads and compares every frame; `channel_plot_data`, when given, gets
  // each channel's plot data with several.
  run_verdict walk(std::vector<envelope>* channel_plot_data);

 private:
  // Compares the block of `got` entries the stream has just read.
  void compare_block(std::size_t got);
  // Adds the block's frames from `index` on to the EVM, marking those
  // beyond the circle or unknown in frame_beyond_; returns whether any is.
  bool add_to_evm(std::size_t here, std::uint64_t index);
  // Adds the block's entries of channel `s` to its plot data.
  void draw(envelope& drawn, const channel_state& s, std::size_t here) const;
  // What is shown of an entry: beyond its channel's tolerance, or of a
  // frame beyond the circle, or unknown.
  bool shown(const channel_state& s, std::size_t f) const {
    const std::int64_t d = s.differences[f];
    return is_unknown(d) || (circle_ ? frame_beyond_[f] != 0 : s.figures.beyond(d));
  }
  // The leading file's frames that the lagging one ended before: each
  // entry fails the run, shown like an unknown entry.
  void add_unpaired();
  // Entries of the model (or, unless `model`, the implementation) without a
  // partner, from frame `first` on, with their samples where there are.
  void add_missing(std::span<const std::int64_t> unpaired, std::uint64_t first, bool model,
                   std::span<const std::int64_t> samples);
  // What a verdict holds whatever the channels: the skip, the delay, the
  // first entry shown and which lines follow the summary; its figures are
  // for the total over several channels.
  run_verdict started_verdict() const;
  // The verdict with one channel's figures as the run's, or with each
  // channel's, their total and the EVM.
  run_verdict one_channel_verdict();
  run_verdict channels_verdict(std::vector<envelope>* channel_plot_data);

  const run_paths& paths_;
  const verdict_rules& rules_;
  const channel_layout& layout_;
  const q_format& format_;
  const std::size_t n_;  // entries in a frame
  const bool several_;
  const bool circle_;
  const entry_sink& beyond_;
  bool wanted_;  // the entries shown
  envelope* plot_data_;
  std::unique_ptr<entry_stream> stream_;
  std::optional<applied_delay> used_;
  std::uint64_t first_frame_;
  bool real_model_;
  std::size_t block_frames_;
  std::vector<channel_state> channels_;
  std::optional<evm_accumulator> evm_;
  // A complex block's frames: beyond the circle or unknown, and the model's parts in LSB.
  std::vector<char> frame_beyond_;
  std::vector<std::int64_t> model_i_;
  std::vector<std::int64_t> model_q_;
  std::vector<envelope> drawn_;  // each channel's plot data
  std::optional<std::uint64_t> first_beyond_{};
  std::uint64_t shown_in_circle_ = 0;
  std::array<std::vector<std::int64_t>, 2> heads_{};  // as the rules keep them
};

frame_walk::frame_walk(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
                       envelope* plot_data, const thread_starter& start,
                       std::optional<applied_delay>* delay_used)
    : paths_(paths),
      rules_(rules),
      layout_(rules.channels),
      format_(rules.format),
      n_(layout_.count),
      several_(layout_.several()),
      circle_(layout_.complex && layout_.shape == tolerance_shape::circle),
      beyond_(beyond),
      wanted_(static_cast<bool>(beyond)),
      plot_data_(plot_data) {
  run_paths framed = paths;
  framed.channels = n_;
  // Three read buffers and their blocks: too much for the stack of a thread.
  delay_setting delay = rules.delay;
  delay.tolerance = rules.limits_of(0).tolerance;
  stream_ = std::make_unique<entry_stream>(framed, format_, rules.count, delay, start);
  used_ = delay_of(*stream_, rules.delay);
  if (used_ && delay_used != nullptr) *delay_used = used_;
  // Delays the windows could not tell apart, which the files' counts are
  // still to settle: this run only counts, and shows nothing.
  if (used_ && used_->search && !used_->search->settled && used_->search->tied.size() > 1) {
    wanted_ = false;
    plot_data = nullptr;
    plot_data_ = nullptr;
  }
  // Indices are the model's: a lagging model's first frames have no counterpart.
  first_frame_ = stream_->first_index() / n_;
  real_model_ = stream_->real_model();
  block_frames_ = entry_stream::block_size / n_;
  // Filled before they are read: no need to clear half a megabyte for a short run.
  const auto buffer = [this] {
    return std::make_unique_for_overwrite<std::int64_t[]>(block_frames_);
  };
  for (std::size_t c = 0; c < n_; ++c) {
    if (!layout_.compared(c)) continue;
    const channel_limits limits = rules.limits_of(c);
    channel_state& s = channels_.emplace_back(channel_state{
        c, several_ ? layout_.name(c) : std::string(), limits,
        accumulator(format_, limits.tolerance, first_frame_ + rules.skip, real_model_)});
    s.differences = buffer();
    if (several_) s.gathered = {buffer(), buffer()};
  }
  // With --complex, channels_[0] is I and channels_[1] Q.
  if (layout_.complex) {
    evm_.emplace(layout_.reference, rules.limits_of(0).tolerance);
    frame_beyond_.resize(block_frames_);
    model_i_.resize(block_frames_);
    model_q_.resize(block_frames_);
  }
  stream_->ask_whether_pairs_agree([this] {
    return std::ranges::all_of(channels_,
                               [](const channel_state& s) {
                                 return s.figures.entries() != 0 &&
                                        s.figures.beyond_tolerance() == 0 &&
                                        s.figures.unknown() == 0;
                               }) &&
           (!evm_ || evm_->figures().beyond_circle == 0);
  });
  if (plot_data != nullptr) {
    drawn_.assign(channels_.size(), *plot_data);
    for (envelope& e : drawn_) e.skip(first_frame_);
  }
}

run_verdict frame_walk::walk(std::vector<envelope>* channel_plot_data) {
  std::size_t got = stream_->next();
  // A lagging model's lead-in under a delay found comes before the first pair.
  add_missing(stream_->lead_in_unpaired(), 0, true, stream_->lead_in_samples());
  for (; got != 0; got = stream_->next()) compare_block(got);
  add_unpaired();
  if (stream_->entries() / n_ <= rules_.skip) {
    throw error(shown_name(paths_.results_m) + ": --skip=" + std::to_string(rules_.skip) +
                " leaves none of its " + std::to_string(stream_->entries() / n_) +
                (several_ ? " frames" : " entries"));
  }
  return several_ ? channels_verdict(channel_plot_data) : one_channel_verdict();
}

run_verdict frame_walk::started_verdict() const {
  run_verdict verdict{accumulator(format_, channels_.front().limits.tolerance,
                                  first_frame_ + rules_.skip, real_model_),
                      {},
                      rules_.skip,
                      used_};
  if (verdict.delay) verdict.delay->drain = stream_->drain();
  verdict.passed_over = stream_->passed_over();
  verdict.timescale = stream_->timescale();
  if (used_ && rules_.delay.automatic && !rules_.count) {
    verdict.delay->count_difference = (static_cast<std::int64_t>(stream_->implementation_count()) -
                                       static_cast<std::int64_t>(stream_->model_count())) /
                                      static_cast<std::int64_t>(n_);
  }
  verdict.first_beyond = first_beyond_;
  verdict.heads = heads_;
  verdict.shows_rounding = real_model_ || rules_.limits.max_mean || rules_.limits.accuracy;
  verdict.shows_accuracy = real_model_ || rules_.limits.accuracy;
  for (const channel_state& s : channels_) {
    verdict.shows_rounding |= s.limits.max_mean.has_value() || s.limits.accuracy.has_value();
    verdict.shows_accuracy |= s.limits.accuracy.has_value();
  }
  return verdict;
}

void frame_walk::compare_block(std::size_t got) {
  const std::uint64_t first = (stream_->entries() - got) / n_;  // frames before the block
  if (first == 0 && rules_.kept_heads != 0 && !several_ && !real_model_) {
    for (std::size_t file = 0; file < 2; ++file) {
      const auto read = file == 0 ? stream_->results_m() : stream_->results_c();
      heads_[file].assign(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                           read.size(), rules_.kept_heads)));
    }
  }
  const std::size_t frames = got / n_;
  // The skipped frames have been read and checked, and count no further.
  const std::size_t from =
      first >= rules_.skip
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(frames, rules_.skip - first));
  const std::size_t here = frames - from;
  const auto model = stream_->results_m().subspan(from * n_);
  const auto implementation = stream_->results_c().subspan(from * n_);
  const std::uint64_t index = first_frame_ + first + from;  // the first frame compared
  bool any_shown = false;
  for (channel_state& s : channels_) {
    if (several_) {
      for (std::size_t f = 0; f < here; ++f) {
        s.gathered[0][f] = model[f * n_ + s.channel];
        s.gathered[1][f] = implementation[f * n_ + s.channel];
      }
      s.model = std::span<const std::int64_t>(s.gathered[0].get(), here);
      s.implementation = std::span<const std::int64_t>(s.gathered[1].get(), here);
    } else {
      s.model = model;
      s.implementation = implementation;
    }
    const std::span<std::int64_t> differences(s.differences.get(), here);
    s.any_beyond = stream_->unknowns_in_block()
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
    any_shown |= s.any_beyond && !circle_;
  }
  if (evm_) any_shown |= add_to_evm(here, index) && circle_;
  for (std::size_t k = 0; k < drawn_.size(); ++k) draw(drawn_[k], channels_[k], here);
  if (any_shown && !first_beyond_) {
    for (std::size_t f = 0; f < here && !first_beyond_; ++f) {
      if (std::ranges::any_of(channels_, [&](const channel_state& s) { return shown(s, f); })) {
        first_beyond_ = index + f;
      }
    }
  }
  // The samples are worked out only for a block that shows some.
  const auto block_samples = stream_->read_samples(wanted_ && any_shown);
  if (!any_shown || !(wanted_ || circle_)) return;
  const auto samples = block_samples.empty() ? block_samples : block_samples.subspan(from * n_);
  for (std::size_t f = 0; f < here; ++f) {
    for (const channel_state& s : channels_) {
      if (!shown(s, f)) continue;
      if (circle_) ++shown_in_circle_;
      if (!wanted_) continue;
      wanted_ =
          beyond_({index + f, s.model[f], s.implementation[f],
                   samples.empty() ? std::nullopt : std::optional(samples[f * n_ + s.channel]),
                   s.differences[f], real_model_, s.name, stream_->time_of(index + f)});
    }
  }
}

bool frame_walk::add_to_evm(std::size_t here, std::uint64_t index) {
  const channel_state& i = channels_[0];
  const channel_state& q = channels_[1];
  if (!real_model_ && !stream_->unknowns_in_block() && format_.width() <= 30) {
    for (std::size_t f = 0; f < here; ++f) {
      model_i_[f] = format_.lsb(i.model[f]);
      model_q_[f] = format_.lsb(q.model[f]);
    }
    return evm_->add_frames(index, std::span(model_i_).first(here), std::span(model_q_).first(here),
                            std::span<const std::int64_t>(i.differences.get(), here),
                            std::span<const std::int64_t>(q.differences.get(), here),
                            std::span(frame_beyond_).first(here));
  }
  bool out_of_circle = false;
  for (std::size_t f = 0; f < here; ++f) {
    bool out = false;
    if (is_unknown(i.differences[f]) || is_unknown(q.differences[f])) {
      out = true;  // shown, but no part of the EVM
    } else if (real_model_) {
      out = evm_->add_real(index + f, real_of_word(i.model[f]), real_of_word(q.model[f]),
                           real_of_word(i.differences[f]), real_of_word(q.differences[f]));
    } else {
      out = evm_->add(index + f, format_.lsb(i.model[f]), format_.lsb(q.model[f]), i.differences[f],
                      q.differences[f]);
    }
    frame_beyond_[f] = out ? 1 : 0;
    out_of_circle |= out;
  }
  return out_of_circle;
}

void frame_walk::draw(envelope& drawn, const channel_state& s, std::size_t here) const {
  for (std::size_t f = 0; f < here; ++f) {
    const std::int64_t d = s.differences[f];
    if (is_unknown(d)) {
      drawn.add_unknown();
      drawn.mark_fault();
      continue;
    }
    if (real_model_) {
      drawn.add(real_of_word(s.model[f]), static_cast<double>(format_.lsb(s.implementation[f])),
                real_of_word(d));
    } else {
      drawn.add(format_.lsb(s.model[f]), format_.lsb(s.implementation[f]), d);
    }
    if (shown(s, f)) drawn.mark_fault();
  }
}

void frame_walk::add_unpaired() {
  const auto unpaired = stream_->unpaired();
  if (unpaired.empty()) return;
  add_missing(unpaired, first_frame_ + stream_->entries() / n_, stream_->model_leads(),
              stream_->read_unpaired_samples(wanted_));
}

void frame_walk::add_missing(std::span<const std::int64_t> unpaired, std::uint64_t first,
                             bool model, std::span<const std::int64_t> samples) {
  if (unpaired.empty()) return;
  if (!first_beyond_) first_beyond_ = first;
  for (std::size_t e = 0; e < unpaired.size(); ++e) {
    for (channel_state& s : channels_) {
      if (s.channel != e % n_) continue;
      s.figures.add_missing(model);
      if (!s.first_beyond) s.first_beyond = first + e / n_;
      if (!wanted_) continue;
      wanted_ = beyond_({first + e / n_, model ? unpaired[e] : missing_value,
                         model ? missing_value : unpaired[e],
                         e < samples.size() ? std::optional(samples[e]) : std::nullopt,
                         missing_value, real_model_, s.name});
    }
  }
}

run_verdict frame_walk::one_channel_verdict() {
  channel_state& s = channels_.front();
  run_verdict verdict = started_verdict();
  verdict.figures = std::move(s.figures);
  verdict.figures.add_weak(stream_->weak());
  verdict.reasons = fail_reasons(verdict.figures, s.limits);
  verdict.rounding = rounding_lines(verdict.figures, verdict.shows_rounding, verdict.shows_accuracy,
                                    s.limits.accuracy);
  verdict.entries_shown = verdict.figures.failing();
  if (plot_data_ != nullptr) *plot_data_ = std::move(drawn_.front());
  return verdict;
}

run_verdict frame_walk::channels_verdict(std::vector<envelope>* channel_plot_data) {
  run_verdict verdict = started_verdict();
  for (channel_state& s : channels_) {
    channel_verdict one{s.channel, s.name, std::move(s.figures), s.limits.min_snr_db,
                        {},        {},     s.first_beyond};
    one.reasons = fail_reasons(one.figures, s.limits);
    // Against a circle, the parts' own differences are figures, not reasons.
    if (circle_) {
      std::erase_if(one.reasons,
                    [](const fail_reason& r) { return r.kind == limit_kind::tolerance; });
    }
    one.rounding = rounding_lines(one.figures, verdict.shows_rounding, verdict.shows_accuracy,
                                  s.limits.accuracy);
    if (!one.rounding.empty()) one.rounding = named_lines(one.rounding, one.name);
    for (const fail_reason& reason : one.reasons) {
      verdict.reasons.push_back(channel_reason(one.name, reason));
    }
    if (verdict.figures.merge(one.figures)) verdict.largest_channel = one.name;
    // Against a circle, the entries shown are those of the frames beyond it.
    verdict.entries_shown += one.figures.missing() +
                             (circle_ ? 0 : one.figures.beyond_tolerance() + one.figures.unknown());
    verdict.channels.push_back(std::move(one));
  }
  verdict.entries_shown += shown_in_circle_;
  // Weak words are the files', not a channel's: the total counts them.
  verdict.figures.add_weak(stream_->weak());
  verdict.frame = n_;
  verdict.tolerances = tolerance_list(rules_);
  if (evm_) {
    verdict.evm = evm_->figures();
    verdict.circle = circle_;
    if (circle_ && verdict.evm->beyond_circle != 0) {
      const std::uint64_t b = verdict.evm->beyond_circle;
      verdict.reasons.push_back(
          {limit_kind::circle, std::to_string(b) + (b == 1 ? " frame" : " frames") +
                                   " with |error| beyond " +
                                   shortest_decimal(channels_[0].limits.tolerance) + " LSB"});
    }
    if (layout_.max_evm) {
      if (auto reason = evm_reason(*verdict.evm, *layout_.max_evm)) {
        verdict.reasons.push_back({limit_kind::max_evm, std::move(*reason)});
      }
    }
  }
  if (!drawn_.empty()) {
    // The chart is the worst channel's: the first with the most entries shown.
    std::size_t worst = 0;
    const auto faults = [](const channel_verdict& c) { return c.figures.failing(); };
    for (std::size_t k = 1; k < verdict.channels.size(); ++k) {
      if (faults(verdict.channels[k]) > faults(verdict.channels[worst])) worst = k;
    }
    *plot_data_ = drawn_[worst];
    if (channel_plot_data != nullptr) *channel_plot_data = std::move(drawn_);
    verdict.charted_channel = verdict.channels[worst].name;
  }
  return verdict;
}

// The run under the one delay that `rules` give or find.
run_verdict compare_frames(const run_paths& paths, const verdict_rules& rules,
                           const entry_sink& beyond, envelope* plot_data,
                           const thread_starter& start, std::optional<applied_delay>* delay_used,
                           std::vector<envelope>* channel_plot_data) {
  return frame_walk(paths, rules, beyond, plot_data, start, delay_used).walk(channel_plot_data);
}

}  // namespace

namespace {

// A run whose delay was searched for, compared again where the data cannot
// tell delays apart: under the delay the counts settle on, and under each
// delay that fits as well.
class delay_recheck {
 public:
  // Where a run's plot data go, and what they held before its first run.
  struct plots {
    envelope* data;
    const std::optional<envelope>& blank;
    std::vector<envelope>* channels;
  };

  delay_recheck(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
                plots plot, const thread_starter& start, applied_delay found)
      : paths_(paths),
        rules_(rules),
        beyond_(beyond),
        plot_(plot),
        start_(start),
        found_(std::move(found)) {}

  // The verdict once the counts, now known, have settled the delays found
  // equally good: a delay that leaves more model entries without a partner
  // than another is never as good.
  run_verdict settled(run_verdict verdict) {
    delay_search& search = *found_.search;
    if (search.settled) return verdict;
    const bool counted_only = search.tied.size() > 1;
    settle_equally_good(search, rules_.count ? std::nullopt : found_.count_difference);
    verdict.delay = found_;
    if (!counted_only) return verdict;
    if (!can_be_read_again(paths_)) {
      throw error("delays " + as_list() +
                  " fit the first entries equally well, and the files cannot be read again "
                  "to compare under each; give the bench's latency with --delay=N");
    }
    return shown_under(search.found);
  }

  // A pass where the data cannot tell delays apart holds only if it holds
  // under each of them; the verdict of the first it fails under otherwise.
  run_verdict under_each(run_verdict verdict) {
    const delay_search& search = *found_.search;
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
    if (!can_be_read_again(paths_)) {
      throw error("delays " + as_list() +
                  " fit equally well, and the files cannot be read again to compare under each; "
                  "give the bench's latency with --delay=N");
    }
    found_.compared_under_each = true;
    for (std::size_t i = 1; i < search.equally_good.size(); ++i) {
      if (!compare_frames(paths_, as_found(search.equally_good[i]), {}, nullptr, start_, nullptr,
                          nullptr)
               .pass()) {
        // Shown under the delay it fails under, as the search told it.
        return shown_under(search.equally_good[i]);
      }
    }
    verdict.delay->compared_under_each = true;
    return verdict;
  }

 private:
  // The delay given again, as one the search found: a lagging model's lead-in stays unpaired.
  verdict_rules as_found(std::int64_t n) const {
    verdict_rules fixed = rules_;
    fixed.delay = {.given = true, .entries = n, .max_delay = rules_.delay.max_delay, .found = true};
    return fixed;
  }

  // Compared again under delay `n`, shown; its drain is told with the search's delay.
  run_verdict shown_under(std::int64_t n) {
    if (plot_.data != nullptr) *plot_.data = *plot_.blank;
    if (plot_.channels != nullptr) plot_.channels->clear();
    run_verdict again =
        compare_frames(paths_, as_found(n), beyond_, plot_.data, start_, nullptr, plot_.channels);
    const std::uint64_t drain = again.delay ? again.delay->drain : 0;
    again.delay = found_;
    again.delay->entries = n;
    again.delay->drain = drain;
    return again;
  }

  // "3, 7 and 2 more": the delays that fit equally well.
  std::string as_list() const {
    const delay_search& search = *found_.search;
    std::string list;
    for (const std::int64_t n : search.equally_good) {
      list += (list.empty() ? "" : ", ") + std::to_string(n);
    }
    return list + (search.more_equally_good != 0
                       ? " and " + std::to_string(search.more_equally_good) + " more"
                       : "");
  }

  const run_paths& paths_;
  const verdict_rules& rules_;
  const entry_sink& beyond_;
  plots plot_;
  const thread_starter& start_;
  applied_delay found_;
};

}  // namespace

run_verdict check_run(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
                      envelope* plot_data, const thread_starter& start,
                      std::optional<applied_delay>* delay_used,
                      std::vector<envelope>* channel_plot_data) {
  // Entries shown go to `beyond` only once the delay they are shown under is
  // settled: a run that passes shows none.
  const std::optional<envelope> blank_plot =
      plot_data != nullptr ? std::optional(*plot_data) : std::nullopt;
  run_verdict verdict =
      compare_frames(paths, rules, beyond, plot_data, start, delay_used, channel_plot_data);
  if (!rules.delay.automatic || !verdict.delay || !verdict.delay->search) return verdict;
  delay_recheck recheck(paths, rules, beyond, {plot_data, blank_plot, channel_plot_data}, start,
                        *verdict.delay);
  verdict = recheck.settled(std::move(verdict));
  if (verdict.pass() && verdict.delay->search->equally_good.size() >= 2) {
    verdict = recheck.under_each(std::move(verdict));
  }
  if (delay_used != nullptr) *delay_used = verdict.delay;
  return verdict;
}

}  // namespace decimal
