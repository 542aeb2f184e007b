#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/file_descriptor.hpp"

namespace decimal {

// The words of a waveform dump (runs of bytes between white space), read in
// one pass from a descriptor (a file, or a child's pipe) through a buffer of
// its own, with the line and column of each for messages.
class dump_words {
 public:
  // Longer than any word a simulator writes; a longer one is bad.
  static constexpr std::size_t buffer_size = std::size_t{256} << 10;

  dump_words(file_descriptor input, std::string name);

  // The next word, empty at the end of the input; valid until the next call.
  // Throws error when the input cannot be read, parse_error for a word
  // longer than buffer_size.
  std::string_view next();

  // Where the word last returned begins, counting from 1.
  std::size_t line() const noexcept { return word_line_; }
  std::size_t column() const noexcept { return word_column_; }
  const std::string& name() const noexcept { return name_; }

  // Throws parse_error "NAME:LINE:COLUMN: WHAT" at the word last returned.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  // Keeps the unread bytes, moved to the front, and reads more after them;
  // false once the input has ended.
  bool refill();

  file_descriptor input_;
  std::string name_;
  std::vector<char> buffer_;
  const char* at_;
  const char* end_;
  bool ended_ = false;
  std::uint64_t buffer_offset_ = 0;  // of the buffer's first byte in the input
  std::uint64_t line_offset_ = 0;    // where the current line begins
  std::size_t line_ = 1;
  std::size_t word_line_ = 0;
  std::size_t word_column_ = 0;
};

}  // namespace decimal
