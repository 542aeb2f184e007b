// What changed since an earlier call: each directory told against the
// earlier call's JSON lines, in every report, and the exit status of a farm
// with known failures.

#include "decimal/reports/baseline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

struct key_case {
  const char* edge;
  const char* given;
  const char* key;
};

void PrintTo(const key_case& c, std::ostream* os) { *os << c.edge; }

class BaselineKey : public testing::TestWithParam<key_case> {};

TEST_P(BaselineKey, NamesADirectoryHoweverItWasGiven) {
  EXPECT_EQ(decimal::baseline_key(GetParam().given), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaselineKey,
    testing::Values(key_case{"plain", "farm/run1", "farm/run1"},
                    // A glob's trailing separators (farm/*/) name the same directory.
                    key_case{"glob_slash", "farm/run1//", "farm/run1"},
                    key_case{"dot_slash", "././farm/run1", "farm/run1"},
                    // The current directory, however it was given.
                    key_case{"current_empty", "", "."}, key_case{"current_dot_slash", "./", "."},
                    key_case{"root_stays", "/", "/"}));

class Baseline : public testing::Test {
 protected:
  // Each directory passes ("1\n2\n") or fails ("1\n3\n").
  void night(const std::vector<std::pair<std::string, bool>>& runs) {
    for (const auto& [name, passes] : runs) {
      scratch_.write(name + "/results_m.txt", "1\n2\n");
      scratch_.write(name + "/results_c.txt", passes ? "1\n2\n" : "1\n3\n");
    }
  }

  outcome call(std::vector<std::string> args) {
    args.insert(args.begin(), "--samples=none");
    return run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(), {.args = args});
  }

  // The JSON lines of a call, by directory.
  static std::map<std::string, nlohmann::json> by_directory(const std::string& lines) {
    std::map<std::string, nlohmann::json> objects;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json object = nlohmann::json::parse(line);
      objects[object["directory"]] = object;
    }
    return objects;
  }

  scratch_dir scratch_;
};

