#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/reports/ci_report.hpp"

namespace decimal {

// Where a directory stands in the order the reports show the directories
// in: worst first (trouble, then failures the furthest beyond their limits
// first, then passes), then by name as shown, then in the order given.
struct report_place {
  int rank = 2;
  double db_beyond_limits = 0;
  std::string name;
  std::size_t given = 0;

  friend bool operator<(const report_place& a, const report_place& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.db_beyond_limits != b.db_beyond_limits) return a.db_beyond_limits > b.db_beyond_limits;
    if (a.name != b.name) return a.name < b.name;
    return a.given < b.given;
  }
};

inline report_place place_of(const directory_report& report, std::size_t given) {
  const int rank = report.outcome == run_outcome::trouble ? 0
                   : report.outcome == run_outcome::fail  ? 1
                                                          : 2;
  return {rank, report.outcome == run_outcome::fail ? report.db_beyond_limits : 0,
          shown_name(report.directory), given};
}

// The first `limit` items by their places, of however many are offered,
// in bounded memory.
template <typename Item>
class first_in_order {
 public:
  explicit first_in_order(std::size_t limit) : limit_(limit) {}

  // Whether an item at `place` would be kept: make it only then.
  bool wants(const report_place& place) const {
    return limit_ != 0 && (kept_.size() < limit_ || place < kept_.front().place);
  }

  // Keeps the item where it is among the first; returns the one this
  // leaves out, the item itself or one it displaces, if any.
  std::optional<Item> offer(report_place place, Item item) {
    if (!wants(place)) return item;
    kept_.push_back({std::move(place), std::move(item)});
    std::push_heap(kept_.begin(), kept_.end(), later);
    if (kept_.size() <= limit_) return std::nullopt;
    std::pop_heap(kept_.begin(), kept_.end(), later);
    std::optional<Item> out(std::move(kept_.back().item));
    kept_.pop_back();
    return out;
  }

  std::size_t size() const noexcept { return kept_.size(); }

  struct placed {
    report_place place;
    Item item;
  };

  // Those kept, in order.
  std::vector<const placed*> in_order() const {
    std::vector<const placed*> order;
    order.reserve(kept_.size());
    for (const placed& p : kept_) order.push_back(&p);
    std::sort(order.begin(), order.end(),
              [](const placed* a, const placed* b) { return a->place < b->place; });
    return order;
  }

 private:
  static bool later(const placed& a, const placed& b) { return a.place < b.place; }

  std::size_t limit_;
  std::vector<placed> kept_;  // a heap, the last in order on top
};

}  // namespace decimal
