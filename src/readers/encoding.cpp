/*
 * Looks up encodings by name and builds lists of their names for messages and help text, all from
 * the encodings table. The table's row order is checked against the enum at compile time.
 */
#include "decimal/readers/encoding.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace decimal {

namespace {

// The rows are the enum's, in its order: row_of() relies on it.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < encodings.size(); ++i) {
    if (static_cast<std::size_t>(encodings[i].form) != i) return false;
  }
  return true;
}
static_assert(rows_in_enum_order());

// `words` joined by ", ", with " or " before the last when `or_last`.
std::string listed(const std::vector<std::string>& words, bool or_last) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // With or_last, the words a, b and c give "a, b or c"; a single word gets no separator.
    if (i != 0) list += or_last && i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

}  // namespace

std::optional<encoding> parse_encoding(std::string_view name) {
  for (const encoding_row& row : encodings) {
    // Returns the first row with exactly that name; an unknown name gives nullopt.
    if (row.name == name) return row.form;
  }
  return std::nullopt;
}

std::string encoding_list(std::initializer_list<encoding_family> families) {
  std::vector<std::string> names;
  for (const encoding_row& row : encodings) {
    // An empty families list takes every row.
    if (families.size() == 0 || std::ranges::find(families, row.family) != families.end()) {
      names.emplace_back(row.name);
    }
  }
  return listed(names, true);
}

std::string encoding_help_list(unsigned roles, bool or_last) {
  std::vector<std::string> words;
  for (const encoding_row& row : encodings) {
    // Takes only rows whose roles equal roles exactly, not rows that share some of its bits.
    if (row.roles != roles) continue;
    words.emplace_back(row.name);
    if (!row.note.empty()) words.back().append(" ").append(row.note);
  }
  return listed(words, or_last);
}

}  // namespace decimal
