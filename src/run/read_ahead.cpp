/*
 * Runs one work function on two helper threads, one per file index, under one mutex and condition
 * variable. hand_over sets both bits of tasks_ to 3, each loop calls work_ with its index and then
 * clears its own bit, and wait returns once both bits are clear. The destructor also waits for
 * that before it sets stopping_ and joins.
 */
#include "decimal/run/read_ahead.hpp"

#include <system_error>
#include <utility>

namespace decimal {

std::thread start_thread(std::function<void()> task) { return std::thread(std::move(task)); }

read_ahead_helpers::~read_ahead_helpers() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_ == 0; });
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool read_ahead_helpers::start(std::function<void(std::size_t)> work) {
  work_ = std::move(work);
  try {
    threads_[0] = start_([this] { loop(0); });
    threads_[1] = start_([this] { loop(1); });
    return true;
  } catch (const std::system_error&) {
    // If the second thread cannot start, the first is stopped and joined, and stopping_ is cleared
    // again.
    if (threads_[0].joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      threads_[0].join();
      stopping_ = false;
    }
    return false;
  }
}

void read_ahead_helpers::hand_over() {
  {
    const std::lock_guard lock(mutex_);
    tasks_ = 3;
  }
  changed_.notify_all();
}

void read_ahead_helpers::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return tasks_ == 0; });
}

void read_ahead_helpers::loop(std::size_t file) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return (tasks_ & (1U << file)) != 0 || stopping_; });
    // Woken by stopping_ with its bit clear, the thread ends; a bit that is still set is worked
    // first.
    if ((tasks_ & (1U << file)) == 0) return;
    lock.unlock();
    work_(file);
    lock.lock();
    tasks_ &= ~(1U << file);
    changed_.notify_all();
  }
}

}  // namespace decimal
