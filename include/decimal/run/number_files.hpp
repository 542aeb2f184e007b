#pragma once

#include <memory>
#include <span>
#include <string>

#include "decimal/readers/dump_reader.hpp"
#include "decimal/readers/encoding.hpp"
#include "decimal/readers/number_source.hpp"

namespace decimal {

// The numbers of the file at `path`, written in `form`, read through
// `buffer` (not empty); results must lie in `range`. Real values (and an
// .npy file's floats, which only `reals` allows) are read as real_word()s. A sample file is read
// with the default range, which hex and binary words widen to the unsigned
// 32-bit patterns (up to 2^32 - 1). A dump's numbers are the samples of
// `dump`'s signals. Throws error when it cannot be opened.
std::unique_ptr<number_source> open_numbers(const std::string& path, encoding form,
                                            std::span<char> buffer, number_range range,
                                            bool reals = false, const dump_selection& dump = {});

// The range of a sample file in `form`.
number_range samples_range(encoding form);

}  // namespace decimal
