/*
 * Builds a run's file paths inside one directory and reads the list of directories a batch works
 * through. paths_of joins each configured name onto `dir` and leaves the samples and
 * imaginary-part paths empty when their names are unset. read_directory_list reads a file, or
 * standard input for "-", and splits it on newlines or on NUL bytes.
 */
#include "decimal/call_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "decimal/display.hpp"
#include "decimal/error.hpp"
#include "decimal/file_descriptor.hpp"

namespace decimal {

run_paths paths_of(const batch_settings& settings, const std::string& dir) {
  std::optional<std::string> samples;
  // Without a samples name, the run has no samples path at all.
  if (settings.samples_name) samples = path_in(dir, *settings.samples_name);
  const auto in_dir = [&](const std::optional<std::string>& name) {
    return name ? std::optional(path_in(dir, *name)) : std::nullopt;
  };
  return {samples,
          path_in(dir, settings.results_m_name),
          path_in(dir, settings.results_c_name),
          settings.encodings,
          in_dir(settings.results_m_imag_name),
          in_dir(settings.results_c_imag_name),
          settings.rules.channels.count,
          settings.sample_per_entry};
}

std::vector<std::string> read_directory_list(const std::string& list, bool null_separated) {
  const bool standard_input = list == "-";
  const std::string name = standard_input ? "standard input" : shown_name(list);
  // For standard input no file is opened: file_descriptor is given -1, and reads use STDIN_FILENO.
  file_descriptor owned(standard_input ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  if (!standard_input && owned.get() < 0) throw os_error(name, errno);
  const int fd = standard_input ? STDIN_FILENO : owned.get();
  const char end = null_separated ? '\0' : '\n';
  std::vector<std::string> directories;
  std::string current;
  // line is one more than the number of separators seen so far, so an error names the 1-based
  // entry: "a\n\nb" fails at 2.
  std::size_t line = 1;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      throw os_error(name, errno);
    }
    if (n == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (buffer[i] != end) {
        current += buffer[i];
        continue;
      }
      // An empty name would be the current directory, never meant.
      if (current.empty()) {
        throw error(name + ":" + std::to_string(line) + ": an empty directory name");
      }
      directories.push_back(std::move(current));
      current.clear();
      ++line;
    }
  }
  // A last name with no separator after it is still kept, and a trailing separator adds nothing.
  if (!current.empty()) directories.push_back(std::move(current));  // no end after the last
  if (directories.empty()) throw error(name + " names no directory");
  return directories;
}

}  // namespace decimal
