/*
 * Runs gnuplot scripts and writes what they draw to files, on a small pool of worker threads fed
 * through a bounded queue guarded by one mutex and condition variable. draw numbers each picture
 * and queues it, or paints it on the calling thread when no worker could be started. work drains
 * the queue, and finish closes it, joins the workers and returns the failure messages in the order
 * the pictures were given.
 */
#include "decimal/reports/plot_painter.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "decimal/numbers/error.hpp"
#include "decimal/reports/plot.hpp"
#include "decimal/system/ending_signals.hpp"
#include "decimal/system/output_file.hpp"

namespace decimal {

plot_painter::plot_painter(std::size_t threads) {
  threads = std::min(threads, max_drawing_groups);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // those that started draw them all, or this thread does
    }
  }
}

plot_painter::~plot_painter() { finish(); }

void plot_painter::draw(std::string script, std::string path) {
  std::unique_lock lock(mutex_);
  picture job{given_++, std::move(script), std::move(path)};
  if (threads_.empty()) {
    lock.unlock();
    paint(job);
    return;
  }
  // Blocks the caller while as many pictures wait as there are workers, so the queue never holds
  // more than one per thread.
  changed_.wait(lock, [this] { return waiting_.size() < threads_.size(); });
  waiting_.push_back(std::move(job));
  changed_.notify_all();
}

std::vector<std::string> plot_painter::finish() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Failures are pairs of picture number and message, so sorting puts them in the order draw was
  // called; the check below drops a message only when it equals the one just before it.
  std::sort(failures_.begin(), failures_.end());
  std::vector<std::string> messages;
  for (auto& failure : failures_) {
    // A gnuplot that is missing is said once, not for every picture.
    if (messages.empty() || messages.back() != failure.second) {
      messages.push_back(std::move(failure.second));
    }
  }
  failures_.clear();
  return messages;
}

void plot_painter::work() {
  for (;;) {
    picture job{};
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      // Returns only once closing is set and the queue is empty, so pictures queued before finish
      // are still painted.
      if (waiting_.empty()) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    changed_.notify_all();
    paint(job);
  }
}

void plot_painter::paint(const picture& job) {
  std::string failure;
  try {
    const std::string drawn = run_gnuplot(job.script);
    // One file at a time: a named temporary is registered for removal one at a time.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    output_file(job.path, "plot-dir", output_file::naming::made).write(drawn);
  } catch (const error& e) {
    failure = e.what();
  } catch (const std::bad_alloc&) {
    failure = "plot-dir: out of memory";
  }
  // Only an error or out of memory is caught; a picture that was drawn and written leaves nothing
  // behind.
  if (failure.empty()) return;
  const std::lock_guard lock(mutex_);
  failures_.emplace_back(job.number, std::move(failure));
}

}  // namespace decimal
