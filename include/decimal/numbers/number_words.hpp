#pragma once

// Numbers written as words of a command line, read whole or not at all.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "decimal/numbers/error.hpp"

namespace decimal {

// A command line that cannot be run; what() says what is wrong with it.
struct usage_error : error {
  using error::error;
};

// Whether `result` read the whole of `text`.
bool whole_match(std::string_view text, std::from_chars_result result);

// A plain decimal number, such as 0.5 or 72.5: no sign, exponent or "inf".
std::optional<double> parse_plain_decimal(std::string_view text);

// A whole number of plain digits from `min` to `max`.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t min,
                                         std::uint64_t max);

}  // namespace decimal
