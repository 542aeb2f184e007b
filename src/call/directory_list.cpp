/*
 * Collects directory names in a list that stores each name followed by one null byte, and fills it
 * from a file, or from standard input when given "-". The names are separated by newlines or by
 * null bytes. read_directory_list reads in 64 KiB chunks, refuses empty or overlong names, and
 * passes each name to add. for_each later splits the stored bytes back into names.
 */
#include "decimal/call/directory_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/system/file_descriptor.hpp"

namespace decimal {

void directory_list::add(std::string_view name) {
  names_.append(name);
  names_.append(std::string_view("\0", 1));
  ++count_;
}

void directory_list::for_each(const std::function<void(const std::string&)>& each) const {
  std::string name;  // a name may straddle two parts
  // Any bytes after the last null in a part stay in name, so a name that spans two parts is joined
  // when the next part arrives.
  names_.for_each_part([&](std::string_view part) {
    for (std::size_t end = part.find('\0'); end != std::string_view::npos; end = part.find('\0')) {
      name.append(part.substr(0, end));
      each(name);
      name.clear();
      part.remove_prefix(end + 1);
    }
    name.append(part);
  });
}

void read_directory_list(const std::string& list, bool null_separated, directory_list& into) {
  const bool standard_input = list == "-";
  const std::string name = standard_input ? "standard input" : shown_name(list);
  // Standard input is read where it is; only a named list is opened.
  file_descriptor owned(standard_input ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  if (!standard_input && owned.get() < 0) throw os_error(name, errno);
  const int fd = standard_input ? STDIN_FILENO : owned.get();
  const char end = null_separated ? '\0' : '\n';
  const std::size_t before = into.size();
  std::string current;
  std::size_t line = 1;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      throw os_error(name, errno);
    }
    if (n == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (buffer[i] != end) {
        // An endless line is no name: refused where it is.
        if (current.size() == longest_directory_name) {
          throw error(name + ":" + std::to_string(line) + ": a directory name longer than " +
                      std::to_string(longest_directory_name) + " bytes");
        }
        current += buffer[i];
        continue;
      }
      // An empty name would be the current directory, never meant.
      if (current.empty()) {
        throw error(name + ":" + std::to_string(line) + ": an empty directory name");
      }
      into.add(current);
      current.clear();
      ++line;
    }
  }
  if (!current.empty()) into.add(current);  // no end after the last
  // Comparing with the earlier size makes a list that adds nothing fail, even when into already
  // held names.
  if (into.size() == before) throw error(name + " names no directory");
}

}  // namespace decimal
