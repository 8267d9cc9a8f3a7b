// Decoding the character references of today's result blocks.
#include "page/page_entities.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

struct NamedEntity {
    const char* name;
    std::uint32_t code;
};

// Codes are Unicode code points; nbsp becomes an ordinary space.
const NamedEntity NamedEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"middot", 0xB7},   {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"times", 0xD7},
    {"copy", 0xA9},    {"reg", 0xAE},      {"trade", 0x2122},  {"yen", 0xA5},     {"deg", 0xB0},
    {"bull", 0x2022},  {"laquo", 0xAB},    {"raquo", 0xBB},
};

// The code point an entity at text[at] ('&') stands for, and its length; nothing when it is none.
std::optional<std::pair<std::uint32_t, std::size_t>> EntityAt(const Text& text, std::size_t at)
{
    // The reference may be at most 13 bytes, counting '&' and ';'. For "&hellip;" at 0, the
    // semicolon is at 7, so the length is 8 and the body is "hellip".
    const std::size_t semicolon = text.find(';', at + 1);
    if (semicolon == Text::npos || semicolon - at > 12) return std::nullopt;
    const std::string body = text.substr(at + 1, semicolon - at - 1);
    const std::size_t length = semicolon - at + 1;
    // A numeric reference needs '#' and at least one digit after the optional x. Any other
    // character among the digits rejects it, so "&#12a;" stays as written.
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        for (char c : digits)
            if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
                return std::nullopt;
        // The digit check makes strtoul read the whole string; on overflow it returns ULONG_MAX,
        // which the check below turns into the replacement character.
        const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        // Surrogates and numbers past Unicode stand for no character.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::make_pair(0xFFFDu, length);
        return std::make_pair(static_cast<std::uint32_t>(code), length);
    }
    // Named references are compared case-sensitively with the table, so "&AMP;" stays as written.
    for (const NamedEntity& entity : NamedEntities)
        if (body == entity.name) return std::make_pair(entity.code, length);
    return std::nullopt;
}

bool IsControl(std::uint32_t code) { return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F); }

}  // namespace

Text DecodeEntities(const Text& text)
{
    // GBK trail bytes are 0x40 and above, so '&', ';' and '<' never stand inside a character.
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (const auto entity = EntityAt(text, i)) {
                // A control reference is consumed but writes nothing, so "&#10;" vanishes.
                if (!IsControl(entity->first)) {
                    std::string utf8;
                    AppendUtf8(utf8, entity->first);
                    // ASCII is appended as its byte; anything else goes through UTF-8 to GBK
                    // bytes, so the output stays in the page's charset.
                    decoded += entity->first < 0x80 ? utf8 : Utf8ToGbk(utf8).bytes;
                }
                // Skip the rest of the reference; the loop's ++i supplies the final step.
                i += entity->second - 1;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

}  // namespace karvelo
