// decimal-diff over several directories, with its JUnit and JSON reports and
// its own file layout, run as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "decimal/reports/ci_report.hpp"
#include "run_program.hpp"
#include "scratch_dir.hpp"
#include "summary_line.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path example_dir = DECIMAL_EXAMPLE_DIR;

// What the example gives at tolerance 7 (a pass) and 6 (a fail).
const std::string pass_block = "histogram: -7:2 -6:24 -5:82 -4:60 -3:26 -2:5 -1:1 0:1\n" +
                               summary_line({.beyond = 0,
                                             .of = 201,
                                             .tolerance = "7",
                                             .largest = "-7",
                                             .at = 113,
                                             .mean = "-4.463",
                                             .rms = "4.586",
                                             .snr = "44.45"}) +
                               "verdict: pass\n";
// The first line that the "fail" kind prints, read as Q1.11: res_m 0.038574 is 79/2048 and res_c
// -0.004395 is -9/2048, so diff is -9 - 79 = -88. That is far beyond tolerance 7. The JSON line
// shows the same entry with the raw integers 79 and -9.
const std::string fail_line = "index:3, res_m:0.038574, res_c:-0.004395, samp:32, diff:-88\n";

// The text of the first test case's failure in the JUnit report at `path`.
std::string first_failure_text(const std::string& path) {
  // EXPECT rather than ASSERT, so a report that fails to load still returns. The chain of child()
  // calls then reaches empty nodes, and pugixml gives "" for their value, so the caller's own
  // checks fail on that empty text.
  pugi::xml_document document;
  EXPECT_TRUE(document.load_file(path.c_str())) << path;
  return document.child("testsuites")
      .child("testsuite")
      .child("testcase")
      .child("failure")
      .child_value();
}

// Fixture that builds copies of the example in a fresh scratch directory and runs decimal-diff
// there. Relative names in the arguments, such as "d0" or "pass", are the copies that make has
// written.
class Batch : public testing::Test {
 protected:
  // A copy of the example in scratch/NAME; "fail" has -9 at entry 3 (88 LSB
  // off) and "trouble" has a bad word at the end.
  void make(const std::string& name, const std::string& kind = "pass") {
    // Every kind starts as a faithful copy; the branches below only rewrite results_c.txt.
    scratch_.copy_run(example_dir, name);
    if (kind == "fail") {
      std::string results = read_file(example_dir / "results_c.txt");
      // Each nested find moves one newline further on, so third is the newline that ends the third
      // line (entry 2). The text from third + 1 up to fourth is then the whole fourth line, which
      // is entry 3.
      const std::size_t third = results.find('\n', results.find('\n', results.find('\n') + 1) + 1);
      const std::size_t fourth = results.find('\n', third + 1);
      // Puts "-9" in place of the whole of entry 3, keeping both of its newlines. This yields the
      // fail_line entry at index 3.
      results.replace(third + 1, fourth - third - 1, "-9");
      scratch_.write(name + "/results_c.txt", results);
    }
    if (kind == "trouble") {
      // Appends an unparsable word after the 201 good entries. Reading stops there with "202:1:
      // expected an integer", and the directory becomes trouble rather than a fail.
      scratch_.write(name + "/results_c.txt", read_file(example_dir / "results_c.txt") + "oops\n");
    }
  }

  // The scratch directory is given for both of run_program's directory arguments, so the relative
  // names and report paths in args resolve inside it.
  outcome run(const std::vector<std::string>& args) {
    return run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(), {.args = args});
  }

  // A new scratch directory for each test, so files from one test never reach another.
  scratch_dir scratch_;
};

// One row of the mix table. The kinds name the directories d0, d1 and so on, in command-line
// order.
struct mix_case {
  const char* name;
  // Each entry is "pass", "fail" or "trouble", as make takes them.
  std::vector<std::string> kinds;  // of the directories d0, d1, ...
  int status;
  // Expected exit status of the whole batch: 0 all pass, 1 some fail, 2 any trouble. The table
  // shows that trouble outranks fail.
  const char* total;  // the last line; empty for a single directory
};

// Lets gtest name each instantiated case by its name field instead of dumping the struct's bytes.
void PrintTo(const mix_case& c, std::ostream* os) { *os << c.name; }

// Adds the table parameter to the Batch fixture, so each row gets its own scratch directory.
class BatchMix : public Batch, public testing::WithParamInterface<mix_case> {};

// Builds the expected batch output from single-directory runs of the same copies. The batch is
// then checked to be exactly their concatenation, with headers and a total added.
TEST_P(BatchMix, EveryDirectoryInItsBlockAndATotal) {
  const mix_case& c = GetParam();
  // Tolerance 7 is the smallest that passes the example, whose largest difference is -7.
  std::vector<std::string> args = {"-t", "7"};
  for (std::size_t i = 0; i < c.kinds.size(); ++i) {
    make("d" + std::to_string(i), c.kinds[i]);
    args.push_back("d" + std::to_string(i));
  }
  // The batch run comes first; the single runs below reuse the same directories and do not change
  // them.
  const outcome result = run(args);
  EXPECT_EQ(result.status, c.status);
  // Each block is what the directory gives alone, or "verdict: trouble".
  std::string expected;
  std::string errors;
  for (std::size_t i = 0; i < c.kinds.size(); ++i) {
    const std::string dir = "d" + std::to_string(i);
    const outcome alone = run({"-t", "7", dir});
    // For example, kinds {pass, fail} give "==> d0 <==\n" + pass output + "\n==> d1 <==\n" + fail
    // output.
    if (c.kinds.size() > 1) expected += (i ? "\n==> " : "==> ") + dir + " <==\n";
    if (c.kinds[i] == "pass") {
      // Anchors the single runs to known figures, so the batch is not merely compared with itself.
      EXPECT_EQ(alone.out, pass_block);
    }
    if (c.kinds[i] == "fail") {
      // Only the first line of a fail is pinned down here; the rest of that output is taken from
      // the single run as it is.
      EXPECT_EQ(alone.out.substr(0, alone.out.find('\n') + 1), fail_line);
    }
    // In a batch a trouble block is just "verdict: trouble". A single directory in trouble prints
    // what it prints alone, which is why one_in_trouble expects no total.
    expected += c.kinds[i] == "trouble" && c.kinds.size() > 1 ? "verdict: trouble\n" : alone.out;
    // Standard error of the batch must be the single runs' messages joined in directory order,
    // with nothing lost or added.
    errors += alone.err;
  }
  // An empty total marks a single directory, where no total line is printed. Otherwise the total
  // follows a blank line.
  if (*c.total != '\0') expected += std::string("\n") + c.total + "\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, errors);
}

