/*
 * Two number_source wrappers. replayed_source first gives back a held head of values, counting the
 * unknown ones among them. Once the head is used up, it raises a stored failure if there is one,
 * and otherwise reads on from its file. rescaled_source reads through its file and moves each
 * known value from model_format's fraction bits to format's, refusing any that reaches
 * max_real_lsb.
 */
#include "decimal/readers/wrapped_sources.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"

namespace decimal {

replayed_source::replayed_source(std::unique_ptr<number_source> file,
                                 std::vector<std::int64_t> head, const std::exception_ptr& failure)
    : file_(std::move(file)), head_(std::move(head)), unknown_in_head_(file_->unknown()) {
  failure_ = failure;  // assigned: clang-tidy takes a copy for an exception left unthrown
}

std::size_t replayed_source::read(std::span<std::int64_t> out, bool values) {
  // Only what is left of the head is replayed: with 5 held values, 3 already given and out.size()
  // of 4, again is 2 and the other 2 slots come from the file.
  const std::size_t again = std::min(out.size(), head_.size() - position_);
  const auto from = head_.begin() + static_cast<std::ptrdiff_t>(position_);
  std::copy_n(from, again, out.begin());
  unknown_again_ += static_cast<std::size_t>(
      std::count_if(from, from + static_cast<std::ptrdiff_t>(again), is_unknown));
  position_ += again;
  if (again == out.size()) return again;
  // A failure stored with the head is raised only after the head is used up, so the held values
  // are still delivered first.
  if (failure_) std::rethrow_exception(failure_);
  return again + file_->read(out.subspan(again), values);
}

rescaled_source::rescaled_source(std::unique_ptr<number_source> file, const q_format& model_format,
                                 const q_format& format)
    : file_(std::move(file)),
      model_format_(model_format),
      format_(format),
      shift_(format.fraction_bits - model_format.fraction_bits) {}

std::size_t rescaled_source::read(std::span<std::int64_t> out, bool values) {
  const std::size_t got = file_->read(out, values);
  for (std::size_t i = 0; i < got; ++i) {
    std::int64_t& n = out[i];
    if (is_unknown(n)) continue;
    // shift_ scales the LSB count: with 4 fraction bits in the model and 8 in format, shift_ is 4
    // and 3 LSB becomes 48.
    const double lsb = std::ldexp(static_cast<double>(model_format_.lsb(n)), shift_);
    if (!(std::fabs(lsb) < max_real_lsb)) {
      throw parse_error(name() + ": entry " + std::to_string(count() - got + i + 1) + ": " +
                            shortest_decimal(model_format_.real(n)) + " is 2^52 LSB or more of " +
                            format_.name() + ", past what is compared exactly",
                        0, 0);
    }
    n = real_word(lsb);
  }
  return got;
}

}  // namespace decimal
