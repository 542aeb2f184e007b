#pragma once

// The pictures of --plot-dir, drawn by gnuplots on helper threads while the
// directories are checked, so that a farm's pictures take a fraction of
// the call and none of a directory's time.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace decimal {

class plot_painter {
 public:
  // With up to `threads` gnuplots at once (at most max_drawing_groups);
  // where no thread can start, each picture is drawn as it is given.
  explicit plot_painter(std::size_t threads);
  plot_painter(const plot_painter&) = delete;
  plot_painter& operator=(const plot_painter&) = delete;
  ~plot_painter();

  // Draws the gnuplot `script` into the made file `path`; waits while as
  // many pictures as there are threads are waiting already.
  void draw(std::string script, std::string path);

  // Waits for every picture; the message of each that could not be drawn
  // or written ("plot-dir: PATH: why"), in the order they were given.
  std::vector<std::string> finish();

 private:
  struct picture {
    std::size_t number;
    std::string script;
    std::string path;
  };

  void work();
  void paint(const picture& job);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<picture> waiting_;
  std::size_t given_ = 0;
  bool closing_ = false;
  std::vector<std::pair<std::size_t, std::string>> failures_;
  std::vector<std::thread> threads_;
};

}  // namespace decimal