// Exit status is 2 whenever any directory is in trouble. In trouble_then_fail the fail and the
// pass are still counted, which shows that trouble in d0 does not stop d1 and d2 from being read.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchMix,
    testing::Values(mix_case{"one_directory", {"pass"}, 0, ""},
                    mix_case{"one_in_trouble", {"trouble"}, 2, ""},
                    mix_case{"pass_and_fail",
                             {"pass", "fail"},
                             1,
                             "total: 1 passed, 1 failed, 0 in trouble, of 2 directories"},
                    mix_case{"pass_and_trouble",
                             {"pass", "trouble"},
                             2,
                             "total: 1 passed, 0 failed, 1 in trouble, of 2 directories"},
                    // Trouble first does not stop the next directory.
                    mix_case{"trouble_then_fail",
                             {"trouble", "fail", "pass"},
                             2,
                             "total: 1 passed, 1 failed, 1 in trouble, of 3 directories"}));

// -q prints nothing on standard output, yet trouble still gives status 2 and keeps its message on
// standard error.
TEST_F(Batch, QuietPrintsNothingAndStillTellsTrouble) {
  make("a", "pass");
  make("b", "trouble");
  // "-t7", with the value attached, is taken the same as "-t 7".
  const outcome result = run({"-q", "-t7", "a", "b"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // The message names the file as path/results_c.txt:line:column, relative to how the directory
  // was given.
  EXPECT_EQ(result.err,
            "decimal-diff: b/results_c.txt:202:1: expected an integer, found \"oops\"\n");
}

// A name with every kind of byte that XML and JSON cannot carry as it is.
const std::string odd_name = "odd&<\"'\x01\xff\xc3(name";

// Four directories of every kind, one with an odd name, into one JUnit report. The report is
// checked against the schema where xmllint exists, and its counts, names and texts are checked
// with pugixml.
TEST_F(Batch, JunitReportOfAMix) {
  make("pass");
  make("fail", "fail");
  make("trouble", "trouble");
  // A fail under a name holding XML-special, control and invalid UTF-8 bytes, so the report must
  // escape all of them.
  make(odd_name, "fail");
  const std::string report = (scratch_.path() / "report.xml").string();
  // --min-snr=30 appears in the suite name and in a property. -q and --junit do not appear in the
  // suite name.
  const outcome result =
      run({"-t7", "--min-snr=30", "-q", "--junit=" + report, "pass", "fail", "trouble", odd_name});
  // Checked before the skip, so the status is tested even where xmllint is missing.
  EXPECT_EQ(result.status, 2);
  // GTEST_SKIP ends the test here, so none of the report checks below run without xmllint.
  if (std::system("command -v xmllint >/dev/null") != 0) {
    GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils): the schema is not checked";
  }
  // DECIMAL_JUNIT_SCHEMA is joined by adjacent string literals, so it must expand to a literal.
  // Each path is wrapped in single quotes for the shell.
  const std::string check =
      "xmllint --noout --schema '" DECIMAL_JUNIT_SCHEMA "' '" + report + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << "the report does not match tests/junit.xsd";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str()));
  const pugi::xml_node suites = document.child("testsuites");
  const pugi::xml_node suite = suites.child("testsuite");
  for (const pugi::xml_node node : {suites, suite}) {
    // The suite is named for the settings of the call; the tolerance given as "-t7" is written
    // back as "-t 7".
    EXPECT_STREQ(node.attribute("name").value(), "decimal-diff -t 7 --min-snr=30");
    // tests 4 are the four directories; failures 2 are "fail" and the odd name; errors 1 is
    // "trouble".
    EXPECT_EQ(node.attribute("tests").as_int(), 4);
    EXPECT_EQ(node.attribute("failures").as_int(), 2);
    EXPECT_EQ(node.attribute("errors").as_int(), 1);
  }
  // The minimum appears both in the suite name and as a property that tools can read without
  // parsing the name.
  EXPECT_STREQ(suite.child("properties")
                   .find_child_by_attribute("property", "name", "min_snr_db")
                   .attribute("value")
                   .value(),
               "30");
  std::vector<std::string> names;
  for (const pugi::xml_node test : suite.children("testcase")) {
    names.emplace_back(test.attribute("name").value());
  }
  // Cases come in command-line order. In the odd name, the control byte \x01 and the bytes \xff
  // and \xc3 (a lead byte followed by '(') become \xNN text. The XML-special & < " ' survive,
  // because pugixml decodes the entities that the report holds.
  EXPECT_EQ(names,
            (std::vector<std::string>{"pass", "fail", "trouble", "odd&<\"'\\x01\\xff\\xc3(name"}));
  // A passing case carries its summary in system-out, so a viewer shows the figures for passes
  // too.
  const pugi::xml_node pass = suite.find_child_by_attribute("testcase", "name", "pass");
  // The summary as the text has it, minimum included.
  EXPECT_EQ(std::string(pass.child_value("system-out")),
            summary_text({.beyond = 0,
                          .of = 201,
                          .tolerance = "7",
                          .largest = "-7",
                          .at = 113,
                          .mean = "-4.463",
                          .rms = "4.586",
                          .snr = "44.45",
                          .after = " (minimum 30 dB)"}));
  // The fail's failure element; the message attribute holds only the reason.
  const pugi::xml_node failure =
      suite.find_child_by_attribute("testcase", "name", "fail").child("failure");
  // With tolerance 7 only entry 3 (diff -88) is beyond it, hence "1 entry".
  EXPECT_STREQ(failure.attribute("message").value(), "1 entry beyond 7 LSB");
  // A viewer opens on the verdict and the summary; the lines come last.
  const std::string text = failure.child_value();
  EXPECT_TRUE(text.starts_with("verdict: fail: 1 entry beyond 7 LSB\nsummary: 1 of 201 entries "))
      << text;
  // The entry lines end the text; the last of them is the single line beyond tolerance.
  EXPECT_TRUE(text.ends_with("\n" + fail_line)) << text;
  // Trouble is reported as a JUnit error, not a failure, with type "trouble".
  const pugi::xml_node error =
      suite.find_child_by_attribute("testcase", "name", "trouble").child("error");
  EXPECT_STREQ(error.attribute("message").value(),
               "trouble/results_c.txt:202:1: expected an integer, found \"oops\"");
  EXPECT_STREQ(error.attribute("type").value(), "trouble");
  // The error's text and its message are the same string: the message as printed, without the
  // "decimal-diff: " prefix.
  EXPECT_STREQ(error.child_value(), error.attribute("message").value());
}

