// Text, byte-array and number primitives over GBK byte strings.
#include "text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include <locale.h>

namespace karvelo {

namespace {

unsigned char FoldLetter(unsigned char c)
{
    return static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
}

// Does no bounds check, so the caller must make sure text holds sought.size() bytes from at;
// ScanRegion and ReplaceText both check this before calling. With foldCase, both sides go through
// FoldLetter, so the sought text's own case doesn't matter.
bool SameBytesAt(const Text& text, std::size_t at, const Text& sought, bool foldCase)
{
    for (std::size_t i = 0; i < sought.size(); ++i) {
        auto a = static_cast<unsigned char>(text[at + i]);
        auto b = static_cast<unsigned char>(sought[i]);
        if (foldCase) {
            a = FoldLetter(a);
            b = FoldLetter(b);
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Moves past one character; a lead byte carries its trail byte with it.
// Returns false when the character is a lead byte with nothing after it.
bool StepCharacter(const Text& text, std::size_t& p)
{
    // A lead byte at the last position gives false, and each caller then stops scanning instead of
    // stepping past the end.
    if (IsLeadByte(static_cast<unsigned char>(text[p]))) {
        if (p + 1 >= text.size()) {
            return false;
        }
        p += 2;
    } else {
        p += 1;
    }
    return true;
}

// The scan shared by both searches over bytes [from, to): first or last occurrence, or npos.
std::size_t ScanRegion(const Text& text, std::size_t from, std::size_t to, const Text& sought,
                       bool foldCase, bool wantLast)
{
    // For a last-occurrence search the scan runs to the end and keeps the latest hit. Stepping one
    // character at a time means a match can only start on a character boundary.
    std::size_t found = Text::npos;
    std::size_t p = from;
    // The size test keeps a whole match inside [from, to). For example, with to = 3, "abc" can
    // match only at 0.
    while (p < to && to - p >= sought.size()) {
        if (SameBytesAt(text, p, sought, foldCase)) {
            if (!wantLast) {
                return p;
            }
            found = p;
        }
        if (!StepCharacter(text, p)) {
            break;
        }
    }
    return found;
}

locale_t ClassicLocale()
{
    // Built once on first use and kept for the life of the process. It can be null if newlocale
    // fails, which TextToNumber checks.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// Full-width digits, signs and a few look-alikes as the user may type them in a Chinese input method.
Text NarrowFullWidth(const Text& text)
{
    Text narrow;
    narrow.reserve(text.size());
    for (std::size_t p = 0; p < text.size();) {
        const auto lead = static_cast<unsigned char>(text[p]);
        // A byte that IsLeadByte rejects is copied as it is; only two-byte pairs are mapped.
        if (!IsLeadByte(lead)) {
            narrow.push_back(static_cast<char>(lead));
            ++p;
            continue;
        }
        if (p + 1 >= text.size()) {
            break;  // an incomplete character at the end is dropped
        }
        const auto trail = static_cast<unsigned char>(text[p + 1]);
        // Trail bytes 0xA1..0xFE drop by 0x80 into 0x21..0x7E, the printable ASCII range.
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            narrow.push_back(static_cast<char>(trail - 0x80));
        } else if (lead == 0xA1 && trail == 0xA1) {
            narrow.push_back(' ');
        } else if (lead == 0xA1 && trail == 0xAB) {
            narrow.push_back('~');
        } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
            narrow.push_back('*');
        } else {
            narrow.push_back(static_cast<char>(lead));
            narrow.push_back(static_cast<char>(trail));
        }
        p += 2;
    }
    return narrow;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// Counts bytes, so a double-byte character counts as 2.
int TextLength(const Text& text)
{
    return static_cast<int>(text.size());
}

Text TextLeft(const Text& text, int n)
{
    if (n <= 0) {
        return {};
    }
    // n past the end clamps to the whole text, and n <= 0 gives empty. The cut is by bytes and can
    // fall inside a double-byte character.
    return text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), text.size()));
}

Text TextRight(const Text& text, int n)
{
    if (n <= 0) {
        return {};
    }
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
    return text.substr(text.size() - take);
}

Text TextMid(const Text& text, int start, int n)
{
    // start is 1-based and must land inside the text. substr clamps n to what remains, so
    // TextMid("hello", 2, 9) gives "ello".
    if (start < 1 || static_cast<std::size_t>(start) > text.size() || n <= 0) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(n));
}

Text CharFromCode(std::uint8_t code)
{
    // Code 0 gives the empty text rather than a one-byte text holding NUL.
    if (code == 0) {
        return {};
    }
    return Text(1, static_cast<char>(code));
}

int FindText(const Text& text, const Text& sought, int start, bool ignoreCase)
{
    // A start below 1 counts as 1. A start past the end gives -1 before the empty-sought check, so
    // FindText("abc", "", 9) is -1 but FindText("abc", "", 3) is 1.
    const std::size_t s = static_cast<std::size_t>(std::max(start, 1)) - 1;
    if (s >= text.size()) {
        return -1;
    }
    if (sought.empty()) {
        return 1;
    }
    const std::size_t at = ScanRegion(text, s, text.size(), sought, ignoreCase, false);
    return at == Text::npos ? -1 : static_cast<int>(at) + 1;
}

int FindTextReverse(const Text& text, const Text& sought, std::optional<int> start, bool ignoreCase)
{
    // start is an exclusive end: with start 4, b is 3, so a match must end within the first 3
    // bytes. FindTextReverse("abcabc", "abc", 4) gives 1.
    std::size_t b = text.size();
    if (start) {
        b = std::min(static_cast<std::size_t>(std::max(*start, 1)) - 1, text.size());
    }
    // start <= 1, or an empty text, leaves nothing to search.
    if (b == 0) {
        return -1;
    }
    if (sought.empty()) {
        return 1;
    }
    const std::size_t at = ScanRegion(text, 0, b, sought, ignoreCase, true);
    return at == Text::npos ? -1 : static_cast<int>(at) + 1;
}

Text ToLowerCase(const Text& text)
{
    Text lower = text;
    for (std::size_t p = 0; p < lower.size();) {
        const auto c = static_cast<unsigned char>(lower[p]);
        if (IsLeadByte(c)) {
            // A lead byte in the last position pushes p past size(), which ends the loop.
            p += 2;  // both bytes of a double-byte character stay, even when the trail is a letter
        } else {
            lower[p] = static_cast<char>(FoldLetter(c));
            ++p;
        }
    }
    return lower;
}

double TextToNumber(const Text& text)
{
    // Leading blanks are skipped, then an optional sign, digits, and an optional fraction.
    // Anything after that is ignored, so " 12.5kg" gives 12.5.
    const Text narrow = NarrowFullWidth(text);
    std::size_t p = 0;
    while (p < narrow.size() && IsAsciiBlank(narrow[p])) {
        ++p;
    }
    const std::size_t begin = p;
    if (p < narrow.size() && (narrow[p] == '+' || narrow[p] == '-')) {
        ++p;
    }
    std::size_t digits = 0;
    while (p < narrow.size() && IsDigit(narrow[p])) {
        ++p;
        ++digits;
    }
    if (p < narrow.size() && narrow[p] == '.') {
        ++p;
        while (p < narrow.size() && IsDigit(narrow[p])) {
            ++p;
            ++digits;
        }
    }
    // The mantissa needs at least one digit on either side of the point: "-.5" gives -0.5, while
    // "." or "+" gives 0.
    if (digits == 0) {
        return 0.0;
    }
    if (p < narrow.size() && (narrow[p] == 'e' || narrow[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < narrow.size() && (narrow[q] == '+' || narrow[q] == '-')) {
            ++q;
        }
        // An exponent is taken only when a digit follows it, so "3e+" reads as 3.
        if (q < narrow.size() && IsDigit(narrow[q])) {
            while (q < narrow.size() && IsDigit(narrow[q])) {
                ++q;
            }
            p = q;
        }
    }
    // Only the checked decimal span reaches the parser, so no hex, inf or nan gets through;
    // the C locale keeps '.' the decimal point whatever the user's settings.
    const Text span = narrow.substr(begin, p - begin);
    const locale_t classic = ClassicLocale();
    if (classic == static_cast<locale_t>(nullptr)) {
        // The span is never empty, since digits > 0, so reading *first is in range. from_chars
        // takes no leading '+', so the sign is removed here and applied afterwards. An
        // out-of-range result becomes HUGE_VAL before the sign is applied.
        double value = 0.0;
        const char* first = span.data();
        bool negative = false;
        if (*first == '+' || *first == '-') {
            negative = *first == '-';
            ++first;
        }
        auto result = std::from_chars(first, span.data() + span.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            value = HUGE_VAL;
        }
        return negative ? -value : value;
    }
    return strtod_l(span.c_str(), nullptr, classic);
}

Text ReplaceText(const Text& text, const Text& sought, const Text& replacement, int start,
                 std::optional<int> count, bool caseSensitive)
{
    // Bytes before start are copied unchanged. An empty text or sought, a start past the end, or a
    // count of 0 returns the input as it is.
    const std::size_t s = static_cast<std::size_t>(std::max(start, 1)) - 1;
    if (text.empty() || sought.empty() || s >= text.size() || (count && *count == 0)) {
        return text;
    }
    // A negative count means no limit, as when none is given.
    long long left = (count && *count > 0) ? *count : -1;
    const bool foldCase = !caseSensitive;
    Text result = text.substr(0, s);
    std::size_t p = s;
    // Matches are found left to right without overlap, and replacement text is never rescanned.
    // ReplaceText("aaa", "aa", "b") gives "ba". Once the count runs out, the loop stops.
    while (p < text.size() && left != 0) {
        if (text.size() - p >= sought.size() && SameBytesAt(text, p, sought, foldCase)) {
            result += replacement;
            p += sought.size();
            if (left > 0) {
                --left;
            }
            continue;
        }
        const std::size_t from = p;
        if (!StepCharacter(text, p)) {
            // A lone lead byte at the end ends the loop, and the append below keeps that byte.
            break;
        }
        result.append(text, from, p - from);
    }
    // Copies whatever is left after the count ran out or the scan stopped.
    if (p < text.size()) {
        result.append(text, p, Text::npos);
    }
    return result;
}

Bytes TextToBytes(const Text& text)
{
    // Every byte is copied, including zero bytes.
    return Bytes(text.begin(), text.end());
}

int BytesLength(const Bytes& bytes)
{
    return static_cast<int>(bytes.size());
}

Text BytesToText(const Bytes& bytes)
{
    // Stops at the first zero byte; anything after it is dropped.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(bytes.begin(), end);
}

Text NumberToText(int value)
{
    return std::to_string(value);
}

Text NumberToText(double value)
{
    // "%.13g" as the C locale writes it, then the exponent widened to three digits ('1e+015').
    char buffer[64];
    // General format with 13 significant digits gives at least two exponent digits, such as
    // "1e+15". The padding below turns that into "1e+015", and "1e-05" into "1e-005". A to_chars
    // failure gives the empty text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    if (result.ec != std::errc{}) {
        return {};
    }
    Text written(buffer, result.ptr);
    const std::size_t e = written.find('e');
    if (e != Text::npos && e + 1 < written.size()) {
        const std::size_t digitsAt = e + 2;  // past 'e' and its sign
        const std::size_t digits = written.size() - digitsAt;
        if (digits < 3) {
            written.insert(digitsAt, 3 - digits, '0');
        }
    }
    return written;
}

Text HexText(int value)
{
    char buffer[16];
    // Negative values print as their 32-bit two's complement in uppercase with no prefix: -1 gives
    // "FFFFFFFF". Eight digits fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned int>(static_cast<std::uint32_t>(value)));
    return buffer;
}

Text BlankText(int n)
{
    if (n <= 0) {
        return {};
    }
    try {
        return Text(static_cast<std::size_t>(n), ' ');
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int CompareText(const Text& a, const Text& b)
{
    // std::char_traits<char> compares as unsigned char, so bytes of 0x80 and above sort last.
    const int order = a.compare(b);
    // Byte order, with a shorter prefix sorting first, folded to -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::int64_t TruncateToInteger(double value)
{
    // 2^63 is exact as a double; anything from there up, or below -2^63, has no 64-bit value.
    constexpr double limit = 9223372036854775808.0;
    // NaN fails both comparisons and, like any out-of-range value, gives INT64_MIN. Values in
    // range truncate toward zero: -2.7 gives -2.
    if (!(value > -limit && value < limit)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

namespace detail {

Text ConcatParts(std::initializer_list<const Text*> parts)
{
    // Sizes are summed first so the joined text allocates only once.
    std::size_t total = 0;
    for (const Text* part : parts) {
        total += part->size();
    }
    Text joined;
    joined.reserve(total);
    for (const Text* part : parts) {
        joined += *part;
    }
    return joined;
}

}  // namespace detail

}  // namespace karvelo
