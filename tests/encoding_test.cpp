// The table of encodings: every list a user sees is made from it.

#include "decimal/readers/encoding.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "decimal/call/command_line.hpp"
#include "decimal/call/option_words.hpp"
#include "decimal/numbers/error.hpp"

namespace {

using decimal::encoding_row;
using decimal::encodings;

// Checks that parse_encoding and encoding_name undo each other for every row of the table.
TEST(EncodingTable, EveryNameStandsForItsRow) {
  for (const encoding_row& row : encodings) {
    EXPECT_EQ(decimal::parse_encoding(row.name), row.form) << row.name;
    EXPECT_EQ(decimal::encoding_name(row.form), row.name);
  }
  // An upper-case spelling finds no row, so parsing goes by exact case.
  EXPECT_EQ(decimal::parse_encoding("S16LE"), std::nullopt);
  EXPECT_EQ(decimal::parse_encoding(""), std::nullopt);
}

// A name as a whole word of `text`, so that "s16le" is not found in "s16lex".
bool names(std::string_view text, std::string_view name) {
  // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
  const auto word_byte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // The search resumes at at + 1, so a partial hit cannot hide a later whole word: in "s16lex
  // s16le" the hit at 0 fails the end check and the one at 7 passes.
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !word_byte(text[at - 1]);
    // The end test is checked first, so text is never read past its last byte.
    const bool ends = at + name.size() == text.size() || !word_byte(text[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

TEST(EncodingTable, HelpCompletionAndMessagesListEveryEncodingAFileMayUse) {
  const std::string help = decimal::usage_text();
  std::string refusal;
  try {
    // If this call did not throw, refusal would stay empty and every row would fail the check
    // below.
    decimal::parse_encoding_option("encoding", "s24le");
  } catch (const decimal::usage_error& e) {
    refusal = e.what();
  }
  for (const encoding_row& row : encodings) {
    EXPECT_TRUE(names(help, row.name)) << row.name;
    EXPECT_TRUE(names(refusal, row.name)) << row.name;
    // roles is a bit mask; a name must be in a role's word list exactly when its bit is set, and
    // never otherwise.
    const bool samples = (row.roles & decimal::samples_role) != 0;
    const bool impl = (row.roles & decimal::impl_role) != 0;
    EXPECT_EQ(names(decimal::samples_encoding_words.data(), row.name), samples) << row.name;
    EXPECT_EQ(names(decimal::impl_encoding_words.data(), row.name), impl) << row.name;
    // Every row belongs in the model's list, whatever its roles.
    EXPECT_TRUE(names(decimal::model_encoding_words.data(), row.name)) << row.name;
  }
}

TEST(EncodingTable, FamiliesSayHowWordsAreRead) {
  for (const encoding_row& row : encodings) {
    // Only the raw integer and raw float families give a nonzero word size.
    const bool raw_words = row.word_bytes != 0;
    EXPECT_EQ(raw_words, row.family == decimal::encoding_family::raw_integer ||
                             row.family == decimal::encoding_family::raw_float)
        << row.name;
    EXPECT_EQ(row.digit_bits != 0, decimal::is_radix(row.form)) << row.name;
    // Only text and dumps have unknown bits; only real encodings are never integers.
    EXPECT_FALSE(decimal::is_text_or_dump(row.form) && decimal::is_raw(row.form)) << row.name;
    EXPECT_FALSE(decimal::is_real(row.form) && (row.roles & decimal::impl_role) != 0) << row.name;
  }
}

}  // namespace
