#include "decimal/readers/dump_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/readers/dump_header.hpp"
#include "decimal/readers/dump_words.hpp"
#include "decimal/readers/text_reader.hpp"
#include "decimal/system/child_output.hpp"

namespace decimal {
namespace {

// The widest variable a result is read from.
constexpr std::size_t max_width = 64;

// A variable the selection reads: its value now, and as it was before the
// current time step, when it changed in it.
struct tracked_variable {
  unsigned width = 0;
  bool real = false;
  std::array<char, max_width> now{};
  std::array<char, max_width> before{};
  double real_now = 0;
  double real_before = 0;
  std::uint64_t changed_step = UINT64_MAX;
  // Where it last changed, for a value that is bad only as a whole.
  std::size_t line = 0;
  std::size_t column = 0;

  const char* letters(bool before_step, std::uint64_t step) const noexcept {
    return before_step && changed_step == step ? before.data() : now.data();
  }
  double real_value(bool before_step, std::uint64_t step) const noexcept {
    return before_step && changed_step == step ? real_before : real_now;
  }
};

// A channel: one signal's variables, most significant first.
struct sampled_signal {
  std::string name;
  std::vector<std::size_t> variables;
  unsigned width = 0;
  bool real = false;
};

constexpr bool value_letter(char c) {
  switch (c) {
    case '0':
    case '1':
    case 'x':
    case 'X':
    case 'z':
    case 'Z':
    case 'u':
    case 'U':
    case 'w':
    case 'W':
    case 'l':
    case 'L':
    case 'h':
    case 'H':
    case '-':
      return true;
    default:
      return false;
  }
}

// A clock's level as VHDL's rising_edge and falling_edge read it (To_X01):
// 0 for 0 and L, 1 for 1 and H, -1 for any other letter.
constexpr int clock_level(char c) {
  switch (c) {
    case '0':
    case 'l':
    case 'L':
      return 0;
    case '1':
    case 'h':
    case 'H':
      return 1;
    default:
      return -1;
  }
}

// The bytes that a simulator writes for a bit.
constexpr std::array<bool, 256> value_letters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = value_letter(static_cast<char>(c));
  return table;
}();
bool is_value_letter(char c) { return value_letters[static_cast<unsigned char>(c)]; }

// "#TIME" as a simulator writes it, digits only; none for anything else.
std::optional<std::uint64_t> time_of(std::string_view word) {
  // 19 digits always fit in 64 bits.
  if (word.size() < 2 || word.size() > 20) return std::nullopt;
  std::uint64_t time = 0;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const auto digit = static_cast<unsigned>(word[i] - '0');
    if (digit > 9) return std::nullopt;
    time = time * 10 + digit;
  }
  return time;
}

// The file at `path`, or what fst2vcd makes of it: an FST file by `fst` or
// by its first byte (a VCD file's is a "$" or white space, an FST file's 0).
struct dump_input {
  file_descriptor input{-1};
  std::unique_ptr<child_output> converter{};
};

dump_input open_input(const std::string& path, bool fst) {
  dump_input opened;
  opened.input = file_descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (opened.input.get() < 0) throw os_error(shown_name(path), errno);
  // A dump is known by its content where it can be read again: an FST's
  // first block is its header (0), a wrapper of it compressed (0xfe) or a
  // block skipped (0xff); GHDL's own GHW format starts with its name.
  std::array<char, 8> head{};
  if (const ssize_t got = ::pread(opened.input.get(), head.data(), head.size(), 0); got > 0) {
    const auto first = static_cast<unsigned char>(head[0]);
    fst = first == 0x00 || first == 0xfe || first == 0xff;
    if (got == 8 && std::string_view(head.data(), 8) == "GHDLwave") {
      throw error(shown_name(path) +
                  " is a GHW file, GHDL's own format: have GHDL write a VCD or FST dump "
                  "instead (ghdl -r design --vcd=sim.vcd, or --fst=sim.fst)");
    }
  }
  if (!fst) return opened;
  opened.input.reset();
  opened.converter = std::make_unique<child_output>(
      std::vector<std::string>{"fst2vcd", "--fstname=" + path},
      shown_name(path) + ": an FST dump is read through fst2vcd, which is not found" +
          " (Debian: install gtkwave)");
  opened.input = opened.converter->take_output();
  return opened;
}

