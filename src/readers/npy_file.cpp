/*
 * Opens a NumPy .npy file and turns its header into the word type and entry count that raw_reader
 * needs. open_npy() checks the magic and version, then reads the header's length and the header
 * text. parse_npy_header() reads that text as a Python dict literal through header_dict, and
 * keys_of(), word_of() and entries_of() check its three keys and map descr and shape. The array's
 * bytes are then read by a raw_reader wrapped in npy_reader, which requires the file to hold
 * exactly as many words as the shape says. Every failure throws an error that starts with the
 * file's name.
 */
#include "decimal/readers/npy_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/system/file_descriptor.hpp"

namespace decimal {
namespace {

// Six bytes, compared with the file's first six.
constexpr std::string_view magic = "\x93NUMPY";

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw error(name + ": " + what);
}

// Strips only spaces and line feeds from both ends, the padding numpy puts around the dict.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// A Python literal of the kinds an .npy header holds: a string, True or
// False, an integer, or a tuple or list of them (a structured dtype).
struct literal {
  // type picks which of the fields below hold the value.
  enum class kind { string, boolean, integer, tuple, list } type;
  std::string_view source;  // as written; a string's without its quotes
  // Used only for a boolean.
  bool truth = false;
  // The items of a tuple or list, in order.
  std::vector<literal> items{};
};

// Reads the dict of an .npy header as Python's literal_eval would, within
// the kinds above; nothing is taken from inside a string.
class header_dict {
 public:
  // The dict's entries; nullopt for text that is not such a dict.
  static std::optional<std::vector<std::pair<std::string_view, literal>>> parse(
      std::string_view text) {
    // Accepts {} and a comma after the last entry, as Python does. Keys must be strings; a key
    // given twice is kept twice, for keys_of() to reject.
    header_dict parser(text);
    std::vector<std::pair<std::string_view, literal>> entries;
    if (!parser.eat('{')) return std::nullopt;
    while (!parser.eat('}')) {
      const std::optional<literal> key = parser.value(0);
      if (!key || key->type != literal::kind::string || !parser.eat(':')) return std::nullopt;
      const std::optional<literal> value = parser.value(0);
      if (!value) return std::nullopt;
      entries.emplace_back(key->source, *value);
      if (!parser.eat(',')) {
        if (!parser.eat('}')) return std::nullopt;
        break;
      }
    }
    parser.skip_blanks();
    // Anything but blanks after the closing brace means the text is not one dict.
    if (parser.at_ != text.size()) return std::nullopt;
    return entries;
  }

 private:
  explicit header_dict(std::string_view text) : text_(text) {}

