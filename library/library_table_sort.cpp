// Sorting a table's ids in memory by keys gathered in one scan.
#include "library/library_table_sort.h"

#include <algorithm>

namespace karvelo {

void TextSortKeys::Add(std::int64_t id, std::string_view text)
{
    scratch.assign(text);
    const auto [at, added] = distinct.try_emplace(scratch, static_cast<std::uint32_t>(distinct.size()));
    keys.emplace_back(at->second, id);
}

std::vector<std::int64_t> TextSortKeys::Sorted(bool descending)
{
    // Rank the distinct texts; two that differ only in letter case share a rank where case folds.
    std::vector<std::pair<std::string, std::uint32_t>> texts;
    texts.reserve(distinct.size());
    for (auto& [text, number] : distinct) {
        std::string folded = text;
        if (foldCase)
            for (char& c : folded)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
        texts.emplace_back(std::move(folded), number);
    }
    std::sort(texts.begin(), texts.end());
    std::vector<std::int64_t> rankOf(texts.size());
    std::int64_t rank = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i == 0 || texts[i].first != texts[i - 1].first)
            ++rank;
        rankOf[texts[i].second] = descending ? -rank : rank;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranked;
    ranked.reserve(keys.size());
    for (const auto& [number, id] : keys)
        ranked.emplace_back(rankOf[number], id);
    std::vector<std::pair<std::uint32_t, std::int64_t>>().swap(keys);
    distinct.clear();
    return SortedByNumber(ranked, false);
}

std::vector<std::int64_t> SortedByNumber(std::vector<std::pair<std::int64_t, std::int64_t>>& keyAndId, bool descending)
{
    std::sort(keyAndId.begin(), keyAndId.end(), [descending](const auto& a, const auto& b) {
        if (a.first != b.first)
            return descending ? a.first > b.first : a.first < b.first;
        return a.second < b.second;
    });
    std::vector<std::int64_t> ids;
    ids.reserve(keyAndId.size());
    for (const auto& [key, id] : keyAndId)
        ids.push_back(id);
    return ids;
}

}  // namespace karvelo
