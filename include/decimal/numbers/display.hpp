#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace decimal {

// How decimal-diff shows text that may hold any byte (directory and file
// names, words of a file, gnuplot's messages) and the figures it echoes.

// `bytes` as UTF-8 that a terminal, XML 1.0 and JSON all carry, for text of
// several lines: valid UTF-8 sequences of allowed characters stay, tab and
// line feed too; any other byte, and every other control character, become
// the four characters \xNN (each byte of it), and a backslash becomes two,
// so that the text reads back unambiguously.
std::string printable_utf8(std::string_view bytes);

// The same for a name or a word shown within one line: tab and line feed
// are escaped too, so that a name can neither start a line nor move the
// cursor. In both, Unicode's invisible format characters (bidi controls
// such as U+202E, zero-width spaces) are escaped like control characters,
// and so is what a CI runner takes for its commands: the "[" of "##["
// anywhere, the first ":" of "::" that starts a line after blanks.
std::string shown_name(std::string_view bytes);

// `text` with what a CI runner would take for its own commands escaped as
// \xNN: the "[" of "##[" anywhere (GitHub's legacy commands, read in any
// line of either output), and the first ":" of "::" that starts a line after
// blanks (its workflow commands). Every line the tool writes passes through it
// but the commands it writes itself.
std::string without_runner_commands(std::string text);

// Whether `bytes` is well-formed UTF-8 (no overlong form, surrogate or code
// past U+10FFFF), whatever characters it holds.
bool valid_utf8(std::string_view bytes);

// When decimal-diff colours its text (--color=WHEN).
enum class color_when { automatic, always, never };

// Whether the text is coloured: always, never, or automatically when it
// goes to a terminal, unless `no_color` (NO_COLOR) is set and not empty or
// `term` (TERM) is "dumb"; either may be null, for unset.
bool use_color(color_when when, bool terminal, const char* no_color, const char* term);

// An entry line ("index:..., diff:D\n") with its diff:D in red.
std::string with_red_difference(std::string_view line);

// Text whose last line is "verdict: ...\n", that verdict in green for a
// pass and red for anything else; other text as it is.
std::string with_coloured_verdict(std::string_view text);

// The shortest decimal that reads back as `value`: 60, 72.5, 1000000; in
// exponent form only where the other would take more than 24 characters:
// 1e+300, 1.5e-30.
std::string shortest_decimal(double value);

// Text for XML and HTML content and quoted attributes: & < > " ' as references.
std::string xml_text(std::string_view text);

// `value` with `decimals` digits after the point, as printf's "%.*f".
std::string fixed_decimal(double value, int decimals);

// `value`, or 0 where it is a negative one that `decimals` decimals round
// to zero: a mean of -0.0001 LSB shows as 0.000, not -0.000.
double unsigned_zero(double value, int decimals);

// A figure a reason shows beyond its limit: `value` with `decimals`
// digits after the point, or as many more as it takes for `beyond` to hold
// of what is shown (-35.05 dB above -35.06, not -35.1); the shortest
// decimal where no rounding does.
std::string decimal_beyond(double value, int decimals,
                           const std::function<bool(double shown)>& beyond);

// The words of `text` (separated by spaces) joined by single spaces, a line
// of them at most `width` long (a longer word on a line of its own), each
// line after the first starting with `indent`.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent = {});

}  // namespace decimal
