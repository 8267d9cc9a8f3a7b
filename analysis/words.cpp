// Small facts about UTF-8 words that the analysis needs: validity, length, what a word is made of.
#include "analysis/words.h"

#include "base/utf8.h"
#include "text/charset.h"

namespace karvelo {

namespace {

// The code point at `at` and its length in bytes; length 0 when the bytes there are no valid UTF-8.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length)
{
    // A valid NUL also decodes to 0, so callers test the length rather than the code point to spot
    // bad bytes.
    const Utf8Char c = DecodeUtf8Char(text, at);
    length = c.valid ? c.length : 0;
    return c.valid ? c.code : 0;
}

// Any ASCII character other than a letter or digit counts here, so space, control characters and
// DEL do too. Above ASCII only the listed blocks count, and everything else, such as an ideograph
// or an accented letter, is content.
bool IsPunctuationOrSymbol(char32_t c)
{
    if (c < 0x80)
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // The ranges are closed. For example, U+FF0C, the full-width comma, falls in FF00 to FF0F and
    // counts. U+FF21, a full-width A, lies in the gap between FF20 and FF3B and does not count.
    return (c >= 0x80 && c <= 0xBF) ||       // Latin-1 punctuation and signs
           (c >= 0x2000 && c <= 0x2BFF) ||   // general punctuation, arrows, shapes, symbols
           (c >= 0x3000 && c <= 0x303F) ||   // CJK punctuation
           (c >= 0xFE10 && c <= 0xFE6F) ||   // vertical and small forms
           (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65) ||   // full-width punctuation
           c == 0xFFFD;
}

}  // namespace

bool IsValidUtf8Text(std::string_view text) { return IsValidUtf8(text); }

std::size_t CodePointCount(std::string_view utf8)
{
    // Counts every byte that is not a continuation byte (10xxxxxx). For example, "中a" is E4 B8 AD
    // 61: E4 and 61 count, giving 2.
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::vector<std::size_t> CodePointStarts(std::string_view utf8)
{
    // Uses the same lead-byte test as CodePointCount, so the two always agree on size; "中a" gives
    // {0, 3}.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    LowerAsciiInPlace(lower);
    return lower;
}

void LowerAsciiInPlace(std::string& text)
{
    // Only the bytes A to Z change, and every byte of a multi-byte UTF-8 sequence is 0x80 or
    // above, so those sequences pass through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

bool IsContentWord(std::string_view utf8)
{
    // Returns true at the first character that is not punctuation or a symbol. An empty word, an
    // all-punctuation word, or a bad byte met before any content all give false.
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeAt(utf8, at, length);
        if (length == 0)
            return false;
        if (!IsPunctuationOrSymbol(c))
            return true;
        at += length;
    }
    return false;
}

bool HoldsLetter(std::string_view utf8)
{
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeAt(utf8, at, length);
        if (length == 0)
            return false;
        // Digits never count, so "123" gives false. The Latin range skips U+00D7 and U+00F7, the
        // multiplication and division signs. The ideograph ranges include the extension planes
        // from U+20000.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
            (c >= 0x370 && c <= 0x52F) ||                        // Greek, Cyrillic
            (c >= 0x3040 && c <= 0x30FF) ||                      // kana
            (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF) ||
            (c >= 0xAC00 && c <= 0xD7AF) ||                      // Hangul
            (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
            return true;
        at += length;
    }
    return false;
}

std::string FoldWidthAndCase(std::string_view utf8, bool lower)
{
    std::string folded;
    folded.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        char32_t c = DecodeAt(utf8, at, length);
        // A byte that fails to decode is copied as it is, one byte at a time, so the output is
        // only as valid as the input.
        if (length == 0) {
            folded += utf8[at++];
            continue;
        }
        // The full-width block FF01 to FF5E lines up with ASCII 21 to 7E. For example, U+FF21
        // minus 0xFEE0 is 0x41, 'A', which then becomes 'a' when lower is set.
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == 0x3000)
            c = ' ';
        if (lower && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        // A character still above ASCII is copied as its original bytes rather than encoded again,
        // so the result is never longer than the input.
        if (c < 0x80)
            folded += static_cast<char>(c);
        else
            folded.append(utf8.substr(at, length));
        at += length;
    }
    return folded;
}

bool IsNumberWord(std::string_view utf8)
{
    bool digit = false;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = DecodeAt(utf8, at, length);
        if (length == 0)
            return false;
        // The separators may stand anywhere and in any number, but at least one digit is needed.
        // "1,000.5%" passes, while "%." and the empty word fail. A full-width comma or stop is not
        // accepted.
        if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19))
            digit = true;
        else if (c != '.' && c != ',' && c != '%')
            return false;
        at += length;
    }
    return digit;
}

std::string MendUtf8(std::string_view bytes)
{
    std::string mended;
    mended.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        DecodeAt(bytes, at, length);
        if (length == 0) {
            // These three bytes are U+FFFD in UTF-8. Decoding is tried again from the very next
            // byte.
            mended += "\xEF\xBF\xBD";
            ++at;
        } else {
            mended.append(bytes.substr(at, length));
            at += length;
        }
    }
    return mended;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    // The separator goes only between parts: {"a","b"} with "|" gives "a|b", one part gives that
    // part alone, and no parts give an empty string.
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i ? separator : "") + parts[i];
    return joined;
}

}  // namespace karvelo
