/*
 * Parses unsigned decimal text strictly. The digit checks refuse signs, blanks and exponents
 * before from_chars runs, and whole_match requires every character consumed with no error.
 */
#include "decimal/numbers/number_words.hpp"

#include <charconv>
#include <system_error>

namespace decimal {

bool whole_match(std::string_view text, std::from_chars_result result) {
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::optional<double> parse_plain_decimal(std::string_view text) {
  double value = 0;
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      !whole_match(text, std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed))) {
    // A lone "." or an empty string gets here, as does any text from_chars cannot take whole.
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t min,
                                         std::uint64_t max) {
  std::uint64_t n = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
      !whole_match(text, std::from_chars(text.data(), text.data() + text.size(), n)) || n < min ||
      n > max) {
    return std::nullopt;
  }
  return n;
}

}  // namespace decimal
