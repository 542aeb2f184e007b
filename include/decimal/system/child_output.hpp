#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "decimal/system/file_descriptor.hpp"

namespace decimal {

// The last line that is not empty of the file the descriptor holds (a
// program's messages, kept in a memfd).
std::string last_line(int fd);

// A program run with its standard output into a pipe that the caller reads
// as it writes, and its messages kept to say why it failed.
class child_output {
 public:
  // Starts argv[0], found in PATH; throws error, saying `missing` when
  // there is no such program.
  child_output(const std::vector<std::string>& argv, const std::string& missing);
  child_output(const child_output&) = delete;
  child_output& operator=(const child_output&) = delete;
  // Ends the program if it still runs.
  ~child_output();

  // The pipe's reading end, given up to the caller.
  file_descriptor take_output() noexcept { return std::move(output_); }

  // Waits for the program to end; throws error "PROGRAM exited with status
  // N: ITS LAST LINE" when it failed, or "PROGRAM did not end within S s"
  // (having ended it) when it outlived `patience`.
  void finish(std::chrono::milliseconds patience = time_limit);

  // Where reading its output failed: throws as finish() does when the
  // program ended in failure within `patience`; otherwise ends it.
  void finish_if_failed(std::chrono::milliseconds patience);

  // As long as it may go without a byte of output, or take to end once its
  // output has ended: gnuplot's bound.
  static constexpr std::chrono::milliseconds time_limit{60000};
  // Its messages past this many bytes end it (they are kept in memory).
  static constexpr std::size_t message_limit = std::size_t{64} << 20;

 private:
  // Waits up to `patience` for the program to end: its wait status, or none.
  std::optional<int> wait_for(std::chrono::milliseconds patience);
  // Throws the program's failure, if its wait status `status` is one.
  void tell_failure(int status) const;

  std::string program_;
  pid_t pid_ = -1;
  file_descriptor output_{-1};
  file_descriptor messages_{-1};
};

}  // namespace decimal
