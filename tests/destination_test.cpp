// Where decimal-diff writes its reports and plots: as a shell redirection
// would, checked before anything is read, and never half-written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decimal/numbers/error.hpp"
#include "decimal/system/output_file.hpp"
#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path example_dir = DECIMAL_EXAMPLE_DIR;

// The example passes at tolerance 7; its output ends so.
constexpr const char* pass_output_end = "verdict: pass\n";

// Collects the bare names directly inside dir, without recursing, so a test can compare the whole
// set: a leftover temporary or a stray file shows up as an extra name, and an empty directory
// gives an empty set.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Classifies path by lstat, so a symlink reports 'l' whatever it points to, and a dangling link
// still reports 'l'. When nothing is at the path it gives '-', and it gives '?' for kinds not
// listed here, such as sockets.
char type_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return '-';
  if (S_ISLNK(status.st_mode)) return 'l';
  if (S_ISFIFO(status.st_mode)) return 'p';
  if (S_ISCHR(status.st_mode)) return 'c';
  if (S_ISDIR(status.st_mode)) return 'd';
  return S_ISREG(status.st_mode) ? 'f' : '?';
}

// One row of the table: how out/report is prepared, and what the run must leave behind on disk, on
// standard output and on standard error.
struct destination_case {
  const char* edge;
  // Makes what the name `out/report` stands for in the scratch directory;
  // returns the option, or nothing to skip the row (and says why).
  std::function<std::vector<std::string>(const fs::path& scratch)> make;
  // The test treats 2 as a refusal: standard output must then be empty and standard error exactly
  // one line. Any other status must print the full text with no error at all.
  int status;
  char type_after;               // of out/report, by lstat
  bool report_in_file;           // out/report (or what it names) holds the report
  bool report_on_stdout;         // standard output ends with the report
  // Matched as a prefix with starts_with, so only this much of the message is checked.
  std::string error;             // standard error, after "decimal-diff: " and before the path
  std::set<std::string> in_out;  // what out/ holds afterwards
};

// Prints only the row's name, so gtest labels each instance by edge instead of dumping the
// std::function.
void PrintTo(const destination_case& c, std::ostream* os) { *os << c.edge; }

// Each row gets its own scratch_dir, so what one row makes in out/ never reaches another.
class Destination : public testing::TestWithParam<destination_case> {
 protected:
  scratch_dir scratch_;
};

