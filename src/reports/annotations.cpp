/*
 * Writes GitHub Actions workflow commands for annotations and finds where a numbered word sits in
 * a file. github_error joins an optional file, line and column with a title and message into one
 * "::error" line, escaping each part for the place it fills. line_of_word scans the file in blocks
 * with a small state machine, skipping '#' and '//' comments, block comments and '@' tokens. It
 * gives the 1-based line of the word whose 0-based number is ordinal. annotation_budget::closing
 * adds a notice counting the annotations offered past annotation_limit.
 */
#include "decimal/reports/annotations.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "decimal/numbers/display.hpp"
#include "decimal/system/file_descriptor.hpp"

namespace decimal {
namespace {

// The runner reads a message to the line's end, and a property to the next
// "," or "::": those characters are written as %XX, and "%" too.
std::string escaped(std::string_view text, bool property) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      // '%' is escaped too, so a literal "%3A" in the text goes out as "%253A" and is not read
      // back as a colon.
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string github_error(const std::optional<source_place>& place, std::string_view title,
                         std::string_view message) {
  std::string line = "::error ";
  if (place) {
    line.append("file=").append(escaped(shown_name(place->file), true)).append(",");
    if (place->line != 0) line.append("line=").append(std::to_string(place->line)).append(",");
    if (place->column != 0) line.append("col=").append(std::to_string(place->column)).append(",");
  }
  // The title and message are the tool's words around what it quotes: no
  // legacy command may start in them.
  return line.append("title=")
      .append(escaped(without_runner_commands(std::string(title)), true))
      .append("::")
      .append(escaped(without_runner_commands(std::string(message)), false))
      .append("\n");
}

std::optional<std::size_t> line_of_word(const std::string& path, std::uint64_t ordinal) {
  const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  enum class state { between, word, slash, address, line_comment, block_comment };
  state now = state::between;
  char last = '\0';
  std::size_t line = 1;
  std::uint64_t words = 0;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    // A read cut short by a signal is retried; a read error, or the end of the file before the
    // word is reached, gives nullopt.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const char c = buffer[i];
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
      switch (now) {
        case state::between:
          if (space) break;
          if (c == '#') {
            now = state::line_comment;
          } else if (c == '@') {
            // An '@' token is skipped to the next whitespace and is not counted as a word.
            now = state::address;
          } else if (c == '/') {
            now = state::slash;  // a comment, or a word
          } else {
            if (words++ == ordinal) return line;
            now = state::word;
          }
          break;
        case state::slash:
          if (c == '/') {
            now = state::line_comment;
            break;
          }
          if (c == '*') {
            now = state::block_comment;
            last = '\0';  // "/*/" does not end it
            continue;
          }
          // A '/' that is not followed by '/' or '*' starts a word, counted here; line is still
          // the slash's line even when c is a line feed, since the count moves on only below.
          if (words++ == ordinal) return line;
          now = space ? state::between : state::word;
          break;
        case state::word:
        case state::address:
          if (space) now = state::between;
          break;
        case state::line_comment:
          if (c == '\n') now = state::between;
          break;
        case state::block_comment:
          if (last == '*' && c == '/') now = state::between;
          break;
      }
      if (c == '\n') ++line;
      last = c;
    }
  }
}

std::string annotation_budget::closing() const {
  if (offered_ <= annotation_limit) return {};
  // With 13 offered and a limit of 10 this gives "3 more annotations left out"; at or under the
  // limit the text is empty.
  const std::size_t more = offered_ - annotation_limit;
  return "::notice title=decimal-diff::" + std::to_string(more) +
         (more == 1 ? " more annotation" : " more annotations") + " left out\n";
}

}  // namespace decimal
