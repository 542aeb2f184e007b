#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace decimal {

// How a file's numbers are written: text words separated by white space
// (decimal; hex and binary as HDL benches write them; C and Python hex
// literals; real numbers as models write them), raw binary words back to
// back, named as audio tools name them (signed integers, IEEE floats), or
// a NumPy .npy file; or a signal of a waveform dump (VCD, FST). Each has
// its row in `encodings`, in the order of this enum.
enum class encoding {
  dec,
  hex,
  bin,
  chex,
  s8,
  s16le,
  s16be,
  s32le,
  s32be,
  npy,
  real,
  f32le,
  f32be,
  f64le,
  f64be,
  vcd,
  fst
};

// How an encoding's words are read, and so which reader reads them.
enum class encoding_family {
  decimal_text,  // signed decimal words
  radix_text,    // hex or binary patterns
  real_text,     // real numbers written out
  raw_integer,   // signed binary integers back to back
  raw_float,     // IEEE floats back to back
  npy,           // a NumPy .npy file: its header tells
  dump           // a signal of a waveform dump
};

// The files of a run an encoding may be given for.
enum file_role : unsigned { samples_role = 1U, model_role = 2U, impl_role = 4U };
constexpr unsigned any_file = samples_role | model_role | impl_role;

struct encoding_row {
  encoding form;
  std::string_view name;
  encoding_family family;
  unsigned roles;               // the file_roles it may be given for
  unsigned word_bytes = 0;      // raw words: bytes a word
  bool big_endian = false;      // raw words: most significant byte first
  unsigned digit_bits = 0;      // radix words: bits a digit
  bool c_literals = false;      // radix words: 0x1f and -0x27
  std::string_view note = {};   // what --help says after its name
  bool unsigned_words = false;  // raw integers: unsigned rather than two's complement
};

inline constexpr std::array<encoding_row, 17> encodings{{
    {encoding::dec, "dec", encoding_family::decimal_text, any_file, 0, false, 0, false,
     "(default)"},
    {encoding::hex, "hex", encoding_family::radix_text, any_file, 0, false, 4},
    {encoding::bin, "bin", encoding_family::radix_text, any_file, 0, false, 1, false,
     "(HDL words)"},
    {encoding::chex, "chex", encoding_family::radix_text, any_file, 0, false, 4, true,
     "(0x1f, -0x27)"},
    {encoding::s8, "s8", encoding_family::raw_integer, any_file, 1},
    {encoding::s16le, "s16le", encoding_family::raw_integer, any_file, 2},
    {encoding::s16be, "s16be", encoding_family::raw_integer, any_file, 2, true},
    {encoding::s32le, "s32le", encoding_family::raw_integer, any_file, 4},
    {encoding::s32be, "s32be", encoding_family::raw_integer, any_file, 4, true, 0, false,
     "(raw words)"},
    {encoding::npy, "npy", encoding_family::npy, any_file, 0, false, 0, false,
     "(a NumPy .npy file)"},
    {encoding::real, "real", encoding_family::real_text, model_role, 0, false, 0, false,
     "(0.447, -1.2e-05, 0x1.8p-3)"},
    {encoding::f32le, "f32le", encoding_family::raw_float, model_role, 4},
    {encoding::f32be, "f32be", encoding_family::raw_float, model_role, 4, true},
    {encoding::f64le, "f64le", encoding_family::raw_float, model_role, 8},
    {encoding::f64be, "f64be", encoding_family::raw_float, model_role, 8, true, 0, false,
     "(IEEE words)"},
    {encoding::vcd, "vcd", encoding_family::dump, model_role | impl_role},
    {encoding::fst, "fst", encoding_family::dump, model_role | impl_role, 0, false, 0, false,
     "(a waveform dump: see --impl-signal)"},
}};

constexpr const encoding_row& row_of(encoding form) noexcept {
  return encodings[static_cast<std::size_t>(form)];
}

constexpr encoding_family family_of(encoding form) noexcept { return row_of(form).family; }

// Whether a file in `form` is a waveform dump, whose signals are named apart.
constexpr bool is_dump(encoding form) noexcept { return family_of(form) == encoding_family::dump; }

// Whether words of `form` are binary words rather than text.
constexpr bool is_raw(encoding form) noexcept {
  const encoding_family family = family_of(form);
  return family == encoding_family::raw_integer || family == encoding_family::raw_float ||
         family == encoding_family::npy;
}

// Whether words of `form` are always real values (npy's are when its dtype says so).
constexpr bool is_real(encoding form) noexcept {
  const encoding_family family = family_of(form);
  return family == encoding_family::real_text || family == encoding_family::raw_float;
}

// Whether words of `form` are hex or binary patterns.
constexpr bool is_radix(encoding form) noexcept {
  return family_of(form) == encoding_family::radix_text;
}

// Whether words of `form` may be of unknown bits (x, z, U, ...): text words and dumps.
constexpr bool is_text_or_dump(encoding form) noexcept {
  const encoding_family family = family_of(form);
  return family == encoding_family::decimal_text || family == encoding_family::radix_text ||
         family == encoding_family::dump;
}

namespace detail {

// The names of the encodings `roles` allow, joined by spaces, NUL-ended.
constexpr auto encoding_words(unsigned roles) {
  std::array<char, 128> words{};
  std::size_t at = 0;
  for (const encoding_row& row : encodings) {
    if ((row.roles & roles) != roles) continue;
    if (at != 0) words.at(at++) = ' ';
    for (const char c : row.name) words.at(at++) = c;
  }
  return words;
}

}  // namespace detail

// The names of the encodings a file of each role may be given in, as the
// completion offers them.
inline constexpr auto samples_encoding_words = detail::encoding_words(samples_role);
inline constexpr auto model_encoding_words = detail::encoding_words(model_role);
inline constexpr auto impl_encoding_words = detail::encoding_words(impl_role);

// The encoding a name such as "hex" or "s16le" stands for.
std::optional<encoding> parse_encoding(std::string_view name);

// The names of the encodings of `families` (every one when none), as a
// message lists them: "s8, s16le or s16be".
std::string encoding_list(std::initializer_list<encoding_family> families = {});

// --help's words on the encodings given for exactly the files of `roles`,
// each with its note: "s32be (raw words), npy (a NumPy .npy file)"; " or "
// before the last when `or_last`.
std::string encoding_help_list(unsigned roles, bool or_last);

// The name of an encoding, as it is given.
constexpr std::string_view encoding_name(encoding form) noexcept { return row_of(form).name; }

}  // namespace decimal
