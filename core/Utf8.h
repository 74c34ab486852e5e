#pragma once

// The little of Unicode that the rules need, on UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace telvaro {

// The code point at `at`, moving `at` past it; a byte that starts no valid sequence
// reads as U+FFFD and moves one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& at);
// DecodeUtf8, but a surrogate in three bytes reads as itself (WTF-8): what AppendUtf8
// writes for a UTF-16 unit that pairs with no other.
char32_t DecodeWtf8(std::string_view text, std::size_t& at);
void AppendUtf8(std::string& text, char32_t codePoint);
// The bytes of the code point that starts at `at`.
std::size_t Utf8Length(std::string_view text, std::size_t at);
// The length of the longest start of `text` of at most `most` bytes that cuts no
// character (as DecodeWtf8 reads them) in two.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t most);
// 0 for empty text.
char32_t LastCodePoint(std::string_view text);
// Letters of the Latin, Greek and Cyrillic alphabets in lower case; everything else as it is.
std::string Utf8Lower(std::string_view text);

}  // namespace telvaro
