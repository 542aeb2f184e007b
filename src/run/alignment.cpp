#include "decimal/run/alignment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "decimal/readers/number_source.hpp"
#include "decimal/run/accumulator.hpp"

namespace decimal {
namespace {

// The squared differences of the pairs known in both, summed, and how many.
struct pair_squares {
  uint128 sum = 0;
  std::uint64_t known = 0;
};

// Values in LSB, unknown values as unknown_value: none of them is a value of a format.
std::vector<std::int64_t> in_lsb(std::span<const std::int64_t> raw, const q_format& format) {
  std::vector<std::int64_t> values(raw.size());
  std::transform(raw.begin(), raw.end(), values.begin(),
                 [&](std::int64_t n) { return is_unknown(n) ? unknown_value : format.lsb(n); });
  return values;
}

// Formats of up to 18 bits with no entry unknown: in doubles, exact, since
// each square is below 2^36 and a window's sum below 2^52; four sums in
// turn, so that the additions need not wait for each other.
pair_squares narrow_squares(std::span<const double> model, std::span<const double> implementation) {
  std::array<double, 4> sums{};
  std::size_t i = 0;
  for (; i + 4 <= model.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const double d = implementation[i + k] - model[i + k];
      sums[k] += d * d;
    }
  }
  for (; i < model.size(); ++i) {
    const double d = implementation[i] - model[i];
    sums[0] += d * d;
  }
  return {static_cast<uint128>(sums[0] + sums[1] + sums[2] + sums[3]), model.size()};
}

// Any width, any entry unknown: each square below 2^64.
pair_squares wide_squares(std::span<const std::int64_t> model,
                          std::span<const std::int64_t> implementation) {
  pair_squares squares;
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (model[i] == unknown_value || implementation[i] == unknown_value) continue;
    const std::int64_t d = implementation[i] - model[i];
    const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
    const std::uint64_t square = magnitude * magnitude;  // |d| < 2^32
    squares.sum += square;
    ++squares.known;
  }
  return squares;
}

// The pairs of values in LSB (unknown_value for an unknown entry) that would
// fail: beyond `tolerance`, or unknown.
std::uint64_t failing_pairs(std::span<const std::int64_t> model,
                            std::span<const std::int64_t> implementation, double tolerance) {
  std::uint64_t failing = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (model[i] == unknown_value || implementation[i] == unknown_value) {
      ++failing;
      continue;
    }
    const std::int64_t d = implementation[i] - model[i];
    failing += static_cast<double>(d < 0 ? -d : d) > tolerance ? 1 : 0;
  }
  return failing;
}

// In the order ties are settled: 0, 1, -1, 2, -2, ...
std::int64_t next_candidate(std::int64_t n) noexcept { return n > 0 ? -n : 1 - n; }

std::uint64_t magnitude_of(std::int64_t n) noexcept {
  return n < 0 ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// What a candidate delay makes of windows of `model` and `implementation` entries.
struct candidate {
  bool eligible = false;
  std::size_t model_start = 0;
  std::size_t implementation_start = 0;
  std::size_t pairs = 0;
  std::uint64_t unpaired = 0;  // entries of the leading file known to have no partner
};

candidate shape_of(std::int64_t n, std::size_t model, std::size_t implementation,
                   const file_totals& totals) {
  candidate c;
  const std::uint64_t lag = magnitude_of(n);
  c.model_start = n < 0 ? lag : 0;
  c.implementation_start = n > 0 ? lag : 0;
  if (c.model_start > model || c.implementation_start > implementation) return c;
  c.pairs = std::min(model - c.model_start, implementation - c.implementation_start);
  if (2 * c.pairs < std::min(model, implementation)) return c;
  // Where both files are whole in the windows: a lagging model's lead-in
  // has no partner, nor have the model's entries whose partner would lie
  // past the implementation's end. The implementation's entries past the
  // model's end are its drain, which fails nothing. Where they are not,
  // settle_equally_good() tells the delays apart by the counts once they
  // are known.
  if (totals.model && totals.implementation) {
    c.unpaired = left_unpaired(n, static_cast<std::int64_t>(*totals.implementation) -
                                      static_cast<std::int64_t>(*totals.model));
  }
  c.eligible = true;
  return c;
}

// The pairs the eligible candidates compare within windows of `window` entries.
std::uint64_t search_cost(std::size_t model, std::size_t implementation, std::size_t window,
                          std::uint32_t max_delay, const file_totals& totals) {
  const std::size_t m = std::min(model, window);
  const std::size_t c = std::min(implementation, window);
  std::uint64_t cost = 0;
  for (std::int64_t n = 0; n <= static_cast<std::int64_t>(max_delay); n = next_candidate(n)) {
    const candidate shape = shape_of(n, m, c, totals);
    if (shape.eligible) cost += shape.pairs;
  }
  return cost;
}

constexpr std::size_t equally_good_shown = 5;
// Pairs summed at a time, kept for each candidate.
constexpr std::size_t score_chunk = 1024;

}  // namespace