// Two calls' reports merge as two suites, each named for its settings (or
// as given), and a glob's trailing "/" is no part of a test's name.
TEST_F(Batch, JunitReportsOfTwoCallsMerge) {
  // One copy serves both calls; neither call writes into it.
  make("pass");
  const std::string first = (scratch_.path() / "first.xml").string();
  const std::string second = (scratch_.path() / "second.xml").string();
  EXPECT_EQ(run({"-q", "-t7", "--junit=" + first, "pass/"}).status, 0);
  // --junit-suite replaces the name built from the settings, so -f Q1.11 and --delay=0 do not
  // appear in the expected name.
  EXPECT_EQ(run({"-q", "-f", "Q1.11", "-t", "7", "--delay=0", "--junit=" + second,
                 "--junit-suite=nightly Q1.11", "pass"})
                .status,
            0);
  std::vector<std::string> suites;
  // Each report holds its own single suite; a CI server merging them sees two suites, told apart
  // by name.
  for (const std::string& report : {first, second}) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(report.c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    suites.emplace_back(suite.attribute("name").value());
    EXPECT_STREQ(suite.child("testcase").attribute("name").value(), "pass");
    // The suite's name, but a "." would split it as a package's end in Jenkins.
    std::string class_name = suite.attribute("name").value();
    // For example, "nightly Q1.11" gives the classname "nightly Q1_11"; a name without a dot, such
    // as "decimal-diff -t 7", stays as it is.
    std::replace(class_name.begin(), class_name.end(), '.', '_');
    EXPECT_EQ(suite.child("testcase").attribute("classname").value(), class_name);
  }
  EXPECT_EQ(suites, (std::vector<std::string>{"decimal-diff -t 7", "nightly Q1.11"}));
}

// A report is written in full or not at all. A directory that cannot hold it is trouble, and a
// successful call replaces an older file.
TEST_F(Batch, JunitReportReplacesItsFileOnlyOnceWhole) {
  make("pass");
  const fs::path missing = scratch_.path() / "none" / "report.xml";
  // Status 2 even though the directory passed: a report that cannot be written counts as trouble.
  const outcome result = run({"-t7", "--junit=" + missing.string(), "pass"});
  EXPECT_EQ(result.status, 2);
  // "junit: " before the path tells that the failure is the report's, not the run directory's.
  EXPECT_EQ(result.err,
            "decimal-diff: junit: " + missing.string() + ": No such file or directory\n");
  // write returns the path it wrote, here used as the --junit argument.
  const std::string report = scratch_.write("report.xml", "an older report");
  EXPECT_EQ(run({"-t7", "-q", "--junit=" + report, "pass"}).status, 0);
  // The old text is gone; the file now begins with the XML declaration.
  EXPECT_TRUE(read_file(report).starts_with("<?xml"));
  // After both calls the scratch directory holds exactly four entries. The failed first call
  // created no none/ directory, and the second left no partial file beside report.xml.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 4)
      << "pass, report.xml and the captured output, nothing left over";
}

