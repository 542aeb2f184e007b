/*
 * Turns the text of command-line option values into checked settings: whole numbers within ranges,
 * named choices, Q formats, channel lists and an EVM limit. Each parser either returns the value
 * or throws usage_error with a message that quotes the text and says what was expected, so a
 * caller never sees a half-read value. Numbers go through parse_whole with the bounds named in
 * each message. Comma lists go through list_words, which parse_signal_names, parse_channel_names
 * and parse_selection share.
 */
#include "decimal/call/option_words.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "decimal/numbers/number_words.hpp"

namespace decimal {
std::uint64_t parse_skip(std::string_view text) {
  // Any value a uint64_t holds is accepted, so 0 skips nothing.
  const std::optional<std::uint64_t> n = parse_whole(text, 0, UINT64_MAX);
  if (!n) throw usage_error("invalid skip " + quote(text) + ": expected a whole number");
  return *n;
}

// A file name inside each directory; "none" for the samples means no samples.
std::string parse_file_name(std::string_view option, std::string_view text) {
  // Only the empty name is refused; any other text is kept as given, with no check on its
  // characters.
  if (text.empty())
    throw usage_error("invalid " + std::string(option) + " \"\": the name is empty");
  return std::string(text);
}

std::size_t parse_count(std::string_view text) {
  // The bounds refuse 0 and keep the value within std::size_t, so the return needs no narrowing.
  const std::optional<std::uint64_t> n = parse_whole(text, 1, SIZE_MAX);
  if (!n) {
    throw usage_error("invalid count " + quote(text) + ": expected a whole number from 1");
  }
  return *n;
}

// A whole number of entries, with a sign for a lagging model, or "auto".
delay_setting parse_delay(std::string_view text) {
  delay_setting delay;
  // given is set on every path, auto included, so a caller can tell a delay that was given from
  // one left unset.
  delay.given = true;
  if (text == "auto") {
    delay.automatic = true;
    return delay;
  }
  // The sign is taken off before parse_whole and put back after it. The bound INT64_MAX keeps the
  // negation in range, so "-5" gives entries -5 and "7" gives 7.
  const bool negative = text.starts_with('-');
  const std::optional<std::uint64_t> n =
      parse_whole(negative ? text.substr(1) : text, 0, INT64_MAX);
  if (!n) {
    throw usage_error("invalid delay " + quote(text) +
                      ": expected a whole number of entries (may be negative) or auto");
  }
  delay.entries = negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
  return delay;
}

std::uint32_t parse_max_delay(std::string_view text) {
  // The inclusive bound max_max_delay is also the one named in the error message.
  const std::optional<std::uint64_t> n = parse_whole(text, 0, max_max_delay);
  if (!n) {
    throw usage_error("invalid maximum delay " + quote(text) +
                      ": expected a whole number from 0 to " + std::to_string(max_max_delay));
  }
  return static_cast<std::uint32_t>(*n);
}

// --color's WHEN; none given means auto, as in GNU grep.
color_when parse_color(const char* text) {
  // A null text means that no WHEN was given.
  if (text == nullptr) return color_when::automatic;
  const std::string_view when = text;
  // Each setting has three spellings; anything else, the empty string included, is refused.
  if (when == "auto" || when == "tty" || when == "if-tty") return color_when::automatic;
  if (when == "always" || when == "yes" || when == "force") return color_when::always;
  if (when == "never" || when == "no" || when == "none") return color_when::never;
  throw usage_error("invalid colour setting " + quote(when) + ": expected auto, always or never");
}

bool parse_annotations(std::string_view text) {
  // Only the exact words are accepted, case included; github gives true.
  if (text == "github") return true;
  if (text == "none") return false;
  throw usage_error("invalid annotations " + quote(text) + ": expected github or none");
}

bool parse_fail_on(std::string_view text) {
  // new gives true and any gives false; no other word is accepted.
  if (text == "any") return false;
  if (text == "new") return true;
  throw usage_error("invalid failures to fail on " + quote(text) + ": expected any or new");
}

encoding parse_encoding_option(std::string_view option, std::string_view text) {
  // The error lists the accepted names through encoding_list.
  const std::optional<encoding> form = parse_encoding(text);
  if (!form) {
    throw usage_error("invalid " + std::string(option) + " " + quote(text) + ": expected " +
                      encoding_list());
  }
  return *form;
}

q_format parse_format(std::string_view option, std::string_view text) {
  const std::optional<q_format> format = parse_q_format(text);
  if (!format) {
    const std::string invalid = "invalid " + std::string(option) + " " + quote(text);
    // Before the general message, foreign_q_format gets a chance to recognise the text. When it
    // does, the error gives the name that format has here, and for text starting with 'Q' it adds
    // that M counts the sign bit.
    if (const std::optional<q_format> here = foreign_q_format(text)) {
      throw usage_error(invalid + ": that format is " + here->name() + " here" +
                        (text.starts_with('Q') ? ", where M counts the sign bit" : ""));
    }
    throw usage_error(invalid +
                      ": expected QM.N or QN (signed, M from 1), or UQM.N or UQN (unsigned), "
                      "M + N from 1 to 32 bits");
  }
  return *format;
}

unsigned parse_word_bits(std::string_view text) {
  // Word sizes run from 8 to 64 bits inclusive, so 7 and 65 are refused.
  const std::optional<std::uint64_t> n = parse_whole(text, 8, 64);
  if (!n) {
    throw usage_error("invalid word size " + quote(text) +
                      ": expected a whole number of bits from 8 to 64");
  }
  return static_cast<unsigned>(*n);
}

// The words of a comma-separated list, "7,7,3"; one word for a plain value.
std::vector<std::string_view> list_words(std::string_view text) {
  // Splits at every comma with no trimming: "7,7,3" gives 7, 7 and 3, "" gives one empty word, and
  // "a," gives a and an empty word. Each word views `text`, which must outlive the result.
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // When no comma is left, comma - start is huge, and substr clamps it to the rest of the text.
    words.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return words;
    start = comma + 1;
  }
}