std::string delay_line(const applied_delay& delay) {
  std::string line = "delay: " + std::to_string(delay.entries);
  if (!delay.searched_within) return line;
  const std::optional<delay_search>& search = delay.search;
  std::uint32_t bound = *delay.searched_within;
  if (search && search->window_cut) bound = std::min(bound, search->reach);
  // -N and N: the sign appended on its own, as GCC 12 warns of "-" + a string.
  line += " (found between ";
  if (bound != 0) line += '-';
  line += std::to_string(bound) + " and " + std::to_string(bound);
  if (search && search->window_cut) {
    line += " in the first " + std::to_string(search->window) +
            " entries of each file, to bound the search";
  }
  if (delay.count_difference && *delay.count_difference != 0) {
    const std::int64_t more = *delay.count_difference;
    line += std::string("; the ") + (more > 0 ? "implementation" : "model") + " holds " +
            std::to_string(magnitude_of(more)) + " more " +
            (magnitude_of(more) == 1 ? "entry" : "entries");
  }
  line += ')';
  if (search && search->all_equally_good && search->equally_good.size() > 1 &&
      !delay.compared_under_each) {
    line += "; every delay fits the first entries equally well; " + std::to_string(delay.entries) +
            " was taken";
  } else if (search && search->equally_good.size() > 1) {
    const std::size_t shown = std::min(search->equally_good.size(), equally_good_shown);
    line += "; delays";
    for (std::size_t i = 0; i < shown; ++i) {
      line += (i == 0 ? " " : ", ") + std::to_string(search->equally_good[i]);
    }
    if (const std::size_t more = search->equally_good.size() - shown + search->more_equally_good;
        more != 0) {
      line += " and " + std::to_string(more) + " more";
    }
    line += " fit equally well; ";
    if (!delay.compared_under_each) {
      line += std::to_string(delay.entries) + " was taken";
    } else if (delay.entries == search->found) {
      line += "compared under each, it passes";
    } else {
      line += "compared under each, it fails under " + std::to_string(delay.entries);
    }
  }
  return line;
}

bool counts_agree(std::uint64_t model, std::uint64_t implementation, std::int64_t delay,
                  bool drain) noexcept {
  const std::uint64_t lag = magnitude_of(delay);
  // The lagging file's count is the leading one's, or up to |delay| more;
  // with a drain, the implementation may run on past that.
  const std::uint64_t lagging = delay < 0 ? model : implementation;
  const std::uint64_t leading = delay < 0 ? implementation : model;
  if (drain && delay < 0) return implementation + lag >= model;
  return lagging >= leading && (drain || lagging - leading <= lag);
}

namespace {

// A candidate delay with its squares summed a chunk of pairs at a time, so
// that any run of its pairs is summed again at small cost.
struct scored {
  std::int64_t n;
  candidate shape;
  std::vector<pair_squares> chunks;
  uint128 sum = 0;  // over the pairs known in both
  std::uint64_t known = 0;
  // Pairs beyond the tolerance or unknown; for a candidate that cannot be
  // the best, only a bound that tells so.
  std::uint64_t failing = 0;

