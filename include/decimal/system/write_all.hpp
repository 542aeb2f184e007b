#pragma once

#include <string_view>

namespace decimal {

// Writes all of `data` to `fd`, in as many writes as it takes, waiting on a
// non-blocking `fd` when it is full; throws write_failure("write error: ...") on failure.
void write_all(int fd, std::string_view data);

}  // namespace decimal
