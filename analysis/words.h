// Small facts about UTF-8 words that the analysis needs: validity, length, what a word is made of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
bool IsValidUtf8Text(std::string_view text);

// The number of code points of valid UTF-8.
std::size_t CodePointCount(std::string_view utf8);
// The byte offset of each code point, for cutting a word into prefixes and suffixes.
std::vector<std::size_t> CodePointStarts(std::string_view utf8);

// ASCII letters in lower case; every other byte as it is.
std::string LowerAscii(std::string_view text);
void LowerAsciiInPlace(std::string& text);

// Whether a word holds a letter, digit or ideograph, rather than only punctuation and symbols.
bool IsContentWord(std::string_view utf8);

// Whether a word holds a letter or an ideograph: an emoji, a symbol or a number names nothing.
bool HoldsLetter(std::string_view utf8);

// Full-width ASCII letters, digits and signs as ASCII (the ideographic space as a space), and with
// `lower` ASCII letters in lower case.
std::string FoldWidthAndCase(std::string_view utf8, bool lower = true);

// Whether a word is a number only (ASCII or full-width digits, with . , % between).
bool IsNumberWord(std::string_view utf8);

// Valid UTF-8 for any bytes: each byte of a broken sequence becomes U+FFFD.
std::string MendUtf8(std::string_view bytes);

// Words or tags joined as the analysis prints and keeps them: intents by "|", words by a space.
std::string Joined(const std::vector<std::string>& parts, const char* separator);

}  // namespace karvelo
