/*
 * Reads a value change dump's declarations, a word at a time from dump_words, into a dump_header
 * holding its scopes, variables and timescale. Each $var becomes a dump_variable under the scope
 * path open at that point. Once $enddefinitions is reached, signals_of groups the variables into
 * signals, merging a bus dumped bit by bit into one signal. find_signal then resolves a glob
 * pattern against full names and their scope-less tails, and signal_list prints the signals
 * grouped by scope. A total byte budget on names bounds the header.
 */
#include "decimal/readers/dump_header.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <numeric>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"

namespace decimal {
namespace {

// Reads words up to "$end" and returns them, each but the first after a blank.
std::string words_to_end(dump_words& words, std::string_view keyword_word) {
  // Kept: the next words may move the buffer that the keyword is in.
  const std::string keyword(keyword_word);
  std::string text;
  for (std::string_view word = words.next(); word != "$end"; word = words.next()) {
    // An empty word marks the end of the input, so a section without its $end is refused here.
    if (word.empty()) words.fail("the dump ends inside " + keyword);
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::optional<int> integer(std::string_view text) {
  int value = 0;
  // from_chars accepts a leading minus, so negative values pass and callers check the sign.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits "[11:0]" or "[3]" into its bounds; false when it is neither.
bool read_range(std::string_view text, dump_variable& variable) {
  // "[3]" is the shortest form accepted. "[11:0]" sets msb 11 and lsb 0, while "[3]" sets msb
  // only. "[:0]" fails at msb.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  const std::size_t colon = text.find(':');
  variable.msb = integer(text.substr(0, colon));
  if (!variable.msb) return false;
  if (colon == std::string_view::npos) return true;
  variable.lsb = integer(text.substr(colon + 1));
  return variable.lsb.has_value();
}

void read_variable(dump_words& words, const std::string& scope, dump_header& header) {
  dump_variable variable;
  variable.scope = scope;
  variable.type = words.next();
  const std::string_view width = words.next();
  const std::optional<int> bits = integer(width);
  if (!bits || *bits < 0) words.fail("expected the variable's width, found " + quote(width));
  variable.width = static_cast<unsigned>(*bits);
  variable.id = words.next();
  std::string reference = words_to_end(words, "$var");
  if (variable.id.empty() || reference.empty()) words.fail("a $var without its name");
  // The range follows the name, after a blank or not: "y [11:0]", "y[11:0]".
  std::string range;
  // "y [11 : 0]" splits at the first blank into "y" and "[11:0]", because blanks in the range are
  // dropped.
  if (const std::size_t blank = reference.find(' '); blank != std::string::npos) {
    range = reference.substr(blank + 1);
    range.erase(std::remove(range.begin(), range.end(), ' '), range.end());
    reference.resize(blank);
  } else if (reference.back() == ']') {
    // A bracket at position 0 means the name itself would be empty, so such a name is kept whole.
    if (const std::size_t open = reference.rfind('['); open != 0 && open != std::string::npos) {
      range = reference.substr(open);
      reference.resize(open);
    }
  }
  if (!range.empty() && !read_range(range, variable)) {
    words.fail("expected a range such as [11:0] after " + quote(reference) + ", found " +
               quote(range));
  }
  variable.name = std::move(reference);
  header.variables.push_back(std::move(variable));
}

std::string full_name(const dump_variable& variable) {
  return variable.scope.empty() ? variable.name : variable.scope + "." + variable.name;
}

// The header's signals: each variable, but the bits of a bus dumped bit by
// bit ("y[3]", one bit wide with a single index) as one signal.
std::vector<dump_signal> signals_of(const std::vector<dump_variable>& variables) {
  std::vector<dump_signal> signals;
  std::map<std::string, std::size_t> buses;  // a bus's name, its signal
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const dump_variable& variable = variables[i];
    // A bit of a bus is one bit wide with a single index.
    const bool a_bit = variable.width == 1 && variable.msb && !variable.lsb;
    std::string name = full_name(variable);
    if (a_bit) {
      // The first bit under a name makes the signal, and later bits with the same full name join
      // it. So y[3], y[2], y[1] and y[0] become one signal named y.
      const auto [bus, added] = buses.try_emplace(name, signals.size());
      if (!added) {
        signals[bus->second].variables.push_back(i);
        continue;
      }
    }
    dump_signal signal;
    signal.name = std::move(name);
    signal.type = variable.type;
    signal.width = variable.width;
    signal.msb = variable.msb;
    signal.lsb = variable.lsb;
    signal.variables.push_back(i);
    signals.push_back(std::move(signal));
  }
  for (const auto& [name, index] : buses) {
    dump_signal& bus = signals[index];
    // A single indexed bit keeps its own range, such as [3].
    if (bus.variables.size() == 1) continue;  // a single bit with an index
    // Bits are sorted by index, highest first. Bits 0 to 3 in any order give width 4 and range
    // [3:0].
    std::sort(bus.variables.begin(), bus.variables.end(),
              [&](std::size_t a, std::size_t b) { return *variables[a].msb > *variables[b].msb; });
    bus.width = static_cast<unsigned>(bus.variables.size());
    bus.msb = variables[bus.variables.front()].msb;
    bus.lsb = variables[bus.variables.back()].msb;
  }
  return signals;
}

// The names a pattern may fit: the signal's name, and it without its leading scopes.
std::vector<std::string_view> name_tails(std::string_view name) {
  // For example, "top.dut.y" gives "top.dut.y", "dut.y" and "y".
  std::vector<std::string_view> tails{name};
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', dot + 1)) {
    tails.push_back(name.substr(dot + 1));
  }
  return tails;
}

bool fits(std::string_view pattern, std::string_view name) {
  const std::string p(pattern);
  for (const std::string_view tail : name_tails(name)) {
    // With no flags, a '*' also matches dots, so "*y" fits "top.dut.y" itself.
    if (::fnmatch(p.c_str(), std::string(tail).c_str(), 0) == 0) return true;
  }
  return false;
}

// This is a Levenshtein distance kept in one row. The variable diagonal carries the previous row's
// value at j-1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Whether two signals are one net under two names: the same variables' codes.
bool one_net(const dump_header& header, const dump_signal& a, const dump_signal& b) {
  if (a.variables.size() != b.variables.size()) return false;
  for (std::size_t i = 0; i < a.variables.size(); ++i) {
    // The identifier codes are compared position by position, so both signals must list their bits
    // in the same order.
    if (header.variables[a.variables[i]].id != header.variables[b.variables[i]].id) return false;
  }
  return true;
}

}  // namespace

std::string dump_signal::range() const {
  if (!msb) return {};
  std::string text = "[";
  text.append(std::to_string(*msb));
  if (lsb) text.append(":").append(std::to_string(*lsb));
  return text.append("]");
}

dump_header read_dump_header(dump_words& words) {
  dump_header header;
  std::vector<std::string> scopes;
  // The names kept, and then each signal's, are bounded: scopes nested
  // thousands deep, whose full names grow with the square of the depth, are
  // refused where they pass the bound, as no design's dump does.
  std::size_t kept = 0;
  // The limit is reported in MiB through a shift by 20.
  const auto keep = [&](std::size_t bytes) {
    kept += bytes;
    if (kept > max_header_names) {
      words.fail("a header of more than " + std::to_string(max_header_names >> 20) +
                 " MiB of names, which no design's dump holds");
    }
  };
  for (;;) {
    const std::string_view word = words.next();
    if (word.empty()) words.fail("the dump ends before $enddefinitions");
    if (word == "$enddefinitions") {
      words_to_end(words, "$enddefinitions");
      break;
    }
    if (word == "$scope") {
      const std::string type(words.next());
      const std::string name(words.next());
      // A name of "$end" means the $scope gave a type but no name.
      if (name.empty() || name == "$end") words.fail("a $scope without its name");
      words_to_end(words, "$scope");
      // The new full name is charged about three times: in scopes, in header.scopes and in the
      // names built from it later.
      keep(3 * ((scopes.empty() ? 0 : scopes.back().size()) + name.size() + 1) + type.size());
      scopes.push_back(scopes.empty() ? name : scopes.back() + "." + name);
      header.scopes.push_back(scopes.back() + " (" + type + ")");
    } else if (word == "$upscope") {
      // An $upscope with no open scope is refused rather than popping an empty stack.
      if (scopes.empty()) words.fail("$upscope outside every scope");
      scopes.pop_back();
      words_to_end(words, "$upscope");
    } else if (word == "$var") {
      read_variable(words, scopes.empty() ? std::string() : scopes.back(), header);
      const dump_variable& added = header.variables.back();
      // Its own names, and its signal's full name.
      keep(2 * (added.scope.size() + added.name.size()) + added.type.size() + added.id.size());
    } else if (word == "$timescale") {
      header.timescale = words_to_end(words, "$timescale");
    } else if (word.front() == '$') {
      // Any other section, known or not, is skipped up to its $end.
      words_to_end(words, word);  // $date, $version, $comment, ...
    } else {
      words.fail("expected a declaration such as $var, found " + quote(word));
    }
  }
  // Signals are built only after every $var, because a bus's bits may be spread through the
  // header.
  header.signals = signals_of(header.variables);
  return header;
}

const dump_signal& find_signal(const dump_header& header, std::string_view pattern,
                               const std::string& dump_name) {
  std::vector<const dump_signal*> found;
  for (const dump_signal& signal : header.signals) {
    if (fits(pattern, signal.name)) found.push_back(&signal);
  }
  // Several matches are accepted when they are one net under several names, and the first match is
  // returned.
  if (!found.empty() && std::all_of(found.begin(), found.end(), [&](const dump_signal* s) {
        return one_net(header, *found.front(), *s);
      })) {
    return *found.front();
  }
  std::string names;
  const auto add = [&](std::string_view name) {
    names.append(names.empty() ? "" : ", ").append(shown_name(name));
  };
  if (!found.empty()) {
    // At most five matches are named, with "..." for the rest.
    for (std::size_t i = 0; i < found.size() && i < 5; ++i) add(found[i]->name);
    if (found.size() > 5) names += ", ...";
    throw error(shown_name(dump_name) + ": " + quote(pattern) + " fits " +
                std::to_string(found.size()) + " signals: " + names + "; give more of its scopes");
  }
  std::vector<std::pair<std::size_t, const dump_signal*>> nearest;
  for (const dump_signal& signal : header.signals) {
    // Each signal is scored by its closest tail, starting from SIZE_MAX.
    std::size_t distance = SIZE_MAX;
    for (const std::string_view tail : name_tails(signal.name)) {
      distance = std::min(distance, edit_distance(pattern, tail));
    }
    nearest.emplace_back(distance, &signal);
  }
  // Up to three nearest signals are suggested. An empty header leaves names empty, and the message
  // then says the dump declares none.
  const std::size_t shown = std::min<std::size_t>(3, nearest.size());
  std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(shown),
                    nearest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < shown; ++i) add(nearest[i].second->name);
  throw error(
      shown_name(dump_name) + ": no signal " + quote(pattern) +
      (names.empty() ? std::string(": the dump declares none") : "; the nearest: " + names));
}

std::string signal_list(const dump_header& header) {
  std::map<std::string, std::vector<const dump_signal*>> by_scope;
  std::size_t name_width = 0;
  for (const dump_signal& signal : header.signals) {
    // A signal's scope is taken from its first variable. The std::map orders the scopes but serves
    // only as lookup here.
    const std::string& scope = header.variables[signal.variables.front()].scope;
    by_scope[scope].push_back(&signal);
    name_width = std::max(name_width, signal.name.size());
  }
  std::string list;
  if (!header.timescale.empty()) list += "timescale " + shown_name(header.timescale) + "\n";
  const auto add_signals = [&](const std::string& scope) {
    for (const dump_signal* signal : by_scope[scope]) {
      std::string line = "  " + shown_name(signal->name);
      // Names are padded to the longest name plus four columns, and widths are right-aligned in
      // four columns.
      line.resize(std::max(line.size(), name_width + 4), ' ');
      const std::string width = std::to_string(signal->width);
      line.append(width.size() < 4 ? 4 - width.size() : 0, ' ').append(width);
      line.append("  ").append(shown_name(signal->type));
      if (signal->variables.size() > 1) line.append(" (dumped bit by bit)");
      if (const std::string range = signal->range(); !range.empty()) line.append(" ").append(range);
      list += line + "\n";
    }
    by_scope.erase(scope);  // a scope opened again is listed once
  };
  // Signals declared outside every scope come first.
  if (by_scope.count(std::string())) add_signals({});
  for (const std::string& scope : header.scopes) {
    list += shown_name(scope) + "\n";
    // The " (type)" suffix is stripped to get the key, so "top.dut (module)" looks up "top.dut".
    add_signals(scope.substr(0, scope.rfind(" (")));
  }
  return list;
}

}  // namespace decimal
