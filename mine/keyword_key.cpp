// Keyword normalisation, in GBK: steps over double-byte characters so that a trail byte is never
// taken for ASCII.
#include "mine/keyword_key.h"

#include "text/gbk.h"
#include "text/text.h"

namespace karvelo {

namespace {

bool IsAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The length of the character at i: two bytes from a lead byte on (GB18030's four-byte ones step
// as two pairs), one otherwise.
std::size_t CharLength(const Text& text, std::size_t i)
{
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool IsSpaceChar(const Text& text, std::size_t i)
{
    if (CharLength(text, i) == 2)
        return static_cast<unsigned char>(text[i]) == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1;
    return IsAsciiSpace(static_cast<unsigned char>(text[i]));
}

// Control bytes never reach an output line: line breaks and tabs become spaces, the rest go.
Text WithoutControls(const Text& text)
{
    Text clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(c) && i + 1 < text.size()) {
            clean += text[i];
            clean += text[++i];
        } else if (c == '\t' || c == '\r' || c == '\n') {
            clean += ' ';
        } else if (c >= 0x20 && c != 0x7F) {
            clean += text[i];
        }
    }
    return clean;
}

}  // namespace

Text TrimKeyword(const Text& text)
{
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
        if (IsSpaceChar(text, i)) continue;
        if (first == text.size()) first = i;
        end = i + CharLength(text, i);
    }
    return first == text.size() ? Text() : text.substr(first, end - first);
}

Text CleanKeyword(const Text& raw) { return TrimKeyword(WithoutControls(raw)); }

Text KeywordKey(const Text& keyword)
{
    Text key;
    key.reserve(keyword.size());
    bool space = false;
    auto put = [&](char c) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += c;
    };
    for (std::size_t i = 0; i < keyword.size();) {
        const auto lead = static_cast<unsigned char>(keyword[i]);
        if (CharLength(keyword, i) == 2) {
            const auto trail = static_cast<unsigned char>(keyword[i + 1]);
            if (lead == 0xA1 && trail == 0xA1) {
                space = true;
            } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                // Full-width ASCII sits at A3A1..A3FE, in the order of ! to ~.
                put(AsciiLower(static_cast<char>(trail - 0x80)));
            } else {
                put(keyword[i]);
                key += keyword[i + 1];
            }
            i += 2;
            continue;
        }
        if (IsAsciiSpace(lead))
            space = true;
        else
            put(AsciiLower(keyword[i]));
        ++i;
    }
    return key;
}

}  // namespace karvelo
