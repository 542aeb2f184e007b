// GitHub Actions' annotations: escaped as the runner reads them, placed on
// the line of the first entry beyond the tolerance, bounded.

#include "decimal/reports/annotations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

TEST(GithubError, EscapesWhatTheRunnerWouldReadAsItsOwn) {
  EXPECT_EQ(
      decimal::github_error(decimal::source_place{"a,b:c.txt", 3, 7}, "t: x,y",
                            "100% off\r\nnext: a,b"),
      "::error file=a%2Cb%3Ac.txt,line=3,col=7,title=t%3A x%2Cy::100%25 off%0D%0Anext: a,b\n");
  // Only what is known of the place.
  EXPECT_EQ(decimal::github_error(decimal::source_place{"f.txt"}, "t", "m"),
            "::error file=f.txt,title=t::m\n");
  EXPECT_EQ(decimal::github_error(std::nullopt, "t", "m"), "::error title=t::m\n");
}

struct word_case {
  const char* edge;
  const char* text;
  std::uint64_t ordinal;
  std::optional<std::size_t> line;
};

void PrintTo(const word_case& c, std::ostream* os) { *os << c.edge; }

class LineOfWord : public testing::TestWithParam<word_case> {};

TEST_P(LineOfWord, CountsTheWordsAReaderCounts) {
  scratch_dir scratch;
  const std::string path = scratch.write("words.txt", GetParam().text);
  EXPECT_EQ(decimal::line_of_word(path, GetParam().ordinal), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineOfWord,
    testing::Values(word_case{"first", "5\n6\n", 0, 1}, word_case{"second", "5\n6\n", 1, 2},
                    // Several words a line, blank lines and CR LF.
                    word_case{"several_a_line", "1 2\r\n\r\n3 4\r\n", 2, 3},
                    // Comments and addresses hold no words, whichever comes first.
                    word_case{"hash_comment", "# 1 2\n3\n", 0, 2},
                    word_case{"line_comment", "// 1 2\n3 // 4\n5\n", 1, 3},
                    word_case{"block_comment", "/* 1\n2 */ 3\n", 0, 2},
                    // "/*/" opens a comment that "*/" ends, not itself.
                    word_case{"block_comment_slash", "/*/ 1 */ 2\n", 0, 1},
                    word_case{"address", "@10\n0ff\n", 0, 2},
                    // A word may start with a slash that begins no comment.
                    word_case{"slash_word", "/x\n2\n", 1, 2},
                    word_case{"past_the_end", "1\n2\n", 2, std::nullopt},
                    word_case{"no_line_feed_at_end", "1\n2", 1, 2}));

class Annotations : public testing::Test {
 protected:
  outcome call(std::vector<std::string> args,
               std::vector<std::pair<std::string, std::string>> environment = {}) {
    args.insert(args.begin(), "--samples=none");
    return run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(),
                       {.args = args, .environment = std::move(environment)});
  }

  scratch_dir scratch_;
};

// Under GitHub Actions: at the fault of a directory in trouble, and at the
// line of a failed one's first entry beyond the tolerance, its delay and
// channel counted; with --annotations=none, none.
TEST_F(Annotations, PointAtTheFaultsOnTheirLines) {
  scratch_.write("broken/results_m.txt", "1\n2\n");
  scratch_.write("broken/results_c.txt", "1\n2x\n");
  // Two channels, a delay of 1: frame 1's Q is the implementation's word 5.
  scratch_.write("late/results_m.txt", "1 10\n2 20\n3 30\n");
  scratch_.write("late/results_c.txt", "0 0\n1 10\n2 21\n3 30\n");
  const outcome broken = call({"broken"}, {{"GITHUB_ACTIONS", "true"}});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err,
            "decimal-diff: broken/results_c.txt:2:1: expected an integer, found \"2x\"\n"
            "::error file=broken/results_c.txt,line=2,col=1,title=decimal-diff%3A broken in "
            "trouble::broken/results_c.txt:2:1: expected an integer, found \"2x\"\n");
  const outcome late =
      call({"--annotations=github", "--channels=2", "--channel-names=I,Q", "--delay=1", "late"});
  EXPECT_EQ(late.status, 1);
  EXPECT_TRUE(
      late.err.starts_with("::error file=late/results_c.txt,line=3,title=decimal-diff%3A "
                           "late failed::late: channel Q: 1 entry beyond 0 LSB; first: index:1.Q"))
      << late.err;
  EXPECT_EQ(call({"--annotations=none", "broken"}, {{"GITHUB_ACTIONS", "true"}}).err.find("::"),
            std::string::npos);
  // -q prints nothing, unless they are asked for by name.
  EXPECT_EQ(call({"-q", "--channels=2", "--delay=1", "late"}, {{"GITHUB_ACTIONS", "true"}}).err,
            "");
  EXPECT_TRUE(call({"-q", "--annotations=github", "--channels=2", "--delay=1", "late"})
                  .err.starts_with("::error "))
      << "asked for by name";
}

TEST_F(Annotations, AreBoundedAndTheRestCounted) {
  std::vector<std::string> args = {"--annotations=github"};
  for (int i = 0; i < 52; ++i) {
    const std::string name = "run" + std::to_string(i);
    scratch_.write(name + "/results_m.txt", "1\n");
    scratch_.write(name + "/results_c.txt", "2\n");
    args.push_back(name);
  }
  const outcome result = call(args);
  EXPECT_EQ(result.status, 1);
  std::size_t errors = 0;
  for (std::size_t at = 0; (at = result.err.find("::error ", at)) != std::string::npos; ++at) {
    ++errors;
  }
  EXPECT_EQ(errors, decimal::annotation_limit);
  EXPECT_TRUE(result.err.ends_with("::notice title=decimal-diff::2 more annotations left out\n"))
      << result.err;
}

}  // namespace
