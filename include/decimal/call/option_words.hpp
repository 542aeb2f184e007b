#pragma once

// The words that decimal-diff's options take: numbers, formats, encodings
// and lists, each read whole or refused with a usage_error that says what
// was expected.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/numbers/number_words.hpp"
#include "decimal/numbers/q_format.hpp"
#include "decimal/readers/encoding.hpp"
#include "decimal/run/alignment.hpp"
#include "decimal/run/channel_layout.hpp"

namespace decimal {

// Each of these reads one option's word, named in its message.
std::uint64_t parse_skip(std::string_view text);

// A file name inside each directory; "none" for the samples means no samples.
std::string parse_file_name(std::string_view option, std::string_view text);

std::size_t parse_count(std::string_view text);
// A whole number of entries, with a sign for a lagging model, or "auto".
delay_setting parse_delay(std::string_view text);

std::uint32_t parse_max_delay(std::string_view text);
// --color's WHEN; none given means auto, as in GNU grep.
color_when parse_color(const char* text);
// --annotations' "github" or "none": whether to write GitHub's.
bool parse_annotations(std::string_view text);
// --fail-on's "any" or "new": whether only new failures fail the call.
bool parse_fail_on(std::string_view text);

// The word of `option` (its name as messages give it): an encoding, a format.
encoding parse_encoding_option(std::string_view option, std::string_view text);
q_format parse_format(std::string_view option, std::string_view text);
unsigned parse_word_bits(std::string_view text);

// The words of a comma-separated list, "7,7,3"; one word for a plain value.
std::vector<std::string_view> list_words(std::string_view text);

// A number of channels, from 1 to max_channels.
std::size_t parse_channels(std::string_view option, std::string_view text);

// The signal names of a comma-separated list: "tb.dut.i,tb.dut.q".
std::vector<std::string> parse_signal_names(std::string_view option, std::string_view text);
// One signal's name.
std::string parse_signal_name(std::string_view option, std::string_view text);

// --channel-names: one short name of letters, digits, '_' or '-' for each channel.
std::vector<std::string> parse_channel_names(std::string_view text, std::size_t channels);

// --select: channels by number or name, in ascending order of channel.
std::vector<std::size_t> parse_selection(std::string_view text, const channel_layout& layout);

// --max-evm: a percentage, or a level with a dB suffix (-30dB).
evm_limit parse_max_evm(std::string_view text);

// A value for each channel from a list of one, or of one per channel.
template <typename Parse>
void per_channel(std::string_view option, std::string_view text, std::size_t channels,
                 std::vector<channel_limits>& limits, Parse parse) {
  const std::vector<std::string_view> words = list_words(text);
  if (words.size() != 1 && words.size() != channels) {
    throw usage_error(std::string(option) + " gives " + std::to_string(words.size()) +
                      " values for " + std::to_string(channels) +
                      (channels == 1 ? " channel" : " channels") +
                      ": give one, or one for each channel");
  }
  for (std::size_t c = 0; c < channels; ++c) parse(limits[c], words[words.size() == 1 ? 0 : c]);
}

}  // namespace decimal
