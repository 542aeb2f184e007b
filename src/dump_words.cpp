#include "decimal/dump_words.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "decimal/error.hpp"
#include "decimal/text_reader.hpp"

namespace decimal {

dump_words::dump_words(file_descriptor input, std::string name)
    : input_(std::move(input)),
      name_(std::move(name)),
      buffer_(buffer_size),
      at_(buffer_.data()),
      end_(buffer_.data()) {}

bool dump_words::refill() {
  if (ended_) return false;
  const auto kept = static_cast<std::size_t>(end_ - at_);
  buffer_offset_ += static_cast<std::uint64_t>(at_ - buffer_.data());
  std::memmove(buffer_.data(), at_, kept);
  at_ = buffer_.data();
  end_ = at_ + kept;
  for (;;) {
    const ssize_t n = ::read(input_.get(), buffer_.data() + kept, buffer_.size() - kept);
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
  for (;;) {
    while (at_ < end_ && is_white_space(*at_)) {
      if (*at_ == '\n') {
        ++line_;
        line_offset_ = buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.data()) + 1;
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
      if (at_ == buffer_.data() && end_ == buffer_.data() + buffer_.size()) {
        word_line_ = line_;
        word_column_ = static_cast<std::size_t>(buffer_offset_ - line_offset_) + 1;
        fail("a word longer than " + std::to_string(buffer_size) + " bytes");
      }
      refill();
      continue;
    }
    word_line_ = line_;
    word_column_ =
        static_cast<std::size_t>(buffer_offset_ + static_cast<std::uint64_t>(at_ - buffer_.data()) -
                                 line_offset_) +
        1;
    const std::string_view word(at_, static_cast<std::size_t>(word_end - at_));
    at_ = word_end;
    return word;
  }
}

void dump_words::fail(const std::string& what) const {
  throw parse_error(
      name_ + ':' + std::to_string(word_line_) + ':' + std::to_string(word_column_) + ": " + what,
      word_line_, word_column_);
}

}  // namespace decimal