// Each line parses and holds the figures that the text shows.
TEST_F(Batch, JsonLinesOfAMix) {
  // The JSON lines carry the figures the text output shows, as numbers rather than text.
  make("pass");
  make("fail", "fail");
  make("trouble", "trouble");
  const outcome result = run({"-t7", "--json", "pass", "fail", "trouble"});
  EXPECT_EQ(result.status, 2);
  std::istringstream lines(result.out);
  std::vector<nlohmann::json> objects;
  // One object per line and one line per directory, in command-line order, trouble included.
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3U);
  const nlohmann::json& pass = objects[0];
  EXPECT_EQ(pass["directory"], "pass");
  EXPECT_EQ(pass["verdict"], "pass");
  // An empty reasons array is what a pass has; a fail lists the same phrases as its verdict text.
  EXPECT_EQ(pass["reasons"], nlohmann::json::array());
  EXPECT_EQ(pass["format"], "Q1.11");
  EXPECT_EQ(pass["count"], 201);
  EXPECT_EQ(pass["tolerance"], 7);
  EXPECT_EQ(pass["skipped"], 0);
  EXPECT_EQ(pass["beyond_tolerance"], 0);
  EXPECT_EQ(pass["largest"], -7);
  EXPECT_EQ(pass["largest_index"], 113);
  // The tolerance of the comparison matches the three decimals that the text output rounds to.
  EXPECT_NEAR(pass["mean"].get<double>(), -4.463, 0.0005);
  EXPECT_NEAR(pass["rms"].get<double>(), 4.586, 0.0005);
  EXPECT_NEAR(pass["snr_db"].get<double>(), 44.45, 0.005);
  // The histogram is [difference, count] pairs from the lowest difference up, like the text's
  // "-7:2".
  EXPECT_EQ(pass["histogram"].front(), nlohmann::json::parse("[-7, 2]"));
  EXPECT_EQ(pass["beyond"], nlohmann::json::array());
  const nlohmann::json& fail = objects[1];
  EXPECT_EQ(fail["verdict"], "fail");
  EXPECT_EQ(fail["reasons"], nlohmann::json::parse(R"(["1 entry beyond 7 LSB"])"));
  // res_m and res_c are the raw integers from the files (79 and -9), not the scaled values the
  // text shows.
  EXPECT_EQ(fail["beyond"],
            nlohmann::json::parse(R"([{"index":3,"res_m":79,"res_c":-9,"sample":32,"diff":-88}])"));
  // A trouble line still has directory and verdict, plus the message printed on standard error.
  EXPECT_EQ(objects[2]["verdict"], "trouble");
  EXPECT_EQ(objects[2]["message"],
            "trouble/results_c.txt:202:1: expected an integer, found \"oops\"");
}

// Two directories at the ends of SNR: equal results give +inf, and a model of all zeros gives
// -inf. JSON has no number for either, so both appear as strings.
TEST_F(Batch, JsonShowsInfinitiesAsStrings) {
  scratch_.write("same/samples.txt", "1 2\n");
  scratch_.write("same/results_m.txt", "5 6\n");
  // Identical to the model, so every difference is zero.
  scratch_.write("same/results_c.txt", "5 6\n");
  scratch_.write("zero/samples.txt", "1 2\n");
  scratch_.write("zero/results_m.txt", "0 0\n");
  // The second entry is off by 1 against a model that is all zeros, so the model's power is 0 and
  // the error's is not.
  scratch_.write("zero/results_c.txt", "0 1\n");
  // With -t1 the difference of 1 is within tolerance, so both pass and the status is 0.
  const outcome result = run({"--json", "-t1", "same", "zero"});
  EXPECT_EQ(result.status, 0);
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(nlohmann::json::parse(line)["snr_db"], "inf");
  std::getline(lines, line);
  EXPECT_EQ(nlohmann::json::parse(line)["snr_db"], "-inf");
}

// Reports keep only what they show: with -q or --json nothing is held in
// $TMPDIR (here a directory that does not exist, so that any use of it is
// trouble), the JUnit failure text holds the first 100 lines and says how
// many it left out, and the JSON line lists the first entries.
TEST_F(Batch, ReportsHoldOnlyWhatTheyShow) {
  // Every entry is off by exactly 1 and the default tolerance is 0, so all 40000 entries are
  // beyond tolerance. That is far more than any report keeps.
  constexpr int entries = 40'000;  // some 2.4 MB of lines beyond the tolerance
  std::string model;
  std::string implementation;
  for (int i = 0; i < entries; ++i) {
    // i % 2000 keeps each value small; the implementation adds 1 to each.
    model += std::to_string(i % 2000) + "\n";
    implementation += std::to_string(i % 2000 + 1) + "\n";
  }
  scratch_.write("run/samples.txt", model);
  scratch_.write("run/results_m.txt", model);
  scratch_.write("run/results_c.txt", implementation);
  const std::string report = (scratch_.path() / "report.xml").string();
  // TMPDIR names a directory that does not exist, so any temporary file the tool tried to make
  // there would end in trouble. The test expects status 1 and an empty standard error.
  const run_options no_tmpdir{.environment = {{"TMPDIR", (scratch_.path() / "none").string()}}};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-q", "--junit=" + report, "run"},
        std::vector<std::string>{"--json", "--junit=" + report, "run"}}) {
    // A fresh copy for each loop pass, so the arguments of one pass never carry into the next.
    run_options with = no_tmpdir;
    with.args = options;
    const outcome result = run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(), with);
    EXPECT_EQ(result.status, 1) << result.err;
    // No message at all: nothing failed to be written anywhere, TMPDIR included.
    EXPECT_EQ(result.err, "");
    const std::string failure = first_failure_text(report);
    EXPECT_TRUE(failure.starts_with("verdict: fail: 40000 entries beyond 0 LSB\n"));
    // After the verdict, summary and histogram, the first lines and a count of the rest.
    const std::size_t first_line = failure.find("\nindex:") + 1;
    // cut is the start of the final "(… left out)" line. The newlines between first_line and cut
    // count the entry lines kept.
    const std::size_t cut = failure.rfind("\n(") + 1;
    EXPECT_EQ(std::count(failure.begin() + static_cast<long>(first_line),
                         failure.begin() + static_cast<long>(cut), '\n'),
              100);
    // 40000 entries less the 100 kept gives 39900.
    EXPECT_EQ(failure.substr(cut), "(39900 more lines left out)\n");
    // Only the --json pass has a line on standard output; the -q pass prints nothing there.
    if (options.front() == "--json") {
      const nlohmann::json line = nlohmann::json::parse(result.out);
      EXPECT_EQ(line["beyond_tolerance"], entries);
      // The JSON line keeps the first 1000 entries, indices 0 to 999, while beyond_tolerance still
      // gives the full count.
      EXPECT_EQ(line["beyond"].size(), 1000U);
      EXPECT_EQ(line["beyond"].back()["index"], 999);
    }
  }
}

