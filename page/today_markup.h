// Today's result pages: blocks of <dl> elements found by plain searches over lower-cased markup.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "page/page_item.h"

namespace karvelo {

// One element found by name within [from, to) of the lower-cased page: its attributes and content.
struct Element {
    std::size_t attributesStart = 0, attributesEnd = 0;
    std::size_t contentStart = 0, contentEnd = 0;
    std::size_t end = 0;  // just past the closing tag, or where the search stopped
};

// The next <name ...>...</name> at or after from, before to, in lower-cased markup.
std::optional<Element> NextElement(const std::string& lower, const std::string& name, std::size_t from,
                                   std::size_t to);

// Whether a class attribute among a tag's lower-cased attributes holds the given class name.
bool HasClass(const std::string& lowerAttributes, const std::string& name);

// A block's title or answer as the lists show it: tags other than the highlighting ones dropped,
// entities decoded, line breaks and runs of blanks made one blank, blanks at the ends trimmed,
// control characters dropped.
Text CleanBlockText(const Text& text);

// Today's result blocks: the title of each block's "ti" anchor with the answer of its own block
// (empty when it has none); advertisement blocks skipped; tags dropped, entities decoded.
std::vector<PageItem> ReadTodayItems(const Text& pageText);

}  // namespace karvelo