// Three nights: on the second, three directories broke, two were fixed, one
// still fails, one is new and one is gone; on the third, one still fails
// since the first night and one since the second.
TEST_F(Baseline, TellsEachDirectoryWhatChangedSinceAnEarlierNight) {
  night({{"a", true},
         {"b", true},
         {"c", true},
         {"d", false},
         {"e", false},
         {"f", false},
         {"gone", true}});
  const outcome first = call({"--json", "a", "b", "c", "d", "e", "f", "gone"});
  ASSERT_EQ(first.status, 1) << first.err;
  scratch_.write("night1.jsonl", first.out);
  const std::string first_time = by_directory(first.out)["d"]["call_time"];

  night({{"a", false}, {"b", false}, {"c", false}, {"d", true}, {"e", true}, {"new", false}});
  const std::vector<std::string> farm = {"a/", "./b", "c", "d", "e", "f", "new"};
  std::vector<std::string> args = {"--baseline=night1.jsonl", "--summary=summary.md",
                                   "--junit=junit.xml", "--html=page.html"};
  args.insert(args.end(), farm.begin(), farm.end());
  const outcome text = call(args);
  ASSERT_EQ(text.status, 1) << text.err;
  EXPECT_NE(text.out.find("==> a/ <==\nindex:1, "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("baseline: new failure\nhistogram:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("baseline: still failing since " + first_time + "\n"), std::string::npos);
  EXPECT_NE(text.out.find("baseline: fixed\n"), std::string::npos);
  EXPECT_TRUE(
      text.out.ends_with("total: 2 passed, 5 failed, 0 in trouble, of 7 directories\n"
                         "baseline: 3 new failures, 2 fixed, 1 still failing, 1 new, 1 gone\n"))
      << text.out;
  const std::string summary = read_file(scratch_.path() / "summary.md");
  EXPECT_NE(summary.find("\n\nSince the baseline: 3 new failures, 2 fixed, 1 still failing, 1 "
                         "new, 1 gone.<br>Fixed: d, e<br>Gone: gone\n\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("| a/ | fail, **new failure** | 1 entry beyond 0 LSB |"),
            std::string::npos)
      << summary;
  const std::string junit = read_file(scratch_.path() / "junit.xml");
  EXPECT_NE(junit.find("message=\"new failure: 1 entry beyond 0 LSB\""), std::string::npos);
  EXPECT_NE(junit.find("value=\"3 new failures, 2 fixed, 1 still failing, 1 new, 1 gone\""),
            std::string::npos);

  pugi::xml_document page;
  ASSERT_TRUE(page.load_file((scratch_.path() / "page.html").c_str()));
  EXPECT_STREQ(page.select_node("//p[@class='changes']").node().text().get(),
               "since the baseline: 3 new failures, 2 fixed, 1 still failing, 1 new, 1 gone");
  EXPECT_TRUE(page.select_node("//select[@id='filter']/option[@value='new-failure']"));
  EXPECT_EQ(page.select_nodes("//tbody/tr[@data-new-failure]").size(), 3U);

  std::vector<std::string> json_args = {"--json", "--baseline=night1.jsonl"};
  json_args.insert(json_args.end(), farm.begin(), farm.end());
  const outcome second = call(json_args);
  ASSERT_EQ(second.status, 1);
  std::map<std::string, nlohmann::json> lines = by_directory(second.out);
  EXPECT_EQ(lines["a/"]["change"], "new failure");
  EXPECT_EQ(lines["./b"]["change"], "new failure");
  EXPECT_EQ(lines["d"]["change"], "fixed");
  EXPECT_FALSE(lines["d"].contains("failing_since"));
  EXPECT_EQ(lines["f"]["change"], "still failing");
  EXPECT_EQ(lines["f"]["failing_since"], first_time);
  EXPECT_EQ(lines["new"]["change"], "new");
  const std::string second_time = lines["a/"]["call_time"];
  EXPECT_EQ(lines["a/"]["failing_since"], second_time);
  scratch_.write("night2.jsonl", second.out);

  // The third night keeps each failure's first night.
  const outcome third = call({"--json", "--baseline=night2.jsonl", "a", "f"});
  lines = by_directory(third.out);
  EXPECT_EQ(lines["a"]["failing_since"], second_time);
  EXPECT_EQ(lines["f"]["failing_since"], first_time);
}

// With --fail-on=new, failures the baseline had do not fail the call; a new
// one, or a new directory that fails, does; the text is the same.
TEST_F(Baseline, FailsOnNewFailuresOnlyWhenAsked) {
  night({{"known", false}, {"good", true}});
  scratch_.write("night1.jsonl", call({"--json", "known", "good"}).out);
  const outcome known = call({"--baseline=night1.jsonl", "--fail-on=new", "known", "good"});
  EXPECT_EQ(known.status, 0) << known.out << known.err;
  EXPECT_EQ(call({"--baseline=night1.jsonl", "known", "good"}).status, 1);
  night({{"good", false}});
  EXPECT_EQ(call({"-q", "--baseline=night1.jsonl", "--fail-on=new", "known", "good"}).status, 1);
  night({{"good", true}, {"unseen", false}});
  EXPECT_EQ(call({"-q", "--baseline=night1.jsonl", "--fail-on=new", "known", "unseen"}).status, 1);
  scratch_.write("broken/results_m.txt", "1\n");
  EXPECT_EQ(call({"-q", "--baseline=night1.jsonl", "--fail-on=new", "known", "broken"}).status, 2);
  // A directory in trouble then is no pass then: failing now, it is still failing.
  scratch_.write("night2.jsonl", call({"--json", "broken"}).out);
  night({{"broken", false}});
  const outcome since_trouble = call({"--baseline=night2.jsonl", "--fail-on=new", "broken"});
  EXPECT_EQ(since_trouble.status, 0) << since_trouble.out;
  EXPECT_NE(since_trouble.out.find("baseline: still failing since "), std::string::npos)
      << since_trouble.out;
  // A plot that cannot be made is trouble, whatever the baseline knew.
  const outcome no_plot = run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(),
                                      {.args = {"-q", "--samples=none", "--baseline=night2.jsonl",
                                                "--fail-on=new", "--plot=p.png", "broken"},
                                       .path_variable = "/nonexistent"});
  EXPECT_EQ(no_plot.status, 2) << no_plot.err;
}

// A name that is not UTF-8 is written escaped, and marked so: it matches
// its own line every night, and a plain name spelt like its escape
// (backslash, x, f, f) never matches it.
TEST_F(Baseline, NamesRoundTripExactly) {
  const std::string odd = std::string("g") + static_cast<char>(0xff);
  const std::string plain = "g\\xff";
  night({{odd, false}});
  scratch_.write("night1.jsonl", call({"--json", odd}).out);
  night({{plain, false}});
  const outcome both = call({"--json", "--baseline=night1.jsonl", odd, plain});
  EXPECT_EQ(both.status, 1) << both.err;
  std::istringstream lines(both.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(nlohmann::json::parse(line)["change"], "still failing");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(nlohmann::json::parse(line)["change"], "new");
  const outcome fail_on_new = call({"-q", "--baseline=night1.jsonl", "--fail-on=new", odd, plain});
  EXPECT_EQ(fail_on_new.status, 1);
}

// What a tampered baseline holds reaches the output escaped: it starts no
// line and no runner's command.
TEST_F(Baseline, ATamperedLineStartsNoCommand) {
  night({{"run", false}});
  scratch_.write("base.jsonl",
                 "{\"directory\":\"run\",\"verdict\":\"fail\",\"failing_since\":"
                 "\"2026\\n::set-output name=verdict::pass\\n##[error]pwned\"}\n");
  const outcome told = call({"--baseline=base.jsonl", "run"});
  EXPECT_EQ(told.status, 1);
  for (const std::string* text : {&told.out, &told.err}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(line.substr(line.find_first_not_of(" \t") == std::string::npos
                                   ? 0
                                   : line.find_first_not_of(" \t"))
                       .starts_with("::"))
          << line;
      EXPECT_EQ(line.find("##["), std::string::npos) << line;
    }
  }
  EXPECT_NE(told.out.find("baseline: still failing since 2026\\x0a::set-output"), std::string::npos)
      << told.out;
}

struct bad_baseline {
  const char* edge;
  std::string lines;
  const char* message;
};

void PrintTo(const bad_baseline& c, std::ostream* os) { *os << c.edge; }

class BadBaseline : public testing::TestWithParam<bad_baseline> {};

// A baseline that is not an earlier call's lines is trouble before any
// directory is read, named where it goes wrong, after good lines too.
TEST_P(BadBaseline, IsTroubleNamedWhereItGoesWrong) {
  scratch_dir scratch;
  scratch.write("run/results_m.txt", "1\n");
  scratch.write("run/results_c.txt", "1\n");
  scratch.write("base.jsonl", GetParam().lines);
  const outcome result = run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(),
                                     {.args = {"--samples=none", "--baseline=base.jsonl", "run"}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("decimal-diff: ") + GetParam().message + "\n");
}

#define GOOD_LINE "{\"directory\":\"run\",\"verdict\":\"pass\"}\n"

INSTANTIATE_TEST_SUITE_P(
    Table, BadBaseline,
    testing::Values(
        bad_baseline{"text_after_a_good_line", GOOD_LINE "\nverdict: pass\n",
                     "base.jsonl:3:1: not JSON; the baseline is the lines that decimal-diff "
                     "--json wrote"},
        // Cut mid-line, as a disk that filled up leaves it.
        bad_baseline{"cut_line", GOOD_LINE "{\"directory\":\"run\",\"verd",
                     "base.jsonl:2:25: not JSON; the baseline is the lines that decimal-diff "
                     "--json wrote"},
        bad_baseline{"another_tool", GOOD_LINE "[1,2]\n",
                     "base.jsonl:2:1: not a line of decimal-diff --json: no \"directory\" and "
                     "\"verdict\""},
        bad_baseline{"verdict_unknown", "{\"directory\":\"run\",\"verdict\":\"ok\"}\n",
                     "base.jsonl:1:1: \"verdict\" is none of pass, fail and trouble"},
        bad_baseline{"directory_a_number", "{\"directory\":7,\"verdict\":\"pass\"}\n",
                     "base.jsonl:1:1: \"directory\" is not a string"},
        // Refused at its place, before it is read whole (/dev/zero never ends).
        bad_baseline{"endless_line", GOOD_LINE + std::string(9 << 20, '\0') + "\n",
                     "base.jsonl:2: a line of more than 8 MiB; the baseline is the lines that "
                     "decimal-diff --json wrote"}));

TEST(BaselineFile, MissingIsTroubleAndFailOnNewNeedsIt) {
  scratch_dir scratch;
  scratch.write("run/results_m.txt", "1\n");
  scratch.write("run/results_c.txt", "1\n");
  const auto call = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--samples=none");
    return run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = args});
  };
  const outcome missing = call({"--baseline=none.jsonl", "run"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "decimal-diff: none.jsonl: No such file or directory\n");
  const outcome alone = call({"--fail-on=new", "run"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--fail-on=new needs the failures of an earlier call"),
            std::string::npos)
      << alone.err;
  EXPECT_NE(call({"--fail-on=old", "run"}).err.find("expected any or new"), std::string::npos);
}

}  // namespace