// One row of the unknowns table: options, both result files, the expected text output, and the
// JSON fields to check.
struct unknown_case {
  const char* edge;
  std::vector<std::string> options;
  std::string model;
  std::string implementation;
  std::string out;   // the text output
  // Parsed as an object; only the fields it names are compared, so each row checks just what
  // concerns it.
  std::string json;  // fields of the JSON line that tell of the unknowns
};

void PrintTo(const unknown_case& c, std::ostream* os) { *os << c.edge; }

// The shared Batch fixture, with each row as its parameter.
class Unknowns : public Batch, public testing::WithParamInterface<unknown_case> {};

// An entry unknown in either file fails the run, is shown among the lines
// with x, and takes no part in the histogram and the figures.
TEST_P(Unknowns, FailTheRunAndStayOutOfTheFigures) {
  const unknown_case& c = GetParam();
  // Five samples, so every row's lines show samp values from 10 to 50.
  scratch_.write("run/samples.txt", "10 20 30 40 50\n");
  scratch_.write("run/results_m.txt", c.model);
  scratch_.write("run/results_c.txt", c.implementation);
  std::vector<std::string> args = c.options;
  args.push_back("run");
  const outcome text = run(args);
  // Unknowns alone fail a run, as in rows where every known entry is within tolerance.
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.out, c.out);
  // JUnit's text holds every line, the unknown ones among them.
  const std::string report = (scratch_.path() / "report.xml").string();
  // Same options plus --junit, so the text output and the report come from the same comparison.
  args.insert(args.begin(), "--junit=" + report);
  EXPECT_EQ(run(args).status, 1);
  const std::string failure = first_failure_text(report);
  // The text output up to "histogram:" holds just the entry lines. The JUnit text puts those lines
  // last, so it must end with them, unknown ones included.
  EXPECT_TRUE(failure.ends_with(c.out.substr(0, c.out.find("histogram:")))) << failure;
  // --json goes in front of the arguments that already hold --junit; its single line comes on
  // standard output.
  args.insert(args.begin(), "--json");
  const nlohmann::json line = nlohmann::json::parse(run(args).out);
  const nlohmann::json expected = nlohmann::json::parse(c.json);
  for (const auto& [field, value] : expected.items()) {
    EXPECT_EQ(line[field], value) << field;
  }
}

// Letters are counted in upper case: "x" and "X" together give X:2. Entries unknown on either side
// are listed with x and left out of the figures. In the first row the known differences 0, 0 and 4
// give mean 4/3 = 1.333 and RMS sqrt(16/3) = 2.309, and only the 4 exceeds tolerance 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Unknowns,
    testing::Values(
        unknown_case{
            "some_in_the_implementation",
            {"-t1"},
            "1 2 3 4 5\n",
            "1 x 3 X 9\n",
            "index:1, res_m:0.000977, res_c:x, samp:20, diff:x\n"
            "index:3, res_m:0.001953, res_c:x, samp:40, diff:x\n"
            "index:4, res_m:0.002441, res_c:0.004395, samp:50, diff:4\n"
            "histogram: 0:2 4:1\n" +
                summary_line({.beyond = 1,
                              .of = 5,
                              .tolerance = "1",
                              .counts = ", 2 unknown (X:2)",
                              .largest = "4",
                              .at = 4,
                              .mean = "1.333",
                              .rms = "2.309",
                              .snr = "3.40"}) +
                "verdict: fail: 1 entry beyond 1 LSB; 2 entries unknown\n",
            R"({"reasons": ["1 entry beyond 1 LSB", "2 entries unknown"], "count": 5, "unknown": 2,
                "beyond_tolerance": 1, "largest": 4, "largest_index": 4,
                "beyond": [{"index": 1, "res_m": 2, "res_c": null, "sample": 20, "diff": null},
                           {"index": 3, "res_m": 4, "res_c": null, "sample": 40, "diff": null},
                           {"index": 4, "res_m": 5, "res_c": 9, "sample": 50, "diff": 4}]})"},
        // In hex, with the SNR minimum met by the entries known in both.
        unknown_case{"one_in_the_model",
                     {"--model-encoding=hex", "--min-snr=10"},
                     "1 z 3\n",
                     "1 2 3\n",
                     "index:1, res_m:x, res_c:0.000977, samp:20, diff:x\n"
                     "histogram: 0:2\n" +
                         summary_line({.beyond = 0,
                                       .of = 3,
                                       .counts = ", 1 unknown (Z:1)",
                                       .largest = "0",
                                       .after = " (minimum 10 dB)"}) +
                         "verdict: fail: 1 entry unknown\n",
                     R"({"reasons": ["1 entry unknown"], "count": 3, "unknown": 1,
                         "beyond": [{"index": 1, "res_m": null, "res_c": 2, "sample": 20,
                                     "diff": null}]})"},
        // None known in both: no histogram and no figures, and no SNR to miss.
        unknown_case{"all",
                     {"--min-snr=10"},
                     "x x\n",
                     "1 z\n",
                     "index:0, res_m:x, res_c:0.000488, samp:10, diff:x\n"
                     "index:1, res_m:x, res_c:x, samp:20, diff:x\n"
                     "histogram: none\n" +
                         summary_line({.beyond = 0, .of = 2, .counts = ", 2 unknown (X:1 Z:1)"}) +
                         "verdict: fail: 2 entries unknown\n",
                     R"({"reasons": ["2 entries unknown"], "count": 2, "unknown": 2,
                         "largest": null, "mean": null, "snr_db": null, "histogram": []})"},
        // VHDL's letters as bare decimal words: U and - unknown, H and L weak 1 and 0.
        unknown_case{"vhdl_letters",
                     {"-t1"},
                     "1 2 3 4 5\n",
                     "U - 3 H L\n",
                     "index:0, res_m:0.000488, res_c:x, samp:10, diff:x\n"
                     "index:1, res_m:0.000977, res_c:x, samp:20, diff:x\n"
                     "index:3, res_m:0.001953, res_c:0.000488, samp:40, diff:-3\n"
                     "index:4, res_m:0.002441, res_c:0.000000, samp:50, diff:-5\n"
                     "histogram: -5:1 -3:1 0:1\n" +
                         summary_line({.beyond = 2,
                                       .of = 5,
                                       .tolerance = "1",
                                       .counts = ", 2 unknown (U:1 -:1), 2 weak",
                                       .largest = "-5",
                                       .at = 4,
                                       .mean = "-2.667",
                                       .rms = "3.367",
                                       .snr = "1.67"}) +
                         "verdict: fail: 2 entries beyond 1 LSB; 2 entries unknown\n",
                     R"({"unknown": 2, "unknown_letters": {"U": 1, "-": 1}, "weak": 2})"},
        unknown_case{
            "weak_taken_as_unknown",
            {"--weak=unknown"},
            "1 2 3 4 5\n",
            "1 2 3 H L\n",
            "index:3, res_m:0.001953, res_c:x, samp:40, diff:x\n"
            "index:4, res_m:0.002441, res_c:x, samp:50, diff:x\n"
            "histogram: 0:3\n" +
                summary_line(
                    {.beyond = 0, .of = 5, .counts = ", 2 unknown (L:1 H:1)", .largest = "0"}) +
                "verdict: fail: 2 entries unknown\n",
            R"({"unknown_letters": {"L": 1, "H": 1}})"},
        // Verilog's %h of 0000_xxxx_0101 prints 0x5: unknown, never the value 5.
        unknown_case{
            "verilog_word_with_its_second_digit_unknown",
            {"--impl-encoding=hex"},
            "1 5 3\n",
            "1 0x5 3\n",
            "index:1, res_m:0.002441, res_c:x, samp:20, diff:x\n"
            "histogram: 0:2\n" +
                summary_line(
                    {.beyond = 0, .of = 3, .counts = ", 1 unknown (X:1)", .largest = "0"}) +
                "verdict: fail: 1 entry unknown\n",
            R"({"unknown_letters": {"X": 1}})"}));

