// Keyword normalisation on UTF-8.
#include "mine/keyword_key.h"

#include "base/types.h"
#include "mine/mine_limits.h"
#include "base/utf8.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {


// ASCII white space, the full-width space and the no-break space (pasted text is full of it).
bool IsKeywordSpace(char32_t c) { return (c < 0x80 && IsAsciiBlank(static_cast<char>(c))) || c == 0x3000 || c == 0xA0; }

// The controls no keyword keeps: C0 other than tab and line breaks, DEL, C1, the bidirectional
// embeddings, overrides and isolates, and the invisible zero-width characters and byte-order
// marks that pasting carries along (two keywords told apart only by them would be two keys).
bool IsDroppedControl(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0x200B && c <= 0x200D) ||
           c == 0x2060 || c == 0xFEFF;
}

// The ASCII character a full-width form stands for (as GBK holds them at A3A1..A3FE), or 0.
char FullWidthAscii(char32_t code)
{
    if (code >= 0xFF01 && code <= 0xFF5D && code != 0xFF04) return static_cast<char>(code - 0xFEE0);
    if (code == 0xFFE3) return '~';
    if (code == 0xFFE5) return '$';
    return 0;
}

}  // namespace

std::string TrimKeyword(std::string_view text)
{
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8Char(text, i);
        if (!(c.valid && IsKeywordSpace(c.code))) {
            if (first == text.size()) first = i;
            end = i + c.length;
        }
        i += c.length;
    }
    return first == text.size() ? std::string() : std::string(text.substr(first, end - first));
}

std::string CleanKeyword(std::string_view raw)
{
    std::string clean;
    clean.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            clean += raw[i++];
            continue;
        }
        const Utf8Char c = DecodeUtf8Char(raw, i);
        if (!c.valid)
            clean += '?';
        else if (c.code == '\t' || c.code == '\r' || c.code == '\n')
            clean += ' ';
        else if (!IsDroppedControl(c.code))
            clean.append(raw, i, c.length);
        i += c.length;
    }
    return TrimKeyword(clean);
}

KeywordVerdict AcceptKeyword(std::string_view raw, std::string& clean)
{
    clean = CleanKeyword(raw);
    if (clean.empty()) return KeywordVerdict::Empty;
    if (clean.size() > MaxKeywordBytes) {
        clean.clear();
        return KeywordVerdict::TooLong;
    }
    return KeywordVerdict::Accepted;
}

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

std::string KeywordKey(std::string_view keyword)
{
    std::string key;
    key.reserve(keyword.size());
    bool space = false;
    const auto put = [&](std::string_view bytes) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += bytes;
    };
    for (std::size_t i = 0; i < keyword.size();) {
        const char byte = keyword[i];
        // ASCII, the bulk of most keys, one byte at a time without decoding.
        if (static_cast<unsigned char>(byte) < 0x80) {
            if (IsAsciiBlank(byte)) {
                space = true;
            } else {
                if (space && !key.empty()) key += ' ';
                space = false;
                key += AsciiLower(byte);
            }
            ++i;
            continue;
        }
        const Utf8Char c = DecodeUtf8Char(keyword, i);
        const std::string_view bytes = keyword.substr(i, c.length);
        i += c.length;
        if (!c.valid || HasNoGbkCharacter(c.code)) {
            // Keys were once computed through GBK, which writes these as '?'; libraries keep keys
            // made so, and the key still writes them that way.
            put("?");
        } else if (IsKeywordSpace(c.code)) {
            space = true;
        } else if (c.code >= 0xE0000 && c.code <= 0xE007F) {
            // Tag characters are invisible; two keywords told apart only by them are one.
        } else if (const char ascii = FullWidthAscii(c.code)) {
            const char lower = AsciiLower(ascii);
            put(std::string_view(&lower, 1));
        } else {
            put(bytes);
        }
    }
    return key;
}

}  // namespace karvelo
