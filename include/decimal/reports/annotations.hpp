#pragma once

// GitHub Actions' annotations: a workflow command per directory in trouble
// (at its fault's place) and per failed one (at its first entry beyond the
// tolerance), so that a pull request shows them on the files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace decimal {

// How many annotations a call writes; past them, a line counts the rest.
inline constexpr std::size_t annotation_limit = 50;

// A place in a file; line and column count from 1, 0 when unknown.
struct source_place {
  std::string file;
  std::size_t line = 0;
  std::size_t column = 0;
};

// "::error file=F,line=L,col=C,title=T::MESSAGE\n", each part escaped as
// the runner reads it; without the place's parts it does not know.
std::string github_error(const std::optional<source_place>& place, std::string_view title,
                         std::string_view message);

// The line on which the word numbered `ordinal` (from 0) of a text file of
// words stands: words between white space, "#" and "//" comments to the end
// of the line, "/* */" comments and "@ADDR" words not counted. None when the
// file cannot be read or holds fewer words.
std::optional<std::size_t> line_of_word(const std::string& path, std::uint64_t ordinal);

// The first annotation_limit annotations, then how many more there were.
class annotation_budget {
 public:
  // Whether another may be written: counts it either way.
  bool take() { return ++offered_ <= annotation_limit; }
  // "::notice::decimal-diff: 12 more annotations left out\n", or "".
  std::string closing() const;

 private:
  std::size_t offered_ = 0;
};

}  // namespace decimal