// Standard output and error on one terminal or log: a directory's trouble
// message follows its header, never the directory before it.
TEST_F(Batch, TroubleMessageFollowsItsHeader) {
  // a passes and b is in trouble; both runs below print a's block before b's.
  make("a");
  make("b", "trouble");
  // $0 is the binary. The -q call prints no headers, so the first "==> b <==" comes from the
  // second call, preceded by the quiet call's error line. Both calls send standard error to the
  // same stream as standard output.
  const outcome merged =
      run_program("/bin/sh", scratch_.path(), scratch_.path(),
                  {.args = {"-c", std::string("\"$0\" -q -t7 a b 2>&1; \"$0\" -t7 a b 2>&1"),
                            DECIMAL_DIFF_BINARY}});
  // b's message comes after its own header and before its verdict, which means standard output is
  // flushed before the message is written.
  EXPECT_EQ(merged.out.substr(merged.out.find("==> b <==")),
            "==> b <==\n"
            "decimal-diff: b/results_c.txt:202:1: expected an integer, found \"oops\"\n"
            "verdict: trouble\n\n"
            "total: 1 passed, 0 failed, 1 in trouble, of 2 directories\n");
}

// One row of the hostile names table: the name on disk and the way it must be shown.
struct hostile_case {
  const char* edge;
  std::string name;
  std::string shown;
  // JSON carries the path itself where it is UTF-8, escaping what JSON needs.
  bool exact_in_json = true;
};

// Prints the edge name rather than bytes that might upset the test log itself.
void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.edge; }

// The Batch fixture with a hostile name as its parameter.
class HostileName : public Batch, public testing::WithParamInterface<hostile_case> {};

// However a directory is named, it is shown on one line that it cannot
// colour, rewrite or end, and the reports carry the message as printed.
TEST_P(HostileName, IsEscapedInHeadersMessagesAndReports) {
  const hostile_case& c = GetParam();
  make("pass");
  // The hostile name is in trouble, so it shows up in the header, in the message on standard
  // error, in the JUnit error and in the JSON message.
  make(c.name, "trouble");
  const std::string report = (scratch_.path() / "report.xml").string();
  const outcome text = run({"-t7", "--junit=" + report, "pass", c.name});
  EXPECT_EQ(text.status, 2);
  // Only b's name is escaped; the rest of the batch output matches a plain pass followed by
  // trouble.
  EXPECT_EQ(text.out, "==> pass <==\n" + pass_block + "\n==> " + c.shown +
                          " <==\nverdict: trouble\n\n"
                          "total: 1 passed, 0 failed, 1 in trouble, of 2 directories\n");
  // The message shows the same escaped name; the JUnit report and the JSON line must carry it
  // exactly as printed.
  const std::string message = c.shown + "/results_c.txt:202:1: expected an integer, found \"oops\"";
  EXPECT_EQ(text.err, "decimal-diff: " + message + "\n");
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str()));
  // The test case is looked up under the escaped name, so the report names it as the text does.
  const pugi::xml_node test = document.child("testsuites")
                                  .child("testsuite")
                                  .find_child_by_attribute("testcase", "name", c.shown.c_str());
  EXPECT_EQ(test.child("error").attribute("message").value(), message);
  const outcome json = run({"-t7", "--json", c.name});
  const nlohmann::json line = nlohmann::json::parse(json.out);
  // JSON keeps a name that is valid UTF-8 as it is, with JSON's own escaping. Invalid bytes fall
  // back to the shown form.
  EXPECT_EQ(line["directory"], c.exact_in_json ? c.name : c.shown);
  EXPECT_EQ(line["message"], message);
}