  std::uint64_t fails() const noexcept { return shape.unpaired + failing; }
};

// The largest window of each file whose search compares no more than
// max_search_pairs pairs; none when the whole files fit.
std::optional<std::size_t> search_window(std::size_t model, std::size_t implementation,
                                         std::uint32_t max_delay, const file_totals& totals) {
  std::size_t high = std::max(model, implementation);
  if (search_cost(model, implementation, high, max_delay, totals) <= max_search_pairs) {
    return std::nullopt;
  }
  std::size_t low = 1;  // low fits, high does not
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    const bool fits =
        search_cost(model, implementation, middle, max_delay, totals) <= max_search_pairs;
    (fits ? low : high) = middle;
  }
  return low;
}

// The files' first entries in LSB, and the figures the search scores each
// candidate delay by.
class delay_scorer {
 public:
  delay_scorer(std::span<const std::int64_t> model, std::span<const std::int64_t> implementation,
               const q_format& format, double tolerance)
      : m_(in_lsb(model, format)),
        c_(in_lsb(implementation, format)),
        narrow_(format.width() <= 18 && std::ranges::find(m_, unknown_value) == m_.end() &&
                std::ranges::find(c_, unknown_value) == c_.end()),
        narrow_m_(narrow_ ? m_.begin() : m_.end(), m_.end()),
        narrow_c_(narrow_ ? c_.begin() : c_.end(), c_.end()),
        format_(format),
        tolerance_(tolerance) {}

  // Each eligible candidate from 0 out to ±max_delay with at least one
  // pair known in both, scored; notes in `result` whether any was eligible
  // and how far they reach.
  std::vector<scored> score(std::uint32_t max_delay, const file_totals& totals,
                            delay_search& result) const {
    std::vector<scored> candidates;
    for (std::int64_t n = 0; n <= static_cast<std::int64_t>(max_delay); n = next_candidate(n)) {
      const candidate shape = shape_of(n, m_.size(), c_.size(), totals);
      if (!shape.eligible) continue;
      result.any_candidate = true;
      result.reach = std::max(result.reach, static_cast<std::uint32_t>(magnitude_of(n)));
      scored entry{n, shape, {}};
      entry.chunks.reserve(shape.pairs / score_chunk + 1);
      for (std::size_t first = 0; first < shape.pairs; first += score_chunk) {
        const pair_squares chunk =
            squares_of(shape, first, std::min(score_chunk, shape.pairs - first));
        entry.chunks.push_back(chunk);
        entry.sum += chunk.sum;
        entry.known += chunk.known;
      }
      if (entry.known == 0) continue;
      candidates.push_back(std::move(entry));
    }
    return candidates;
  }

  // Each candidate's failing pairs, counted where it could be the best: a
  // candidate's squares bound them from below (each pair within the
  // tolerance adds at most its square, each beyond at most the largest
  // difference's), and one whose bound already loses is not counted.
  void count_failing(std::vector<scored>& all) const {
    const double largest = std::ldexp(1.0, format_.width()) - 1;
    const double within = tolerance_ * tolerance_;
    std::vector<scored*> order;
    order.reserve(all.size());
    for (scored& entry : all) order.push_back(&entry);
    // Those that leave fewest entries unpaired and fit best first: the likeliest best.
    std::sort(order.begin(), order.end(), [](const scored* a, const scored* b) {
      if (a->shape.unpaired != b->shape.unpaired) return a->shape.unpaired < b->shape.unpaired;
      return a->sum * b->known < b->sum * a->known;
    });
    std::uint64_t best = UINT64_MAX;
    for (scored* entry : order) {
      const std::uint64_t unknown = entry->shape.pairs - entry->known;
      const double excess =
          static_cast<double>(entry->sum) - within * static_cast<double>(entry->known);
      const double spread = largest * largest - within;
      const auto beyond_at_least = excess > 0 && spread > 0
                                       ? static_cast<std::uint64_t>(excess / spread * (1 - 0x1p-40))
                                       : 0;
      if (entry->shape.unpaired + unknown + beyond_at_least > best) {
        entry->failing = unknown + beyond_at_least;
        continue;
      }
      entry->failing = failing_pairs(
          std::span(m_).subspan(entry->shape.model_start, entry->shape.pairs),
          std::span(c_).subspan(entry->shape.implementation_start, entry->shape.pairs), tolerance_);
      best = std::min(best, entry->fails());
    }
  }

