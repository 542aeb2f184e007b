#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decimal/run/accumulator.hpp"
#include "decimal/run/alignment.hpp"
#include "decimal/run/envelope.hpp"
#include "decimal/run/read_ahead.hpp"
#include "decimal/run/run_rules.hpp"
#include "decimal/verdict/fail_reasons.hpp"
#include "decimal/verdict/verdict_text.hpp"

namespace decimal {

// accumulator::add() for a block with unknown entries: those are counted
// apart, with an unknown value for their difference; the runs between them are
// added as usual. Returns whether any entry is beyond the tolerance or unknown.
bool add_with_unknowns(accumulator& figures, std::span<const std::int64_t> model,
                       std::span<const std::int64_t> implementation,
                       std::span<std::int64_t> differences);

// The one door to a run of N >= 1 channels (rules.channels): reads it (see
// entry_stream) and compares it by `rules`, each entry of a frame with its
// channel's limits and, with --complex, each frame's error vector for the
// EVM. Hands each entry shown (beyond its tolerance, unknown or missing) to
// `beyond` and each entry compared to `plot_data`, when given; `start`
// starts the stream's helper threads. Indices, the delay, skip and count
// are frames. Throws the run's trouble, and trouble when rules.skip leaves
// no entry. A delay that was given or found goes to `delay_used`, when
// given, as soon as it is known: trouble after it still tells it.
// An automatic delay that fits no better than others the search cannot
// tell from it is compared under each of them (up to max_equally_good, in
// files that can be read again; otherwise trouble that asks for the delay):
// the run passes only if it passes under each, and is shown under the first
// it fails under.
// With several channels, `plot_data` gets the worst channel's entries (the
// verdict's charted one), and `channel_plot_data`, when given, each
// channel's, in the order of the verdict's channels; with one, the verdict
// has no channels of its own and its figures are the channel's.
run_verdict check_run(const run_paths& paths, const verdict_rules& rules, const entry_sink& beyond,
                      envelope* plot_data, const thread_starter& start = start_thread,
                      std::optional<applied_delay>* delay_used = nullptr,
                      std::vector<envelope>* channel_plot_data = nullptr);

}  // namespace decimal