// Control bytes and invisible or direction-changing Unicode become \xNN, one per UTF-8 byte, and a
// backslash is doubled so an escape cannot be faked. A printable letter, as in the accented row,
// is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileName,
    testing::Values(
        hostile_case{"escape_sequence", "esc\x1b[31mred", "esc\\x1b[31mred"},
        hostile_case{"bell", "bell\a", "bell\\x07"},
        hostile_case{"carriage_return", "cr\rverdict: pass", "cr\\x0dverdict: pass"},
        hostile_case{"line_feed", "lf\nverdict: pass", "lf\\x0averdict: pass"},
        hostile_case{"tab", "a\tb", "a\\x09b"},
        hostile_case{"invalid_utf8", "bad\xff\xfe", "bad\\xff\\xfe", false},
        hostile_case{"backslash", "back\\slash", "back\\\\slash"},
        // A right-to-left override shows "tc01\u202Eliaf_ssap" as "tc01pass_fail".
        hostile_case{"bidi_override", "tc01\u202eliaf_ssap", "tc01\\xe2\\x80\\xaeliaf_ssap"},
        hostile_case{"bidi_isolate", "a\u2067b\u2069", "a\\xe2\\x81\\xa7b\\xe2\\x81\\xa9"},
        // A zero-width space makes two names look the same.
        hostile_case{"zero_width_space", "run\u200b1", "run\\xe2\\x80\\x8b1"},
        // Printable letters of any script stay as they are.
        hostile_case{"accented", "d\u00e9j\u00e0", "d\u00e9j\u00e0"}));

// One row of the layout table: file options, exit status, and the first line expected.
struct layout_case {
  const char* name;
  std::vector<std::string> args;
  int status;
  // With status 2 this is compared with standard error; otherwise with standard output.
  const char* out;  // the first line of standard output, or the error
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

// The Batch fixture with a layout row as its parameter.
class Layout : public Batch, public testing::WithParamInterface<layout_case> {};

// run/ holds in.txt, model.txt and impl.txt: three entries, the last off by 5.
TEST_P(Layout, NamesTheFilesOfEachDirectory) {
  const layout_case& c = GetParam();
  // Files use names other than the defaults, so each option has to find them.
  scratch_.write("run/in.txt", "10 20 30\n");
  scratch_.write("run/model.txt", "1 2 3\n");
  scratch_.write("run/impl.txt", "1 2 8\n");
  // A copy equal to the model outside run/, reached only by an absolute --impl.
  scratch_.write("elsewhere/impl.txt", "1 2 3\n");
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    // ABSOLUTE/ in a row becomes the scratch path. Its nine characters are replaced by the scratch
    // path followed by "/", so the row can name a file outside run/ by an absolute path.
    if (const std::size_t at = arg.find("ABSOLUTE/"); at != std::string::npos) {
      arg.replace(at, 9, scratch_.path().string() + "/");
    }
  }
  args.emplace_back("run");
  const outcome result = run(args);
  EXPECT_EQ(result.status, c.status) << result.err;
  // For trouble the first line of interest is the error; for pass or fail it is the first output
  // line.
  const std::string& text = c.status == 2 ? result.err : result.out;
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.out);
}

// The last entry differs by 8 - 3 = 5. Without a samples file the "samp:" field is dropped. With
// --skip=2 -t5 only that entry counts, and it is within 5. Skipping all 3 entries is trouble.
INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    testing::Values(
        layout_case{"all_three_named",
                    {"--samples=in.txt", "--model=model.txt", "--impl=impl.txt"},
                    1,
                    "index:2, res_m:0.001465, res_c:0.003906, samp:30, diff:5\n"},
        layout_case{"without_samples",
                    {"--samples=none", "--model=model.txt", "--impl=impl.txt"},
                    1,
                    "index:2, res_m:0.001465, res_c:0.003906, diff:5\n"},
        layout_case{"absolute_name",
                    {"--samples=in.txt", "--model=model.txt", "--impl=ABSOLUTE/elsewhere/impl.txt"},
                    0,
                    "histogram: 0:3\n"},
        layout_case{"default_names_missing",
                    {"--model=model.txt", "--impl=impl.txt"},
                    2,
                    "decimal-diff: run/samples.txt: No such file or directory\n"},
        layout_case{"skip_none",
                    {"--samples=in.txt", "--model=model.txt", "--impl=impl.txt", "--skip=0"},
                    1,
                    "index:2, res_m:0.001465, res_c:0.003906, samp:30, diff:5\n"},
        // Skipped entries are read and checked, and count no further.
        layout_case{"skip_all_but_one",
                    {"--samples=in.txt", "--model=model.txt", "--impl=impl.txt", "--skip=2", "-t5"},
                    0,
                    "histogram: 5:1\n"},
        layout_case{"skip_the_fault",
                    {"--samples=none", "--model=model.txt", "--impl=impl.txt", "-n2", "--skip=1"},
                    0,
                    "histogram: 0:1\n"},
        layout_case{"skip_everything",
                    {"--samples=in.txt", "--model=model.txt", "--impl=impl.txt", "--skip=3"},
                    2,
                    "decimal-diff: run/model.txt: --skip=3 leaves none of its 3 entries\n"}));

