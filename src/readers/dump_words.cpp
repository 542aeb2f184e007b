/*
 * Splits a file descriptor's bytes into words separated by white space, or into lines, and records
 * the line and column where each one starts. The buffer has two halves: new bytes are read into
 * the second half, and the unread rest of a word or line is first moved to the end of the first
 * half. That way every word or line returned is one contiguous view. For a regular file larger
 * than one chunk, chunk_ahead's thread reads the next chunk into a spare buffer while the caller
 * scans, and refill() swaps the two; otherwise refill() reads the bytes itself, with an optional
 * poll() deadline. A returned view points into the buffer and lasts only until the next refill.
 */
#include "decimal/readers/dump_words.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/readers/text_reader.hpp"

namespace decimal {

// The next chunk of a regular file, read on a thread of its own while the
// caller scans the current one: the kernel's copy is off the caller's path.
struct dump_words::chunk_ahead {
  // Same size as the caller's buffer, since refill() swaps the two; the thread reads only into its
  // second half.
  std::unique_ptr<char[]> spare = std::make_unique_for_overwrite<char[]>(capacity);
  std::mutex mutex;
  std::condition_variable changed;
  // Set by ask() and cleared by the thread as it starts the read, so each ask() gives exactly one
  // read.
  bool wanted = false;
  // Set once a read's result is in got and failure; refill() waits for it and clears it.
  bool done = false;
  bool stopping = false;
  // The read's result: the bytes read, 0 at the end of the file, or negative with errno kept in
  // failure.
  ssize_t got = 0;
  int failure = 0;
  std::thread thread;

  void loop(int fd) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return wanted || stopping; });
      if (stopping) return;
      wanted = false;
      // Taken under the lock, because refill() swaps spare under the same mutex.
      char* const into = spare.get() + buffer_size;
      // The read runs without the lock, so the caller can take the lock meanwhile.
      lock.unlock();
      ssize_t n = 0;
      // An interrupted read is retried; any other failure's errno is saved for refill() to report.
      do {
        n = ::read(fd, into, buffer_size);
      } while (n < 0 && errno == EINTR);
      const int why = n < 0 ? errno : 0;
      lock.lock();
      got = n;
      failure = why;
      done = true;
      changed.notify_all();
    }
  }

  void ask() {
    const std::lock_guard lock(mutex);
    wanted = true;
    changed.notify_all();
  }

  // Sets stopping and joins. A read already under way finishes first, because the thread checks
  // stopping only while it waits. A chunk_ahead whose thread never started has nothing to join.
  ~chunk_ahead() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
      changed.notify_all();
    }
    thread.join();
  }
};

dump_words::dump_words(file_descriptor input, std::string name, std::string writer,
                       std::chrono::milliseconds silence_limit)
    : input_(std::move(input)),
      name_(std::move(name)),
      writer_(std::move(writer)),
      silence_limit_(silence_limit),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity)),
      at_(buffer_.get() + buffer_size),
      end_(at_),
      // The input's first byte goes after the room kept for a line's start
      // (offsets count modulo 2^64: only their differences are used).
      buffer_offset_(std::uint64_t{0} - buffer_size) {
  // Zeros the slack past end_ before any scan, as refill() does after each read.
  clear_slack();
  struct stat status {};
  // A file of one chunk or less is read at once: a thread would only cost.
  if (::fstat(input_.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) <= buffer_size) {
    return;
  }
  // std::thread throws std::system_error when no thread can be started; the reads then stay with
  // the caller.
  try {
    auto ahead = std::make_unique<chunk_ahead>();
    // The thread holds a raw pointer: ahead_ owns the chunk, and ~chunk_ahead joins the thread
    // before the chunk is freed.
    ahead->thread = std::thread([chunk = ahead.get(), fd = input_.get()] { chunk->loop(fd); });
    ahead_ = std::move(ahead);
    // The first chunk's read starts now, before the caller's first next().
    ahead_->ask();
  } catch (const std::system_error&) {
    ahead_.reset();  // no thread: the caller's reads
  }
}

// Destroying ahead_ stops and joins the read-ahead thread.
dump_words::~dump_words() = default;

// end_ can lie as far as buffer_size + buffer_size into the buffer, so capacity must hold both
// halves plus the slack.
void dump_words::clear_slack() noexcept {
  // The search for a line feed reads up to `slack` bytes past the end.
  std::memset(buffer_.get() + (end_ - buffer_.get()), 0, slack);
}

// For the first byte read, buffer_offset_ + buffer_size wraps around to 0.
std::uint64_t dump_words::offset_of(const char* at) const noexcept {
  return buffer_offset_ + static_cast<std::uint64_t>(at - buffer_.get());
}

