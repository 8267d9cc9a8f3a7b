// Sorting the ids a table query leaves in memory: SQLite's sorter takes a second and more over a
// million keywords, where the keys gathered by one scan sort in a fraction of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace karvelo {

// Text keys of a column that repeats (source, seed, parent, group, intents): each distinct text
// is held once and ranked, the ids sorted by rank. Texts compare byte for byte, ASCII letters
// folded where asked as SQLite's NOCASE does; ties in the order found (ascending id) either way.
class TextSortKeys {
public:
    explicit TextSortKeys(bool foldCase) : foldCase(foldCase) {}
    void Add(std::int64_t id, std::string_view text);
    std::vector<std::int64_t> Sorted(bool descending);

private:
    bool foldCase;
    std::string scratch;
    std::unordered_map<std::string, std::uint32_t> distinct;
    std::vector<std::pair<std::uint32_t, std::int64_t>> keys;  // distinct text's number, id
};

// Whole-number keys, ties in the order found.
std::vector<std::int64_t> SortedByNumber(std::vector<std::pair<std::int64_t, std::int64_t>>& keyAndId,
                                         bool descending);

}  // namespace karvelo
