#include "decimal/run/entry_stream.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "decimal/numbers/error.hpp"
#include "decimal/readers/frame_sources.hpp"
#include "decimal/readers/wrapped_sources.hpp"
#include "decimal/run/number_files.hpp"

namespace decimal {
namespace {

entry_stream::unknowns_told unknowns_told_of(encoding form) {
  if (is_dump(form)) return entry_stream::unknowns_told::by_scan;
  return is_text_or_dump(form) ? entry_stream::unknowns_told::by_count
                               : entry_stream::unknowns_told::never;
}

// Opens a file of numbers, keeping an error to be told in its turn.
void open_numbers_file(std::unique_ptr<number_source>& file, const std::string& path, encoding form,
                       std::span<char> buffer, const number_range& range,
                       std::exception_ptr& failure, bool reals = false,
                       const dump_selection& dump = {}) {
  try {
    file = open_numbers(path, form, buffer, range, reals, dump);
  } catch (const error&) {
    failure = std::current_exception();
  }
}

}  // namespace

entry_stream::entry_stream(const run_paths& paths, const q_format& format,
                           std::optional<std::size_t> count, const delay_setting& delay,
                           thread_starter start)
    : frame_(paths.channels),
      has_samples_(paths.samples.has_value()),
      count_(count ? std::optional(*count * paths.channels) : std::nullopt),
      drain_allowed_(delay.given),
      // A raw word is converted in fewer instructions than it takes to wake a
      // thread for a block of them.
      without_helpers_(is_raw(paths.encodings.results_m) && is_raw(paths.encodings.results_c)),
      model_unknowns_(unknowns_told_of(paths.encodings.results_m)),
      implementation_unknowns_(unknowns_told_of(paths.encodings.results_c)),
      helpers_(std::move(start)) {
  const run_encodings& forms = paths.encodings;
  const auto results = [&](encoding form, const q_format& of) {
    number_range range{.min = of.lowest_raw(),
                       .max = of.highest_raw(),
                       .format = of.name(),
                       .unknowns = true,
                       .weak_unknown = forms.weak_unknown,
                       .max_word_size = longest_word,
                       .comments = true,
                       .width = static_cast<unsigned>(of.width()),
                       .fraction_bits = of.fraction_bits};
    if (forms.word_bits != 0 && is_radix(form)) {
      // A container's word stands for its sign-extended value: it must be one of the format's.
      range.min = of.lowest_lsb();
      range.max = of.highest_lsb();
      range.word_bits = forms.word_bits;
    }
    return range;
  };
  const q_format model_format = forms.model_format.value_or(format);
  number_range model_range = results(forms.results_m, model_format);
  model_range.format_option = forms.model_format ? "--model-format=" : "-f ";
  // A real model's values are read in the implementation's LSB, whatever the model's format.
  model_range.real_scale = format.fraction_bits;
  model_range.real_option = "--model-encoding=real";
  if (has_samples_) {
    open_numbers_file(samples_, *paths.samples, forms.samples, samples_text_,
                      samples_range(forms.samples), samples_failure_);
    if (samples_ && frame_ > 1 && !paths.sample_per_entry) {
      samples_ = std::make_unique<repeated_source>(std::move(samples_), frame_);
    }
  }
  check_distinct_result_files(paths);
  // A result of two files reads as one: the imaginary parts' file is opened
  // after the real parts', and its trouble counts after theirs.
  const auto open_result = [&](std::unique_ptr<number_source>& file, const std::string& path,
                               const std::optional<std::string>& imaginary_path,
                               std::vector<char>& imaginary_text, encoding form,
                               const number_range& range, std::exception_ptr& failure,
                               std::span<char> text, bool reals, const dump_selection& dump) {
    open_numbers_file(file, path, form, text, range, failure, reals, dump);
    if (!imaginary_path || !file) return;
    std::unique_ptr<number_source> imaginary;
    imaginary_text.resize(file_buffer_size);
    open_numbers_file(imaginary, *imaginary_path, form, imaginary_text, range, failure, reals);
    if (imaginary)
      file = std::make_unique<interleaved_source>(std::move(file), std::move(imaginary));
    else
      file.reset();
  };
  open_result(model_, paths.results_m, paths.results_m_imag, model_imaginary_text_, forms.results_m,
              model_range, model_failure_, model_text_, true, forms.model_dump);
  if (model_ && !model_->real() && !(model_format == format)) {
    model_ = std::make_unique<rescaled_source>(std::move(model_), model_format, format);
  }
  number_range implementation_range = results(forms.results_c, format);
  implementation_range.format_option = "-f ";
  open_result(implementation_, paths.results_c, paths.results_c_imag,
              implementation_imaginary_text_, forms.results_c, implementation_range,
              implementation_failure_, implementation_text_, false, forms.impl_dump);
  max_delay_ = delay.max_delay;
  search_tolerance_ = delay.tolerance;
  const auto frames = static_cast<std::int64_t>(frame_);
  delay_ = (delay.automatic ? search_delay(format, delay.max_delay) : delay.entries) * frames;
  const std::uint64_t lag =
      delay_ < 0 ? -static_cast<std::uint64_t>(delay_) : static_cast<std::uint64_t>(delay_);
  (delay_ < 0 ? model_offset_ : implementation_offset_) = lag;
  model_lead_in_unpaired_ = delay_ < 0 && delay.model_lead_in_unpaired();
}

std::int64_t entry_stream::search_delay(const q_format& format, std::uint32_t max_delay) {
  if (!model_ || !implementation_) return 0;  // the run is in trouble
  // Whole frames; never past what the run reads with the largest delay.
  std::size_t window = delay_window - delay_window % frame_;
  if (count_ && *count_ < window) window = std::min(window, *count_ + max_delay * frame_);
  std::array<std::vector<std::int64_t>, 2> heads;
  std::array<std::exception_ptr, 2> failures;
  file_totals totals;
  for (std::size_t file = 0; file < 2; ++file) {
    heads[file].resize(window);
    heads[file].resize(
        read_some(file == 0 ? model_ : implementation_, heads[file], failures[file]));
    // A file that ended within the window has its count known, unless a count cuts it short.
    if (!failures[file] && heads[file].size() < window && !count_) {
      (file == 0 ? totals.model : totals.implementation) = heads[file].size() / frame_;
    }
  }
  if (failures[0] || failures[1]) {
    // The bad word is the run's trouble, told at its place before any pair,
    // whether or not the pairs compared would reach it.
    model_failure_ = failures[0];
    implementation_failure_ = failures[1];
    search_failed_ = true;
    return 0;
  }
  // Frames are lined up by their first channel. A real model is scored by
  // its values rounded to whole LSB of the format. Entries of one channel
  // and integers are scored as read.
  const bool as_read = frame_ == 1 && !model_->real();
  std::array<std::vector<std::int64_t>, 2> scored;
  for (std::size_t file = 0; file < 2 && !as_read; ++file) {
    scored[file].reserve(heads[file].size() / frame_);
    for (std::size_t i = 0; i < heads[file].size(); i += frame_) {
      const std::int64_t n = heads[file][i];
      scored[file].push_back(file == 0 && model_->real() && !is_unknown(n)
                                 ? std::clamp<std::int64_t>(std::llround(real_of_word(n)),
                                                            format.lowest_lsb(),
                                                            format.highest_lsb())
                                 : n);
    }
  }
  search_ = find_delay(as_read ? heads[0] : scored[0], as_read ? heads[1] : scored[1], format,
                       max_delay, totals, search_tolerance_);
  model_ = std::make_unique<replayed_source>(std::move(model_), std::move(heads[0]), nullptr);
  implementation_ =
      std::make_unique<replayed_source>(std::move(implementation_), std::move(heads[1]), nullptr);
  return search_->found;
}

entry_stream::~entry_stream() = default;

void entry_stream::read_ahead(results_block& into, std::size_t wanted) {
  if (!helpers_.started() && (without_helpers_ || !helpers_.start([this](std::size_t file) {
        read_result_file(file, *task_);
      }))) {
    without_helpers_ = true;
    read_results(into, wanted);
    return;
  }
  into.wanted = wanted;
  task_ = &into;
  helpers_.hand_over();  // each result file on a thread of its own
}

void entry_stream::read_result_file(std::size_t file, results_block& into) {
  // A text reader counts an unknown word as it hands it on; a dump's reader
  // counts them as it decodes, ahead of the block that hands them on, so
  // there the entries themselves tell, in a pass without branches. Raw
  // words are never unknown.
  const auto unknowns_in = [](const std::unique_ptr<number_source>& source, unknowns_told told,
                              std::size_t before, std::span<const std::int64_t> read) {
    if (told == unknowns_told::never || !source) return false;
    if (told == unknowns_told::by_count) return source->unknown() != before;
    bool any = false;
    for (const std::int64_t n : read) any |= is_unknown(n);
    return any;
  };
  if (file == 0) {
    const std::size_t before = model_ ? model_->unknown() : 0;
    into.model_read = read_some(model_, std::span(into.model).first(into.wanted), model_failure_);
    into.model_unknowns =
        unknowns_in(model_, model_unknowns_, before, std::span(into.model).first(into.model_read));
  } else {
    const std::size_t before = implementation_ ? implementation_->unknown() : 0;
    into.implementation_read =
        read_some(implementation_, std::span(into.implementation).first(into.wanted),
                  implementation_failure_);
    into.implementation_unknowns =
        unknowns_in(implementation_, implementation_unknowns_, before,
                    std::span(into.implementation).first(into.implementation_read));
  }
}

void entry_stream::read_results(results_block& into, std::size_t wanted) {
  into.wanted = wanted;
  read_result_file(0, into);
  read_result_file(1, into);
}

std::size_t entry_stream::wanted_after(std::size_t done) const noexcept {
  // Small at first, so that a short run is read at once and a long one is
  // soon read on two threads; then as large as a block holds.
  std::size_t size = std::clamp(done, first_block_size, block_size);
  size -= size % frame_;
  return count_ ? std::min(size, *count_ - done) : size;
}

std::size_t entry_stream::read_some(std::unique_ptr<number_source>& file,
                                    std::span<std::int64_t> out, std::exception_ptr& failure,
                                    bool values) {
  if (failure) return 0;
  const std::size_t before = file->count();
  try {
    return file->read(out, values);
  } catch (const error&) {
    failure = std::current_exception();
    return file->count() - before;
  }
}

void entry_stream::read_to_end(std::unique_ptr<number_source>& file, std::exception_ptr& failure) {
  // What is read is only counted and checked; on the heap, as a small
  // stack (ulimit -s) must not end the program.
  const auto rest = std::make_unique<block>();
  while (!failure) {
    const std::size_t wanted =
        std::min<std::uint64_t>(rest->size(), limit_of(file) - file->count());
    if (wanted == 0 || read_some(file, std::span(*rest).first(wanted), failure, false) < wanted) {
      return;
    }
  }
}

std::uint64_t entry_stream::offset_of(const std::unique_ptr<number_source>& file) const noexcept {
  return &file == &implementation_ ? implementation_offset_ : model_offset_;
}

std::uint64_t entry_stream::limit_of(const std::unique_ptr<number_source>& file) const noexcept {
  if (!count_) return UINT64_MAX;
  const std::uint64_t offset = offset_of(file);
  return *count_ > UINT64_MAX - offset ? UINT64_MAX : *count_ + offset;
}

void entry_stream::lead_in() {
  led_in_ = true;
  std::span<std::int64_t> scratch = results_[current_].model;
  const auto pass_over = [&](std::unique_ptr<number_source>& file, std::exception_ptr& failure) {
    for (std::uint64_t left = offset_of(file); left != 0;) {
      const std::size_t wanted = std::min<std::uint64_t>(left, scratch.size());
      const std::size_t got = read_some(file, scratch.first(wanted), failure, false);
      if (got < wanted) return;
      left -= got;
    }
  };
  if (model_lead_in_unpaired_) {
    // Model entries without a partner, shown as such: kept, with their samples.
    lead_in_unpaired_.resize(model_offset_);
    lead_in_unpaired_.resize(read_some(model_, lead_in_unpaired_, model_failure_));
    if (has_samples_) {
      lead_in_samples_.resize(lead_in_unpaired_.size());
      lead_in_samples_.resize(read_some(samples_, lead_in_samples_, samples_failure_));
    }
  } else {
    pass_over(model_, model_failure_);
    if (has_samples_) pass_over(samples_, samples_failure_);
  }
  pass_over(implementation_, implementation_failure_);
}

std::size_t entry_stream::next() {
  if (search_failed_ || count_failure_due_) fail();
  if (!led_in_) lead_in();
  if (samples_due_) read_samples(false);
  if (finished_) return 0;
  results_block& results = results_[current_];
  if (read_ahead_) {
    helpers_.wait();
    read_ahead_ = false;
  } else {
    read_results(results, wanted_after(entries_));
  }
  const std::size_t both = std::min(results.model_read, results.implementation_read);
  if (model_failure_ || implementation_failure_) fail();
  const bool ended =
      results.model_read < results.wanted || results.implementation_read < results.wanted;
  if (ended && count_) fail();
  if (ended && results.model_read != results.implementation_read) read_unpaired(results, both);
  if (ended) check_whole_frames();
  if (count_failure_due_ && both == 0) fail();
  if (entries_ + both == 0) {
    if (samples_failure_) std::rethrow_exception(samples_failure_);
    if (model_->count() == 0 && implementation_->count() == 0) {
      throw error(model_->name() + ": expected at least 1 number, found 0");
    }
    const number_source& lagging = delay_ < 0 ? *model_ : *implementation_;
    throw error(lagging.name() + ": --delay=" + std::to_string(delay_frames()) +
                " leaves none of its " + std::to_string(lagging.count()) + " entries");
  }
  const bool more = !ended && !(count_ && entries_ + both == *count_);
  // The next block's results are read while this one's samples are, and while it is compared.
  if (more) {
    read_ahead(results_[current_ ^ 1], wanted_after(entries_ + both));
    read_ahead_ = true;
  }
  entries_ += both;
  finished_ = !more;
  samples_due_ = has_samples_;
  model_view_ = std::span(results.model).first(both);
  implementation_view_ = std::span(results.implementation).first(both);
  unknowns_in_block_ = results.model_unknowns || results.implementation_unknowns;
  current_ ^= 1;
  return both;
}

void entry_stream::read_unpaired(results_block& results, std::size_t both) {
  // With a delay in use, the implementation may run on after the model
  // ends: its drain, read and checked but not compared.
  const bool model_ahead = results.model_read > results.implementation_read;
  if (!model_ahead && drain_allowed_) {
    read_to_end(implementation_, implementation_failure_);
    if (implementation_failure_) fail();
    drain_ = implementation_->count() - implementation_offset_ - (entries_ + both);
    return;
  }
  // The model may go on for up to |delay| entries after a lagging
  // implementation ends; more, or the lagging model going on, is trouble.
  if (delay_ <= 0 || !model_ahead) {
    count_failure_due_ = true;  // at the next call, once this block's pairs are compared
    return;
  }
  const std::span<const std::int64_t> block_rest =
      std::span(model_ahead ? results.model : results.implementation)
          .subspan(both, (model_ahead ? results.model_read : results.implementation_read) - both);
  unpaired_.assign(block_rest.begin(), block_rest.end());
  std::unique_ptr<number_source>& leading = model_ahead ? model_ : implementation_;
  std::exception_ptr& failure = model_ahead ? model_failure_ : implementation_failure_;
  const std::uint64_t lag = model_ahead ? implementation_offset_ : model_offset_;
  while (unpaired_.size() <= lag && !failure) {
    const std::size_t before = unpaired_.size();
    const std::size_t wanted = std::min<std::uint64_t>(lag + 1 - before, block_size);
    unpaired_.resize(before + wanted);
    const std::size_t got = read_some(leading, std::span(unpaired_).subspan(before), failure);
    unpaired_.resize(before + got);
    if (got < wanted) break;
  }
  if (failure || unpaired_.size() > lag) {
    unpaired_.clear();
    fail();
  }
}

std::span<const std::int64_t> entry_stream::read_unpaired_samples(bool values) {
  if (!has_samples_ || !model_leads() || unpaired_.empty()) return {};
  if (samples_due_) read_samples(false);
  unpaired_samples_.resize(unpaired_.size());
  if (read_some(samples_, unpaired_samples_, samples_failure_, values) < unpaired_.size()) {
    if (samples_failure_) std::rethrow_exception(samples_failure_);
    samples_->fail_count(model_->count());
  }
  return unpaired_samples_;
}

std::span<const std::int64_t> entry_stream::read_samples(bool values) {
  if (!samples_due_) return {};
  samples_due_ = false;
  const std::size_t both = model_view_.size();
  if (read_some(samples_, std::span(samples_block_).first(both), samples_failure_, values) < both) {
    // The entries of this block are counted: the samples must reach them all.
    entries_ -= both;
    finished_ = true;
    if (read_ahead_) helpers_.wait();
    read_ahead_ = false;
    fail();
  }
  return std::span(samples_block_).first(both);
}

void entry_stream::check_whole_frames() const {
  if (frame_ == 1) return;
  for (const number_source* file : {model_.get(), implementation_.get()}) {
    if (file->count() % frame_ != 0) {
      throw error(file->name() + " holds " + std::to_string(file->count()) +
                  " numbers, not a whole number of " + std::to_string(frame_) + "-channel frames");
    }
  }
}

void entry_stream::read_on_to_trouble() {
  // Both result files to their end (or the count), and the samples as far as they go.
  read_to_end(model_, model_failure_);
  read_to_end(implementation_, implementation_failure_);
  const auto numbers_in = [](const std::unique_ptr<number_source>& file) {
    return file ? file->count() : 0;
  };
  // The samples follow the model's index.
  const std::uint64_t implementation_reach =
      numbers_in(implementation_) > implementation_offset_
          ? numbers_in(implementation_) - implementation_offset_ + model_offset_
          : 0;
  std::uint64_t reached = std::max<std::uint64_t>(numbers_in(model_), implementation_reach);
  reached = std::min(reached, limit_of(samples_));
  while (has_samples_ && !samples_failure_ && numbers_in(samples_) < reached) {
    const std::size_t wanted = std::min(samples_block_.size(), reached - numbers_in(samples_));
    if (read_some(samples_, std::span(samples_block_).first(wanted), samples_failure_) < wanted) {
      break;
    }
  }
}

std::string entry_stream::counts_message(std::uint64_t model_count,
                                         std::uint64_t implementation_count) const {
  // "1 entry", "4 frames": the entries of one channel, or the frames of several.
  const auto counted = [this](std::uint64_t n) {
    return std::to_string(n) +
           (frame_ == 1 ? (n == 1 ? " entry" : " entries") : (n == 1 ? " frame" : " frames"));
  };
  // A result in two files is told by its real parts' file.
  std::string message = implementation_->name() + " holds " +
                        std::to_string(implementation_count / implementation_->files()) +
                        " numbers, " + model_->name() + " " +
                        std::to_string(model_count / model_->files());
  const std::uint64_t more = implementation_count > model_count
                                 ? implementation_count - model_count
                                 : model_count - implementation_count;
  if (search_ && !search_->any_candidate) {
    message += "; no delay between -" + std::to_string(max_delay_) + " and " +
               std::to_string(max_delay_) + " fits these counts";
  } else if (delay_ != 0 || search_) {
    // The implementation's count the model's allows.
    const std::uint64_t low = model_count - std::min(model_count, model_offset_);
    const std::uint64_t high = model_count + implementation_offset_;
    message += (search_ ? "; with the delay found, " + std::to_string(delay_frames())
                        : "; with --delay=" + std::to_string(delay_frames())) +
               ", it must hold at least " + std::to_string(low / implementation_->files());
    if (!drain_allowed_) {
      message += " and at most " + std::to_string(high / implementation_->files());
    }
  } else if (pairs_agree_ && pairs_agree_()) {
    // Every entry both hold agrees: the implementation stopped early, or ran on.
    const std::uint64_t common = std::min(model_count, implementation_count) / frame_;
    message += "; the " + counted(common) + " both hold agree: " +
               (implementation_count > model_count
                    ? "if the bench ran on past its last input, --delay=0 leaves the "
                      "implementation's last " +
                          counted(more / frame_) + " as its drain"
                    : "if the implementation stopped " + counted(more / frame_) +
                          " early, --count=" + std::to_string(common) + " compares those");
  } else if (more <= max_max_delay) {
    // A file that runs on by a pipeline's latency is the usual cause.
    const bool implementation_longer = implementation_count > model_count;
    const std::uint64_t frames = more / frame_;
    const std::string lag = (implementation_longer ? "" : "-") + std::to_string(frames);
    const number_source& longer = implementation_longer ? *implementation_ : *model_;
    message += " (" + std::to_string(more / longer.files()) + " more in " +
               (implementation_longer ? implementation_->name() : model_->name()) + "); if the " +
               (implementation_longer ? "implementation" : "model") + " lags the " +
               (implementation_longer ? "model" : "implementation") + " by " + counted(frames) +
               ", give --delay=" + lag + " or --delay=auto";
  }
  return message;
}

void entry_stream::fail() {
  if (samples_failure_) std::rethrow_exception(samples_failure_);  // the first file
  // Read on as far as it takes to know which file is bad first.
  read_on_to_trouble();
  if (samples_failure_) std::rethrow_exception(samples_failure_);
  // A result file is bad for a bad word, or for ending before the count.
  if (model_failure_) std::rethrow_exception(model_failure_);
  if (count_ && model_->count() < limit_of(model_)) model_->fail_count(limit_of(model_));
  if (implementation_failure_) std::rethrow_exception(implementation_failure_);
  if (count_ && implementation_->count() < limit_of(implementation_)) {
    implementation_->fail_count(limit_of(implementation_));
  }
  if (!count_) check_whole_frames();
  const std::uint64_t model_count = model_->count();
  const std::uint64_t implementation_count = implementation_->count();
  if (!count_ && !counts_agree(model_count, implementation_count, delay_, drain_allowed_)) {
    throw error(counts_message(model_count, implementation_count));
  }
  // Only a shortage of samples is left: they must reach the last pair.
  const auto past = [](std::uint64_t n, std::uint64_t offset) { return n - std::min(n, offset); };
  const std::uint64_t pairs = count_ ? *count_
                                     : std::min(past(model_count, model_offset_),
                                                past(implementation_count, implementation_offset_));
  samples_->fail_count(model_offset_ + pairs);
}

}  // namespace decimal
