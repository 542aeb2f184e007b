#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decimal/numbers/q_format.hpp"
#include "decimal/readers/number_source.hpp"

namespace decimal {

// A file whose first numbers were read ahead (the window a delay is searched
// in): gives them again, then what follows them, or the failure that ended them.
class replayed_source final : public number_source {
 public:
  replayed_source(std::unique_ptr<number_source> file, std::vector<std::int64_t> head,
                  const std::exception_ptr& failure);

  std::size_t read(std::span<std::int64_t> out, bool values) override;
  std::size_t count() const noexcept override {
    return position_ + (file_->count() - head_.size());
  }
  std::size_t unknown() const noexcept override {
    return unknown_again_ + (file_->unknown() - unknown_in_head_);
  }
  std::size_t weak() const noexcept override { return file_->weak(); }
  std::string passed_over() const override { return file_->passed_over(); }
  std::optional<std::uint64_t> sample_time(std::uint64_t sample) const override {
    return file_->sample_time(sample);
  }
  std::string timescale() const override { return file_->timescale(); }
  bool real() const noexcept override { return file_->real(); }
  const std::string& name() const noexcept override { return file_->name(); }

 private:
  std::unique_ptr<number_source> file_;
  std::vector<std::int64_t> head_;
  std::exception_ptr failure_;
  std::size_t unknown_in_head_;
  std::size_t position_ = 0;
  std::size_t unknown_again_ = 0;
};

// A model's integers of a wider (or narrower) format, handed on as the
// real_word()s of their values in LSB of the implementation's format:
// exact, as each is an integer below 2^32 times a power of two, up to
// 2^52 LSB; past that, as a real model's value, trouble.
class rescaled_source final : public number_source {
 public:
  rescaled_source(std::unique_ptr<number_source> file, const q_format& model_format,
                  const q_format& format);

  std::size_t read(std::span<std::int64_t> out, bool values) override;
  std::size_t count() const noexcept override { return file_->count(); }
  std::size_t unknown() const noexcept override { return file_->unknown(); }
  std::size_t weak() const noexcept override { return file_->weak(); }
  std::string passed_over() const override { return file_->passed_over(); }
  std::optional<std::uint64_t> sample_time(std::uint64_t sample) const override {
    return file_->sample_time(sample);
  }
  std::string timescale() const override { return file_->timescale(); }
  bool real() const noexcept override { return true; }
  const std::string& name() const noexcept override { return file_->name(); }

 private:
  std::unique_ptr<number_source> file_;
  q_format model_format_;
  q_format format_;
  int shift_;
};

}  // namespace decimal
