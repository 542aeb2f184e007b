#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "decimal/system/held_output.hpp"

namespace decimal {

// The directories a call checks, in order: held in memory up to a bound and
// in an unlinked temporary file past it, so that a farm's list of any length
// takes bounded memory, and walked as often as the call needs.
class directory_list {
 public:
  // Adds a name; "" is the current directory. A name holds no NUL byte.
  void add(std::string_view name);

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // Calls `each` with each name, in order.
  void for_each(const std::function<void(const std::string&)>& each) const;

 private:
  held_output names_;  // each ended by a NUL
  std::size_t count_ = 0;
};

// The longest directory name a list may hold: a file system's own bound on a path.
inline constexpr std::size_t longest_directory_name = 4096;

// Adds the directories that the list `list` names ("-": standard input),
// one a line (`null_separated`: each ended by a NUL, as find -print0 writes
// them), to `into`. Throws error for a list that cannot be read, an empty
// name or one past longest_directory_name (at its line), or a list that names none.
void read_directory_list(const std::string& list, bool null_separated, directory_list& into);

}  // namespace decimal
