// Keyword normalisation, in GBK: steps over double-byte characters so that a trail byte is never
// taken for ASCII.
#include "mine/keyword_key.h"

#include "text/charset.h"
#include "text/gbk.h"
#include "text/text.h"

namespace karvelo {

namespace {

bool IsAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The length of the character at i: four bytes for a GB18030 four-byte sequence (a digit second),
// two from any other lead byte on, one otherwise.
std::size_t CharLength(const Text& text, std::size_t i)
{
    if (!IsLeadByte(static_cast<unsigned char>(text[i])) || i + 1 >= text.size()) return 1;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    return second >= 0x30 && second <= 0x39 && i + 3 < text.size() ? 4 : 2;
}

// The no-break space has no GBK form; GB18030 writes it 81 30 84 32. Pasted text is full of it.
const Text NoBreakSpace = "\x81\x30\x84\x32";

// The length of the white-space character at i (ASCII, the full-width space, the no-break
// space); 0 when the character there is none.
std::size_t SpaceLength(const Text& text, std::size_t i)
{
    if (CharLength(text, i) == 1) return IsAsciiSpace(static_cast<unsigned char>(text[i])) ? 1 : 0;
    if (static_cast<unsigned char>(text[i]) == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1) return 2;
    return CharLength(text, i) == 4 && text.compare(i, NoBreakSpace.size(), NoBreakSpace) == 0 ? NoBreakSpace.size() : 0;
}

// Control characters never reach an output line: line breaks and tabs become spaces, the rest go
// by the rule every text from a site passes.
Text WithoutControls(const Text& text)
{
    Text clean = DropControlCharacters(text);
    for (std::size_t i = 0; i < clean.size(); i += CharLength(clean, i))
        if (clean[i] == '\t' || clean[i] == '\r' || clean[i] == '\n') clean[i] = ' ';
    return clean;
}

}  // namespace

Text TrimKeyword(const Text& text)
{
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t space = SpaceLength(text, i)) {
            i += space;
            continue;
        }
        if (first == text.size()) first = i;
        i += CharLength(text, i);
        end = i;
    }
    return first == text.size() ? Text() : text.substr(first, end - first);
}

Text CleanKeyword(const Text& raw) { return TrimKeyword(WithoutControls(raw)); }

std::string CleanSeedUtf8(std::string_view utf8)
{
    std::string clean = DropControlCharactersUtf8(utf8);
    std::string out;
    out.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        if (c == '\t' || c == '\r' || c == '\n') {
            out += ' ';
        } else if (clean.compare(i, 2, "\xC2\xA0") == 0) {  // the no-break space
            out += ' ';
            ++i;
        } else if (clean.compare(i, 3, "\xEF\xBB\xBF") == 0) {  // a byte-order mark pasted along
            i += 2;
        } else {
            out += c;
        }
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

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
        if (const std::size_t length = SpaceLength(keyword, i)) {
            space = true;
            i += length;
            continue;
        }
        const auto lead = static_cast<unsigned char>(keyword[i]);
        if (CharLength(keyword, i) == 4) {
            put(keyword[i]);
            key.append(keyword, i + 1, 3);
            i += 4;
            continue;
        }
        if (CharLength(keyword, i) == 2) {
            const auto trail = static_cast<unsigned char>(keyword[i + 1]);
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                // Full-width ASCII sits at A3A1..A3FE, in the order of ! to ~.
                put(AsciiLower(static_cast<char>(trail - 0x80)));
            } else {
                put(keyword[i]);
                key += keyword[i + 1];
            }
            i += 2;
            continue;
        }
        put(AsciiLower(keyword[i]));
        ++i;
    }
    return key;
}

}  // namespace karvelo
