#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/readers/dump_words.hpp"

namespace decimal {

// A variable that a dump's header declares ($var).
struct dump_variable {
  std::string scope;  // its scopes joined by ".": "tb.dut"
  std::string name;   // without its range: "y"
  std::string type;   // wire, reg, real, integer, ...
  unsigned width = 0;
  std::string id;  // the code its value changes carry
  // Its range as written, "[11:0]" or "[3]": none when it has none.
  std::optional<int> msb{};
  std::optional<int> lsb{};
};

// A signal as a user names it: a variable, or a bus dumped bit by bit (a
// variable for each bit, "y[0]" to "y[11]"), put back together.
struct dump_signal {
  std::string name;  // scopes and name joined by "."
  std::string type;
  unsigned width = 0;
  std::optional<int> msb{};
  std::optional<int> lsb{};
  // Its variables, most significant first: one, or one for each bit.
  std::vector<std::size_t> variables;

  bool real() const noexcept { return type == "real" || type == "realtime"; }
  // "[17:-2]", "[3]" or nothing.
  std::string range() const;
};

// What a dump's header declares.
struct dump_header {
  std::vector<dump_variable> variables;
  std::vector<dump_signal> signals;  // in the order of their first variables
  std::vector<std::string> scopes;   // each scope's name and type: "tb.dut (module)"
  std::string timescale;             // as written: "1ns", "1 fs"
};

// The most bytes of names a header may keep, its signals' full names counted.
inline constexpr std::size_t max_header_names = std::size_t{32} << 20;

// Reads the header up to and with "$enddefinitions $end". Throws parse_error
// where it is malformed or ends first, or keeps more than max_header_names.
dump_header read_dump_header(dump_words& words);

// The signal `pattern` names: its scopes and name joined by ".", the leading
// scopes left out as far as wanted, "*" matching any bytes. Throws error when
// it fits none (naming the nearest names) or several that are not one net.
const dump_signal& find_signal(const dump_header& header, std::string_view pattern,
                               const std::string& dump_name);

// The header's scopes and signals, a line each, for a user looking for a name.
std::string signal_list(const dump_header& header);

}  // namespace decimal
