// The Markdown summary for a CI step: bounded, worst first, and names that
// cannot break its table or its HTML.

#include "decimal/reports/step_summary.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

struct markdown_case {
  const char* edge;
  const char* text;
  const char* shown;
};

void PrintTo(const markdown_case& c, std::ostream* os) { *os << c.edge; }

class MarkdownText : public testing::TestWithParam<markdown_case> {};

TEST_P(MarkdownText, TakesEveryCharacterLiterally) {
  EXPECT_EQ(decimal::markdown_text(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownText,
    testing::Values(markdown_case{"plain", "vectors/run1", "vectors/run1"},
                    // A cell ends at |; \ would take the next character literally (the
                    // terminal shows a \ as two).
                    markdown_case{"table_and_escape", "a|b\\c", "a\\|b\\\\\\\\c"},
                    // Emphasis, code, links, headings, strikes and images stay text.
                    markdown_case{"inline_marks", "*_`[x](y)#~!", "\\*\\_\\`\\[x\\](y)\\#\\~\\!"},
                    // GitHub renders HTML: none may start.
                    markdown_case{"html", "<script>&amp;", "&lt;script&gt;&amp;amp;"},
                    // Escaped as the terminal shows it first: no line feed, no bidi override.
                    markdown_case{"controls", "a\nb\xe2\x80\xae",
                                  "a\\\\x0ab\\\\xe2\\\\x80\\\\xae"}));

class StepSummary : public testing::Test {
 protected:
  // Directories run000 to run(N-1), those in `failing` 1 LSB off.
  std::vector<std::string> make(int count, int failing_from) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      const std::string name = "run" +
                               std::string(i < 10    ? "00"
                                           : i < 100 ? "0"
                                                     : "") +
                               std::to_string(i);
      scratch_.write(name + "/results_m.txt", "1\n2\n");
      scratch_.write(name + "/results_c.txt", i >= failing_from ? "1\n3\n" : "1\n2\n");
      names.push_back(name);
    }
    return names;
  }

  outcome call(std::vector<std::string> args, const std::vector<std::string>& directories,
               std::vector<std::pair<std::string, std::string>> environment = {}) {
    args.insert(args.begin(), {"-q", "--samples=none"});
    args.insert(args.end(), directories.begin(), directories.end());
    return run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(),
                       {.args = args, .environment = std::move(environment)});
  }

  scratch_dir scratch_;
};

TEST_F(StepSummary, ListsTheWorstFirstWithinItsBounds) {
  std::vector<std::string> directories = make(110, 5);  // 5 pass, 105 fail
  scratch_.write("broken/results_m.txt", "1\n");
  scratch_.write("broken/results_c.txt", "x|y\n");
  directories.push_back("broken");
  const outcome result = call({"--summary=summary.md"}, directories);
  ASSERT_EQ(result.status, 2) << result.err;
  const std::string text = read_file(scratch_.path() / "summary.md");
  EXPECT_TRUE(
      text.starts_with("### decimal-diff: TROUBLE: 1 of 111 directories in trouble, 105 failed\n\n"
                       "<code>decimal-diff -q --samples=none --summary=summary.md</code>\n\n"
                       "| directory | verdict | reasons or trouble |"))
      << text;
  EXPECT_NE(text.find("| broken | **TROUBLE** | broken/results\\_c.txt:1:1: "), std::string::npos)
      << text;
  EXPECT_LT(text.find("| broken |"), text.find("| run005 | fail | 1 entry beyond 0 LSB | 2 | 1 | 0 "
                                               "| 1 | 1 | 0.707 | 6.02 dB |\n"));
  // 100 rows: the trouble and the first 99 failures by name; then a count.
  EXPECT_NE(text.find("| run103 |"), std::string::npos);
  EXPECT_EQ(text.find("| run104 |"), std::string::npos);
  EXPECT_NE(text.find("\n6 more did not pass;"), std::string::npos) << text;
  EXPECT_NE(
      text.find("<details><summary>5 passed</summary>\n\nrun000, run001, run002, run003, run004\n"),
      std::string::npos)
      << text;
  EXPECT_LE(text.size(), decimal::summary_byte_limit);
}

