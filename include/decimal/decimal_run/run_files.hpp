#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace decimal {

// The files of a run, inside its directory.
inline constexpr const char* samples_file = "samples.txt";
inline constexpr const char* results_m_file = "results_m.txt";  // the reference model's
inline constexpr const char* results_c_file = "results_c.txt";  // the implementation's

// `name` inside `dir`: the name alone for an empty `dir` (the current
// directory), DIR/NAME otherwise.
std::string path_in(const std::string& dir, const std::string& name);

// decimal reads this many numbers from each file; the rest is never read.
inline constexpr std::size_t entry_count = 201;

using raw_table = std::array<std::int32_t, entry_count>;

// The first entry_count numbers of the file at `path`, signed 32-bit, read
// through `buffer` (not empty) and never past the white space that ends the
// last of them. Throws error when the file cannot be opened or read,
// parse_error when it is malformed or holds fewer numbers.
raw_table read_value_file(const std::string& path, std::span<char> buffer);

// The same through a buffer of its own, sized for ordinary files.
raw_table read_value_file(const std::string& path);

// decimal's run: the input and the two result sets.
struct run_files {
  raw_table samples;
  raw_table results_m;
  raw_table results_c;
};

// Reads the three files from `dir` in the order samples, results_m,
// results_c, each closed before the next is opened; the first error ends it.
run_files read_run_files(const std::string& dir = {});

}  // namespace decimal
