// Raw binary words, back to back, as a C test bench fwrite()s them.

#include "decimal/readers/raw_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decimal/numbers/error.hpp"
#include "scratch_dir.hpp"

namespace {

using decimal::number_range;
using decimal::parse_error;

class RawWords : public testing::Test {
 protected:
  // The numbers of `bytes` as words of `size` bytes.
  std::vector<std::int64_t> read(const std::string& bytes, unsigned size, bool big_endian,
                                 std::size_t asked = 100, const number_range& range = {}) {
    const std::string path = scratch_.write("w.bin", bytes);
    std::array<char, 7> buffer{};  // not a whole number of words: they must not straddle reads
    decimal::raw_reader reader(path, buffer, size, big_endian, range);
    std::vector<std::int64_t> numbers(asked);
    numbers.resize(reader.read(numbers));
    return numbers;
  }

  scratch_dir scratch_;
};

// One byte pattern read every way.
TEST_F(RawWords, EachSizeAndByteOrder) {
  const std::string bytes("\x01\x80\xff\x7f\x00\x00\x00\x80", 8);
  EXPECT_EQ(read(bytes, 1, false), (std::vector<std::int64_t>{1, -128, -1, 127, 0, 0, 0, -128}));
  EXPECT_EQ(read(bytes, 2, false), (std::vector<std::int64_t>{-32767, 32767, 0, -32768}));
  EXPECT_EQ(read(bytes, 2, true), (std::vector<std::int64_t>{384, -129, 0, 128}));
  EXPECT_EQ(read(bytes, 4, false), (std::vector<std::int64_t>{2147450881, -2147483648}));
  EXPECT_EQ(read(bytes, 4, true), (std::vector<std::int64_t>{25231231, 128}));
}

TEST_F(RawWords, ATrailingPartialWordIsTrouble) {
  try {
    read(std::string("\x01\x00\x02", 3), 2, false);
    ADD_FAILURE() << "no error";
  } catch (const parse_error& e) {
    EXPECT_EQ(std::string(e.what()),
              (scratch_.path() / "w.bin").string() + ": 1 byte after the last whole 16-bit word");
  }
}

// With a count, nothing after the last word asked for is read: not the bad
// tail, nor a word out of range.
TEST_F(RawWords, NothingPastTheWordsAskedFor) {
  const number_range q11{-2048, 4095, "Q1.11", true};
  EXPECT_EQ(read(std::string("\x01\x00\x02\x00\xff\x7f\x09", 7), 2, false, 2, q11),
            (std::vector<std::int64_t>{1, 2}));
  try {
    read(std::string("\x01\x00\x02\x00\xff\x7f", 6), 2, false, 3, q11);
    ADD_FAILURE() << "no error";
  } catch (const parse_error& e) {
    EXPECT_EQ(std::string(e.what()), (scratch_.path() / "w.bin").string() +
                                         ": word 3 (byte 4): 32767 does not fit Q1.11 (not "
                                         "between -2048 and 4095)");
  }
}

}  // namespace
