// Text, byte-array and number primitives over GBK byte strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/types.h"

namespace karvelo {

int TextLength(const Text& text);
Text TextLeft(const Text& text, int n);
Text TextRight(const Text& text, int n);
Text TextMid(const Text& text, int start, int n);
Text CharFromCode(std::uint8_t code);

// Searches step over double-byte characters, so a match never starts on a trail byte.
// Positions are 1-based; -1 means not found.
int FindText(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);
int FindTextReverse(const Text& text, const Text& sought, std::optional<int> start = std::nullopt,
                    bool ignoreCase = false);

Text ToLowerCase(const Text& text);
double TextToNumber(const Text& text);

// Note the opposite sense of the case flag from FindText: replacements fold case by default.
Text ReplaceText(const Text& text, const Text& sought, const Text& replacement = {}, int start = 1,
                 std::optional<int> count = std::nullopt, bool caseSensitive = false);

Bytes TextToBytes(const Text& text);
int BytesLength(const Bytes& bytes);
Text BytesToText(const Bytes& bytes);

Text NumberToText(int value);
Text NumberToText(double value);
Text HexText(int value);
Text BlankText(int n);
int CompareText(const Text& a, const Text& b);
std::int64_t TruncateToInteger(double value);

namespace detail {
Text ConcatParts(std::initializer_list<const Text*> parts);
}

template <typename... More>
Text ConcatText(const Text& first, const Text& second, const More&... more)
{
    static_assert((std::is_convertible_v<const More&, const Text&> && ...), "ConcatText joins texts");
    return detail::ConcatParts({&first, &second, &static_cast<const Text&>(more)...});
}

}  // namespace karvelo
