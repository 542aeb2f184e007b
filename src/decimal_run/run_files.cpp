/*
 * Reads a run's three fixed-size tables (samples, then the two result sets) from value files, each
 * through a value_reader over a given or stack buffer. A file holding fewer than entry_count
 * numbers goes to the reader's fail_count.
 */
#include "decimal/decimal_run/run_files.hpp"

#include <algorithm>

#include "decimal/readers/value_file.hpp"

namespace decimal {

// An empty dir or an absolute name gives the name unchanged; "out" with "a.txt" gives "out/a.txt",
// and "out/" gives the same without a second slash.
std::string path_in(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.starts_with('/')) return name;
  return dir.ends_with('/') ? dir + name : dir + '/' + name;
}

raw_table read_value_file(const std::string& path, std::span<char> buffer) {
  value_reader file(path, buffer);
  std::array<std::int64_t, entry_count> numbers;
  if (file.read(numbers) < entry_count) file.fail_count(entry_count);
  raw_table table;
  // The reader's range is the signed 32-bit one.
  std::transform(numbers.begin(), numbers.end(), table.begin(),
                 [](std::int64_t n) { return static_cast<std::int32_t>(n); });
  return table;
}

raw_table read_value_file(const std::string& path) {
  // Ordinary value files fit in one read; longer ones stream through.
  std::array<char, std::size_t{64} << 10> buffer;
  return read_value_file(path, buffer);
}

run_files read_run_files(const std::string& dir) {
  run_files files;
  files.samples = read_value_file(path_in(dir, samples_file));
  files.results_m = read_value_file(path_in(dir, results_m_file));
  files.results_c = read_value_file(path_in(dir, results_c_file));
  return files;
}

}  // namespace decimal
