/*
 * Undoes what the process leaves behind when SIGTERM, SIGINT, SIGHUP or SIGPIPE ends it. It kills
 * the registered process groups, unlinks one registered temporary and erases a drawn status line,
 * then raises the signal again with its default action. The handler reads only lock-free atomics
 * and a fixed buffer, which the registration functions fill from normal code. ending_signals_held
 * blocks these signals around steps that must be made and registered together.
 */
#include "decimal/system/ending_signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>

namespace decimal {
namespace {

// The process groups of the gnuplots drawing now, 0 in a free slot.
std::array<std::atomic<pid_t>, max_drawing_groups> drawing_groups{};
// The handler loads these slots, so they must be lock-free to be usable from a signal handler.
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The temporary's name, complete before `temporary_set` says so.
std::array<char, PATH_MAX> temporary_name{};
// Cleared before the name is rewritten and set after it, so the handler never unlinks a
// half-written name.
std::atomic<bool> temporary_set{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> line_drawn{false};

constexpr std::array<int, 4> ending_signals = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

extern "C" void undo_and_end(int signal_number) {
  for (const std::atomic<pid_t>& slot : drawing_groups) {
    // A negative pid sends SIGKILL to the whole process group.
    if (const pid_t group = slot.load(); group > 0) ::kill(-group, SIGKILL);
  }
  if (temporary_set.load()) ::unlink(temporary_name.data());
  if (line_drawn.load()) {
    constexpr std::string_view erase = "\r\x1b[K";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, erase.data(), erase.size());
  }
  // With the default action restored, the raise ends the process by the same signal, so its parent
  // sees that signal.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &plain, nullptr);
  ::raise(signal_number);
}

void install_handlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction ending {};
    ending.sa_handler = undo_and_end;
    sigemptyset(&ending.sa_mask);
    // The mask blocks the other ending signals while the handler runs, so a second one cannot
    // interrupt the cleanup.
    for (const int signal_number : ending_signals) sigaddset(&ending.sa_mask, signal_number);
    for (const int signal_number : ending_signals) {
      struct sigaction previous {};
      ::sigaction(signal_number, nullptr, &previous);
      // Only signals still at their default are taken; one that is ignored or already handled is
      // left as it is.
      if (previous.sa_handler == SIG_DFL) ::sigaction(signal_number, &ending, nullptr);
    }
  });
}

}  // namespace

void kill_on_ending_signal(pid_t group) {
  install_handlers();
  for (std::atomic<pid_t>& slot : drawing_groups) {
    pid_t free = 0;
    // With every slot taken, the group is not recorded and the handler will not kill it.
    if (slot.compare_exchange_strong(free, group)) return;
  }
}

void forget_group_on_ending_signal(pid_t group) {
  for (std::atomic<pid_t>& slot : drawing_groups) {
    pid_t held = group;
    // Only the first slot that holds the group is cleared.
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

void remove_on_ending_signal(const std::string& path) {
  install_handlers();
  temporary_set.store(false);
  const std::size_t n = std::min(path.size(), temporary_name.size() - 1);
  std::memcpy(temporary_name.data(), path.data(), n);
  temporary_name[n] = '\0';
  // A path of PATH_MAX bytes or more is copied truncated but never marked as set, so it is not
  // removed.
  temporary_set.store(path.size() < temporary_name.size());
}

void forget_on_ending_signal() { temporary_set.store(false); }

void erase_line_on_ending_signal(bool drawn) {
  install_handlers();
  line_drawn.store(drawn);
}

ending_signals_held::ending_signals_held() {
  install_handlers();
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : ending_signals) sigaddset(&held, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restoring the saved mask, rather than unblocking, keeps blocked any signals that were blocked
// before.
ending_signals_held::~ending_signals_held() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void report_file_size_limit_as_an_error() {
  struct sigaction previous {};
  ::sigaction(SIGXFSZ, nullptr, &previous);
  // A SIGXFSZ that is already handled or ignored is left alone. Once it is ignored, a write past
  // the file size limit fails with EFBIG instead of ending the process.
  if (previous.sa_handler != SIG_DFL) return;
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignored, nullptr);
}

}  // namespace decimal
