/*
 * Maps encoding names to enum values by their position in one name table, and sets the number
 * range a samples file may hold. It also opens a number_source of the matching reader for a path
 * and encoding. A text encoding gives way to the NumPy reader when a .npy file starts with its
 * magic; byte sizes, byte orders and radix arguments are chosen case by case.
 */
#include "decimal/encoding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "decimal/file_descriptor.hpp"
#include "decimal/npy_file.hpp"
#include "decimal/radix_file.hpp"
#include "decimal/raw_file.hpp"
#include "decimal/real_file.hpp"

namespace decimal {

namespace {

// Index i holds the name of the encoding whose value is i, so this order must follow the enum's.
constexpr std::array<std::string_view, 17> names{
    "dec",  "hex",   "bin",   "chex",  "s8",    "s16le", "s16be", "s32le", "s32be",
    "real", "f32le", "f32be", "f64le", "f64be", "npy",   "vcd",   "fst"};

}  // namespace

// at throws std::out_of_range for a value past the table.
std::string_view encoding_name(encoding form) { return names.at(static_cast<std::size_t>(form)); }

std::optional<encoding> parse_encoding(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<encoding>(i);
  }
  return std::nullopt;
}

number_range samples_range(encoding form) {
  number_range range;
  range.max_word_size = longest_word;
  range.comments = true;
  // Hex, binary and chex samples may reach UINT32_MAX, so a full 32-bit pattern such as ffffffff
  // is accepted; the other encodings keep number_range's default maximum.
  if (form == encoding::hex || form == encoding::bin || form == encoding::chex) {
    range.max = UINT32_MAX;
  }
  return range;
}

namespace {

// Whether a file named as NumPy's starts with its magic: one that the text
// encodings would only refuse.
bool npy_by_name_and_content(const std::string& path) {
  if (!path.ends_with(".npy") && !path.ends_with(".NPY")) return false;
  const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::array<char, 6> head{};
  // A file that cannot be opened, a failed read or fewer than six bytes all give false, so the
  // path stays with the text reader.
  return file.get() >= 0 && ::pread(file.get(), head.data(), head.size(), 0) == 6 &&
         std::string_view(head.data(), head.size()) == "\x93NUMPY";
}

}  // namespace

std::unique_ptr<number_source> open_numbers(const std::string& path, encoding form,
                                            std::span<char> buffer, number_range range, bool reals,
                                            const dump_selection& dump) {
  const bool text = form == encoding::dec || form == encoding::hex || form == encoding::bin ||
                    form == encoding::chex;
  // Only a text encoding is overridden; an explicit binary encoding reads the file as chosen.
  if (text && npy_by_name_and_content(path)) form = encoding::npy;
  const auto floats = [&](unsigned size, bool big_endian) {
    return std::make_unique<raw_reader>(
        path, buffer, raw_word{size, big_endian, raw_kind::ieee_float}, std::move(range));
  };
  switch (form) {
    case encoding::real:
      return std::make_unique<real_reader>(path, buffer, std::move(range));
    case encoding::f32le:
      return floats(4, false);
    case encoding::f32be:
      return floats(4, true);
    case encoding::f64le:
      return floats(8, false);
    case encoding::f64be:
      return floats(8, true);
    case encoding::npy:
      return open_npy(path, buffer, std::move(range), reals);
    case encoding::dec:
      return std::make_unique<value_reader>(path, buffer, std::move(range));
    case encoding::hex:
      return std::make_unique<radix_reader>(path, buffer, 4U, std::move(range));
    case encoding::bin:
      return std::make_unique<radix_reader>(path, buffer, 1U, std::move(range));
    case encoding::chex:
      return std::make_unique<radix_reader>(path, buffer, 4U, std::move(range), true);
    case encoding::s8:
      return std::make_unique<raw_reader>(path, buffer, 1, false, std::move(range));
    case encoding::s16le:
      return std::make_unique<raw_reader>(path, buffer, 2, false, std::move(range));
    case encoding::s16be:
      return std::make_unique<raw_reader>(path, buffer, 2, true, std::move(range));
    case encoding::s32le:
      return std::make_unique<raw_reader>(path, buffer, 4, false, std::move(range));
    case encoding::vcd:
    case encoding::fst:
      return open_dump(path, form == encoding::fst, dump, std::move(range), reals);
    // s32be leaves the switch for the big-endian 4-byte reader below, which also serves any value
    // no case names.
    case encoding::s32be:
      break;
  }
  return std::make_unique<raw_reader>(path, buffer, 4, true, std::move(range));
}

}  // namespace decimal
