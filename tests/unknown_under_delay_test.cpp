// Unknown words stay unknown whatever pairs them: a dump's x, z, U, W and -
// (whole, or in some bits) and a bench's printed words, in the lagging file
// or the leading one, early in a run and past its first blocks, under every
// delay, given or found. Each such run fails, with each unknown entry counted.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

struct unknown_case {
  const char* edge;
  char letter;
  bool whole;  // every bit unknown, or four of twelve
};

void PrintTo(const unknown_case& c, std::ostream* os) { *os << c.edge; }

enum class written { vcd, fst, printed };

constexpr std::size_t entries = 5000;
// Early, and past the first block a run compares and a dump's first batch.
constexpr std::size_t unknown_at[] = {10, 4500};

std::string bits_of(int value) {
  std::string bits(12, '0');
  for (int b = 0; b < 12; ++b) {
    if ((value >> (11 - b) & 1) != 0) bits[static_cast<std::size_t>(b)] = '1';
  }
  return bits;
}

// The words of a file: `fill` zeros, then a ramp with `c`'s unknowns where `unknowns`.
std::vector<std::string> words(std::size_t fill, const unknown_case& c, bool unknowns) {
  std::vector<std::string> out(fill, bits_of(0));
  for (std::size_t i = 0; i < entries; ++i) {
    std::string word = bits_of(static_cast<int>(i % 2000) - 1000);
    if (unknowns && (i == unknown_at[0] || i == unknown_at[1])) {
      for (std::size_t b = c.whole ? 0 : 4; b < (c.whole ? 12U : 8U); ++b) word[b] = c.letter;
    }
    out.push_back(word);
  }
  return out;
}

// A dump of a clock and tb.y, each word held before a rising edge.
std::string vcd_of(const std::vector<std::string>& values) {
  std::string vcd =
      "$timescale 1ns $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
      "$var wire 12 # y [11:0] $end\n$upscope $end\n$enddefinitions $end\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    vcd += "#" + std::to_string(10 * i) + "\n0!\nb" + values[i] + " #\n#" +
           std::to_string(10 * i + 5) + "\n1!\n";
  }
  return vcd + "#" + std::to_string(10 * values.size()) + "\n0!\n";
}

// Writes `values` as `name` in the form `form`; returns the options that read it as `side`.
std::vector<std::string> write_as(const scratch_dir& scratch, const std::string& side,
                                  const std::vector<std::string>& values, written form) {
  if (form == written::printed) {
    std::string text;
    for (const std::string& v : values) text += v + "\n";
    scratch.write(side + ".txt", text);
    return {"--" + side + "=" + side + ".txt", "--" + side + "-encoding=bin"};
  }
  scratch.write(side + ".vcd", vcd_of(values));
  std::string file = side + ".vcd";
  if (form == written::fst) {
    const std::string command = "cd '" + scratch.path().string() + "' && vcd2fst " + side +
                                ".vcd " + side + ".fst >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    file = side + ".fst";
  }
  return {"--" + side + "=" + file, "--" + side + "-signal=y"};
}

using unknown_row = std::tuple<unknown_case, written>;

class UnknownUnderDelay : public testing::TestWithParam<unknown_row> {};

TEST_P(UnknownUnderDelay, IsNeverReadAsANumber) {
  const auto& [c, form] = GetParam();
  const scratch_dir scratch;
  for (const std::string delay : {"-2", "-1", "0", "1", "2", "auto"}) {
    const int lag = delay == "auto" ? 3 : std::stoi(delay);
    for (const bool in_lagging : {true, false}) {
      SCOPED_TRACE("--delay=" + delay + (in_lagging ? ", lagging file" : ", leading file"));
      const bool model_lags = lag < 0;
      const std::size_t fill = static_cast<std::size_t>(lag < 0 ? -lag : lag);
      const bool model_unknowns = in_lagging == model_lags;
      std::vector<std::string> args = {"--samples=none", "--json", "--delay=" + delay};
      if (form != written::printed) args.emplace_back("--clock=clk");
      for (std::string& a :
           write_as(scratch, "model", words(model_lags ? fill : 0, c, model_unknowns), form)) {
        args.push_back(std::move(a));
      }
      for (std::string& a :
           write_as(scratch, "impl", words(model_lags ? 0 : fill, c, !model_unknowns), form)) {
        args.push_back(std::move(a));
      }
      const outcome run =
          run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = args});
      ASSERT_EQ(run.status, 1) << run.out.substr(0, 2000) << run.err;
      const nlohmann::json line = nlohmann::json::parse(run.out);
      EXPECT_EQ(line.value("unknown", 0), 2);
      EXPECT_EQ(line.value("beyond_tolerance", -1), 0);
      if (delay == "auto") {
        EXPECT_EQ(line["delay"], 3);
      }
    }
  }
}

std::string row_name(const testing::TestParamInfo<unknown_row>& row) {
  static const char* const form_names[] = {"vcd", "fst", "printed"};
  return std::string(std::get<0>(row.param).edge) + "_" +
         form_names[static_cast<int>(std::get<1>(row.param))];
}

const unknown_case letters[] = {{"x_whole", 'x', true},    {"x_some_bits", 'x', false},
                                {"z_whole", 'z', true},    {"z_some_bits", 'z', false},
                                {"U_whole", 'U', true},    {"U_some_bits", 'U', false},
                                {"W_whole", 'W', true},    {"W_some_bits", 'W', false},
                                {"dash_whole", '-', true}, {"dash_some_bits", '-', false}};

INSTANTIATE_TEST_SUITE_P(Table, UnknownUnderDelay,
                         testing::Combine(testing::ValuesIn(letters),
                                          testing::Values(written::vcd, written::fst,
                                                          written::printed)),
                         row_name);

}  // namespace
