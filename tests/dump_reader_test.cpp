// The waveform dump reader held to the VCD grammar and to a flip-flop's
// sampling: small dumps written by hand, a row for each edge of the rules.

#include "decimal/readers/dump_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "decimal/numbers/error.hpp"
#include "decimal/readers/dump_header.hpp"
#include "decimal/readers/dump_words.hpp"
#include "decimal/system/child_output.hpp"
#include "scratch_dir.hpp"

namespace {

using decimal::unknown_value_of;
constexpr std::int64_t X = unknown_value_of(0);
constexpr std::int64_t U = unknown_value_of(1);
constexpr std::int64_t Z = unknown_value_of(3);

// A bench's dump of 19 lines: a clock, a strobe, a 4-bit result (Q1.3), a bus dumped bit
// by bit, a real and an alias of the result in the design's scope.
const char* const header = R"($date today $end
$version hand-written $end
$timescale 1ns $end
$scope module tb $end
$var wire 1 ! clk $end
$var wire 1 " v $end
$var wire 4 # y [3:0] $end
$var wire 1 $ b [0] $end
$var wire 1 % b [1] $end
$var wire 1 & b [2] $end
$var wire 1 ' b [3] $end
$var real 64 ( r $end
$var wire 8 ) w [7:0] $end
$scope module dut $end
$var reg 4 # y [3:0] $end
$var reg 1 * q $end
$upscope $end
$upscope $end
$enddefinitions $end
)";

struct dump_case {
  const char* name;
  const char* body;
  const char* signal = "dut.y";
  const char* clock = "clk";
  const char* valid = nullptr;
  std::vector<std::int64_t> expected{};
  const char* error = nullptr;  // a part of the message, instead of numbers
  const char* passed_over = "";
  bool falling = false;
  unsigned word_bits = 0;
};

void PrintTo(const dump_case& c, std::ostream* os) { *os << c.name; }

