// Feeds arbitrary model and implementation windows, formats, bounds,
// tolerances and file totals to the delay search, and checks what it finds
// against a plain search: every candidate from -D to D scored on its own,
// exactly: the model entries it leaves without a partner (where both totals
// are known), its pairs that would fail, its mean square; the first of the
// best in the order 0, 1, -1, 2, -2, ... judged; the delays that leave as
// many model entries without a partner and fit as well as it on the entries
// both pair gathered; the one of them pairing the most entries taken.
//
// Input: a byte for the width (1 to 32), one for the bound D (0 to 255),
// one whose two low bits say whether each total is known and whose others
// are the tolerance in LSB, one the model's length (0 to 255); then 4-byte
// words, the model's and then the implementation's (bit 30 of a word: unknown).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "decimal/readers/number_source.hpp"
#include "decimal/run/accumulator.hpp"
#include "decimal/run/alignment.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A candidate delay as the plain search sees it.
struct plain_candidate {
  std::int64_t n = 0;
  std::size_t model_start = 0;
  std::size_t implementation_start = 0;
  std::size_t pairs = 0;
  std::uint64_t unpaired = 0;  // model entries known to have no partner
  std::uint64_t failing = 0;   // pairs beyond the tolerance or unknown
  decimal::uint128 sum = 0;    // squares of the known pairs
  std::uint64_t count = 0;
};

struct window {
  const std::vector<std::int64_t>& model;
  const std::vector<std::int64_t>& implementation;
  const decimal::q_format& q;
  std::uint64_t tolerance;
};

std::uint64_t square_of(const window& w, std::size_t model_index,
                        std::size_t implementation_index) {
  const std::int64_t d =
      w.q.lsb(w.implementation[implementation_index]) - w.q.lsb(w.model[model_index]);
  const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
  return magnitude * magnitude;
}

bool known(const window& w, std::size_t model_index, std::size_t implementation_index) {
  return !decimal::is_unknown(w.model[model_index]) &&
         !decimal::is_unknown(w.implementation[implementation_index]);
}

// The candidate, or none when it is not one.
std::optional<plain_candidate> plain_score(std::int64_t n, const window& w,
                                           const decimal::file_totals& totals) {
  plain_candidate p{n};
  const std::uint64_t lag = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  p.model_start = n < 0 ? lag : 0;
  p.implementation_start = n > 0 ? lag : 0;
  const std::size_t m = w.model.size();
  const std::size_t c = w.implementation.size();
  if (p.model_start > m || p.implementation_start > c) return std::nullopt;
  p.pairs = std::min(m - p.model_start, c - p.implementation_start);
  if (2 * p.pairs < std::min(m, c)) return std::nullopt;
  for (std::size_t i = 0; i < p.pairs; ++i) {
    if (!known(w, p.model_start + i, p.implementation_start + i)) {
      ++p.failing;
      continue;
    }
    const std::uint64_t square = square_of(w, p.model_start + i, p.implementation_start + i);
    p.sum += square;
    ++p.count;
    if (square > w.tolerance * w.tolerance) ++p.failing;
  }
  if (totals.model && totals.implementation) {
    // Model entry j pairs implementation entry j + n, where there is one.
    for (std::uint64_t j = 0; j < *totals.model; ++j) {
      const std::int64_t partner = static_cast<std::int64_t>(j) + n;
      if (partner < 0 || partner >= static_cast<std::int64_t>(*totals.implementation)) {
        ++p.unpaired;
      }
    }
  }
  if (p.count == 0) return std::nullopt;
  return p;
}

// Whether `one` ranks before `than`.
bool better(const plain_candidate& one, const plain_candidate& than) {
  if (one.unpaired + one.failing != than.unpaired + than.failing) {
    return one.unpaired + one.failing < than.unpaired + than.failing;
  }
  if (one.unpaired != than.unpaired) return one.unpaired < than.unpaired;
  return one.sum * than.count < than.sum * one.count;
}

