// Reading a fetched result page without a window: charset, refusals, and the items of both the
// classic markup and today's result blocks.
#include "harvest/result_page.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "harvest/result_extraction.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

// "百度安全验证", the title of the site's human check, and two texts of its body, in GBK.
const Text VerificationTitle = "\xB0\xD9\xB6\xC8\xB0\xB2\xC8\xAB\xD1\xE9\xD6\xA4";
const Text VerificationTexts[] = {
    "\xCD\xF8\xC2\xE7\xB2\xBB\xB8\xF8\xC1\xA6\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF3\xD6\xD8\xCA\xD4",  // 网络不给力，请稍后重试
    "\xCD\xCF\xB6\xAF\xD7\xF3\xB2\xE0\xBB\xAC\xBF\xE9\xCA\xB9\xCD\xBC\xC6\xAC\xCE\xAA\xD5\xFD",  // 拖动左侧滑块使图片为正
};

// These are the six ASCII blanks that std::isspace knows in the C locale, tested without any
// locale, so a byte of 0x80 or above is never a blank.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The comparison is exact, so only these two spellings count as UTF-8, and any other charset name
// leaves the page bytes as they are.
bool IsUtf8Name(const std::string& charset) { return charset == "utf-8" || charset == "utf8"; }

// Whether a class attribute among a tag's attributes holds the given class name.
bool HasClass(const std::string& lowerAttributes, const std::string& name)
{
    for (std::size_t at = lowerAttributes.find("class"); at != std::string::npos;
         at = lowerAttributes.find("class", at + 5)) {
        // "class" counts only at the start or after a blank, so "data-class" or "subclass" is
        // passed over and the search moves on to the next occurrence.
        if (at > 0 && !IsSpace(lowerAttributes[at - 1])) continue;
        std::size_t p = at + 5;
        while (p < lowerAttributes.size() && IsSpace(lowerAttributes[p])) ++p;
        // Without an '=' after it, as in "classname", the word is no attribute name and the search
        // goes on.
        if (p >= lowerAttributes.size() || lowerAttributes[p] != '=') continue;
        ++p;
        while (p < lowerAttributes.size() && IsSpace(lowerAttributes[p])) ++p;
        // An '=' with nothing after it ends the test with no match.
        if (p >= lowerAttributes.size()) return false;
        std::size_t end;
        // A quoted value runs to the matching quote, or to the end when it is unclosed. An
        // unquoted value stops at the first blank, so class=dd answer holds only "dd".
        if (lowerAttributes[p] == '"' || lowerAttributes[p] == '\'') {
            end = lowerAttributes.find(lowerAttributes[p], p + 1);
            ++p;
            if (end == std::string::npos) end = lowerAttributes.size();
        } else {
            end = p;
            while (end < lowerAttributes.size() && !IsSpace(lowerAttributes[end])) ++end;
        }
        // The value is split at blanks and whole words are compared: for the name "answer", the
        // value "dd answer" matches and "answers" does not.
        std::size_t word = p;
        while (word < end) {
            while (word < end && IsSpace(lowerAttributes[word])) ++word;
            std::size_t wordEnd = word;
            while (wordEnd < end && !IsSpace(lowerAttributes[wordEnd])) ++wordEnd;
            if (wordEnd > word && lowerAttributes.compare(word, wordEnd - word, name) == 0 &&
                wordEnd - word == name.size())
                return true;
            word = wordEnd;
        }
        // Only the first class attribute that has an '=' is looked at, and a later one is never
        // read.
        return false;
    }
    return false;
}

// One element found by name within [from, to) of the lower-cased page: its attributes and content.
struct Element {
    // These are offsets into the lower-cased page. Callers cut the same ranges out of the original
    // page, which relies on lowering keeping each byte at its position.
    std::size_t attributesStart = 0, attributesEnd = 0;
    std::size_t contentStart = 0, contentEnd = 0;
    std::size_t end = 0;  // just past the closing tag, or where the search stopped
};

// The next <name ...>...</name> at or after from, before to. Plain finds over the page, so a flood
// of opening tags costs one pass, never a search per tag.
std::optional<Element> NextElement(const std::string& lower, const std::string& name, std::size_t from,
                                   std::size_t to)
{
    const std::string opening = "<" + name;
    const std::string closing = "</" + name + ">";
    for (std::size_t at = lower.find(opening, from); at != std::string::npos && at < to;
         at = lower.find(opening, at + 1)) {
        const std::size_t after = at + opening.size();
        // The name must be followed by a blank or '>', so a search for "a" skips "<abbr" and
        // "<a/>".
        if (after >= to || !(IsSpace(lower[after]) || lower[after] == '>')) continue;
        const std::size_t tagEnd = lower.find('>', after);
        // An opening tag whose '>' is missing, or lies at or past the range end, ends the search
        // with nothing, even if later openings exist.
        if (tagEnd == std::string::npos || tagEnd >= to) return std::nullopt;
        // The first closing tag after the opening ends the element. Nesting is not tracked, so an
        // inner element of the same name closes the outer one early.
        std::size_t close = lower.find(closing, tagEnd + 1);
        Element element;
        element.attributesStart = after;
        element.attributesEnd = tagEnd;
        element.contentStart = tagEnd + 1;
        // With no closing tag inside the range, the content and the end run to the range end, so
        // the caller still moves past the element.
        if (close == std::string::npos || close > to) {
            element.contentEnd = to;
            element.end = to;
        } else {
            element.contentEnd = close;
            element.end = close + closing.size();
        }
        return element;
    }
    return std::nullopt;
}