  // Whether `other` fits as well as `one`: it leaves as many model entries
  // without a partner and, on the entries of each file that both pair, its
  // squares sum to no more. A shift by a period leaves a fault in its
  // lead-in or its drain, where the other pairs it; on the entries both
  // pair, it ties with the true delay instead of beating it.
  bool fits_as_well(const scored& other, const scored& one) const {
    if (other.shape.unpaired != one.shape.unpaired) return false;
    if (other.sum * one.known == one.sum * other.known) return true;
    const std::size_t model_from = std::max(one.shape.model_start, other.shape.model_start);
    const std::size_t model_to = std::min(one.shape.model_start + one.shape.pairs,
                                          other.shape.model_start + other.shape.pairs);
    const std::size_t implementation_from =
        std::max(one.shape.implementation_start, other.shape.implementation_start);
    const std::size_t implementation_to =
        std::min(one.shape.implementation_start + one.shape.pairs,
                 other.shape.implementation_start + other.shape.pairs);
    // The squares of `entry`'s pairs whose entries both delays pair.
    const auto common = [&](const scored& entry) {
      const candidate& shape = entry.shape;
      const auto past = [](std::size_t end, std::size_t start) {
        return end > start ? end - start : 0;
      };
      const std::size_t from = std::max(model_from - shape.model_start,
                                        implementation_from - shape.implementation_start);
      const std::size_t to = std::min(past(model_to, shape.model_start),
                                      past(implementation_to, shape.implementation_start));
      return from < to ? squares_between(entry, from, to) : pair_squares{};
    };
    const pair_squares mine = common(one);
    const pair_squares theirs = common(other);
    if (mine.known == 0 || theirs.known == 0) return false;  // nothing to judge both on
    return theirs.sum <= mine.sum;
  }

 private:
  // The squares of a candidate's pairs from its `first`-th, `count` of them.
  pair_squares squares_of(const candidate& shape, std::size_t first, std::size_t count) const {
    return narrow_ ? narrow_squares(
                         std::span(narrow_m_).subspan(shape.model_start + first, count),
                         std::span(narrow_c_).subspan(shape.implementation_start + first, count))
                   : wide_squares(std::span(m_).subspan(shape.model_start + first, count),
                                  std::span(c_).subspan(shape.implementation_start + first, count));
  }

  // The squares of `entry`'s pairs from `first` to `last`, chunks whole where they can be.
  pair_squares squares_between(const scored& entry, std::size_t first, std::size_t last) const {
    pair_squares total;
    const auto add = [&](const pair_squares& part) {
      total.sum += part.sum;
      total.known += part.known;
    };
    const std::size_t whole_from = (first + score_chunk - 1) / score_chunk;
    const std::size_t whole_to = last / score_chunk;
    if (whole_from >= whole_to) {
      if (last > first) add(squares_of(entry.shape, first, last - first));
      return total;
    }
    add(squares_of(entry.shape, first, whole_from * score_chunk - first));
    for (std::size_t k = whole_from; k < whole_to; ++k) add(entry.chunks[k]);
    add(squares_of(entry.shape, whole_to * score_chunk, last - whole_to * score_chunk));
    return total;
  }

  std::vector<std::int64_t> m_;
  std::vector<std::int64_t> c_;
  bool narrow_;  // known values of at most 18 bits: squares summed in doubles, exactly
  std::vector<double> narrow_m_;
  std::vector<double> narrow_c_;
  q_format format_;
  double tolerance_;
};

// The best: the fewest model entries that would fail the run, left
// without a partner or in a pair beyond the tolerance or unknown; then
// the fewest left without a partner; then the smallest mean square,
// compared exactly (sums below 2^82 times counts up to 2^17). The first
// best in the order ties are settled wins. A fill of L entries is L
// whether the capture was cut (its last entries without a partner) or ran on.
const scored& best_of(const std::vector<scored>& candidates) {
  const auto better = [](const scored& one, const scored& than) {
    if (one.fails() != than.fails()) return one.fails() < than.fails();
    if (one.shape.unpaired != than.shape.unpaired) return one.shape.unpaired < than.shape.unpaired;
    return one.sum * than.known < than.sum * one.known;
  };
  const scored* best = &candidates.front();
  for (const scored& entry : candidates) {
    if (better(entry, *best)) best = &entry;
  }
  return *best;
}