// Whether `other` fits as well as `one`: as many model entries without a
// partner, and an equal mean, or on the pairs of entries that both delays
// pair, squares summing to no more.
bool fits_as_well(const plain_candidate& other, const plain_candidate& one, const window& w) {
  if (other.unpaired != one.unpaired) return false;
  if (other.sum * one.count == one.sum * other.count) return true;
  const auto common = [&](const plain_candidate& entry) {
    decimal::uint128 sum = 0;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < entry.pairs; ++i) {
      const std::size_t mi = entry.model_start + i;
      const std::size_t ci = entry.implementation_start + i;
      const auto paired_by = [&](const plain_candidate& p) {
        return mi >= p.model_start && mi < p.model_start + p.pairs &&
               ci >= p.implementation_start && ci < p.implementation_start + p.pairs;
      };
      if (!paired_by(one) || !paired_by(other) || !known(w, mi, ci)) continue;
      sum += square_of(w, mi, ci);
      ++count;
    }
    return std::pair{sum, count};
  };
  const auto [mine, mine_known] = common(one);
  const auto [theirs, theirs_known] = common(other);
  return mine_known != 0 && theirs_known != 0 && theirs <= mine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = data[0] % 32 + 1;
  const decimal::q_format q{1, width - 1};
  const std::uint32_t max_delay = data[1];
  const std::size_t model_length = data[3];
  std::vector<std::int64_t> m;
  std::vector<std::int64_t> c;
  for (std::size_t at = 4; at + 4 <= size; at += 4) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) word |= std::uint32_t{data[at + b]} << (8 * b);
    // A pattern of the format, or unknown.
    const std::int64_t value =
        (word & (1U << 30)) != 0
            ? decimal::unknown_value
            : static_cast<std::int64_t>(word & ((std::uint64_t{1} << width) - 1));
    (m.size() < model_length ? m : c).push_back(value);
  }
  decimal::file_totals totals;
  // A known total: the file ended within its window.
  if ((data[2] & 1) != 0) totals.model = m.size();
  if ((data[2] & 2) != 0) totals.implementation = c.size();
  const std::uint64_t tolerance = data[2] >> 2U;
  const decimal::delay_search found =
      decimal::find_delay(m, c, q, max_delay, totals, static_cast<double>(tolerance));
  check(!found.window_cut);  // windows this small are never cut
  const window w{m, c, q, tolerance};
  std::vector<plain_candidate> candidates;
  for (std::int64_t n = 0; n <= static_cast<std::int64_t>(max_delay); n = n > 0 ? -n : 1 - n) {
    if (const std::optional<plain_candidate> p = plain_score(n, w, totals))
      candidates.push_back(*p);
  }
  if (candidates.empty()) {
    check(found.found == 0 && found.equally_good.empty());
    return 0;
  }
  std::size_t best = 0;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (better(candidates[k], candidates[best])) best = k;
  }
  std::vector<bool> tied(candidates.size());
  tied[best] = true;
  std::size_t taken = best;
  for (int round = 0; round < 4; ++round) {
    const std::size_t judge = taken;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (!tied[k] && fits_as_well(candidates[k], candidates[judge], w)) tied[k] = true;
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (tied[k] && candidates[k].pairs > candidates[taken].pairs) taken = k;
    }
    if (taken == judge) break;
  }
  std::vector<std::int64_t> ties{candidates[taken].n};
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (tied[k] && k != taken) ties.push_back(candidates[k].n);
  }
  check(found.found == ties.front());
  check(found.equally_good.size() == std::min(ties.size(), decimal::max_equally_good));
  check(found.more_equally_good == ties.size() - found.equally_good.size());
  check(std::equal(found.equally_good.begin(), found.equally_good.end(), ties.begin()));
  check(found.all_equally_good == (candidates.size() > 1 && ties.size() == candidates.size()));
  return 0;
}