// A code point is encoded as one to four UTF-8 bytes; for example, U+2026 gives E2 80 A6. Every
// caller here passes at most 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

struct NamedEntity {
    const char* name;
    std::uint32_t code;
};

// Names are matched with case, so "&AMP;" stays as written. "nbsp" maps to a plain space, which
// the blank folding in CleanBlockText then merges with its neighbours.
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
    // The ';' must come within 12 bytes of the '&', so the body is at most 11 bytes. The length
    // covers '&' through ';', so "&#38;" gives ('&', 5).
    const std::size_t semicolon = text.find(';', at + 1);
    if (semicolon == Text::npos || semicolon - at > 12) return std::nullopt;
    const std::string body = text.substr(at + 1, semicolon - at - 1);
    const std::size_t length = semicolon - at + 1;
    // The numeric forms need '#' and at least one more byte, so "&#;" falls through to the named
    // table and is no entity.
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        // Every byte must be a digit of the base, so "&#12a;" is left as text.
        for (char c : digits)
            if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
                return std::nullopt;
        // At most ten digits fit. Any value strtoul gives past 0x10FFFF, ULONG_MAX on overflow
        // included, becomes U+FFFD below, and "&#xD800;" gives (0xFFFD, 8).
        const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        // Surrogates and numbers past Unicode stand for no character.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::make_pair(0xFFFDu, length);
        return std::make_pair(static_cast<std::uint32_t>(code), length);
    }
    for (const NamedEntity& entity : NamedEntities)
        if (body == entity.name) return std::make_pair(entity.code, length);
    return std::nullopt;
}

// These are the C0 controls other than tab, then DEL, and the C1 range from 0x80 to 0x9F.
bool IsControl(std::uint32_t code) { return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F); }

// Today's titles and answers: tags other than the highlighting ones dropped, entities decoded,
// line breaks and runs of blanks made one blank, blanks at the ends trimmed.
Text CleanBlockText(const Text& text)
{
    // Tags go first, so an entity that spells a tag ("&lt;b&gt;") stays text.
    Text untagged;
    untagged.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '<' starts a tag only before a letter, '/' or '!', so "a < b" stays. The tag runs to
        // the first '>', which cuts short a comment that holds a '>'.
        if (c == '<' && i + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '/' || text[i + 1] == '!')) {
            const std::size_t end = text.find('>', i + 1);
            // A tag-like '<' with no later '>' is kept as text, and so is everything after it.
            if (end != Text::npos) {
                i = end;
                continue;
            }
        }
        untagged += c;
    }
    // GBK trail bytes are 0x40 and above, so '&', ';' and '<' never stand inside a character.
    std::string decoded;
    decoded.reserve(untagged.size());
    for (std::size_t i = 0; i < untagged.size(); ++i) {
        if (untagged[i] == '&') {
            if (const auto entity = EntityAt(untagged, i)) {
                // An entity for a control character is dropped, but its bytes are still skipped,
                // so "&#0;" vanishes entirely.
                if (!IsControl(entity->first)) {
                    std::string utf8;
                    AppendUtf8(utf8, entity->first);
                    // ASCII code points are written as themselves, and the others go through UTF-8
                    // into GBK to match the page text.
                    decoded += entity->first < 0x80 ? utf8 : Utf8ToGbk(utf8);
                }
                i += entity->second - 1;
                continue;
            }
        }
        decoded += untagged[i];
    }
    Text spaced;
    spaced.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        // A GBK lead byte and the byte after it are copied as a pair, so a trail byte in the lead
        // range is never read as the start of the next character.
        if (IsLeadByte(byte) && i + 1 < decoded.size()) {
            spaced += decoded[i];
            spaced += decoded[++i];
            continue;
        }
        // CR, LF, form feed and vertical tab become blanks, and tabs are kept. So two blanks, 'a',
        // a blank, CR LF, a blank, 'b' and a blank come out as "a b" once the end is trimmed.
        const char c = IsSpace(decoded[i]) && decoded[i] != '\t' ? ' ' : decoded[i];
        // A blank at the start, or after another blank, is dropped, which removes leading blanks
        // and folds each run into one.
        if (c == ' ' && (spaced.empty() || spaced.back() == ' ')) continue;
        spaced += c;
    }
    while (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();
    return DropControlCharacters(spaced);
}

}  // namespace