// Reads the header; where fst2vcd failed, its failure is the message.
dump_header read_header(dump_words& words, child_output* converter) {
  try {
    return read_dump_header(words);
  } catch (const parse_error&) {
    // A converter that failed says why: its failure is the cause.
    if (converter) converter->finish_if_failed(std::chrono::seconds(1));
    throw;
  }
}

class dump_reader final : public number_source {
 public:
  dump_reader(const std::string& path, bool fst, const dump_selection& selection,
              number_range range, bool reals)
      : range_(std::move(range)), name_(shown_name(path)) {
    dump_input opened = open_input(path, fst);
    converter_ = std::move(opened.converter);
    words_ = std::make_unique<dump_words>(
        std::move(opened.input), name_, "fst2vcd",
        converter_ ? child_output::time_limit : std::chrono::milliseconds::zero());
    const dump_header header = read_header(*words_, converter_.get());
    timescale_ = shown_name(header.timescale);
    timescale_.erase(std::remove(timescale_.begin(), timescale_.end(), ' '), timescale_.end());
    select(header, selection, reals);
  }

  std::size_t read(std::span<std::int64_t> out, bool /*values*/) override {
    std::size_t got = 0;
    while (got < out.size()) {
      if (taken_ == pending_.size()) {
        pending_.clear();
        taken_ = 0;
        if (ended_) break;
        read_on();
        continue;
      }
      const std::size_t n = std::min(out.size() - got, pending_.size() - taken_);
      std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), n,
                  out.begin() + static_cast<std::ptrdiff_t>(got));
      taken_ += n;
      got += n;
    }
    return got;
  }

  std::size_t count() const noexcept override { return count_; }
  std::size_t unknown() const noexcept override { return unknown_; }
  std::size_t weak() const noexcept override { return weak_; }
  bool real() const noexcept override { return real_; }
  std::optional<std::uint64_t> sample_time(std::uint64_t sample) const override {
    const std::uint64_t taken = samples_.load(std::memory_order_acquire);
    if (sample >= taken || taken - sample > time_ring) return std::nullopt;
    return times_[sample % time_ring];
  }
  std::string timescale() const override { return timescale_; }
  const std::string& name() const noexcept override { return name_; }
  std::string passed_over() const override {
    if (passed_over_ == 0) return {};
    const std::string n = std::to_string(passed_over_);
    if (valid_ != none) {
      return n + (passed_over_ == 1 ? " clock edge" : " clock edges") + " before " +
             shown_name(valid_name_) + " was first known";
    }
    return n + (passed_over_ == 1 ? " value" : " values") + " of " +
           shown_name(channels_.front().name) + " before it was first known";
  }

 private:
  static constexpr std::size_t none = SIZE_MAX;
  // Samples are handed on in batches of about this many numbers.
  static constexpr std::size_t batch = 4096;
  // The times of this many samples are kept: more than a run reads ahead of
  // the entries it compares (a delay's window, its largest delay, two blocks).
  static constexpr std::size_t time_ring = std::size_t{1} << 18;

  void note_time() {
    const std::uint64_t sample = samples_.load(std::memory_order_relaxed);
    times_[sample % time_ring] = time_;
    samples_.store(sample + 1, std::memory_order_release);
  }

  std::size_t track(const dump_header& header, std::size_t variable) {
    const dump_variable& declared = header.variables[variable];
    tracked_variable added;
    added.real = declared.type == "real" || declared.type == "realtime";
    // A real variable's value is its double; a variable of bits read is never wider.
    added.width = added.real ? 0 : std::min<unsigned>(declared.width, max_width);
    added.now.fill('x');
    added.before.fill('x');
    variables_.push_back(added);
    const std::size_t index = variables_.size() - 1;
    targets_of(declared.id).push_back(index);
    return index;
  }

  std::vector<std::size_t>& targets_of(const std::string& id) {
    if (const std::size_t slot = short_slot(id); slot != no_slot) {
      if (short_codes_[slot] < 0) {
        short_codes_[slot] = static_cast<std::int32_t>(targets_.size());
        targets_.emplace_back();
      }
      return targets_[static_cast<std::size_t>(short_codes_[slot])];
    }
    const auto [at, added] = ids_.try_emplace(id, targets_.size());
    if (added) targets_.emplace_back();
    return targets_[at->second];
  }

  // A signal one bit wide: the clock or the strobe.
  std::size_t one_bit(const dump_header& header, const std::string& pattern, const char* role,
                      std::string& name) {
    const dump_signal& signal = find_signal(header, pattern, name_);
    if (signal.width != 1 || signal.real()) {
      throw error(name_ + ": " + role + " " + shown_name(signal.name) + " is " +
                  std::to_string(signal.width) + " bits wide, not one");
    }
    name = signal.name;
    return track(header, signal.variables.front());
  }

  void select(const dump_header& header, const dump_selection& selection, bool reals) {
    for (const dump_variable& variable : header.variables) targets_of(variable.id);
    const unsigned width = range_.word_bits != 0 ? range_.word_bits : range_.width;
    for (const std::string& pattern : selection.signals) {
      const dump_signal& signal = find_signal(header, pattern, name_);
      sampled_signal channel;
      channel.name = signal.name;
      channel.real = signal.real();
      channel.width = signal.width;
      if (channel.real && !reals) {
        throw error(name_ + ": " + shown_name(signal.name) +
                    " is a real variable: only the model's results may be real values");
      }
      if (!channel.real && width != 0 && signal.width != width) {
        std::string what = name_ + ": " + shown_name(signal.name) + " is " +
                           std::to_string(signal.width) + " bits wide";
        if (signal.lsb && *signal.lsb < 0) {
          what.append(" ").append(signal.range()).append(", ");
          what.append(std::to_string(-*signal.lsb)).append(" of them fraction bits");
        }
        what += ", " + range_.format + " words are " + std::to_string(width);
        if (range_.word_bits == 0) {
          what += " with " + std::to_string(range_.fraction_bits) + " fraction bits (--format";
          if (signal.width > width && signal.width <= 64) {
            what += "; --word-bits=" + std::to_string(signal.width) +
                    " reads a narrower result in a wider signal";
          }
          what += ")";
        } else {
          what += " (--word-bits)";
        }
        throw error(what);
      }
      if (!channels_.empty() && channel.real != channels_.front().real) {
        throw error(name_ + ": " + shown_name(signal.name) + " and " +
                    shown_name(channels_.front().name) + " are not both real variables");
      }
      for (const std::size_t variable : signal.variables) {
        channel.variables.push_back(track(header, variable));
      }
      channels_.push_back(std::move(channel));
    }
    real_ = channels_.front().real;
    if (selection.clock) {
      clock_ = one_bit(header, *selection.clock, "the clock", clock_name_);
      rising_ = selection.falling_edge ? std::pair{1, 0} : std::pair{0, 1};
    } else if (channels_.size() > 1) {
      throw error(name_ + ": several signals are sampled together only on a clock (--clock)");
    }
    if (selection.valid) valid_ = one_bit(header, *selection.valid, "the strobe", valid_name_);
  }

  // Reads the dump on until a batch of samples is ready or it ends.
  void read_on() {
    while (pending_.size() < batch) {
      const std::optional<std::string_view> line = words_->next_line();
      if (!line) {
        if (awaiting_id_)
          fail(awaiting_.line, awaiting_.column, "the dump ends in the middle of a value change");
        if (in_comment_) fail(line_, 1, "the dump ends inside $comment");
        end_step();
        ended_ = true;
        if (converter_) converter_->finish();
        if (clock_ != none && edges_ == 0) {
          // Not a latency: no entry was ever sampled.
          throw error(name_ + ": the clock " + shown_name(clock_name_) + " never " +
                      (rising_.second == 1 ? "rises" : "falls") + " in the dump");
        }
        return;
      }
      line_ = words_->line();
      column_ = words_->column();
      if (!quick_line(*line)) read_words(*line);
    }
  }

  // The lines simulators write, a time or a change each: false for any other.
  bool quick_line(std::string_view line) {
    if (line.empty() || awaiting_id_ || in_comment_) return false;
    const char c = line.front();
    if (c == '#') {
      const std::optional<std::uint64_t> time = time_of(line);
      if (!time) return false;
      new_time(*time, column_);
      return true;
    }
    if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
      // The code is short and last: the blank is sought from the end.
      std::size_t blank = line.size() - 1;
      while (blank > 1 && line[blank] != ' ') --blank;
      if (line[blank] != ' ') return false;
      const std::vector<std::size_t>* targets = targets_of_code(line.substr(blank + 1));
      if (targets == nullptr) return false;
      if (!targets->empty()) {
        change(*targets, line.substr(1, blank - 1), c == 'r' || c == 'R', column_);
      }
      return true;
    }
    if (!is_value_letter(c)) return false;
    const std::vector<std::size_t>* targets = targets_of_code(line.substr(1));
    if (targets == nullptr) return false;
    if (!targets->empty()) change(*targets, line.substr(0, 1), false, column_);
    return true;
  }

  // Any line, word by word: a change's value and its code may stand on two.
  void read_words(std::string_view line) {
    std::size_t at = 0;
    for (;;) {
      while (at < line.size() && is_white_space(line[at])) ++at;
      if (at == line.size()) return;
      std::size_t end = at;
      while (end < line.size() && !is_white_space(line[end])) ++end;
      read_word(line.substr(at, end - at), column_ + at);
      at = end;
    }
  }

  void read_word(std::string_view word, std::size_t column) {
    if (in_comment_) {
      in_comment_ = word != "$end";
      return;
    }
    if (awaiting_id_) {
      awaiting_id_ = false;
      const std::vector<std::size_t>& targets = declared(word, column);
      change(targets, std::string_view(awaiting_.value.data(), awaiting_.size), awaiting_.real,
             awaiting_.column, awaiting_.line);
      return;
    }
    switch (word.front()) {
      case '#': {
        const std::optional<std::uint64_t> time = time_of(word);
        if (!time) {
          fail(line_, column, "expected a time such as #100, found " + quote(word.substr(0, 40)));
        }
        new_time(*time, column);
        return;
      }
      case 'b':
      case 'B':
      case 'r':
      case 'R':
        // Longer than any variable read: kept only as far as its message shows it.
        awaiting_.size = std::min(word.size() - 1, awaiting_.value.size());
        std::memcpy(awaiting_.value.data(), word.data() + 1, awaiting_.size);
        awaiting_.real = word.front() == 'r' || word.front() == 'R';
        awaiting_.line = line_;
        awaiting_.column = column;
        awaiting_id_ = true;
        return;
      case '$':
        keyword(word, column);
        return;
      default:
        if (!is_value_letter(word.front())) {
          fail(line_, column,
               "expected a value change or #TIME, found " +
                   quote(word.substr(0, 40), word.size() > 40));
        }
        change(declared(word.substr(1), column), word.substr(0, 1), false, column);
    }
  }

  void new_time(std::uint64_t time, std::size_t column) {
    if (time < time_) {
      fail(line_, column,
           "time goes back from " + std::to_string(time_) + " to " + std::to_string(time));
    }
    if (time == time_ && step_ != 0) return;
    end_step();
    time_ = time;
    ++step_;
  }

  void keyword(std::string_view word, std::size_t column) {
    // The sections of value changes need nothing of their own: $dumpoff's
    // x values end in $dumpon's.
    if (word == "$end" || word == "$dumpvars" || word == "$dumpall" || word == "$dumpon" ||
        word == "$dumpoff") {
      return;
    }
    if (word != "$comment")
      fail(line_, column, "unexpected " + quote(word) + " among the value changes");
    in_comment_ = true;
  }

  // The variables read of the code's: none for one not read; nullptr for a
  // code no variable is declared with.
  const std::vector<std::size_t>* targets_of_code(std::string_view id) const {
    if (id.size() <= 2) {
      const std::size_t slot = short_slot(id);
      if (slot == no_slot) return nullptr;
      const std::int32_t at = short_codes_[slot];
      return at < 0 ? nullptr : &targets_[static_cast<std::size_t>(at)];
    }
    const auto found = ids_.find(std::string(id));
    return found == ids_.end() ? nullptr : &targets_[found->second];
  }

  const std::vector<std::size_t>& declared(std::string_view id, std::size_t column) const {
    const std::vector<std::size_t>* targets = targets_of_code(id);
    if (targets == nullptr) {
      fail(line_, column, "no variable is declared with the code " + quote(id));
    }
    return *targets;
  }

  // A code of one or two bytes ("!" to "~") has a slot of its own.
  static constexpr std::size_t no_slot = SIZE_MAX;
  static std::size_t short_slot(std::string_view id) {
    const auto code = [](char c) {
      return static_cast<std::size_t>(static_cast<unsigned char>(c)) - 33;
    };
    if (id.empty() || id.size() > 2 || code(id[0]) >= 94) return no_slot;
    if (id.size() == 1) return code(id[0]);
    if (code(id[1]) >= 94) return no_slot;
    return 94 + code(id[0]) * 94 + code(id[1]);
  }

  [[noreturn]] void fail(std::size_t line, std::size_t column, const std::string& what) const {
    words_->fail_at(line, column, what);
  }

  void change(const std::vector<std::size_t>& targets, std::string_view value, bool real,
              std::size_t column, std::size_t line = 0) {
    if (targets.empty()) return;
    if (line == 0) line = line_;
    for (const std::size_t index : targets) {
      tracked_variable& variable = variables_[index];
      if (real != variable.real) {
        fail(line, column,
             std::string(real ? "a real value" : "bits") + " for " +
                 (variable.real ? "a real variable" : "a variable of bits"));
      }
      if (variable.changed_step != step_) {
        variable.changed_step = step_;
        variable.before = variable.now;
        variable.real_before = variable.real_now;
      }
      variable.line = line;
      variable.column = column;
      if (real) {
        variable.real_now = real_value(value, line, column);
        continue;
      }
      const char old = variable.now[0];
      set_letters(variable, value, line, column);
      if (index == clock_ && clock_level(old) == rising_.first &&
          clock_level(variable.now[0]) == rising_.second) {
        edge_ = true;
      }
    }
  }

  double real_value(std::string_view text, std::size_t line, std::size_t column) const {
    double value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (fault != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
      fail(line, column, "expected a real value, found " + quote(text.substr(0, 40)));
    }
    return value;
  }

  // Its value, left-extended as VCD writes it: with 0s after a leading 0 or 1.
  void set_letters(tracked_variable& variable, std::string_view value, std::size_t line,
                   std::size_t column) const {
    if (value.empty() || value.size() > variable.width) {
      fail(line, column,
           std::to_string(value.size()) + " bits for a variable of " +
               std::to_string(variable.width));
    }
    const std::size_t fill = variable.width - value.size();
    const char extension = value[0] == '1' ? '0' : value[0];
    for (std::size_t i = 0; i < fill; ++i) variable.now[i] = extension;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (!is_value_letter(c)) {
        fail(line, column, "a bit that is not one: " + quote(std::string(1, c)));
      }
      variable.now[fill + i] = c;
    }
  }

  // The signal's value before the current step (or now), as a result file's number.
  std::int64_t value_of(const sampled_signal& channel, bool before_step) {
    if (channel.real) {
      const tracked_variable& variable = variables_[channel.variables.front()];
      const double lsb = std::ldexp(variable.real_value(before_step, step_), range_.real_scale);
      if (!(std::fabs(lsb) < max_real_lsb)) {
        fail_at(variable, shown_name(channel.name) + " is 2^52 LSB or more of " + range_.format +
                              ", past what is compared exactly");
      }
      return real_word(lsb);
    }
    std::uint64_t pattern = 0;
    std::optional<std::size_t> unknown;
    bool weak = false;
    for (const std::size_t index : channel.variables) {
      const tracked_variable& variable = variables_[index];
      const char* letters = variable.letters(before_step, step_);
      for (unsigned i = 0; i < variable.width; ++i) {
        const char c = letters[i];
        pattern <<= 1;
        if (const auto bit = static_cast<unsigned>(c - '0'); bit <= 1) {
          pattern |= bit;
        } else if (const std::optional<int> level = weak_level(c); level && !range_.weak_unknown) {
          pattern |= static_cast<std::uint64_t>(*level);
          weak = true;
        } else if (!unknown) {
          unknown = unknown_letter_index(c, range_.weak_unknown);
        }
      }
    }
    if (unknown) {
      ++unknown_;
      return unknown_value_of(*unknown);
    }
    if (weak) ++weak_;
    if (range_.word_bits == 0) return static_cast<std::int64_t>(pattern);
    const unsigned shift = 64 - channel.width;
    const std::int64_t value = static_cast<std::int64_t>(pattern << shift) >> shift;
    if (value < range_.min || value > range_.max) {
      fail_at(variables_[channel.variables.front()],
              shown_name(channel.name) + " is " + std::to_string(value) + ", which does not fit " +
                  range_.format + " (not between " + std::to_string(range_.min) + " and " +
                  std::to_string(range_.max) + ")");
    }
    return value;
  }

  [[noreturn]] void fail_at(const tracked_variable& variable, const std::string& what) const {
    throw parse_error(name_ + ':' + std::to_string(variable.line) + ':' +
                          std::to_string(variable.column) + ": " + what,
                      variable.line, variable.column);
  }

  void take(bool before_step) {
    for (const sampled_signal& channel : channels_) {
      pending_.push_back(value_of(channel, before_step));
    }
    count_ += channels_.size();
    note_time();
  }

  // Ends the current time step: a sample when it held the clock's edge (of
  // the values before it, as a flip-flop captures them), or, without a
  // clock, when the signal changed.
  void end_step() {
    if (clock_ == none) {
      changed_value();
      return;
    }
    if (!edge_) return;
    edge_ = false;
    ++edges_;
    if (valid_ != none) {
      const char strobe = variables_[valid_].letters(true, step_)[0];
      const std::optional<int> weak = range_.weak_unknown ? std::nullopt : weak_level(strobe);
      if (strobe == '0' || strobe == '1' || weak) {
        valid_known_ = true;
        if (strobe == '1' || weak == 1) take(true);
        return;
      }
      if (!valid_known_) {
        ++passed_over_;
        return;
      }
      const std::int64_t unknown = unknown_value_of(*unknown_letter_index(strobe, true));
      pending_.insert(pending_.end(), channels_.size(), unknown);
      count_ += channels_.size();
      unknown_ += channels_.size();
      note_time();
      return;
    }
    take(true);
  }

  void changed_value() {
    const sampled_signal& channel = channels_.front();
    bool changed = false;
    for (const std::size_t index : channel.variables) {
      const tracked_variable& variable = variables_[index];
      if (variable.changed_step != step_) continue;
      changed = changed || (variable.real ? variable.real_now != variable.real_before
                                          : std::memcmp(variable.now.data(), variable.before.data(),
                                                        variable.width) != 0);
    }
    if (!changed) return;
    const std::size_t unknown_before = unknown_;
    const std::int64_t value = value_of(channel, false);
    if (!signal_known_ && unknown_ != unknown_before) {
      unknown_ = unknown_before;  // power-up: not an entry yet
      ++passed_over_;
      return;
    }
    signal_known_ = true;
    pending_.push_back(value);
    ++count_;
    note_time();
  }

  number_range range_;
  std::string name_;
  std::unique_ptr<child_output> converter_;
  std::unique_ptr<dump_words> words_;
  std::vector<std::int32_t> short_codes_ = std::vector<std::int32_t>(94 + 94 * 94, -1);
  std::unordered_map<std::string, std::size_t> ids_;  // each longer code's targets
  std::vector<std::vector<std::size_t>> targets_;     // the tracked variables of a code
  std::vector<tracked_variable> variables_;
  std::vector<sampled_signal> channels_;
  std::size_t clock_ = none;
  std::string clock_name_;
  std::pair<int, int> rising_{0, 1};  // the clock's levels before and after the edge sampled
  std::size_t valid_ = none;
  std::string valid_name_;
  bool valid_known_ = false;
  bool signal_known_ = false;
  bool edge_ = false;
  std::uint64_t edges_ = 0;  // of the clock, sampled or not
  bool real_ = false;
  bool ended_ = false;
  // A change's value whose code is still to come, and where it stands.
  struct awaited_change {
    std::array<char, max_width + 1> value{};
    std::size_t size = 0;
    bool real = false;
    std::size_t line = 0;
    std::size_t column = 0;
  } awaiting_{};
  bool awaiting_id_ = false;
  bool in_comment_ = false;
  std::size_t line_ = 0;  // the line being read, and where it begins
  std::size_t column_ = 0;
  std::uint64_t time_ = 0;
  std::uint64_t step_ = 0;
  std::vector<std::int64_t> pending_;
  std::size_t taken_ = 0;
  std::size_t count_ = 0;
  std::size_t unknown_ = 0;
  std::size_t weak_ = 0;
  std::uint64_t passed_over_ = 0;
  std::string timescale_;
  // Only the slots of samples taken are read: no need to clear them.
  std::unique_ptr<std::uint64_t[]> times_ =
      std::make_unique_for_overwrite<std::uint64_t[]>(time_ring);
  std::atomic<std::uint64_t> samples_{0};  // taken so far, their times noted
};

}  // namespace

std::unique_ptr<number_source> open_dump(const std::string& path, bool fst,
                                         const dump_selection& selection, number_range range,
                                         bool reals) {
  return std::make_unique<dump_reader>(path, fst, selection, std::move(range), reals);
}

std::string list_dump_signals(const std::string& path, bool fst) {
  dump_input opened = open_input(path, fst);
  dump_words words(std::move(opened.input), shown_name(path), "fst2vcd",
                   opened.converter ? child_output::time_limit : std::chrono::milliseconds::zero());
  const dump_header header = read_header(words, opened.converter.get());
  return signal_list(header);
}

}  // namespace decimal
