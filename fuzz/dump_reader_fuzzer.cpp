// Feeds arbitrary bytes to the waveform dump reader as a VCD file, sampling
// a 4-bit signal on a clock (with or without a strobe) or at its changes,
// read a few numbers at a time. Every number must be unknown or a pattern of
// the format, the count must be the numbers read, and a failure must be the
// reader's own error; the scopes and signals must list too.
//
// Input: a byte choosing the sampling (bit 0: a clock, bit 1: a strobe,
// bit 2: the falling edge, bit 3: weak letters as unknown, bits 4-7: the
// numbers asked for at a time), then the dump.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decimal/numbers/error.hpp"
#include "decimal/readers/dump_reader.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A dump whose first byte is 0 is FST, read by another program.
  if (size < 2 || data[1] == 0) return 0;
  static const int fd = memfd_create("dump", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::uint8_t mode = data[0];
  check(ftruncate(fd, 0) == 0);
  check(pwrite(fd, data + 1, size - 1, 0) == static_cast<ssize_t>(size - 1));
  decimal::dump_selection selection{{"y"}};
  if ((mode & 1) != 0) selection.clock = "clk";
  if ((mode & 2) != 0 && selection.clock) selection.valid = "v";
  selection.falling_edge = (mode & 4) != 0;
  decimal::number_range range{.min = -8, .max = 15, .format = "Q1.3", .unknowns = true};
  range.weak_unknown = (mode & 8) != 0;
  range.width = 4;
  range.fraction_bits = 3;
  const std::size_t at_a_time = 1 + (mode >> 4);
  try {
    const auto source = decimal::open_dump(path, false, selection, range, true);
    std::array<std::int64_t, 16> out{};
    std::size_t read = 0;
    while (const std::size_t got = source->read(std::span(out).first(at_a_time))) {
      check(got <= at_a_time);
      for (std::size_t i = 0; i < got; ++i) {
        const std::int64_t n = out[i];
        check(decimal::is_unknown(n) || source->real() || (n >= 0 && n <= 15));
      }
      read += got;
    }
    check(source->count() == read);
    check(source->unknown() <= read);
  } catch (const decimal::error&) {
  }
  try {
    static_cast<void>(decimal::list_dump_signals(path, false));
  } catch (const decimal::error&) {
  }
  return 0;
}