TEST_P(Destination, WritesThroughOrReplacesOrRefusesBeforeReading) {
  const destination_case& c = GetParam();
  // out/ must exist before make runs, since every row creates its entry inside it.
  const fs::path out = scratch_.path() / "out";
  fs::create_directories(out);
  // Copies the example's inputs into the scratch root, which is also the run's working directory,
  // so relative names such as out/report and ../results_c.txt resolve there.
  scratch_.copy_run(example_dir, ".");
  // Only the character_device row can return an empty list, when mknod is not permitted.
  std::vector<std::string> options = c.make(scratch_.path());
  if (options.empty()) GTEST_SKIP() << "a character device needs root to make";
  const fs::path report = out / "report";
  // A FIFO needs its reader.
  std::string from_fifo;
  std::thread reader;
  // The reader starts only for FIFO rows that are meant to succeed. In a refused row the program
  // never opens the FIFO, so a reader would block in read_file for ever. In fifo_without_a_reader,
  // a reader would also let the write through.
  if (type_of(report) == 'p' && c.status != 2) {
    // read_file opens the FIFO, which waits for the writer to open it, and then reads until the
    // writer closes it.
    reader = std::thread([&] { from_fifo = read_file(report); });
  }
  // At tolerance 7 the example passes, so every run that succeeds prints text ending in
  // pass_output_end.
  options.insert(options.begin(), "-t7");
  // Standard output goes to a file, so that a report written through /proc/self/fd/1 lands after
  // the text in that same file and can be read back.
  const fs::path stdout_file = scratch_.path() / "stdout.txt";
  const outcome result = run_program(DECIMAL_DIFF_BINARY, scratch_.path(), scratch_.path(),
                                     {.args = options, .stdout_path = stdout_file.string()});
  // The join must come before the checks, or from_fifo could still be incomplete. It is joined
  // only if a reader was started.
  if (reader.joinable()) reader.join();
  const std::string printed = read_file(stdout_file);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(type_of(report), c.type_after);
  if (c.status == 2) {
    EXPECT_EQ(printed, "") << "nothing is read, nothing printed";
    EXPECT_TRUE(result.err.starts_with("decimal-diff: " + c.error)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
    // Anything printed after the verdict line belongs to a report. It must start with an XML
    // declaration exactly when the row expects the report on standard output.
    const std::size_t text_end = printed.find(pass_output_end);
    ASSERT_NE(text_end, std::string::npos) << printed;
    const std::string after_text = printed.substr(text_end + std::strlen(pass_output_end));
    EXPECT_EQ(after_text.starts_with("<?xml"), c.report_on_stdout);
    if (c.report_in_file) {
      // For a FIFO the reader thread has already taken the content. Opening the FIFO again here
      // would wait for a writer that never comes.
      const std::string written = type_of(report) == 'p' ? from_fifo : read_file(report);
      EXPECT_TRUE(written.starts_with("<?xml")) << written;
    }
  }
  // Shows that no temporary was left in out/ and that a refusal created nothing. In
  // dangling_symlink, for example, the run itself makes target through the link, so out/ ends up
  // holding both names.
  EXPECT_EQ(names_in(out), c.in_out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Destination,
    testing::Values(
        destination_case{
            "new_name",
            [](const fs::path&) { return std::vector<std::string>{"--junit=out/report"}; },
            0,
            'f',
            true,
            false,
            "",
            {"report"}},
        destination_case{"regular_file",
                         [](const fs::path& s) {
                           // The old content must be gone afterwards, since the file is expected
                           // to begin with "<?xml".
                           std::ofstream(s / "out/report") << "an older report";
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'f',
                         true,
                         false,
                         "",
                         {"report"}},
        destination_case{"symlink_to_a_regular_file",
                         [](const fs::path& s) {
                           std::ofstream(s / "out/target") << "an older report";
                           // The link's target is relative, so it resolves inside out/. The link
                           // itself must survive, with the report written to target.
                           fs::create_symlink("target", s / "out/report");
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'l',
                         true,
                         false,
                         "",
                         {"report", "target"}},
        destination_case{"dangling_symlink",
                         [](const fs::path& s) {
                           // The link points to a name that does not exist yet. Writing through it
                           // creates out/target.
                           fs::create_symlink("target", s / "out/report");
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'l',
                         true,
                         false,
                         "",
                         {"report", "target"}},
        destination_case{"fifo_with_a_reader",
                         [](const fs::path& s) {
                           ::mkfifo((s / "out/report").c_str(), 0600);
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'p',
                         true,
                         false,
                         "",
                         {"report"}},
        destination_case{"character_device",
                         [](const fs::path& s) {
                           // Making a character device fails for an ordinary user. The empty list
                           // then skips the row instead of failing it.
                           if (::mknod((s / "out/report").c_str(), S_IFCHR | 0666, makedev(1, 3)) !=
                               0) {
                             return std::vector<std::string>{};  // not root: skipped
                           }
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'c',
                         false,
                         false,
                         "",
                         {"report"}},
        // What /dev/stdout is: the report follows the text on standard output.
        destination_case{"symlink_to_proc_self_fd_1",
                         [](const fs::path& s) {
                           // Each process reading this link resolves it to its own standard
                           // output. In the program, that is the stdout file set up in the test.
                           fs::create_symlink("/proc/self/fd/1", s / "out/report");
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         0,
                         'l',
                         false,
                         true,
                         "",
                         {"report"}},
        destination_case{"directory",
                         [](const fs::path& s) {
                           // A directory named like the report must stay as it is, with the run
                           // refused.
                           fs::create_directories(s / "out/report");
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         2,
                         'd',
                         false,
                         false,
                         "junit: out/report: Is a directory",
                         {"report"}},
        destination_case{
            "missing_directory",
            [](const fs::path&) { return std::vector<std::string>{"--junit=out/none/report"}; },
            2,
            '-',
            false,
            false,
            "junit: out/none/report: No such file or directory",
            {}},
        destination_case{"an_input_file",
                         [](const fs::path& s) {
                           // The link leads to an input of the same run, so writing the report
                           // would destroy data being compared.
                           fs::create_symlink("../results_c.txt", s / "out/report");
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         2,
                         'l',
                         false,
                         false,
                         "junit: out/report: is an input file (results_c.txt)",
                         {"report"}},
        // The call's other inputs: history lost if a report replaced them.
        destination_case{
            "the_baseline",
            [](const fs::path& s) {
              // The file already exists and is named both as the baseline and as the JUnit
              // destination. The refusal must leave its content untouched.
              std::ofstream(s / "out/report") << "{\"directory\":\".\",\"verdict\":\"pass\"}\n";
              return std::vector<std::string>{"--baseline=out/report", "--junit=out/report"};
            },
            2,
            'f',
            false,
            false,
            "junit: out/report: is the baseline, an input of the call",
            {"report"}},
        destination_case{
            "the_list_of_directories",
            [](const fs::path& s) {
              // The one line "." names the scratch directory as the only directory to compare. The
              // same file is given as the HTML destination.
              std::ofstream(s / "out/report") << ".\n";
              return std::vector<std::string>{"--dirs-from=out/report", "--html=out/report"};
            },
            2,
            'f',
            false,
            false,
            "html: out/report: is the list of directories, an input of the call",
            {"report"}},
        destination_case{
            "the_same_name_for_junit_and_plot",
            [](const fs::path&) {
              // Two outputs sharing one name are refused before either is written, so out/ stays
              // empty.
              return std::vector<std::string>{"--junit=out/report.svg", "--plot=out/report.svg"};
            },
            2,
            '-',
            false,
            false,
            "plot: out/report.svg: is the JUnit report's file too",
            {}},
        // No reader would hold the call for ever: an error within a second.
        destination_case{"fifo_without_a_reader",
                         [](const fs::path& s) {
                           ::mkfifo((s / "out/report").c_str(), 0600);
                           // No reader thread is started for this row (status 2). The program must
                           // give up instead of blocking on the open.
                           return std::vector<std::string>{"--junit=out/report"};
                         },
                         2,
                         'p',
                         false,
                         false,
                         "junit: out/report: a FIFO that no process reads",
                         {"report"}},
        // Two reports through one FIFO would mix: refused before anything is read.
        destination_case{
            "two_reports_through_one_fifo",
            [](const fs::path& s) {
              ::mkfifo((s / "out/report").c_str(), 0600);
              // Even through a FIFO, where no file would be replaced, a name used twice is
              // refused. The message names the second option.
              return std::vector<std::string>{"--junit=out/report", "--html=out/report"};
            },
            2,
            'p',
            false,
            false,
            "html: out/report: is the JUnit report's file too",
            {"report"}},
        // A report that fails to be written leaves nothing on standard output.
        destination_case{
            "full_device",
            [](const fs::path&) { return std::vector<std::string>{"--junit=/dev/full"}; },
            2,
            '-',
            false,
            false,
            "junit: /dev/full: No space left on device",
            {}}));

// A file its user may not write is not replaced, though its directory
// would take a new one: a redirection would fail so. (Root may write it.)
TEST(ReadOnlyReport, IsRefusedAsByARedirection) {
  const scratch_dir scratch;
  scratch.copy_run(example_dir, ".");
  const fs::path out = scratch.path() / "out";
  fs::create_directories(out);
  // The directory is fully open, so only the file's own mode can stop the write. A replacement
  // through a new file in the directory would otherwise succeed.
  fs::permissions(out, fs::perms::all);
  // Each report option is tried in turn against a freshly written read-only file.
  for (const char* option : {"--junit", "--html", "--summary"}) {
    const std::string report = scratch.write("out/report", "an older report");
    fs::permissions(report, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const outcome result =
        run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(),
                    {.args = {"-t7", std::string(option) + "=out/report"}, .unprivileged = true});
    EXPECT_EQ(result.status, 2) << option;
    EXPECT_EQ(result.out, "");
    // substr(2) drops the leading "--", turning "--junit" into "junit", the label each message
    // starts with.
    EXPECT_EQ(result.err, "decimal-diff: " + std::string(option).substr(2) +
                              ": out/report: Permission denied\n");
    EXPECT_EQ(read_file(report), "an older report");
    // Removed so that the next pass can write the file anew.
    fs::remove(report);
  }
}

// A descriptor that is closed, or open for reading only, is refused up front.
TEST(DescriptorDestination, MustBeOpenForWriting) {
  const scratch_dir scratch;
  const std::string file = scratch.write("r.xml", "");
  // The descriptor is open only for reading, so a report written through /dev/fd/N would fail.
  // output_file must refuse it in its constructor.
  const int read_only = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  const std::string name = "/dev/fd/" + std::to_string(read_only);
  try {
    const decimal::output_file out(name, "junit");
    // Reached only if the constructor accepted the read-only descriptor.
    ADD_FAILURE() << "accepted";
  } catch (const decimal::error& e) {
    EXPECT_EQ(std::string(e.what()), "junit: " + name + ": Bad file descriptor");
  }
  ::close(read_only);
  // After close, the same /dev/fd name refers to no open descriptor, and construction must throw.
  EXPECT_THROW(decimal::output_file(name, "junit"), decimal::error) << "closed";
  const int writable = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writable, 0);
  EXPECT_NO_THROW(decimal::output_file("/dev/fd/" + std::to_string(writable), "junit"));
  ::close(writable);
}

// The named temporary, where the file system has no unnamed ones.
class NamedTemporary : public testing::Test {
 protected:
  // Runs `body` in a child process and returns its wait status.
  static int in_child(const std::function<void()>& body) {
    // The body runs in a forked child, so signals, umask and resource limits change only that
    // process.
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // process. A normal end of body therefore gives exit status 0.
      _exit(0);
    }
    int status = 0;
    // Returns the raw wait status, decoded by the callers with WIFSIGNALED, WIFEXITED and related
    // macros.
    waitpid(pid, &status, 0);
    return status;
  }

  scratch_dir scratch_;
};

TEST_F(NamedTemporary, IsRemovedByASignalThatEndsTheProcess) {
  const std::string file = (scratch_.path() / "r.xml").string();
  const int status = in_child([&] {
    const decimal::output_file out(file, "junit");
    // The true argument selects the named temporary. The prepared write is never committed,
    // because the signal ends the child first.
    const decimal::output_file::prepared ready = out.prepare("<report/>", true);
    ::raise(SIGTERM);
  });
  // The child must die of SIGTERM itself. The empty scratch directory then shows that the named
  // temporary was removed, and that r.xml was never created.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(names_in(scratch_.path()), std::set<std::string>{});
}

TEST_F(NamedTemporary, TakesTheUmasksMode) {
  const std::string file = (scratch_.path() / "r.xml").string();
  EXPECT_EQ(in_child([&] {
              ::umask(027);
              // With umask 027, a file created with mode 0666 gets 0666 & ~027 = 0640, which is
              // what the next check expects.
              decimal::output_file(file, "junit").prepare("<report/>", true).commit();
            }),
            0);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(scratch_.path()), std::set<std::string>{"r.xml"});
}

// Whichever temporary it takes, a write that fails (here past a file size
// limit, which holds for root too) leaves the old file and no temporary.
TEST_F(NamedTemporary, AFailedWriteLeavesTheOldFile) {
  // Runs once with the unnamed temporary and once with the named one, each against a freshly
  // written old file.
  for (const bool named : {false, true}) {
    const std::string file = scratch_.write("r.xml", "an older report");
    const int status = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &small);
      try {
        // 8192 bytes against a 4096-byte limit must fail. Exit code 3 means the expected message,
        // 4 means a different error, and 0 means nothing was thrown.
        decimal::output_file(file, "junit").prepare(std::string(8192, 'x'), named).commit();
      } catch (const decimal::error& e) {
        _exit(std::string(e.what()) == "junit: " + file + ": file size limit exceeded" ? 3 : 4);
      }
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << named;
    EXPECT_EQ(read_file(file), "an older report") << named;
    EXPECT_EQ(names_in(scratch_.path()), std::set<std::string>{"r.xml"}) << named;
  }
}

// A reader never finds the name missing, whichever temporary is used.
TEST_F(NamedTemporary, ThereIsNeverAMomentWithoutTheFile) {
  const std::string file = scratch_.write("r.xml", "first");
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  // Spins on stat until done is set, counting every moment the name cannot be found while reports
  // replace the file.
  std::thread watcher([&] {
    while (!done) {
      struct stat status {};
      if (::stat(file.c_str(), &status) != 0) ++missing;
    }
  });
  const decimal::output_file out(file, "junit");
  // Even values of i use the named temporary and odd values the unnamed one, so 500 replacements
  // alternate between both paths. The last, i = 499, leaves "report 499".
  for (int i = 0; i < 500; ++i) out.prepare("report " + std::to_string(i), i % 2 == 0).commit();
  done = true;
  watcher.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(read_file(file), "report 499");
}

}  // namespace
