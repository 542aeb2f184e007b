#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decimal/system/file_descriptor.hpp"

namespace decimal {

// The words of a waveform dump (runs of bytes between white space), read in
// one pass from a descriptor (a file, or a child's pipe) through a buffer of
// its own, with the line and column of each for messages.
class dump_words {
 public:
  // Longer than any word a simulator writes; a longer one is bad.
  static constexpr std::size_t buffer_size = std::size_t{256} << 10;

  // A `writer` that goes silent for `silence_limit` (a converter's pipe)
  // fails the read: "NAME: WRITER wrote nothing for S s".
  dump_words(file_descriptor input, std::string name, std::string writer = {},
             std::chrono::milliseconds silence_limit = std::chrono::milliseconds::zero());
  dump_words(const dump_words&) = delete;
  dump_words& operator=(const dump_words&) = delete;
  ~dump_words();

  // The next word, empty at the end of the input; valid until the next call.
  // Throws error when the input cannot be read, parse_error for a word
  // longer than buffer_size.
  std::string_view next();

  // The rest of the current line, without its line feed, then each next
  // line; none at the end of the input. Valid until the next call; after it,
  // line() and column() tell where it begins. Throws as next() does, for a
  // line longer than buffer_size.
  std::optional<std::string_view> next_line() {
    // The usual case, inline: a whole line in the buffer, from its start.
    if (at_line_start_) {
      if (const char* feed = line_feed(at_, end_)) {
        word_line_ = line_++;
        word_column_ = 1;
        const std::string_view line(at_, static_cast<std::size_t>(feed - at_));
        at_ = feed + 1;
        return line;
      }
    }
    return next_line_in_parts();
  }

  // Where the word or line last returned begins, counting from 1.
  std::size_t line() const noexcept { return word_line_; }
  std::size_t column() const noexcept { return word_column_; }
  const std::string& name() const noexcept { return name_; }

  // Throws parse_error "NAME:LINE:COLUMN: WHAT" at the word last returned.
  [[noreturn]] void fail(const std::string& what) const { fail_at(word_line_, word_column_, what); }
  [[noreturn]] void fail_at(std::size_t line, std::size_t column, const std::string& what) const;

 private:
  // The first line feed in [from, to), or null. The buffer holds `slack`
  // bytes after its end, so that a line's last bytes are sought 16 at a time.
  static constexpr std::size_t slack = 16;
  // A buffer: room for the start of a line (less than buffer_size bytes, or
  // it is too long), a chunk of the input, and the slack.
  static constexpr std::size_t capacity = 2 * buffer_size + slack;
  struct chunk_ahead;
  void clear_slack() noexcept;
  // Throws parse_error "a WHAT longer than buffer_size bytes" where it begins.
  [[noreturn]] void fail_too_long(const char* what);
  // The input's offset of a byte of the buffer.
  std::uint64_t offset_of(const char* at) const noexcept;
  static const char* line_feed(const char* from, const char* to) noexcept {
#ifdef __SSE2__
    // A line is short: a library call would cost more than the search.
    for (; from < to; from += slack) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const auto feeds =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
      if (feeds != 0) {
        const char* feed = from + __builtin_ctz(feeds);
        return feed < to ? feed : nullptr;
      }
    }
    return nullptr;
#else
    return static_cast<const char*>(
        __builtin_memchr(from, '\n', static_cast<std::size_t>(to - from)));
#endif
  }

  // Keeps the unread bytes, moved to the front, and reads more after them;
  // false once the input has ended.
  bool refill();
  std::optional<std::string_view> next_line_in_parts();
  // Where the current line begins; at a line's start, where the next word is.
  std::uint64_t line_offset() const noexcept;

  file_descriptor input_;
  std::string name_;
  std::string writer_;
  std::chrono::milliseconds silence_limit_;  // zero: none
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<chunk_ahead> ahead_;  // a regular file's next chunk, read ahead
  const char* at_;
  const char* end_;
  bool ended_ = false;
  std::uint64_t buffer_offset_;    // of the buffer's first byte in the input
  std::uint64_t line_offset_ = 0;  // where the current line begins, unless at_line_start_
  std::size_t line_ = 1;
  bool at_line_start_ = true;
  std::size_t word_line_ = 0;
  std::size_t word_column_ = 0;
};

}  // namespace decimal
