#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decimal/readers/number_source.hpp"
#include "decimal/readers/value_file.hpp"

namespace decimal {

// Which signals of a waveform dump a result is, and when they are sampled.
struct dump_selection {
  std::vector<std::string> signals;  // one a channel, sampled together
  // Sampled at each rising (or falling) edge of this one-bit signal; without
  // it, each value the one signal changes to is an entry.
  std::optional<std::string> clock{};
  bool falling_edge = false;
  // A strobe: only the edges where it is 1 give entries.
  std::optional<std::string> valid{};

  bool operator==(const dump_selection&) const = default;
};

// The samples of the dump at `path`, a VCD file, or an FST file (by `fst`
// or by its first byte) read through GTKWave's fst2vcd. The signals must be
// of `range.width` bits, each bit as the simulator wrote it (see
// unknown_letters); a real variable only where `reals` allows it, read as
// real_word()s. The dump is read once, keeping only the selected signals.
// Throws error when it cannot be opened or a name fits no single signal,
// parse_error where it is malformed.
std::unique_ptr<number_source> open_dump(const std::string& path, bool fst,
                                         const dump_selection& selection, number_range range,
                                         bool reals);

// The scopes and signals that the dump at `path` declares, a line each.
std::string list_dump_signals(const std::string& path, bool fst);

}  // namespace decimal
