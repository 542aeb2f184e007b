// --delay=auto over the benches engineers write: periodic and aperiodic
// signals, a pipeline's fill, a capture cut short or run on, a strobe that
// stopped a cycle early, a fault at the start, in the middle, at the end or
// none. Each row names the delay the search must find and the verdict: no
// shift by a period passes what fails unshifted, and every model entry is
// compared or the run fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

enum class shape { tone, square, sawtooth, smooth, random };
enum class capture { fill_and_cut, fill_and_all, ran_on, valid_cut_short, valid_whole };
enum class fault { none, start, middle, end };

constexpr std::size_t entries = 400;
constexpr std::size_t fill = 3;  // the pipeline's latency where the capture has one

int value_at(shape s, std::size_t i) {
  switch (s) {
    case shape::tone:
      return static_cast<int>(std::lround(1000 * std::sin(2 * M_PI * static_cast<double>(i) / 16)));
    case shape::square:
      return i % 16 < 8 ? 1000 : -1000;
    case shape::sawtooth:
      return static_cast<int>(i % 32) * 60 - 960;
    case shape::smooth:
      return static_cast<int>(std::lround(600 * std::sin(static_cast<double>(i) / 37.0) +
                                          300 * std::sin(static_cast<double>(i) / 11.3)));
    case shape::random:
      break;
  }
  std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761U + 12345U;
  state ^= state >> 15;
  state *= 2246822519U;
  state ^= state >> 13;
  return static_cast<int>(state % 4000) - 2000;
}

struct expected {
  int status;
  std::int64_t delay;
};

expected expectation(capture c, fault f) {
  switch (c) {
    case capture::fill_and_cut:
      return {1, fill};  // its last 2 model entries without a partner
    case capture::valid_cut_short:
      return {2, 0};  // the implementation holds one entry fewer: trouble
    case capture::valid_whole:
      return {f == fault::none ? 0 : 1, 0};
    case capture::fill_and_all:
    case capture::ran_on:
      break;
  }
  return {f == fault::none ? 0 : 1, fill};
}

using bench_row = std::tuple<shape, capture, fault>;

class BenchShapes : public testing::TestWithParam<bench_row> {};

TEST_P(BenchShapes, TheSearchNamesTheFillAndNeverPassesAFault) {
  const auto [s, c, f] = GetParam();
  std::vector<int> model(entries);
  for (std::size_t i = 0; i < entries; ++i) model[i] = value_at(s, i);
  // What the design put out, the model's values but for the fault.
  std::vector<int> outputs = model;
  for (std::size_t i = entries; i < entries + 5; ++i) outputs.push_back(value_at(s, i));
  const auto spoil = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i) outputs[i] += 50;
  };
  const bool with_fill =
      c == capture::fill_and_cut || c == capture::fill_and_all || c == capture::ran_on;
  // The last entries the capture holds of the model's.
  const std::size_t compared = c == capture::fill_and_cut      ? entries - 2
                               : c == capture::valid_cut_short ? entries - 1
                                                               : entries;
  if (f == fault::start) spoil(0, 4);
  if (f == fault::middle) spoil(entries / 2, 1);
  if (f == fault::end) spoil(compared - 3, 3);
  std::string implementation;
  if (with_fill) implementation = std::string("0\n0\n0\n");
  const std::size_t captured = c == capture::ran_on ? entries + 5 : compared;
  for (std::size_t i = 0; i < captured; ++i) implementation += std::to_string(outputs[i]) + "\n";
  std::string model_text;
  for (const int v : model) model_text += std::to_string(v) + "\n";
  const scratch_dir scratch;
  scratch.write("results_m.txt", model_text);
  scratch.write("results_c.txt", implementation);
  const outcome run =
      run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(),
                  {.args = {"--delay=auto", "--samples=none", "-t", "1", "--json"}});
  const expected want = expectation(c, f);
  EXPECT_EQ(run.status, want.status) << run.out.substr(0, 600) << run.err;
  const nlohmann::json line = nlohmann::json::parse(run.out);
  EXPECT_EQ(line["delay"], want.delay) << run.err;
}

std::string row_name(const testing::TestParamInfo<bench_row>& row) {
  static const char* const shapes[] = {"tone", "square", "sawtooth", "smooth", "random"};
  static const char* const captures[] = {"fill_and_cut", "fill_and_all", "ran_on",
                                         "valid_cut_short", "valid_whole"};
  static const char* const faults[] = {"no_fault", "fault_at_start", "fault_in_middle",
                                       "fault_at_end"};
  const auto [s, c, f] = row.param;
  return std::string(shapes[static_cast<int>(s)]) + "_" + captures[static_cast<int>(c)] + "_" +
         faults[static_cast<int>(f)];
}

INSTANTIATE_TEST_SUITE_P(
    Table, BenchShapes,
    testing::Combine(testing::Values(shape::tone, shape::square, shape::sawtooth, shape::smooth,
                                     shape::random),
                     testing::Values(capture::fill_and_cut, capture::fill_and_all, capture::ran_on,
                                     capture::valid_cut_short, capture::valid_whole),
                     testing::Values(fault::none, fault::start, fault::middle, fault::end)),
    row_name);

}  // namespace