// Failures come the furthest beyond their limits first, whatever their
// names: an unknown entry, then 8 LSB off, 2 LSB off, and an SNR 0.23 dB short.
TEST_F(StepSummary, PutsTheFailuresFurthestBeyondTheirLimitsFirst) {
  const std::string model = "100\n-200\n300\n-400\n";
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"a_snr", "100\n-200\n300\n-401\n"},  // within the tolerance, but an SNR of 54.77 dB
      {"b_two", "102\n-200\n300\n-400\n"},
      {"c_eight", "108\n-200\n300\n-400\n"},
      {"d_unknown", "100\nx\n300\n-400\n"},
      {"e_pass", model}};
  std::vector<std::string> directories;
  for (const auto& [name, results] : runs) {
    scratch_.write(name + "/results_m.txt", model);
    scratch_.write(name + "/results_c.txt", results);
    directories.push_back(name);
  }
  const outcome result = call({"-t", "1", "--min-snr=55", "--summary=summary.md"}, directories);
  ASSERT_EQ(result.status, 1) << result.err;
  const std::string text = read_file(scratch_.path() / "summary.md");
  std::vector<std::size_t> at;
  for (const char* name : {"| d\\_unknown |", "| c\\_eight |", "| b\\_two |", "| a\\_snr |"}) {
    at.push_back(text.find(name));
    EXPECT_NE(at.back(), std::string::npos) << name << " in " << text;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

// Where GitHub Actions names a step's summary, it is appended to, unless
// --summary names another file.
TEST_F(StepSummary, IsAppendedToTheStepsSummary) {
  const std::vector<std::string> directories = make(2, 2);
  scratch_.write("step.md", "before\n");
  const std::string step = (scratch_.path() / "step.md").string();
  EXPECT_EQ(call({}, directories, {{"GITHUB_STEP_SUMMARY", step}}).status, 0);
  EXPECT_EQ(read_file(step),
            "before\n### decimal-diff: PASS: all 2 directories passed\n\n"
            "<code>decimal-diff -q --samples=none</code>\n\n<details><summary>2 "
            "passed</summary>\n\nrun000, run001\n\n</details>\n");
  EXPECT_EQ(call({"--summary=own.md"}, directories, {{"GITHUB_STEP_SUMMARY", step}}).status, 0);
  EXPECT_EQ(read_file(step).find("before\n### "), 0U);
  EXPECT_EQ(read_file(step).find("### ", 8), std::string::npos) << "appended twice";
  EXPECT_TRUE(read_file(scratch_.path() / "own.md").starts_with("### decimal-diff: PASS"));
  // A step summary that cannot be written is found before anything is read.
  const outcome denied = call({"--json"}, directories, {{"GITHUB_STEP_SUMMARY", "/"}});
  EXPECT_EQ(denied.status, 2);
  EXPECT_EQ(denied.out, "");
  EXPECT_EQ(denied.err, "decimal-diff: summary: /: Is a directory\n");
}

// A step's summary that other commands have nearly filled takes what fits
// of this one, cut at a line, and says so.
TEST_F(StepSummary, FitsWhatTheStepsSummaryCanStillTake) {
  const std::vector<std::string> directories = make(150, 0);
  const std::string before(decimal::summary_byte_limit - 3000, '.');
  const std::string step = scratch_.write("step.md", before + "\n");
  EXPECT_EQ(call({}, directories, {{"GITHUB_STEP_SUMMARY", step}}).status, 1);
  const std::string text = read_file(step);
  EXPECT_LE(text.size(), decimal::summary_byte_limit);
  EXPECT_TRUE(
      text.ends_with("|\n\n(cut to the 2999 bytes the step summary could still take; the "
                     "JUnit report and the page list every directory)\n"))
      << text.substr(before.size());
}

// Whether `text` is whole UTF-8: no character cut, none begun and left.
bool whole_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    if ((lead & 0xC0) == 0x80 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A row past its bound is cut at a character's start, whichever byte the
// bound falls on.
TEST_F(StepSummary, CutsAnOverlongRowBetweenCharacters) {
  std::string level;
  for (int i = 0; i < 120; ++i) level += "\xc3\xa9";  // é
  for (const std::string first : {"", "a"}) {
    std::string missing = first;
    for (int i = 0; i < 13; ++i) missing += (i == 0 ? "" : "/") + level;
    const outcome result = call({"--summary=summary.md"}, {missing});
    EXPECT_EQ(result.status, 2);
    const std::string text = read_file(scratch_.path() / "summary.md");
    EXPECT_NE(text.find(" ... |\n"), std::string::npos) << "cut";
    EXPECT_TRUE(whole_utf8(text)) << first;
  }
}

// A FIFO that no process reads would hold the call for ever: it is an
// error within a second, before anything is read.
TEST_F(StepSummary, AFifoWithoutAReaderIsAnError) {
  const std::vector<std::string> directories = make(1, 1);
  const std::string fifo = (scratch_.path() / "step.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [args, environment] :
       {std::pair{std::vector<std::string>{},
                  std::vector<std::pair<std::string, std::string>>{{"GITHUB_STEP_SUMMARY", fifo}}},
        std::pair{std::vector<std::string>{"--summary=" + fifo},
                  std::vector<std::pair<std::string, std::string>>{}}}) {
    const outcome result = call(args, directories, environment);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "decimal-diff: summary: " + fifo + ": a FIFO that no process reads\n");
  }
}

// A call that dies by SIGPIPE while its text is written appends nothing.
TEST_F(StepSummary, IsNotAppendedForACallThatDies) {
  const std::vector<std::string> directories = make(2, 1);
  const std::string step = scratch_.write("step.md", "before\n");
  const outcome result = run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(),
                                     {.args = {"--samples=none", directories[0], directories[1]},
                                      .stdout_path = std::nullopt,
                                      .stdout_to_closed_pipe = true,
                                      .environment = {{"GITHUB_STEP_SUMMARY", step}}});
  EXPECT_EQ(result.status, -1) << "ended by SIGPIPE";
  EXPECT_EQ(read_file(step), "before\n");
}

}  // namespace
