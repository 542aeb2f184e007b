#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decimal/numbers/q_format.hpp"

namespace decimal {

// How the implementation's entries line up with the model's. With a delay N
// > 0 the implementation lags: model entry k pairs with implementation entry
// k + N, and the implementation's first N entries are its lead-in; with N < 0
// the model lags: model entry k + |N| pairs with implementation entry k, and
// the model's first |N| entries are its lead-in. A lead-in is read and
// checked but not compared; every other entry of either file is compared,
// or counted as missing its partner, which fails the run. Only a user who
// gives N < 0 says that the model's lead-in is the model's own fill: of a
// delay found, it is model entries without a partner.
struct delay_setting {
  bool given = false;        // none given: the entries pair up as they come
  bool automatic = false;    // found by find_delay() within +-max_delay
  std::int64_t entries = 0;  // N, when given and not automatic
  std::uint32_t max_delay = 256;
  bool found = false;  // N is one that find_delay() found, compared again
  // The search counts the pairs beyond this many LSB as pairs that would fail.
  double tolerance = 0;

  // Whether a lagging model's lead-in is model entries without a partner.
  bool model_lead_in_unpaired() const noexcept { return automatic || found; }
};

inline constexpr std::uint32_t max_max_delay = 65535;
// find_delay() looks at no more than this many entries of each file.
inline constexpr std::size_t delay_window = 65536;
// ... and compares no more than this many pairs, over all its candidates.
inline constexpr std::uint64_t max_search_pairs = std::uint64_t{1} << 26;

// The most delays that fit equally well under each of which a run is
// compared; past them, the run asks for the delay.
inline constexpr std::size_t max_equally_good = 16;

// What find_delay() looked at and what it found.
struct delay_search {
  std::int64_t found = 0;
  // The delays that the data cannot tell from `found`: `found` first, then
  // in the order ties are settled, up to max_equally_good of them.
  std::vector<std::int64_t> equally_good;
  std::size_t more_equally_good = 0;  // those left out of equally_good
  // Every delay the windows could not tell from `found`, in the same order,
  // until settle_equally_good() has judged them by the files' counts.
  std::vector<std::int64_t> tied{};
  bool settled = false;           // by the files' counts, or with a count that ends the run
  bool all_equally_good = false;  // every candidate scored alike
  // The most entries of each file it compared, and the delays that could
  // pair half of them: fewer than asked when the windows were cut to bound
  // the search.
  std::size_t window = 0;
  std::uint32_t reach = 0;
  bool window_cut = false;
  bool any_candidate = false;  // false: no delay within the bound fits the files' counts
};

// The delay a run used, and how it was found, if it was.
struct applied_delay {
  std::int64_t entries = 0;
  std::optional<std::uint32_t> searched_within;
  std::optional<delay_search> search{};
  // The implementation's count less the model's, once both are known.
  std::optional<std::int64_t> count_difference{};
  // The implementation's entries after its last pair: a bench that ran on
  // after its last input. Not compared.
  std::uint64_t drain = 0;
  // The run was compared under each delay that fit as well as the one
  // found: it passed under each, or it is shown under the one it fails.
  bool compared_under_each = false;

  // The lagging file's lead-in that is read but not compared, in entries
  // (negative: the model's): a lagging model's lead-in is its own only
  // when the user gave the delay, and is otherwise model entries without a partner.
  std::int64_t free_lead_in() const noexcept {
    return entries < 0 && searched_within ? 0 : entries;
  }
};

// "delay: 3", or "delay: 3 (found between -256 and 256)", with what the
// search could not tell apart and the files' difference in length; no line feed.
std::string delay_line(const applied_delay& delay);

// Whether a model of `model` entries and an implementation of
// `implementation` entries agree in length under `delay`: the lagging file
// may hold from the leading file's count to |delay| entries more. With a
// `drain` (a delay in use), the implementation may run on past its last
// pair by any number of entries.
bool counts_agree(std::uint64_t model, std::uint64_t implementation, std::int64_t delay,
                  bool drain = false) noexcept;

// The total counts of the files, when the windows hold the whole of them.
struct file_totals {
  std::optional<std::uint64_t> model;
  std::optional<std::uint64_t> implementation;
};

// The delay from -max_delay to max_delay, among those that pair at least
// half the shorter window, that leaves the fewest model entries failing:
// without a partner (a lagging model's lead-in, and those past the
// implementation's end, where both totals are known) or in a pair that
// would fail (beyond `tolerance` LSB, or unknown); then the fewest without a
// partner; then the smallest mean squared difference in LSB over its pairs
// within the two windows (raw results of `format`; unknown_value takes no part). Ties
// go to the smallest |N|, then to the positive one; 0 when no delay has a
// known pair. Every other delay that leaves as many model entries without a
// partner and fits as well on the entries both it and the one found pair is
// equally good: a shift by a period that leaves a fault in its lead-in or
// drain ties with the true delay. The windows are cut so that no more than
// max_search_pairs pairs are compared.
delay_search find_delay(std::span<const std::int64_t> model,
                        std::span<const std::int64_t> implementation, const q_format& format,
                        std::uint32_t max_delay, const file_totals& totals = {},
                        double tolerance = 0);

// The model entries `delay` leaves without a partner: a lagging model's
// lead-in, and once the implementation's count less the model's is known
// (none when a count ends the run first), those past the implementation's end.
std::uint64_t left_unpaired(std::int64_t delay, std::optional<std::int64_t> count_difference);

// Keeps of `search`'s tied delays those that leave the fewest model entries
// without a partner, given the files' counts (`count_difference`, as for
// left_unpaired()); the first of them is found, and up to max_equally_good
// of them are equally good.
void settle_equally_good(delay_search& search, std::optional<std::int64_t> count_difference);

// Lists `search`'s tied delays as equally good, up to max_equally_good of them.
void list_equally_good(delay_search& search);

}  // namespace decimal
