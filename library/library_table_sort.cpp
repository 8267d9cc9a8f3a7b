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
    // Heat, sources and level take few values over many keywords: counted into place in one pass
    // (stable, so ids given in order stay in order among equal keys) instead of compared.
    if (keyAndId.size() > 1024) {
        const auto [low, high] = std::minmax_element(keyAndId.begin(), keyAndId.end());
        const std::int64_t least = low->first;
        const std::int64_t most = high->first;
        const bool inIdOrder = std::is_sorted(keyAndId.begin(), keyAndId.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        if (inIdOrder && most - least < (std::int64_t(1) << 16)) {
            const std::size_t values = std::size_t(most - least) + 1;
            std::vector<std::size_t> start(values + 1, 0);
            const auto slot = [&](std::int64_t key) {
                return descending ? std::size_t(most - key) : std::size_t(key - least);
            };
            for (const auto& one : keyAndId)
                ++start[slot(one.first) + 1];
            for (std::size_t i = 1; i < start.size(); ++i)
                start[i] += start[i - 1];
            std::vector<std::int64_t> ids(keyAndId.size());
            for (const auto& [key, id] : keyAndId)
                ids[start[slot(key)]++] = id;
            return ids;
        }
    }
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
