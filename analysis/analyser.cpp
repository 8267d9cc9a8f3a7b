// The analysis of a keyword set: words, roots, groups, intents, heat and implicit duplicates.
#include "analysis/analyser.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/words.h"

namespace karvelo {

namespace {

// Particles, pronouns, question words and other words that say nothing about a topic.
const std::unordered_set<std::string>& StopWords()
{
    static const std::unordered_set<std::string> words = {
        "的", "了", "吗", "呢", "啊", "吧", "呀", "嘛", "哦", "啦", "么", "着", "过", "得", "地", "之", "其",
        "是", "在", "和", "与", "及", "或", "跟", "有", "个", "这", "那", "这个", "那个", "这些", "那些",
        "一个", "一些", "一下", "些", "把", "被", "让", "给", "就", "都", "也", "还", "又", "很", "最", "更",
        "太", "能", "会", "可", "可以", "要", "想", "用", "我", "你", "您", "他", "她", "它", "我们", "你们",
        "他们", "自己", "什么", "哪", "哪个", "哪些", "谁", "多少", "怎么办", "为", "对", "从", "到", "向",
        "而", "并", "但", "但是", "因为", "所以", "还是", "或者", "如果", "应该", "能不能", "可不可以",
        "有没有", "是不是", "好", "有什么", "a", "an", "the", "of", "and", "or", "to", "in", "for",
        "is", "on", "with"};
    return words;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    std::string trimmed = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // The ideographic space at either end is as blank as a space.
    while (trimmed.compare(0, 3, "\xE3\x80\x80") == 0)
        trimmed.erase(0, 3);
    while (trimmed.size() >= 3 && trimmed.compare(trimmed.size() - 3, 3, "\xE3\x80\x80") == 0)
        trimmed.erase(trimmed.size() - 3);
    return trimmed.size() == text.size() ? trimmed : Trim(trimmed);
}

}  // namespace

bool IsStopWord(const std::string& word) { return StopWords().count(word) != 0; }

bool RootComesFirst(const std::string& a, long aWeight, const std::string& b, long bWeight)
{
    if (aWeight != bWeight)
        return aWeight > bWeight;
    const std::size_t aLength = CodePointCount(a);
    const std::size_t bLength = CodePointCount(b);
    if (aLength != bLength)
        return aLength > bLength;
    // UTF-8 bytes compared as unsigned sort as their code points do.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

Analyser::Analyser(const WordSegmenter& segmenter, IntentTable intents, int minGroup)
    : segmenter(segmenter), intents(std::move(intents)), minGroup(std::max(minGroup, 1))
{
}

const std::vector<std::string>& Analyser::SeedWords(const std::string& seed)
{
    auto found = seedWords.find(seed);
    if (found != seedWords.end())
        return found->second;
    std::vector<std::string> words;
    if (seed.size() <= LongestAnalysedKeyword)
        for (const std::string& word : segmenter.Cut(MendUtf8(seed)))
            words.push_back(LowerAscii(word));
    return seedWords.emplace(seed, std::move(words)).first->second;
}

std::size_t Analyser::Add(const std::vector<KeywordRow>& rows)
{
    std::size_t added = 0;
    std::vector<int> matched;
    std::vector<bool> cueWords;
    for (const KeywordRow& row : rows) {
        const std::string keyword = Trim(MendUtf8(row.keyword));
        if (keyword.empty() || keyword.size() > LongestAnalysedKeyword)
            continue;
        if (auto known = byText.find(keyword); known != byText.end()) {
            KeywordAnalysis& analysis = keywords[known->second];
            MergeSightings(analysis.sightings, row.sightings);
            analysis.heat = HeatScore(analysis.sightings);
            continue;
        }
        KeywordAnalysis analysis;
        analysis.keyword = keyword;
        for (std::string& word : segmenter.Cut(keyword))
            if (IsContentWord(word))
                analysis.words.push_back(std::move(word));

        intents.Match(analysis.words, matched, cueWords);
        for (int tag : matched)
            analysis.intents.push_back(intents.Tags()[tag]);

        const std::vector<std::string>& seed = SeedWords(row.seed);
        for (std::size_t i = 0; i < analysis.words.size(); ++i) {
            if (cueWords[i])
                continue;
            std::string root = LowerAscii(analysis.words[i]);
            if (IsStopWord(root) || IsNumberWord(root) || std::find(seed.begin(), seed.end(), root) != seed.end() ||
                std::find(analysis.roots.begin(), analysis.roots.end(), root) != analysis.roots.end())
                continue;
            analysis.roots.push_back(std::move(root));
        }
        for (const std::string& root : analysis.roots)
            ++rootWeights[root];

        if (!analysis.words.empty()) {
            std::vector<std::string> sorted;
            for (const std::string& word : analysis.words)
                sorted.push_back(LowerAscii(word));
            std::sort(sorted.begin(), sorted.end());
            std::string key;
            for (const std::string& word : sorted)
                key += word + '\x1f';
            const auto [first, fresh] = byWords.emplace(key, keywords.size());
            if (!fresh)
                analysis.duplicateOf = keywords[first->second].keyword;
        }

        MergeSightings(analysis.sightings, row.sightings);
        analysis.heat = HeatScore(analysis.sightings);
        byText.emplace(keyword, keywords.size());
        keywords.push_back(std::move(analysis));
        ++added;
    }
    return added;
}

std::string Analyser::GroupOf(std::size_t index) const
{
    const std::string* best = nullptr;
    long bestWeight = 0;
    for (const std::string& root : keywords[index].roots) {
        const auto weight = rootWeights.find(root);
        if (weight == rootWeights.end() || weight->second < minGroup)
            continue;
        if (!best || RootComesFirst(root, weight->second, *best, bestWeight)) {
            best = &root;
            bestWeight = weight->second;
        }
    }
    return best ? *best : std::string(OtherGroup);
}

std::vector<KeywordAnalysis> Analyser::Keywords() const
{
    std::vector<KeywordAnalysis> all = keywords;
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i].group = GroupOf(i);
    return all;
}

std::vector<RootWeight> Analyser::Roots() const
{
    std::vector<RootWeight> roots;
    roots.reserve(rootWeights.size());
    for (const auto& [root, weight] : rootWeights)
        roots.push_back({root, weight, keywords.empty() ? 0.0 : static_cast<double>(weight) / keywords.size()});
    std::sort(roots.begin(), roots.end(), [](const RootWeight& a, const RootWeight& b) {
        return RootComesFirst(a.root, a.keywords, b.root, b.keywords);
    });
    return roots;
}

std::vector<GroupSummary> Analyser::Groups(std::size_t topCount) const
{
    std::unordered_map<std::string, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < keywords.size(); ++i)
        members[GroupOf(i)].push_back(i);
    std::vector<GroupSummary> groups;
    for (auto& [group, indexes] : members) {
        GroupSummary summary{group, static_cast<long>(indexes.size()), {}};
        std::stable_sort(indexes.begin(), indexes.end(),
                         [this](std::size_t a, std::size_t b) { return keywords[a].heat > keywords[b].heat; });
        for (std::size_t index : indexes) {
            if (summary.topKeywords.size() >= topCount)
                break;
            if (keywords[index].duplicateOf.empty())
                summary.topKeywords.push_back(keywords[index].keyword);
        }
        groups.push_back(std::move(summary));
    }
    std::sort(groups.begin(), groups.end(), [](const GroupSummary& a, const GroupSummary& b) {
        const bool aOther = a.group == OtherGroup;
        const bool bOther = b.group == OtherGroup;
        if (aOther != bOther)
            return bOther;
        return RootComesFirst(a.group, a.keywords, b.group, b.keywords);
    });
    return groups;
}

}  // namespace karvelo