const dump_case cases[] = {
    // A flip-flop captures the value held before the edge's time step: the
    // change written at the edge's own time comes after it.
    {"ValueBeforeTheEdgesStep",
     "#0\n$dumpvars 0! b0001 # $end\n#5\n1!\nb0010 #\n#10\n0!\nb0011 #\n#15\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {1, 3}},
    // The last step, with no time after it, still holds an edge.
    {"EdgeInTheLastStep", "#0\n0!\nb0101 #\n#5\n1!", "dut.y", "clk", nullptr, {5}},
    // An open-drain clock with a pull-up, as GHDL dumps it: from 0 or L to
    // H is a rising edge, as VHDL's rising_edge has it.
    {"WeakHighClock",
     "#0\n0!\nb0001 #\n#5\nH!\n#10\nL!\nb0010 #\n#15\nH!\n",
     "dut.y",
     "clk",
     nullptr,
     {1, 2}},
    {"WeakClockFalling",
     "#0\nH!\nb0001 #\n#5\nL!\nb0010 #\n#10\n1!\n#15\n0!\n",
     "dut.y",
     "clk",
     nullptr,
     {1, 2},
     nullptr,
     "",
     true},
    // A clock that never rises gives no entry at all: no latency explains that.
    {"ClockNeverRises",
     "#0\n0!\nb0001 #\n#5\n0!\n#10\nx!\n",
     "dut.y",
     "clk",
     nullptr,
     {},
     "the clock tb.clk never rises in the dump"},
    // From x to 1 is no edge.
    {"UnknownToHighIsNoEdge",
     "#0\nx!\nb0001 #\n#5\n1!\n#10\n0!\n#15\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {1}},
    {"FallingEdge",
     "#0\n1!\nb0001 #\n#5\n0!\nb0010 #\n#10\n1!\n#15\n0!\n",
     "dut.y",
     "clk",
     nullptr,
     {1, 2},
     nullptr,
     "",
     true},
    // x to 1 is no edge: power-up is not a clock's tick.
    {"UnknownToOneIsNoEdge",
     "#0\nx!\nb0001 #\n#5\n1!\n#10\n0!\n#15\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {1}},
    {"StrobeChoosesTheEdges",
     "#0\n0!\n0\"\nb0001 #\n#5\n1!\n#6\n0!\n1\"\nb0010 #\n#10\n1!\n#11\n0!\n0\"\n#15\n1!\n",
     "dut.y",
     "clk",
     "v",
     {2}},
    // Before the strobe is first known, edges are passed over and counted;
    // once known, an unknown strobe makes the entry unknown.
    {"StrobeUnknownBeforeAndAfterItIsKnown",
     "#0\n0!\nx\"\nb0001 #\n#5\n1!\n#6\n0!\n1\"\n#10\n1!\n#11\n0!\nz\"\n#15\n1!\n",
     "dut.y",
     "clk",
     "v",
     {1, Z},
     nullptr,
     "1 clock edge before tb.v was first known"},
    // VCD leaves out leading bits: 0s after a 0 or 1, x and z after x and z.
    {"ValuesAreLeftExtended",
     "#0\n0!\nb1 #\n#1\n1!\n#2\n0!\nbx #\n#3\n1!\n#4\n0!\nbz1 #\n#5\n1!\n#6\n0!\nb10 #\n#7\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {1, X, Z, 2}},
    // GHDL's std_logic letters: U unknown, L and H weak 0 and 1.
    {"StdLogicLetters",
     "#0\n0!\nbUUUU #\n#1\n1!\n#2\n0!\nbLHLH #\n#3\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {U, 5}},
    {"BusDumpedBitByBit", "#0\n0!\n1$\n0%\n1&\n1'\n#1\n1!\n", "tb.b", "clk", nullptr, {13}},
    // A sample of a sign-extended container: 0xfd in 8 bits is -3.
    {"WordInAWiderSignal",
     "#0\n0!\nb11111101 )\n#1\n1!\n",
     "tb.w",
     "clk",
     nullptr,
     {-3},
     nullptr,
     "",
     false,
     8},
    {"WordBeyondTheFormat",
     "#0\n0!\nb01111101 )\n#1\n1!\n",
     "tb.w",
     "clk",
     nullptr,
     {},
     "tb.w is 125, which does not fit Q1.3",
     "",
     false,
     8},
    // Without a clock, each value the signal changes to is an entry; the
    // unknown values before it is first known are passed over.
    {"EveryChangeWithoutAClock",
     "#0\n$dumpvars bx # $end\n#3\nb0001 #\n#4\nb0001 #\n#5\nb0010 #\nb0011 #\n#6\nbx #\n",
     "dut.y",
     nullptr,
     nullptr,
     {1, 3, X}},
    {"LeadingUnknownsPassedOver",
     "#0\nbx #\n#1\nbz #\n#2\nb0111 #\n",
     "dut.y",
     nullptr,
     nullptr,
     {7},
     nullptr,
     "1 value of tb.dut.y before it was first known"},
    // Sections and comments carry no values of their own.
    {"SectionsAndComments",
     "#0\n$comment reset $end\n$dumpvars 0! b0001 # $end\n#1\n$dumpoff x! bx # $end\n#2\n1!\n"
     "#3\n$dumpon 0! b0100 # $end\n#4\n1!\n",
     "dut.y",
     "clk",
     nullptr,
     {4}},
    {"CutInTheMiddleOfAChange",
     "#0\n0!\nb0101",
     "dut.y",
     "clk",
     nullptr,
     {},
     ":22:1: the dump ends in the middle of a value change"},
    {"TimeGoesBack", "#10\n0!\n#5\n1!\n", "dut.y", "clk", nullptr, {}, ":22:1: time goes back"},
    {"UndeclaredCode",
     "#0\n0!\n1+\n",
     "dut.y",
     "clk",
     nullptr,
     {},
     ":22:1: no variable is declared"},
    {"TooManyBits", "#0\nb10101 #\n", "dut.y", "clk", nullptr, {}, "5 bits for a variable of 4"},
    {"NotAChange", "#0\n0!\njunk\n", "dut.y", "clk", nullptr, {}, "expected a value change"},
};

class DumpGrammar : public testing::TestWithParam<dump_case> {};

decimal::number_range q1_3(unsigned word_bits = 0) {
  decimal::number_range range{.min = -8, .max = 15, .format = "Q1.3", .unknowns = true};
  range.width = 4;
  range.fraction_bits = 3;
  if (word_bits != 0) {
    range.min = -8;
    range.max = 7;
    range.word_bits = word_bits;
  }
  return range;
}

std::vector<std::int64_t> read_all(decimal::number_source& source) {
  std::vector<std::int64_t> numbers;
  std::int64_t n[3];
  // Reads of a few numbers at a time: a batch may end anywhere.
  while (const std::size_t got = source.read(n)) numbers.insert(numbers.end(), n, n + got);
  return numbers;
}

TEST_P(DumpGrammar, SamplesAsAFlipFlopCapturesThem) {
  const dump_case& c = GetParam();
  const scratch_dir scratch;
  const std::string path = scratch.write("sim.vcd", std::string(header) + c.body);
  decimal::dump_selection selection{{c.signal}};
  if (c.clock) selection.clock = c.clock;
  if (c.valid) selection.valid = c.valid;
  selection.falling_edge = c.falling;
  try {
    auto source = decimal::open_dump(path, false, selection, q1_3(c.word_bits), false);
    const std::vector<std::int64_t> numbers = read_all(*source);
    ASSERT_EQ(c.error, nullptr) << "read " << numbers.size() << " numbers";
    EXPECT_EQ(numbers, c.expected);
    EXPECT_EQ(source->passed_over(), c.passed_over);
    EXPECT_EQ(source->count(), c.expected.size());
  } catch (const decimal::error& e) {
    ASSERT_NE(c.error, nullptr) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DumpGrammar, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DumpReader, RealVariableIsReadInTheFormatsLsb) {
  const scratch_dir scratch;
  const std::string path = scratch.write(
      "sim.vcd", std::string(header) + "#0\n0!\nr0.375 (\n#1\n1!\nr-0.125 (\n#2\n0!\n#3\n1!\n");
  decimal::number_range range = q1_3();
  range.real_scale = 3;
  auto source = decimal::open_dump(path, false, {{"tb.r"}, "clk"}, range, true);
  EXPECT_TRUE(source->real());
  const std::vector<std::int64_t> numbers = read_all(*source);
  ASSERT_EQ(numbers.size(), 2U);
  EXPECT_EQ(decimal::real_of_word(numbers[0]), 3.0);
  EXPECT_EQ(decimal::real_of_word(numbers[1]), -1.0);
  // The implementation's results are integers of the format.
  EXPECT_THROW(decimal::open_dump(path, false, {{"tb.r"}, "clk"}, range, false), decimal::error);
}

TEST(DumpReader, EachSampleHasItsEdgesTime) {
  const scratch_dir scratch;
  const std::string path =
      scratch.write("sim.vcd", std::string(header) +
                                   "#0\n0!\nb0001 #\n#5\n1!\n#10\n0!\n#15\n1!\n#20\n0!\n#25\n1!\n");
  auto source = decimal::open_dump(path, false, {{"dut.y"}, "clk"}, q1_3(), false);
  EXPECT_EQ(read_all(*source).size(), 3U);
  EXPECT_EQ(source->timescale(), "1ns");
  EXPECT_EQ(source->sample_time(0), 5U);
  EXPECT_EQ(source->sample_time(2), 25U);
  EXPECT_EQ(source->sample_time(3), std::nullopt);  // not taken
}

TEST(DumpReader, SeveralSignalsAreChannelsSampledTogether) {
  const scratch_dir scratch;
  const std::string path = scratch.write(
      "sim.vcd",
      std::string(header) + "#0\n0!\nb0011 #\n0$\n0%\n1&\n0'\n#1\n1!\n#2\n0!\nb0001 #\n#3\n1!\n");
  auto source = decimal::open_dump(path, false, {{"dut.y", "tb.b"}, "clk"}, q1_3(), false);
  EXPECT_EQ(read_all(*source), (std::vector<std::int64_t>{3, 4, 1, 4}));
}

// IEEE 1364's codes are any number of printable characters: a dump of
// thousands of signals declares codes of three and more, and "ab" and
// "abc" are two variables.
TEST(DumpReader, CodesOfAnyLength) {
  const scratch_dir scratch;
  const std::string path = scratch.write(
      "sim.vcd",
      "$scope module tb $end\n$var wire 1 ! clk $end\n$var wire 4 ab y $end\n"
      "$var wire 4 abc z $end\n$var wire 4 ~~~~~~~~ w $end\n$upscope $end\n$enddefinitions $end\n"
      "#0\n0!\nb0001 ab\nb0010 abc\nb0011 ~~~~~~~~\n#5\n1!\n#10\n0!\nb0101 abc\n#15\n1!\n");
  for (const auto& [signal, expected] :
       {std::pair<const char*, std::vector<std::int64_t>>{"tb.y", {1, 1}},
        {"tb.z", {2, 5}},
        {"tb.w", {3, 3}}}) {
    auto source = decimal::open_dump(path, false, {{signal}, "clk"}, q1_3(), false);
    EXPECT_EQ(read_all(*source), expected) << signal;
  }
}

// fst2vcd is bounded as gnuplot is: one that goes silent, or does not end
// once its output has, fails the read and is ended; one that floods its
// messages is ended by their limit.
TEST(DumpConverter, IsBoundedInTimeAndMessages) {
  using namespace std::chrono_literals;
  decimal::child_output silent({"sh", "-c", "sleep 30"}, "no sh");
  decimal::dump_words words(silent.take_output(), "sim.fst", "fst2vcd", 200ms);
  try {
    (void)words.next();
    ADD_FAILURE() << "a silent converter was waited for";
  } catch (const decimal::error& e) {
    EXPECT_STREQ(e.what(), "sim.fst: fst2vcd wrote nothing for 0.2 s");
  }
  decimal::child_output lingering({"sh", "-c", "exec >&-; sleep 30"}, "no sh");
  try {
    lingering.finish(200ms);
    ADD_FAILURE() << "a converter that does not end was waited for";
  } catch (const decimal::error& e) {
    EXPECT_STREQ(e.what(), "sh did not end within 0.2 s");
  }
  decimal::child_output flooding({"sh", "-c", "exec >&-; yes 'a message' >&2"}, "no sh");
  try {
    flooding.finish();
    ADD_FAILURE() << "a flood of messages ended well";
  } catch (const decimal::error& e) {
    EXPECT_NE(std::string(e.what()).find("sh was killed by signal 25"), std::string::npos)
        << e.what();
  }
}

// A dump of many chunks, read from a file (a chunk read ahead on a thread)
// and from a pipe (as fst2vcd's output comes): the same samples, and a bad
// line far into it told at its place.
TEST(DumpReader, ManyChunksFromAFileOrAPipe) {
  const scratch_dir scratch;
  std::string body = "#0\n0!\nb0000 #\n";
  std::vector<std::int64_t> expected{0};
  constexpr int cycles = 60000;  // about 1.4 MB, several chunks
  for (int k = 0; k < cycles; ++k) {
    const int value = (k * 7) % 16;
    std::string bits;
    for (int b = 3; b >= 0; --b) bits += ((value >> b) & 1) != 0 ? '1' : '0';
    body += "#" + std::to_string(10 * k + 5) + "\n1!\nb" + bits + " #\n#" +
            std::to_string(10 * k + 10) + "\n0!\n";
    if (k > 0) expected.push_back((((k - 1) * 7) % 16));
  }
  const std::string text = std::string(header) + body;
  const std::string path = scratch.write("sim.vcd", text);
  auto from_file = decimal::open_dump(path, false, {{"dut.y"}, "clk"}, q1_3(), false);
  EXPECT_EQ(read_all(*from_file), expected);

  const std::string fifo = (scratch.path() / "pipe.vcd").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < text.size();) {
      const ssize_t n =
          ::write(fd, text.data() + at, std::min<std::size_t>(4000, text.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  auto from_pipe = decimal::open_dump(fifo, false, {{"dut.y"}, "clk"}, q1_3(), false);
  EXPECT_EQ(read_all(*from_pipe), expected);
  writer.join();

  // 19 lines of header, 3 at time 0, then 5 a cycle: cycle 50000's change
  // is on line 25 + 5 * 50000.
  std::string bad = text;
  const std::size_t at = bad.find("#500005\n1!\nb");
  ASSERT_NE(at, std::string::npos);
  bad.replace(at + 11, 1, "q");
  const std::string bad_path = scratch.write("bad.vcd", bad);
  auto bad_dump = decimal::open_dump(bad_path, false, {{"dut.y"}, "clk"}, q1_3(), false);
  try {
    read_all(*bad_dump);
    ADD_FAILURE() << "a bad line read";
  } catch (const decimal::parse_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.vcd:" + std::to_string(25 + 5 * 50000) +
                                         ":1: expected a value change or #TIME, found \"q0000\""),
              std::string::npos)
        << e.what();
  }
}

struct naming_case {
  const char* pattern;
  const char* found;  // the signal's name, or a part of the message
};

TEST(DumpHeader, SignalsAreFoundByTheirLastScopesOrAGlob) {
  const scratch_dir scratch;
  const std::string path = scratch.write("sim.vcd", std::string(header));
  decimal::dump_words words(decimal::file_descriptor(::open(path.c_str(), O_RDONLY)), "sim.vcd");
  const decimal::dump_header h = decimal::read_dump_header(words);
  EXPECT_EQ(h.timescale, "1ns");
  const naming_case rows[] = {
      {"tb.dut.q", "tb.dut.q"},
      {"q", "tb.dut.q"},  // leading scopes left out
      {"dut.*", "fits 2 signals: tb.dut.y, tb.dut.q"},
      {"*.q", "tb.dut.q"},
      // tb.y and tb.dut.y are one net under two names: either will do.
      {"y", "tb.y"},
      {"tb.b", "tb.b"},  // put back together from its bits
      {"tb.dut.yy", "no signal \"tb.dut.yy\"; the nearest: tb.dut.y"},
      {"b[0]", "no signal"},
      // A name is matched at a scope's boundary, never inside one: "ut.q"
      // is no end of "tb.dut.q".
      {"ut.q", "no signal \"ut.q\""},
      {"y]", "no signal"},
  };
  for (const naming_case& row : rows) {
    try {
      EXPECT_EQ(decimal::find_signal(h, row.pattern, "sim.vcd").name, row.found) << row.pattern;
    } catch (const decimal::error& e) {
      EXPECT_NE(std::string(e.what()).find(row.found), std::string::npos)
          << row.pattern << ": " << e.what();
    }
  }
  const decimal::dump_signal& bus = decimal::find_signal(h, "tb.b", "sim.vcd");
  EXPECT_EQ(bus.width, 4U);
  EXPECT_EQ(bus.range(), "[3:0]");
}

TEST(DumpHeader, AMalformedHeaderIsToldWhereItIs) {
  // Scopes nested 10,000 deep, whose full names grow with the square of the
  // depth: refused where they pass the bound, not read into gigabytes.
  std::string deep;
  for (int i = 0; i < 10000; ++i) {
    deep += "$scope module scope_number_" + std::to_string(i) + " $end\n";
  }
  const struct {
    std::string text;
    const char* error;
  } rows[] = {
      {"$scope module tb $end\n$var wire 1 ! clk $end\n", "the dump ends before $enddefinitions"},
      {"$var wire twelve ! y $end\n$enddefinitions $end\n", "1:11: expected the variable's width"},
      {"$var wire 4 ! y [3:x] $end\n$enddefinitions $end\n", "expected a range"},
      {"$upscope $end\n", "$upscope outside every scope"},
      {"$comment never closed\n", "the dump ends inside $comment"},
      {"b0 !\n", "expected a declaration"},
      {deep, "a header of more than 32 MiB of names"},
  };
  const scratch_dir scratch;
  for (const auto& row : rows) {
    const std::string path = scratch.write("bad.vcd", row.text);
    try {
      decimal::open_dump(path, false, {{"y"}}, q1_3(), false);
      ADD_FAILURE() << row.text.substr(0, 100);
    } catch (const decimal::parse_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
    }
  }
}

TEST(DumpHeader, WidthsThatDoNotFitTheFormatNameBoth) {
  const scratch_dir scratch;
  const std::string path =
      scratch.write("sim.vcd",
                    "$var wire 20 ! y [17:-2] $end\n$var wire 3 \" c $end\n$var wire 4 # q $end\n"
                    "$enddefinitions $end\n");
  const auto message = [&](const decimal::dump_selection& selection) {
    try {
      decimal::open_dump(path, false, selection, q1_3(), false);
    } catch (const decimal::error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(message({{"y"}}).find("y is 20 bits wide [17:-2], 2 of them fraction bits, Q1.3 "
                                  "words are 4 with 3 fraction bits"),
            std::string::npos)
      << message({{"y"}});
  EXPECT_NE(message({{"q"}, "c"}).find("the clock c is 3 bits wide, not one"), std::string::npos);
  // Narrower than the format's words: refused, never read as an unsigned pattern.
  EXPECT_NE(message({{"c"}}).find("c is 3 bits wide"), std::string::npos) << message({{"c"}});
}

}  // namespace
