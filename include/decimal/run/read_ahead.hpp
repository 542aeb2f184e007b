#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace decimal {

// Starts a thread that runs `task`; throws std::system_error when the
// system will not (a limit on processes or on memory).
using thread_starter = std::function<std::thread(std::function<void()> task)>;

// The plain std::thread.
std::thread start_thread(std::function<void()> task);

// Two helper threads that read ahead, one for each result file: each runs
// `work(0)` or `work(1)` once every time it is handed a task, while the
// caller goes on with what it has.
class read_ahead_helpers {
 public:
  explicit read_ahead_helpers(thread_starter start) : start_(std::move(start)) {}
  read_ahead_helpers(const read_ahead_helpers&) = delete;
  read_ahead_helpers& operator=(const read_ahead_helpers&) = delete;
  // Waits for the task handed over, if any, and ends the threads.
  ~read_ahead_helpers();

  // Starts both threads, or none: returns whether it did.
  bool start(std::function<void(std::size_t)> work);
  bool started() const noexcept { return threads_[0].joinable(); }
  // Has each thread run its work once; returns at once.
  void hand_over();
  // Waits until both have done what they were handed, if anything.
  void wait();

 private:
  void loop(std::size_t file);

  thread_starter start_;
  std::function<void(std::size_t)> work_;
  std::array<std::thread, 2> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned tasks_ = 0;  // bit 0: thread 0 still has its work to do, bit 1: thread 1
  bool stopping_ = false;
};

}  // namespace decimal
