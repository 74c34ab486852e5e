#include <gtest/gtest.h>

#include <string>

#include "core/Utf8.h"

namespace telvaro {
namespace {

TEST(Utf8, APrefixEndsBeforeACharacterItWouldCutInTwo) {
  const std::string text = "ab\xE6\x9C\xAC\xF0\x9F\x98\x80";  // a, b, U+672C, U+1F600
  EXPECT_EQ(Utf8PrefixLength(text, 2), 2u);
  EXPECT_EQ(Utf8PrefixLength(text, 3), 2u);
  EXPECT_EQ(Utf8PrefixLength(text, 4), 2u);
  EXPECT_EQ(Utf8PrefixLength(text, 5), 5u);
  EXPECT_EQ(Utf8PrefixLength(text, 8), 5u);
  EXPECT_EQ(Utf8PrefixLength(text, 9), 9u);
  EXPECT_EQ(Utf8PrefixLength(text, 100), 9u);
  EXPECT_EQ(Utf8PrefixLength("a\xED\xA0\x80", 2), 1u) << "a surrogate in three bytes is one";
  EXPECT_EQ(Utf8PrefixLength("a\x80\x80\x80\x80", 3), 3u) << "no character there to keep whole";
  EXPECT_EQ(Utf8PrefixLength("\xE6\x9C", 1), 1u) << "a character cut short is none";
}

TEST(Utf8, OnlyWtf8ReadsASurrogateAsItself) {
  const std::string surrogate = "\xED\xB0\x80";
  std::size_t at = 0;
  EXPECT_EQ(DecodeUtf8(surrogate, at), 0xFFFDu);
  EXPECT_EQ(at, 1u);
  at = 0;
  EXPECT_EQ(DecodeWtf8(surrogate, at), 0xDC00u);
  EXPECT_EQ(at, 3u);
}

}  // namespace
}  // namespace telvaro
