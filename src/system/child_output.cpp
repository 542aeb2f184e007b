#include "decimal/system/child_output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/system/file_descriptor.hpp"

namespace decimal {
std::string last_line(int fd) {
  std::string text;
  std::array<char, 4096> buffer;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

namespace {

// Starts `argv` with `in`, `out` and `messages` as its standard input,
// output and error, its files bounded to `file_limit` bytes from before its
// first instruction: a program that starts others before the parent could
// bound it cannot pass the bound on unset. Returns its pid, or 0 and the
// errno that kept it from starting in `failure`.
pid_t spawn_bounded(char* const* argv, int in, int out, int messages, rlim_t file_limit,
                    int& failure) {
  std::array<int, 2> report{};
  if (::pipe2(report.data(), O_CLOEXEC) != 0) {
    failure = errno;
    return 0;
  }
  // No handler of this process may run in the child before exec replaces them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls safe between fork and exec.
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(messages, STDERR_FILENO);
    const rlimit limit{file_limit, file_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execvp(argv[0], argv);
    const int why = errno;
    [[maybe_unused]] const ssize_t told = ::write(report[1], &why, sizeof why);
    ::_exit(127);
  }
  const int fork_failure = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  const file_descriptor reported(report[0]);
  if (pid < 0) {
    failure = fork_failure;
    return 0;
  }
  // Closed by a successful exec, unread; an errno when exec failed.
  int why = 0;
  ssize_t n = 0;
  while ((n = ::read(reported.get(), &why, sizeof why)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof why)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  failure = why;
  return 0;
}

}  // namespace

child_output::child_output(const std::vector<std::string>& argv, const std::string& missing)
    : program_(argv.at(0)) {
  messages_ = file_descriptor(::memfd_create("child-messages", MFD_CLOEXEC));
  if (messages_.get() < 0) throw os_error(program_ + ": memfd_create", errno);
  std::array<int, 2> pipe_ends{};
  if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) throw os_error(program_ + ": pipe", errno);
  output_ = file_descriptor(pipe_ends[0]);
  const file_descriptor write_end(pipe_ends[1]);
  const file_descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // Its messages are kept in memory: a program that floods them is ended
  // (SIGXFSZ) rather than let grow. Its output is a pipe, read as it comes.
  int failure = 0;
  pid_ = spawn_bounded(arguments.data(), nothing.get(), write_end.get(), messages_.get(),
                       message_limit, failure);
  if (failure == ENOENT) throw error(missing);
  if (failure != 0) throw os_error(program_, failure);
}

child_output::~child_output() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> child_output::wait_for(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (auto pause = std::chrono::milliseconds(1);;
       pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      return status;
    }
    if (ended < 0 && errno != EINTR) throw os_error(program_ + ": waitpid", errno);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
  }
}

void child_output::tell_failure(int status) const {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  const std::string said = last_line(messages_.get());
  std::string why = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                      : "was killed by signal " + std::to_string(WTERMSIG(status));
  if (!said.empty()) why += ": " + shown_name(said);
  throw error(program_ + " " + why);
}

void child_output::finish(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return;
  const std::optional<int> status = wait_for(patience);
  if (!status) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    throw error(program_ + " did not end within " +
                shortest_decimal(static_cast<double>(patience.count()) / 1000) + " s");
  }
  tell_failure(*status);
}

void child_output::finish_if_failed(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return;
  if (const std::optional<int> status = wait_for(patience)) tell_failure(*status);
  // Still writing what is no longer read: the destructor ends it.
}

}  // namespace decimal
