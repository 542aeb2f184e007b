#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "decimal/file_descriptor.hpp"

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
  // N: ITS LAST LINE" when it failed.
  void finish();

 private:
  std::string program_;
  pid_t pid_ = -1;
  file_descriptor output_{-1};
  file_descriptor messages_{-1};
};

}  // namespace decimal
