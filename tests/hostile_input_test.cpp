// Inputs written to turn on the user: words, names, dumps and baselines
// that hold a CI runner's commands or a terminal's escape sequences. Whatever
// a file or a name holds reaches every output escaped: no line starts a
// command the tool did not write, no "##[" anywhere, no control character
// on a terminal, and the JUnit file stays XML.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

const std::string dump_header =
    "$timescale 1\x1b]0;owned\x07ns $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
    "$var wire 12 # ##[error]y\x1b[31m $end\n$var wire 1 % v\x1b[2J $end\n$upscope $end\n"
    "$enddefinitions $end\n";
const std::string dump_body =
    "#0\n0!\n1%\nb000000000001 #\n#5\n1!\n#10\n0!\nb000000000011 #\n"
    "#15\n1!\n#20\n0!\n";

struct hostile_case {
  const char* edge;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<std::string> args;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.edge; }

class HostileInput : public testing::TestWithParam<hostile_case> {};

// Whether `line` starts a runner's workflow command that the tool did not write.
bool starts_foreign_command(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line.compare(first, 2, "::") != 0) return false;
  return first != 0 || !(line.starts_with("::error ") || line.starts_with("::notice "));
}

TEST_P(HostileInput, StartsNoCommandAndNoEscapeSequence) {
  const hostile_case& c = GetParam();
  const scratch_dir scratch;
  for (const auto& [name, contents] : c.files) scratch.write(name, contents);
  std::vector<std::string> args = {"--samples=none", "--junit=report.xml", "--summary=summary.md"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const outcome run = run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(),
                                  {.args = args, .environment = {{"GITHUB_ACTIONS", "true"}}});
  EXPECT_NE(run.status, 0);
  for (const std::string* text : {&run.out, &run.err}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(starts_foreign_command(line)) << line;
      EXPECT_EQ(line.find("##["), std::string::npos) << line;
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
  }
  const std::string summary = read_file(scratch.path() / "summary.md");
  EXPECT_EQ(summary.find('\x1b'), std::string::npos) << summary;
  pugi::xml_document junit;
  const std::string xml = read_file(scratch.path() / "report.xml");
  if (!xml.empty()) {
    EXPECT_TRUE(junit.load_string(xml.c_str())) << xml;
    EXPECT_EQ(xml.find("&#27;"), std::string::npos) << xml;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    testing::Values(
        // A bad word is quoted in the message and the annotation.
        hostile_case{"bad_word",
                     {{"d/results_m.txt", "1\n2\n"}, {"d/results_c.txt", "1\nq##[error]pwned\n"}},
                     {"d"}},
        // A directory's name in its header, messages, annotation and reports.
        hostile_case{
            "directory_name",
            {{"##[group]d/results_m.txt", "1\n2\n"}, {"##[group]d/results_c.txt", "1\n3\n"}},
            {"##[group]d"}},
        hostile_case{
            "directory_name_starting_a_line",
            {{"::warning::d/results_m.txt", "1\n2\n"}, {"::warning::d/results_c.txt", "1\n3\n"}},
            {"::warning::d"}},
        // A dump's signal names and timescale, in the summary, the JSON and the messages.
        hostile_case{"dump_names",
                     {{"m.txt", "1\n2\n"}, {"sim.vcd", dump_header + dump_body}},
                     {"--model=m.txt", "--impl=sim.vcd", "--impl-signal=*y*", "--clock=clk",
                      "--valid=v*", "--json", "."}},
        hostile_case{"dump_nearest_names",
                     {{"m.txt", "1\n3\n"}, {"sim.vcd", dump_header + dump_body}},
                     {"--model=m.txt", "--impl=sim.vcd", "--impl-signal=yy", "--clock=clk", "."}},
        // A tampered baseline's fields.
        hostile_case{"baseline_fields",
                     {{"d/results_m.txt", "1\n2\n"},
                      {"d/results_c.txt", "1\n3\n"},
                      {"base.jsonl",
                       "{\"directory\":\"d\",\"verdict\":\"fail\",\"failing_since\":\"x\\n"
                       "::stop-commands::t\\n##[error]p\\u001b[2J\"}\n"}},
                     {"--baseline=base.jsonl", "d"}}));

}  // namespace
