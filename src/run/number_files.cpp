/*
 * Picks and builds the reader for one number file from its encoding, and sets the bounds that
 * samples are read under. open_numbers sorts the encoding into a family and builds that family's
 * reader from the given buffer and range. A file that a decimal or radix text encoding would read
 * is opened as NumPy instead when both its name and its first six bytes say so. Dump encodings
 * leave the switch and go to open_dump.
 */
#include "decimal/run/number_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "decimal/readers/npy_file.hpp"
#include "decimal/readers/radix_file.hpp"
#include "decimal/readers/raw_file.hpp"
#include "decimal/readers/real_file.hpp"
#include "decimal/readers/value_file.hpp"
#include "decimal/system/file_descriptor.hpp"

namespace decimal {

number_range samples_range(encoding form) {
  number_range range;
  range.max_word_size = longest_word;
  range.comments = true;
  // Only radix encodings cap samples at UINT32_MAX; the others keep the range's default maximum.
  if (is_radix(form)) range.max = UINT32_MAX;
  return range;
}

namespace {

// Whether a file named as NumPy's starts with its magic: one that the text
// encodings would only refuse.
bool npy_by_name_and_content(const std::string& path) {
  // The cheap name test comes first, so the file is opened only for names ending in .npy or .NPY.
  if (!path.ends_with(".npy") && !path.ends_with(".NPY")) return false;
  const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::array<char, 6> head{};
  // A failed open, a short read or a different head all give false, and the file is then read as
  // text.
  return file.get() >= 0 && ::pread(file.get(), head.data(), head.size(), 0) == 6 &&
         std::string_view(head.data(), head.size()) == "\x93NUMPY";
}

}  // namespace

std::unique_ptr<number_source> open_numbers(const std::string& path, encoding form,
                                            std::span<char> buffer, number_range range, bool reals,
                                            const dump_selection& dump) {
  const encoding_family family = family_of(form);
  const bool integer_text =
      family == encoding_family::decimal_text || family == encoding_family::radix_text;
  // Real text and raw encodings are never redirected to NumPy, even for a .npy name.
  if (integer_text && npy_by_name_and_content(path)) {
    return open_npy(path, buffer, std::move(range), reals);
  }
  const encoding_row& row = row_of(form);
  switch (family) {
    case encoding_family::decimal_text:
      return std::make_unique<value_reader>(path, buffer, std::move(range));
    case encoding_family::radix_text:
      return std::make_unique<radix_reader>(path, buffer, row.digit_bits, std::move(range),
                                            row.c_literals);
    case encoding_family::real_text:
      return std::make_unique<real_reader>(path, buffer, std::move(range));
    case encoding_family::raw_integer:
      return std::make_unique<raw_reader>(
          path, buffer,
          raw_word{row.word_bytes, row.big_endian,
                   row.unsigned_words ? raw_kind::unsigned_integer : raw_kind::signed_integer},
          std::move(range));
    case encoding_family::raw_float:
      return std::make_unique<raw_reader>(
          path, buffer, raw_word{row.word_bytes, row.big_endian, raw_kind::ieee_float},
          std::move(range));
    case encoding_family::npy:
      return open_npy(path, buffer, std::move(range), reals);
    case encoding_family::dump:
      // Breaking out leaves open_dump below as the path for dumps and for any family value the
      // switch does not name.
      break;
  }
  // The flag is true only for encoding::fst, which selects that kind of dump.
  return open_dump(path, form == encoding::fst, dump, std::move(range), reals);
}

}  // namespace decimal