// The charset from the Content-Type wins, and the page's meta tag is read only when it names none.
// Any charset but UTF-8, an unknown one included, returns the bytes unchanged, taken as GBK
// already.
Text PageTextFromBody(const Bytes& body, const std::string& contentType)
{
    Text text = BytesToText(body);
    std::string charset = CharsetFromContentType(contentType);
    if (charset.empty()) charset = CharsetFromMeta(text);
    if (!IsUtf8Name(charset)) return text;
    // A byte-order mark is removed only at the very start. Control characters are dropped while
    // the text is still UTF-8, before the conversion to GBK.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return Utf8ToGbk(DropControlCharactersUtf8(text));
}

// Markers are sought in the lower-cased host and path. A host starting "wappass." counts, while
// "/search?word=captcha" does not, since the query is cut off first.
bool IsVerificationUrl(const std::string& url)
{
    std::string lower = AsciiLower(url);
    if (const std::size_t scheme = lower.find("://"); scheme != std::string::npos) lower.erase(0, scheme + 3);
    // The query is the keyword's business: a search for "verify" is no human check.
    if (const std::size_t query = lower.find_first_of("?#"); query != std::string::npos) lower.erase(query);
    for (const char* marker : {"wappass", "captcha", "antispider", "verify"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

bool IsRefusal(long status, const Text& pageText)
{
    // A status of 403 or 429 counts as a refusal whatever the page holds.
    if (status == 403 || status == 429) return true;
    // Only the first 64 KiB are lowered to look for the title, and its offsets are used on the
    // original page. The title text is cleaned like a result before the prefix test.
    const std::string lower = AsciiLower(pageText.substr(0, 64 * 1024));
    if (const auto title = NextElement(lower, "title", 0, lower.size())) {
        const Text titleText = CleanBlockText(pageText.substr(title->contentStart, title->contentEnd - title->contentStart));
        if (titleText.rfind(VerificationTitle, 0) == 0) return true;
    }
    // The body's texts alone count only on a page without results: an answer may quote them.
    for (const Text& text : VerificationTexts)
        if (pageText.find(text) != Text::npos) return ReadPageItems(pageText).empty();
    return false;
}

// <dl> blocks are read in page order until MaxItemsPerPage items are kept. Skipped advertisement
// blocks and blocks without a title link do not count toward the limit.
std::vector<PageItem> ReadTodayItems(const Text& pageText)
{
    std::vector<PageItem> items;
    const std::string lower = AsciiLower(pageText);
    std::size_t from = 0;
    while (items.size() < MaxItemsPerPage) {
        const std::optional<Element> block = NextElement(lower, "dl", from, lower.size());
        if (!block) break;
        // The next block is sought from this one's end. That end always lies past the opening tag,
        // so the loop moves on even when a block has no closing tag.
        from = block->end > block->contentStart ? block->end : block->contentStart;
        const std::string attributes = lower.substr(block->attributesStart, block->attributesEnd - block->attributesStart);
        // Advertisements come in result blocks of their own.
        if (HasClass(attributes, "ec-oad")) continue;
        std::optional<Element> title;
        // The title is the first <a> in the block whose class list holds "ti", with letters
        // compared without case because the attributes are lowered.
        for (std::size_t at = block->contentStart;;) {
            title = NextElement(lower, "a", at, block->contentEnd);
            if (!title) break;
            if (HasClass(lower.substr(title->attributesStart, title->attributesEnd - title->attributesStart), "ti")) break;
            at = title->end > title->contentStart ? title->end : title->contentStart;
        }
        // A block without such a link gives no item at all, even if it holds an answer.
        if (!title) continue;
        PageItem item;
        item.title = CleanBlockText(
            CleanTitle(pageText.substr(title->contentStart, title->contentEnd - title->contentStart)));
        // The answer is the first <dd> with class "answer". Without one, the answer is left as the
        // item was built.
        for (std::size_t at = block->contentStart;;) {
            const std::optional<Element> dd = NextElement(lower, "dd", at, block->contentEnd);
            if (!dd) break;
            if (HasClass(lower.substr(dd->attributesStart, dd->attributesEnd - dd->attributesStart), "answer")) {
                item.answer = CleanBlockText(CleanAnswer(pageText.substr(dd->contentStart, dd->contentEnd - dd->contentStart)));
                break;
            }
            at = dd->end > dd->contentStart ? dd->end : dd->contentStart;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PageItem> ReadPageItems(const Text& pageText)
{
    const std::optional<BytePattern> answerPattern = CompilePagePattern(AnswerPattern);
    const std::optional<BytePattern> titlePattern = CompilePagePattern(TitlePattern);
    // Both patterns are compiled on every call. If either fails, the page yields no items, today's
    // markup included.
    if (!answerPattern || !titlePattern) return {};
    const MatchList titles = FindPageMatches(*titlePattern, pageText, "</a>");
    // Today's blocks are read only when the classic title pattern finds nothing, so classic titles
    // take the classic path even with no answers.
    if (titles.empty()) return ReadTodayItems(pageText);
    return ItemsFromMatches(titles, FindPageMatches(*answerPattern, pageText, "</dd>"), pageText);
}

}  // namespace karvelo
