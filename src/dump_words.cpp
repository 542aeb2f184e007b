/*
 * Splits a file descriptor's bytes into words separated by white space, or into lines, through one
 * buffer refilled by read. It keeps the line number and the byte offset of each line's start so
 * errors can name a line and column. next and next_line_in_parts share the cursor and the
 * at-line-start flag, so either may follow the other. A word or line that fills the whole buffer
 * is an error.
 */
#include "decimal/dump_words.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "decimal/error.hpp"
#include "decimal/text_reader.hpp"

namespace decimal {

dump_words::dump_words(file_descriptor input, std::string name)
    : input_(std::move(input)),
      name_(std::move(name)),
      // Cleared once: the search for a line feed reads past what was read.
      buffer_(std::make_unique<char[]>(buffer_size + slack)),
      at_(buffer_.get()),
      end_(buffer_.get()) {}

// Moves the unread tail to the buffer's start and adds the consumed bytes to buffer_offset_, so
// absolute offsets survive the move. It then reads into the rest, retrying on EINTR, and returns
// false once end of file is seen and on every call after.
bool dump_words::refill() {
  if (ended_) return false;
  const auto kept = static_cast<std::size_t>(end_ - at_);
  buffer_offset_ += static_cast<std::uint64_t>(at_ - buffer_.get());
  std::memmove(buffer_.get(), at_, kept);
  at_ = buffer_.get();
  end_ = at_ + kept;
  for (;;) {
    const ssize_t n = ::read(input_.get(), buffer_.get() + kept, buffer_size - kept);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(name_, errno);
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    end_ += n;
    return true;
  }
}

std::string_view dump_words::next() {
  line_offset_ = line_offset();
  for (;;) {
    while (at_ < end_ && is_white_space(*at_)) {
      if (*at_ == '\n') {
        ++line_;
        line_offset_ = buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.get()) + 1;
      }
      ++at_;
    }
    if (at_ == end_) {
      if (!refill()) return {};
      continue;
    }
    const char* word_end = at_;
    while (word_end < end_ && !is_white_space(*word_end)) ++word_end;
    if (word_end == end_ && !ended_) {
      // The word may go on in the bytes not read yet.
      if (at_ == buffer_.get() && end_ == buffer_.get() + buffer_size) {
        word_line_ = line_;
        word_column_ = static_cast<std::size_t>(buffer_offset_ - line_offset_) + 1;
        fail("a word longer than " + std::to_string(buffer_size) + " bytes");
      }
      refill();
      continue;
    }
    word_line_ = line_;
    word_column_ =
        static_cast<std::size_t>(buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.get()) -
                                 line_offset_) +
        1;
    const std::string_view word(at_, static_cast<std::size_t>(word_end - at_));
    at_ = word_end;
    at_line_start_ = false;
    return word;
  }
}

// At a line start the current position is that line's offset; elsewhere it is the offset stored at
// the last line feed.
std::uint64_t dump_words::line_offset() const noexcept {
  return at_line_start_ ? buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.get())
                        : line_offset_;
}

std::optional<std::string_view> dump_words::next_line_in_parts() {
  line_offset_ = line_offset();
  for (;;) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)));
    if (feed == nullptr && !ended_) {
      if (at_ == buffer_.get() && end_ == buffer_.get() + buffer_size) {
        word_line_ = line_;
        word_column_ = static_cast<std::size_t>(buffer_offset_ - line_offset_) + 1;
        fail("a line longer than " + std::to_string(buffer_size) + " bytes");
      }
      refill();
      continue;
    }
    // At end of file a last line without a feed is still returned; only the absence of any bytes
    // gives nullopt.
    if (feed == nullptr && at_ == end_) return std::nullopt;
    const char* line_end = feed != nullptr ? feed : end_;
    word_line_ = line_;
    // After next has taken words from this line, the rest of it gets its true column rather than
    // 1.
    word_column_ =
        at_line_start_
            ? 1
            : static_cast<std::size_t>(
                  buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.get()) - line_offset_) +
                  1;
    // A line ended by end of file rather than a feed leaves the flag false.
    at_line_start_ = feed != nullptr;
    const std::string_view line(at_, static_cast<std::size_t>(line_end - at_));
    at_ = line_end;
    if (feed != nullptr) {
      ++at_;
      ++line_;
      line_offset_ = buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.get());
    }
    return line;
  }
}

void dump_words::fail_at(std::size_t line, std::size_t column, const std::string& what) const {
  throw parse_error(name_ + ':' + std::to_string(line) + ':' + std::to_string(column) + ": " + what,
                    line, column);
}

}  // namespace decimal
