// Reading today's result blocks: elements, class names, and the cleaning of their text.
#include "page/today_markup.h"

#include <cctype>

#include "page/page_entities.h"
#include "page/page_patterns.h"
#include "text/charset.h"

namespace karvelo {

// Only the first class attribute with an equals sign is read: its value, quoted or bare, is split
// at blanks and each word is compared whole, so for name "ti" the value "title ti" matches on its
// second word while "title" alone does not.
bool HasClass(const std::string& lowerAttributes, const std::string& name)
{
    for (std::size_t at = lowerAttributes.find("class"); at != std::string::npos;
         at = lowerAttributes.find("class", at + 5)) {
        // A match must follow a blank, so "subclass" or "data-class" is passed over; NextElement's
        // attributes begin at the blank after the tag name, so a real class attribute is always
        // preceded by one.
        if (at > 0 && !IsAsciiBlank(lowerAttributes[at - 1])) continue;
        std::size_t p = at + 5;
        while (p < lowerAttributes.size() && IsAsciiBlank(lowerAttributes[p])) ++p;
        if (p >= lowerAttributes.size() || lowerAttributes[p] != '=') continue;
        ++p;
        while (p < lowerAttributes.size() && IsAsciiBlank(lowerAttributes[p])) ++p;
        if (p >= lowerAttributes.size()) return false;
        std::size_t end;
        if (lowerAttributes[p] == '"' || lowerAttributes[p] == '\'') {
            // An unclosed quote runs the value to the end of the attributes.
            end = lowerAttributes.find(lowerAttributes[p], p + 1);
            ++p;
            if (end == std::string::npos) end = lowerAttributes.size();
        } else {
            end = p;
            while (end < lowerAttributes.size() && !IsAsciiBlank(lowerAttributes[end])) ++end;
        }
        std::size_t word = p;
        while (word < end) {
            while (word < end && IsAsciiBlank(lowerAttributes[word])) ++word;
            std::size_t wordEnd = word;
            while (wordEnd < end && !IsAsciiBlank(lowerAttributes[wordEnd])) ++wordEnd;
            if (wordEnd > word && lowerAttributes.compare(word, wordEnd - word, name) == 0 &&
                wordEnd - word == name.size())
                return true;
            word = wordEnd;
        }
        return false;
    }
    return false;
}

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
        // The opening must be followed by a blank or '>': with name "a", both "<abbr" and "<a/"
        // are passed over and the search resumes one byte later.
        if (after >= to || !(IsAsciiBlank(lower[after]) || lower[after] == '>')) continue;
        const std::size_t tagEnd = lower.find('>', after);
        // A tag with no '>' before `to` ends the search, since any later opening inside the range
        // would find the same '>' or lie past `to`.
        if (tagEnd == std::string::npos || tagEnd >= to) return std::nullopt;
        std::size_t close = lower.find(closing, tagEnd + 1);
        Element element;
        element.attributesStart = after;
        element.attributesEnd = tagEnd;
        element.contentStart = tagEnd + 1;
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

Text CleanBlockText(const Text& text)
{
    // Tags go first, so an entity that spells a tag ("&lt;b&gt;") stays text.
    Text untagged;
    untagged.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '<' starts a tag only before a letter, '/' or '!', and only when a '>' follows
        // somewhere, so "a < b" and a lone "<b" stay text.
        if (c == '<' && i + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '/' || text[i + 1] == '!')) {
            const std::size_t end = text.find('>', i + 1);
            if (end != Text::npos) {
                i = end;
                continue;
            }
        }
        untagged += c;
    }
    const Text decoded = DecodeEntities(untagged);
    Text spaced;
    spaced.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        // A byte that IsLeadByte accepts is copied together with the byte after it, so the second
        // byte of a double-byte character is never taken for a blank.
        if (IsLeadByte(byte) && i + 1 < decoded.size()) {
            spaced += decoded[i];
            spaced += decoded[++i];
            continue;
        }
        // Blanks other than the tab become one space, and a space at the start or after another is
        // dropped; with the trailing ones trimmed below, "  a   b  " becomes "a b".
        const char c = IsAsciiBlank(decoded[i]) && decoded[i] != '\t' ? ' ' : decoded[i];
        if (c == ' ' && (spaced.empty() || spaced.back() == ' ')) continue;
        spaced += c;
    }
    while (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();
    return DropControlCharacters(spaced);
}

std::vector<PageItem> ReadTodayItems(const Text& pageText)
{
    std::vector<PageItem> items;
    // Offsets found in the lower-cased copy are used to cut the original text, which relies on
    // lower-casing keeping each byte in place.
    const std::string lower = AsciiLower(pageText);
    std::size_t from = 0;
    while (items.size() < MaxItemsPerPage) {
        const std::optional<Element> block = NextElement(lower, "dl", from, lower.size());
        if (!block) break;
        // Searching resumes past this block; an unclosed block's end is the page's end, so it also
        // ends the scan.
        from = block->end > block->contentStart ? block->end : block->contentStart;
        const std::string attributes = lower.substr(block->attributesStart, block->attributesEnd - block->attributesStart);
        // Advertisements come in result blocks of their own.
        if (HasClass(attributes, "ec-oad")) continue;
        std::optional<Element> title;
        // The first anchor with class "ti" is the title; a block without one is skipped whole,
        // with no fallback to another link.
        for (std::size_t at = block->contentStart;;) {
            title = NextElement(lower, "a", at, block->contentEnd);
            if (!title) break;
            if (HasClass(lower.substr(title->attributesStart, title->attributesEnd - title->attributesStart), "ti")) break;
            at = title->end > title->contentStart ? title->end : title->contentStart;
        }
        if (!title) continue;
        PageItem item;
        item.title = CleanBlockText(
            CleanTitle(pageText.substr(title->contentStart, title->contentEnd - title->contentStart)));
        // The answer is the first <dd> with class "answer"; without one the item keeps PageItem's
        // default answer and is still listed.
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

}  // namespace karvelo