// Those that fit as well as the best, or as well as one of them, in a few
// rounds; the one taken, first, pairs the most entries (a shift that leaves
// entries in a lead-in and a drain only fits as well), then fits best.
std::vector<const scored*> fitting_as_well(const delay_scorer& scorer,
                                           const std::vector<scored>& candidates,
                                           const scored& best) {
  std::vector<bool> tied(candidates.size());
  const scored* taken = &best;
  tied[static_cast<std::size_t>(taken - candidates.data())] = true;
  for (int round = 0; round < 4; ++round) {
    const scored* judge = taken;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (!tied[k] && scorer.fits_as_well(candidates[k], *judge)) tied[k] = true;
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (tied[k] && candidates[k].shape.pairs > taken->shape.pairs) taken = &candidates[k];
    }
    if (taken == judge) break;
  }
  std::vector<const scored*> ties{taken};
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (tied[k] && &candidates[k] != taken) ties.push_back(&candidates[k]);
  }
  return ties;
}

}  // namespace

delay_search find_delay(std::span<const std::int64_t> model,
                        std::span<const std::int64_t> implementation, const q_format& format,
                        std::uint32_t max_delay, const file_totals& totals, double tolerance) {
  delay_search result;
  result.window = std::max(model.size(), implementation.size());
  if (const std::optional<std::size_t> window =
          search_window(model.size(), implementation.size(), max_delay, totals)) {
    result.window_cut = true;
    result.window = *window;
    model = model.first(std::min(model.size(), *window));
    implementation = implementation.first(std::min(implementation.size(), *window));
  }
  const delay_scorer scorer(model, implementation, format, tolerance);
  std::vector<scored> candidates = scorer.score(max_delay, totals, result);
  if (candidates.empty()) return result;
  scorer.count_failing(candidates);
  const std::vector<const scored*> ties = fitting_as_well(scorer, candidates, best_of(candidates));
  result.found = ties.front()->n;
  for (const scored* entry : ties) result.tied.push_back(entry->n);
  result.all_equally_good = candidates.size() > 1 && ties.size() == candidates.size();
  if (totals.model && totals.implementation) {
    settle_equally_good(result, static_cast<std::int64_t>(*totals.implementation) -
                                    static_cast<std::int64_t>(*totals.model));
  } else {
    list_equally_good(result);
  }
  return result;
}

std::uint64_t left_unpaired(std::int64_t delay, std::optional<std::int64_t> count_difference) {
  const std::uint64_t lead_in = delay < 0 ? magnitude_of(delay) : 0;
  if (!count_difference) return lead_in;
  // The model's entries past its lead-in whose partner lies past the implementation's end.
  const std::int64_t short_by = std::max<std::int64_t>(delay, 0) - *count_difference;
  return std::max(lead_in, short_by > 0 ? static_cast<std::uint64_t>(short_by) : 0);
}

void settle_equally_good(delay_search& search, std::optional<std::int64_t> count_difference) {
  if (search.tied.empty()) return;
  std::uint64_t fewest = UINT64_MAX;
  for (const std::int64_t n : search.tied) {
    fewest = std::min(fewest, left_unpaired(n, count_difference));
  }
  std::erase_if(search.tied,
                [&](std::int64_t n) { return left_unpaired(n, count_difference) != fewest; });
  search.found = search.tied.front();
  list_equally_good(search);
  search.tied.clear();
  search.tied.shrink_to_fit();
  search.settled = true;
}

void list_equally_good(delay_search& search) {
  search.equally_good.clear();
  search.more_equally_good = 0;
  for (const std::int64_t n : search.tied) {
    if (search.equally_good.size() < max_equally_good) {
      search.equally_good.push_back(n);
    } else {
      ++search.more_equally_good;
    }
  }
}

}  // namespace decimal
