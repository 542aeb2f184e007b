#include "decimal/system/child_output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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

child_output::child_output(const std::vector<std::string>& argv, const std::string& missing)
    : program_(argv.at(0)) {
  messages_ = file_descriptor(::memfd_create("child-messages", MFD_CLOEXEC));
  if (messages_.get() < 0) throw os_error(program_ + ": memfd_create", errno);
  std::array<int, 2> pipe_ends{};
  if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) throw os_error(program_ + ": pipe", errno);
  output_ = file_descriptor(pipe_ends[0]);
  const file_descriptor write_end(pipe_ends[1]);
  const file_descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (nothing.get() >= 0) posix_spawn_file_actions_adddup2(&actions, nothing.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, messages_.get(), STDERR_FILENO);
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const int spawned =
      ::posix_spawnp(&pid_, program_.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT) throw error(missing);
  if (spawned != 0) throw os_error(program_, spawned);
  // Its messages are kept in memory: a program that floods them is ended
  // (SIGXFSZ) rather than let grow. Its output is a pipe, read as it comes.
  const rlimit messages{message_limit, message_limit};
  ::prlimit(pid_, RLIMIT_FSIZE, &messages, nullptr);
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