  // Skips spaces, tabs, line feeds and carriage returns.
  void skip_blanks() {
    while (at_ < text_.size() &&
           std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
  }

  bool eat(char c) {
    skip_blanks();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Skips no blanks of its own: value() has already done so before calling it.
  bool eat_word(std::string_view word) {
    if (!text_.substr(at_).starts_with(word)) return false;
    const std::size_t end = at_ + word.size();
    // A whole word: "Falsey" is a name, not False.
    if (end < text_.size() &&
        (std::isalnum(static_cast<unsigned char>(text_[end])) != 0 || text_[end] == '_')) {
      return false;
    }
    at_ = end;
    return true;
  }

  std::optional<literal> value(int depth) {
    skip_blanks();
    // More than 8 levels of nesting are refused, so a header cannot drive the recursion without
    // bound.
    if (at_ == text_.size() || depth > 8) return std::nullopt;
    const char c = text_[at_];
    if (c == '\'' || c == '"') {
      // With no closing quote, end is npos; substr then clamps the length, and the check below
      // rejects the string.
      const std::size_t end = text_.find(c, at_ + 1);
      const std::string_view contents = text_.substr(at_ + 1, end - at_ - 1);
      // numpy writes no escapes; a backslash would change what the string means.
      if (end == std::string_view::npos || contents.find('\\') != std::string_view::npos ||
          contents.find('\n') != std::string_view::npos) {
        return std::nullopt;
      }
      at_ = end + 1;
      return literal{literal::kind::string, contents};
    }
    if (eat_word("True")) return literal{literal::kind::boolean, {}, true};
    if (eat_word("False")) return literal{literal::kind::boolean, {}, false};
    // Only unsigned digits: a sign starts no literal here, so a negative shape fails to parse.
    if (c >= '0' && c <= '9') {
      const std::size_t start = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      const std::string_view digits = text_.substr(start, at_ - start);
      // The digits' view stops before this suffix.
      if (at_ < text_.size() && (text_[at_] == 'L' || text_[at_] == 'l')) ++at_;  // Python 2's long
      return literal{literal::kind::integer, digits};
    }
    if (c == '(' || c == '[') {
      const char close = c == '(' ? ')' : ']';
      const std::size_t start = at_++;
      literal sequence{c == '(' ? literal::kind::tuple : literal::kind::list, {}};
      // Tells (3,) apart from (3), and also allows a comma after a list's last item.
      bool comma_after_last = false;
      while (!eat(close)) {
        std::optional<literal> item = value(depth + 1);
        if (!item) return std::nullopt;
        sequence.items.push_back(std::move(*item));
        comma_after_last = eat(',');
        if (!comma_after_last) {
          if (!eat(close)) return std::nullopt;
          break;
        }
      }
      // (3) is 3 in Python, not a tuple.
      if (sequence.type == literal::kind::tuple && sequence.items.size() == 1 &&
          !comma_after_last) {
        return std::nullopt;
      }
      // The text from the opening bracket through the closing one, e.g. (1000,), for use in
      // messages.
      sequence.source = text_.substr(start, at_ - start);
      return sequence;
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads exactly `out.size()` bytes; returns how many came before the end.
std::size_t read_exactly(int fd, std::span<char> out, const std::string& name) {
  // Loops because read() may return fewer bytes than asked. Interrupted reads are retried, other
  // failures throw, and end of file returns the short count.
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(name, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The raw words of an .npy array, as many as its shape says.
class npy_reader final : public number_source {
 public:
  npy_reader(std::unique_ptr<raw_reader> words, std::uint64_t entries)
      : words_(std::move(words)), entries_(entries) {}

  // Never asks raw_reader for more entries than the shape has left: with 998 of 1000 read, a
  // request for 5 asks for 2.
  std::size_t read(std::span<std::int64_t> out, bool values) override {
    const std::uint64_t left = entries_ - words_->count();
    const std::size_t wanted = out.size() < left ? out.size() : static_cast<std::size_t>(left);
    const std::size_t got = words_->read(out.first(wanted), values);
    // Fewer words than asked while the shape says more: the file ended early.
    if (got < wanted) {
      throw parse_error(name() + ": holds " + std::to_string(words_->count()) +
                            " entries where its header's shape says " + std::to_string(entries_),
                        0, 0);
    }
    // Once the shape's last entry has been given, or none is left, a request for more probes one
    // word; any word found there is one too many.
    if (got == left && out.size() > got) {
      std::int64_t extra = 0;
      if (words_->read(std::span(&extra, 1), false) != 0) {
        throw parse_error(name() + ": more words than its header's shape, " +
                              std::to_string(entries_) + ", holds",
                          0, 0);
      }
    }
    return got;
  }
  std::size_t count() const noexcept override { return words_->count(); }
  std::size_t unknown() const noexcept override { return 0; }
  bool real() const noexcept override { return words_->real(); }
  const std::string& name() const noexcept override { return words_->name(); }

 private:
  std::unique_ptr<raw_reader> words_;
  std::uint64_t entries_;
};

// The header's three keys, each given once.
struct header_keys {
  // These point into the entries of parse_npy_header() and stay valid while those live.
  const literal* descr = nullptr;
  const literal* fortran_order = nullptr;
  const literal* shape = nullptr;
};

// Exactly the three keys numpy writes, each once.
header_keys keys_of(const std::string& name,
                    const std::vector<std::pair<std::string_view, literal>>& entries) {
  header_keys keys;
  for (const auto& [key, value] : entries) {
    // Any other key fails, and so does any of these three given twice; a missing key stays null
    // for the checks that follow.
    const literal** slot = key == "descr"           ? &keys.descr
                           : key == "fortran_order" ? &keys.fortran_order
                           : key == "shape"         ? &keys.shape
                                                    : nullptr;
    if (slot == nullptr) {
      fail(name,
           "not a .npy header: a key " + quote(key) + " besides descr, fortran_order and shape");
    }
    if (*slot != nullptr) fail(name, "not a .npy header: the key " + quote(key) + " twice");
    *slot = &value;
  }
  return keys;
}

// descr: '<f8', '|u1', '>i2': byte order, kind and size.
raw_word word_of(const std::string& name, const literal* descr_value) {
  // A tuple or list descr is a structured dtype and is refused, as is a missing one.
  if (descr_value == nullptr || descr_value->type != literal::kind::string) {
    fail(name, "a structured or missing dtype where one of i1 i2 i4 i8 u1 u2 u4 f4 f8 is needed");
  }
  const std::string_view descr = descr_value->source;
  raw_word word{0, false};
  // Three characters, for byte order, kind and size: '<i2' is a little-endian 2-byte signed
  // integer, '>f8' a big-endian 8-byte float.
  const bool known =
      descr.size() == 3 && std::string_view("<>|=").find(descr[0]) != std::string_view::npos;
  const std::string_view kind = known ? descr.substr(1) : std::string_view();
  if (kind == "i1" || kind == "i2" || kind == "i4" || kind == "i8") {
    word.kind = raw_kind::signed_integer;
  } else if (kind == "u1" || kind == "u2" || kind == "u4") {
    word.kind = raw_kind::unsigned_integer;
  } else if (kind == "f4" || kind == "f8") {
    word.kind = raw_kind::ieee_float;
  } else if (descr.size() >= 3 && descr[1] == 'c' &&
             (descr.ends_with("8") || descr.ends_with("16"))) {
    // '<c8' holds two float32 parts and '<c16' two float64 parts, so the hint names the part type
    // to view the array as.
    const char* const parts = descr.ends_with("16") ? "float64" : "float32";
    fail(name, "a complex dtype " + quote(descr) + ": save z.view(np." + parts +
                   ") (I and Q interleaved) and read it with --complex");
  } else {
    fail(name, "a dtype " + quote(descr) + " where one of i1 i2 i4 i8 u1 u2 u4 f4 f8 is needed");
  }
  // The size digit gives the bytes, e.g. '4' - '0' is 4. This is reached only for the kinds above,
  // since every other branch fails.
  word.size = static_cast<unsigned>(kind[1] - '0');
  // '=' is the machine's order, '|' none (of one byte); numpy writes '<' for both on this one.
  word.big_endian = descr[0] == '>';
  return word;
}

// shape: (1000,): the entries of a 1-D array.
std::uint64_t entries_of(const std::string& name, const literal* shape_value) {
  // The shape must be a tuple of whole numbers; a list, a negative number or a missing key all
  // fail.
  if (shape_value == nullptr || shape_value->type != literal::kind::tuple ||
      std::ranges::any_of(shape_value->items,
                          [](const literal& n) { return n.type != literal::kind::integer; })) {
    fail(name, "not a .npy header: no shape of whole numbers");
  }
  const std::string_view shape = shape_value->source;
  // Two dimensions with 1 to 64 columns get a hint: (500, 2) suggests --channels=2 or --complex.
  const std::size_t dimensions = shape_value->items.size();
  // Rows of up to 64 columns are frames of as many channels, as numpy lays them out.
  if (std::uint64_t columns = 0;
      dimensions == 2 &&
      std::from_chars(shape_value->items[1].source.data(),
                      shape_value->items[1].source.data() + shape_value->items[1].source.size(),
                      columns)
              .ec == std::errc() &&
      columns >= 1 && columns <= 64) {
    fail(name, "a 2-D array " + std::string(shape) +
                   " where a 1-D one is needed: its rows are frames; save a.reshape(-1) and "
                   "read it with --channels=" +
                   std::to_string(columns) + (columns == 2 ? " (or --complex for I and Q)" : ""));
  }
  // Any other number of dimensions fails, including 0 for ().
  if (dimensions != 1) {
    fail(name, "a " + std::to_string(dimensions) + "-D array " + std::string(shape) +
                   " where a 1-D one is needed");
  }
  const std::string_view digits = shape_value->items[0].source;
  std::uint64_t entries = 0;
  // The digits are never empty, so only a count past 2^64 - 1 fails here.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), entries);
  if (ec != std::errc()) {
    fail(name, "a shape " + std::string(shape) + " of more entries than any file holds");
  }
  return entries;
}

}  // namespace

npy_array parse_npy_header(const std::string& name, std::string_view header) {
  // The header is trimmed only for the parse; the untrimmed header must still end in a line feed.
  const std::string_view dict = trimmed(header);
  const auto entries = header_dict::parse(dict);
  if (!entries || !header.ends_with('\n')) {
    // At most the first 60 characters of the dict are shown.
    fail(name, "not a .npy header: " + quote(dict.substr(0, 60), dict.size() > 60));
  }
  const header_keys keys = keys_of(name, *entries);
  // descr is checked before fortran_order and shape, so a bad dtype is the error reported first.
  npy_array array{word_of(name, keys.descr), 0};
  if (keys.fortran_order == nullptr || keys.fortran_order->type != literal::kind::boolean) {
    fail(name, "not a .npy header: no fortran_order of True or False");
  }
  if (keys.fortran_order->truth) fail(name, "a Fortran-order array where C order is needed");
  array.entries = entries_of(name, keys.shape);
  return array;
}

std::unique_ptr<number_source> open_npy(const std::string& path, std::span<char> buffer,
                                        number_range range, bool reals) {
  const std::string name = shown_name(path);
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw os_error(name, errno);
  // The magic string, the version, and the header's length: 2 bytes in 1.0, 4 after.
  std::array<char, 12> lead{};
  // The first 10 bytes: 6 of magic, the major and minor version, and the two length bytes that
  // version 1.0 has.
  const std::size_t got = read_exactly(file.get(), std::span(lead).first(10), name);
  // Fewer than 8 bytes cannot hold both the magic and the version.
  if (got < 8 || std::string_view(lead.data(), magic.size()) != magic) {
    fail(name, "not a NumPy .npy file (no \\x93NUMPY at its start)");
  }
  const auto major = static_cast<unsigned char>(lead[6]);
  if (major < 1 || major > 3) {
    fail(name, "a .npy file of version " + std::to_string(major) + '.' +
                   std::to_string(static_cast<unsigned char>(lead[7])) +
                   " where 1.0, 2.0 or 3.0 is needed");
  }
  const std::size_t length_bytes = major == 1 ? 2 : 4;
  // got < 10 means the file ends inside the length field. Versions 2.0 and 3.0 read their two
  // further length bytes into lead[10] and lead[11].
  if (got < 10 || read_exactly(file.get(), std::span(lead).subspan(10, length_bytes - 2), name) !=
                      length_bytes - 2) {
    fail(name, "a .npy header cut short");
  }
  std::size_t length = 0;
  // Little-endian, with lead[8] lowest: the bytes 0x76 0x00 give 118.
  for (std::size_t i = length_bytes; i-- > 0;) {
    length = (length << 8) | static_cast<unsigned char>(lead[8 + i]);
  }
  // Far more than numpy ever writes: a length that lies must not make a
  // reader take gigabytes.
  constexpr std::size_t longest_header = std::size_t{1} << 16;
  if (length > longest_header) {
    fail(name, "a .npy header of " + std::to_string(length) + " bytes, more than any array needs");
  }
  std::string header(length, '\0');
  // After this read the descriptor stands just past the header, where the array's bytes begin.
  if (read_exactly(file.get(), header, name) != length) fail(name, "a .npy header cut short");
  const npy_array array = parse_npy_header(name, header);
  // A float dtype is refused unless reals allows real values.
  if (array.word.kind == raw_kind::ieee_float && !reals) {
    fail(name,
         "an array of floats where integers of the format are needed (only the model may "
         "hold real values)");
  }
  auto words =
      std::make_unique<raw_reader>(std::move(file), name, buffer, array.word, std::move(range));
  // The shape's entry count bounds npy_reader's reads.
  return std::make_unique<npy_reader>(std::move(words), array.entries);
}

}  // namespace decimal
