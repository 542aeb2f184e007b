/*
 * Collects text in memory and moves it to an unlinked temporary file whenever memory reaches
 * memory_limit_, so large output does not stay in memory. Readers get the spilled bytes first and
 * then what is left in memory. for_each_part, release and head therefore give the text in the
 * order it was appended, and discard drops both stores.
 */
#include "decimal/system/held_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/system/write_all.hpp"

namespace decimal {
namespace {

file_descriptor open_unlinked_temporary() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  // O_TMPFILE makes a file with no name, so nothing has to be removed later.
  file_descriptor file(::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.get() >= 0) return file;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string name = std::string(dir) + "/decimal-diff.XXXXXX";
  file_descriptor named(::mkostemp(name.data(), O_CLOEXEC));
  if (named.get() < 0) throw os_error("temporary file in " + shown_name(dir), errno);
  ::unlink(name.c_str());
  // The open descriptor keeps the unlinked file readable until it is closed.
  return named;
}

}  // namespace

void held_output::append(std::string_view text) {
  memory_.append(text);
  // With a limit of 4096, an append that brings memory to 5000 bytes writes all 5000 out and
  // empties memory; spilled_ counts the bytes in the file.
  if (memory_.size() >= memory_limit_) spill();
}

void held_output::spill() {
  if (spill_file_.get() < 0) spill_file_ = open_unlinked_temporary();
  try {
    write_all(spill_file_.get(), memory_);
  } catch (const write_failure& e) {
    // The temporary file's trouble is the run's, not standard output's.
    throw error("temporary file: " +
                std::string(e.what()).substr(std::string("write error: ").size()));
  }
  spilled_ += memory_.size();
  memory_.clear();
}

void held_output::for_each_part(const std::function<void(std::string_view)>& take) const {
  if (spilled_ != 0) {
    // On the heap: a small stack (ulimit -s) must not end the program.
    std::vector<char> buffer(std::size_t{64} << 10);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(spill_file_.get(), buffer.data(), buffer.size(), at);
      if (n < 0) {
        // After EINTR the read is retried at the same offset.
        if (errno == EINTR) continue;
        throw os_error("temporary file", errno);
      }
      if (n == 0) break;
      take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      at += n;
    }
  }
  take(memory_);
}

void held_output::release(int fd) {
  for_each_part([fd](std::string_view part) { write_all(fd, part); });
  // Afterwards both stores are empty, so the object can be filled again.
  discard();
}

void held_output::release(held_output& into) {
  for_each_part([&into](std::string_view part) { into.append(part); });
  discard();
}

std::string held_output::head(std::size_t limit) const {
  std::string text;
  if (spilled_ != 0) {
    // With a limit of 100, 60 bytes spilled and 80 in memory, this reads 60 bytes from the file
    // and then appends 40 from memory.
    text.resize(std::min(limit, spilled_));
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n =
          ::pread(spill_file_.get(), text.data() + at, text.size() - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      // A zero read before the expected bytes arrive means the file holds fewer than spilled_
      // bytes, and is reported as EIO.
      if (n <= 0) throw os_error("temporary file", n < 0 ? errno : EIO);
      at += static_cast<std::size_t>(n);
    }
  }
  // text never exceeds limit here, and append takes at most what memory holds.
  text.append(memory_, 0, limit - text.size());
  return text;
}

void held_output::discard() {
  memory_.clear();
  // Closing the descriptor releases the unlinked file along with its contents.
  spill_file_.reset();
  spilled_ = 0;
}

}  // namespace decimal