std::vector<std::string> parse_signal_names(std::string_view option, std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view word : list_words(text)) {
    // Empty words, as from ",," or a trailing comma, are refused here. Repeated names are kept.
    if (word.empty()) {
      throw usage_error("invalid " + std::string(option) + " " + quote(text) +
                        ": a signal's name is empty");
    }
    names.emplace_back(word);
  }
  return names;
}

std::string parse_signal_name(std::string_view option, std::string_view text) {
  // Built on the list parser, so a comma in the text yields more than one name and is refused:
  // "a,b" fails and "a" passes.
  const std::vector<std::string> names = parse_signal_names(option, text);
  if (names.size() != 1) {
    throw usage_error("invalid " + std::string(option) + " " + quote(text) +
                      ": expected the name of one signal");
  }
  return names.front();
}

std::size_t parse_channels(std::string_view option, std::string_view text) {
  // Channel counts run from 1 to max_channels inclusive.
  const std::optional<std::uint64_t> n = parse_whole(text, 1, max_channels);
  if (!n) {
    throw usage_error("invalid " + std::string(option) + " " + quote(text) +
                      ": expected a whole number from 1 to " + std::to_string(max_channels));
  }
  return *n;
}

// --channel-names: one short name of letters, digits, '_' or '-' for each channel.
std::vector<std::string> parse_channel_names(std::string_view text, std::size_t channels) {
  std::vector<std::string> names;
  for (const std::string_view word : list_words(text)) {
    // A name is 1 to max_channel_name characters, each an ASCII letter, a digit, '_' or '-'.
    const bool plain = !word.empty() && word.size() <= max_channel_name &&
                       word.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                           std::string_view::npos;
    if (!plain) {
      throw usage_error("invalid channel name " + quote(word) + ": expected 1 to " +
                        std::to_string(max_channel_name) + " letters, digits, '_' or '-'");
    }
    // Each word is compared with every earlier name, so a repeat is reported before the count is
    // checked.
    for (const std::string& earlier : names) {
      if (earlier == word) throw usage_error("channel name " + quote(word) + " given twice");
    }
    names.emplace_back(word);
  }
  // The count is checked only after every word has been read: for 3 channels, "I,Q" reports 2
  // names for 3 channels.
  if (names.size() != channels) {
    throw usage_error("--channel-names gives " + std::to_string(names.size()) +
                      (names.size() == 1 ? " name" : " names") + " for " +
                      std::to_string(channels) + " channels: give one name for each");
  }
  return names;
}

// --select: channels by number or name, in ascending order of channel.
std::vector<std::size_t> parse_selection(std::string_view text, const channel_layout& layout) {
  std::vector<std::size_t> chosen;
  for (const std::string_view word : list_words(text)) {
    std::optional<std::size_t> channel;
    // A name match is tried before a number, so a word that is both a channel's name and a valid
    // index picks the named channel.
    for (std::size_t c = 0; c < layout.count && !channel; ++c) {
      if (layout.name(c) == word) channel = c;
    }
    if (!channel) {
      // Numbers run from 0 to count - 1.
      if (const std::optional<std::uint64_t> n = parse_whole(word, 0, layout.count - 1))
        channel = *n;
    }
    if (!channel) {
      throw usage_error("invalid --select " + quote(word) + ": expected a channel from 0 to " +
                        std::to_string(layout.count - 1) +
                        (layout.names.empty() ? "" : " or its name"));
    }
    // Duplicates are found by channel, not by word: with channel 0 named I, "0,I" is refused as
    // selected twice.
    if (std::find(chosen.begin(), chosen.end(), *channel) != chosen.end()) {
      throw usage_error("channel " + quote(word) + " selected twice");
    }
    chosen.push_back(*channel);
  }
  // The order of the words does not carry through: "2,0" gives 0, 2.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// --max-evm: a percentage, or a level with a dB suffix (-30dB).
evm_limit parse_max_evm(std::string_view text) {
  evm_limit limit;
  std::string_view number = text;
  // Only "dB" and "db" mark decibels. A '%' suffix is optional for a percentage, so "3.5" and
  // "3.5%" read the same.
  if (number.ends_with("dB") || number.ends_with("db")) {
    limit.decibels = true;
    number.remove_suffix(2);
  } else if (number.ends_with('%')) {
    number.remove_suffix(1);
  }
  double value = 0;
  // std::chars_format::fixed accepts no exponent such as 1e-3. whole_match is given `number`
  // together with the conversion result, and infinities and NaN are refused.
  const bool read =
      whole_match(number, std::from_chars(number.data(), number.data() + number.size(), value,
                                          std::chars_format::fixed)) &&
      std::isfinite(value);
  // A minus sign is allowed only with dB: "-30dB" reads as -30, but "-3%" is refused.
  if (!read || (!limit.decibels && number.starts_with('-'))) {
    throw usage_error("invalid maximum EVM " + quote(text) +
                      ": expected a percentage such as 3.5, or dB such as -30dB");
  }
  // Turns -0.0, as read from "-0dB", into plain 0.
  limit.value = value == 0 ? 0.0 : value;
  return limit;
}

}  // namespace decimal