// Returns false, reading nothing, once the input has ended. The bytes from at_ to end_ are kept;
// callers fail before these reach buffer_size, so they fit in front of the second half.
bool dump_words::refill() {
  if (ended_) return false;
  const auto kept = static_cast<std::size_t>(end_ - at_);
  const std::uint64_t kept_offset = offset_of(at_);
  ssize_t n = 0;
  if (ahead_) {
    std::unique_lock lock(ahead_->mutex);
    // Waits for the read asked for after the last swap, or by the constructor.
    ahead_->changed.wait(lock, [&] { return ahead_->done; });
    ahead_->done = false;
    // A failed read throws before any swap, which leaves both buffers as they were.
    if (ahead_->got < 0) throw os_error(name_, ahead_->failure);
    n = ahead_->got;
    // The rest of the current line goes just before the new chunk.
    std::memcpy(ahead_->spare.get() + buffer_size - kept, at_, kept);
    // The new chunk sits in the spare's second half; after the swap it belongs to the buffer, and
    // the old buffer becomes the spare.
    std::swap(buffer_, ahead_->spare);
  } else {
    // The rest of the current line goes just before where the next bytes are read.
    std::memmove(buffer_.get() + buffer_size - kept, at_, kept);
    for (;;) {
      // A zero limit waits without end; the limit applies only here, to input that is not read
      // ahead.
      if (silence_limit_.count() != 0) {
        pollfd ready{input_.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(silence_limit_.count()));
        // An interrupted poll() is retried with the full limit again.
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
          // No byte arrived within the limit; for a limit of 2500 ms, 2.5 is passed to
          // shortest_decimal as the seconds.
          throw error(name_ + ": " + writer_ + " wrote nothing for " +
                      shortest_decimal(static_cast<double>(silence_limit_.count()) / 1000) + " s");
        }
      }
      n = ::read(input_.get(), buffer_.get() + buffer_size, buffer_size);
      if (n >= 0 || errno != EINTR) break;
    }
    if (n < 0) throw os_error(name_, errno);
  }
  // at_ and the kept bytes now end exactly where the new bytes begin.
  at_ = buffer_.get() + buffer_size - kept;
  end_ = buffer_.get() + buffer_size + n;
  clear_slack();
  // Keeps offset_of(at_) equal to kept_offset: with 3 bytes kept, buffer_offset_ becomes
  // kept_offset - buffer_size + 3, and at_ lies buffer_size - 3 bytes in.
  buffer_offset_ = kept_offset - (buffer_size - kept);
  // A read of 0 bytes means the input has ended, so no further read is asked for.
  if (n == 0) {
    ended_ = true;
    return false;
  }
  // The next read is asked for only after the swap, so the thread writes into the buffer the
  // caller has left.
  if (ahead_) ahead_->ask();
  return true;
}

// Skips white space, counting line feeds, then returns the word that follows, refilling at the
// buffer's end; an empty view means the input has ended.
std::string_view dump_words::next() {
  // Picks up a line start left by next_line_in_parts().
  line_offset_ = line_offset();
  for (;;) {
    while (at_ < end_ && is_white_space(*at_)) {
      if (*at_ == '\n') {
        ++line_;
        line_offset_ = offset_of(at_) + 1;
      }
      ++at_;
    }
    if (at_ == end_) {
      if (!refill()) return {};
      continue;
    }
    const char* word_end = at_;
    while (word_end < end_ && !is_white_space(*word_end)) ++word_end;
    // At the end of the input, a word running up to end_ is returned whole.
    if (word_end == end_ && !ended_) {
      // The word may go on in the bytes not read yet.
      if (static_cast<std::size_t>(end_ - at_) >= buffer_size) fail_too_long("word");
      // The result is not needed: at the end of the input ended_ is set, and the loop then returns
      // the word as it stands.
      refill();
      continue;
    }
    word_line_ = line_;
    // Counts from the line's first byte: a word at offset 45 on a line that starts at offset 40 is
    // column 6.
    word_column_ = static_cast<std::size_t>(offset_of(at_) - line_offset_) + 1;
    const std::string_view word(at_, static_cast<std::size_t>(word_end - at_));
    at_ = word_end;
    at_line_start_ = false;
    return word;
  }
}

// Points the message at the start of the word or line that outgrew the buffer.
void dump_words::fail_too_long(const char* what) {
  word_line_ = line_;
  word_column_ = static_cast<std::size_t>(offset_of(at_) - line_offset_) + 1;
  fail(std::string("a ") + what + " longer than " + std::to_string(buffer_size) + " bytes");
}

// While at_ is known to begin a line, its own offset is the line's start.
std::uint64_t dump_words::line_offset() const noexcept {
  return at_line_start_ ? offset_of(at_) : line_offset_;
}

// Returns the input from at_ up to the next line feed, without the feed, so it gives the rest of a
// line after next() took words from it. At the end it returns the last line that has no line feed,
// then nullopt.
std::optional<std::string_view> dump_words::next_line_in_parts() {
  line_offset_ = line_offset();
  for (;;) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)));
    if (feed == nullptr && !ended_) {
      if (static_cast<std::size_t>(end_ - at_) >= buffer_size) fail_too_long("line");
      refill();
      continue;
    }
    // The input ended right after a line feed: there are no more lines.
    if (feed == nullptr && at_ == end_) return std::nullopt;
    const char* line_end = feed != nullptr ? feed : end_;
    word_line_ = line_;
    // At a line start the column is 1, with no offset arithmetic.
    word_column_ = at_line_start_ ? 1 : static_cast<std::size_t>(offset_of(at_) - line_offset_) + 1;
    // A last line with no line feed leaves at_ not at a line start.
    at_line_start_ = feed != nullptr;
    const std::string_view line(at_, static_cast<std::size_t>(line_end - at_));
    at_ = line_end;
    if (feed != nullptr) {
      // Steps over the line feed, so the next call starts on the next line.
      ++at_;
      ++line_;
      line_offset_ = offset_of(at_);
    }
    return line;
  }
}

// Throws a parse_error whose message starts with name:line:column: and which carries the line and
// column too.
void dump_words::fail_at(std::size_t line, std::size_t column, const std::string& what) const {
  throw parse_error(name_ + ':' + std::to_string(line) + ':' + std::to_string(column) + ": " + what,
                    line, column);
}

}  // namespace decimal
