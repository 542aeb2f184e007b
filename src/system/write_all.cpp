#include "decimal/system/write_all.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "decimal/numbers/error.hpp"

namespace decimal {

void write_all(int fd, std::string_view data) {
  // A regular file under a size limit takes the whole of `data` or none of
  // it: a line is never cut where the limit falls.
  struct stat status {};
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at =
        flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && static_cast<rlim_t>(at) + data.size() > limit.rlim_cur) {
      throw write_failure(os_error("write error", EFBIG).what());
    }
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor shared with a process that made it non-blocking: wait
      // until it takes more rather than lose the rest.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      throw write_failure(os_error("write error", errno).what());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace decimal
