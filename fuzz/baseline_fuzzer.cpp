// Feeds arbitrary bytes to the baseline reader as a file: it reads them, or
// throws decimal::error naming the file, its line and column, never anything
// else. What it read tells each directory once, and counts every one it was
// not asked of as gone.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "decimal/numbers/error.hpp"
#include "decimal/reports/baseline.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("baseline", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  check(ftruncate(fd, 0) == 0);
  check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  try {
    decimal::baseline earlier = decimal::baseline::read(path);
    const decimal::directory_change run = earlier.compare("run", decimal::run_outcome::fail, "now");
    const decimal::directory_change again =
        earlier.compare("./run/", decimal::run_outcome::pass, "now");
    const decimal::change_tally tally = earlier.tally();
    check(run.change != decimal::baseline_change::fixed);
    check((run.change == decimal::baseline_change::added) ==
          (again.change == decimal::baseline_change::added));
    check(tally.gone_names.size() <= decimal::change_name_limit);
    check(tally.gone >= tally.gone_names.size());
  } catch (const decimal::error& e) {
    check(std::string(e.what()).starts_with(path + ":"));
  }
  return 0;
}