// Skipping entry 0, which is 9 against 1, leaves entries 1 and 2 with diffs 0 and 5. Their mean is
// 5/2 = 2.500 and RMS is sqrt(25/2) = 3.536, and the summary names the one skipped entry.
TEST_F(Batch, SkippedEntriesAreNamedInTheSummary) {
  scratch_.write("run/samples.txt", "10 20 30\n");
  scratch_.write("run/results_m.txt", "1 2 3\n");
  scratch_.write("run/results_c.txt", "9 2 8\n");
  const outcome result = run({"--skip=1", "run"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "index:2, res_m:0.001465, res_c:0.003906, samp:30, diff:5\n"
            "histogram: 0:1 5:1\n" +
                summary_line({.beyond = 1,
                              .of = 2,
                              .skipped = 1,
                              .largest = "5",
                              .at = 2,
                              .mean = "2.500",
                              .rms = "3.536",
                              .snr = "-2.84"}) +
                "verdict: fail: 1 entry beyond 0 LSB\n");
}

}  // namespace

// A farm names its directories in a file (find -print0 writes them), too
// many for a command line: they follow those given there, in their order.
TEST_F(Batch, DirectoriesFromAListAfterThoseOnTheCommandLine) {
  // "b" fails at tolerance 7, so any call that reads b's name from a list returns status 1.
  make("a");
  make("b", "fail");
  make("c");
  // A name holding a line feed; only a NUL-separated list can name it.
  make("odd\nname");
  scratch_.write("list.txt", "b\nc\n");
  // "a" is named on the command line and b, c come from the list, so the blocks appear in the
  // order a, b, c.
  const outcome listed = run({"-t", "7", "a", "--dirs-from=list.txt"});
  EXPECT_EQ(listed.status, 1) << listed.err;
  const std::size_t a = listed.out.find("==> a <==");
  const std::size_t b = listed.out.find("==> b <==");
  const std::size_t c = listed.out.find("==> c <==");
  // Comparing positions checks the order; requiring c to be found rules out npos comparisons
  // passing by chance.
  EXPECT_TRUE(a < b && b < c && c != std::string::npos) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("total: 2 passed, 1 failed, 0 in trouble, of 3 directories\n"))
      << listed.out;
  // NUL-separated names may hold a line feed; "-" is standard input.
  scratch_.write("list0", std::string("c\0odd\nname\0", 11));
  // The shell's redirection feeds list0 to standard input, which --dirs-from=- reads; -0 splits
  // the list at NULs.
  const outcome from_input = run_program(
      "/bin/sh", scratch_.path(), scratch_.path(),
      {.args = {"-c", std::string(DECIMAL_DIFF_BINARY) + " -q -t 7 -0 --dirs-from=- < list0"}});
  // Both c and "odd\nname" pass at tolerance 7, so status 0 shows the line-feed name was found
  // whole.
  EXPECT_EQ(from_input.status, 0) << from_input.err;
  // Two lists: both, in their order; a failure in the first is not lost.
  scratch_.write("first.txt", "b\n");
  scratch_.write("second.txt", "c\n");
  // The totals count b from the first list and c from the second; b's failure keeps the status at
  // 1.
  const outcome two = run({"-t", "7", "--dirs-from=first.txt", "--dirs-from=second.txt"});
  EXPECT_EQ(two.status, 1) << two.err;
  EXPECT_TRUE(two.out.ends_with("total: 1 passed, 1 failed, 0 in trouble, of 2 directories\n"))
      << two.out;

  // Each fault is a list file and arguments; every one must be refused with status 2 and exactly
  // this message.
  const struct {
    std::string list;
    std::vector<std::string> args;
    const char* error;
  } faults[] = {
      // An endless line is no name: refused at its place, never held whole.
      {"a\n" + std::string(5000, 'n') + "\n",
       {"--dirs-from=bad.txt"},
       "decimal-diff: bad.txt:2: a directory name longer than 4096 bytes\n"},
      // An empty name would be the current directory, never meant.
      {"a\n\nc\n", {"--dirs-from=bad.txt"}, "decimal-diff: bad.txt:2: an empty directory name\n"},
      {"", {"--dirs-from=bad.txt"}, "decimal-diff: bad.txt names no directory\n"},
      {"a\n", {"--dirs-from=none.txt"}, "decimal-diff: none.txt: No such file or directory\n"},
      {"a\n",
       {"-0"},
       "decimal-diff: -0 reads the list of --dirs-from: give both\n"
       "Try 'decimal-diff --help'.\n"},
      {"a\n",
       {"--dirs-from=-", "--dirs-from=-"},
       "decimal-diff: --dirs-from=- given twice: standard input is read once\n"
       "Try 'decimal-diff --help'.\n"},
      // An option of one value given twice would lose the first.
      {"a\n",
       {"--dirs-from=bad.txt", "--baseline=x.json", "--baseline=y.json"},
       "decimal-diff: --baseline is given twice: it takes one value\n"
       "Try 'decimal-diff --help'.\n"},
      {"a\n",
       {"--dirs-from=bad.txt", "-t", "1", "--tolerance=2"},
       "decimal-diff: --tolerance is given twice: it takes one value\n"
       "Try 'decimal-diff --help'.\n"},
  };
  // bad.txt is rewritten for each row. The row that names none.txt leaves it unread, since that
  // file is the one missing.
  for (const auto& fault : faults) {
    scratch_.write("bad.txt", fault.list);
    // -q means the only output to check is standard error.
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), fault.args.begin(), fault.args.end());
    const outcome refused = run(args);
    EXPECT_EQ(refused.status, 2) << fault.list;
    EXPECT_EQ(refused.err, fault.error);
  }
}
