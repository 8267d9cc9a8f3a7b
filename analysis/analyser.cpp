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
        std::string keyword = Trim(MendUtf8(row.keyword));
        if (keyword.empty() || keyword.size() > LongestAnalysedKeyword)
            continue;
        if (auto known = byText.find(keyword); known != byText.end()) {
            Entry& entry = entries[known->second];
            MergeSightings(entry.sightings, row.sightings);
            entry.heat = HeatScore(entry.sightings);
            continue;
        }
        Entry entry;
        std::vector<std::string> words;
        for (std::string& word : segmenter.Cut(keyword))
            if (IsContentWord(word))
                words.push_back(std::move(word));

        intents.Match(words, matched, cueWords);
        for (int tag : matched)
            if (tag < 64)
                entry.intents |= std::uint64_t(1) << tag;

        const std::vector<std::string>& seed = SeedWords(row.seed);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (cueWords[i])
                continue;
            std::string root = LowerAscii(words[i]);
            if (IsStopWord(root) || IsNumberWord(root) || std::find(seed.begin(), seed.end(), root) != seed.end())
                continue;
            const auto [id, fresh] = rootIds.emplace(root, static_cast<std::uint32_t>(rootNames.size()));
            if (fresh) {
                rootNames.push_back(std::move(root));
                rootWeights.push_back(0);
            }
            if (std::find(entry.roots.begin(), entry.roots.end(), id->second) == entry.roots.end())
                entry.roots.push_back(id->second);
        }
        for (std::uint32_t root : entry.roots)
            ++rootWeights[root];

        if (!words.empty()) {
            std::vector<std::string> sorted;
            for (const std::string& word : words)
                sorted.push_back(LowerAscii(word));
            std::sort(sorted.begin(), sorted.end());
            std::string key;
            for (const std::string& word : sorted)
                key += word + '\x1f';
            const auto [first, fresh] = byWords.emplace(std::move(key), static_cast<std::uint32_t>(entries.size()));
            if (!fresh)
                entry.duplicateOf = static_cast<std::int32_t>(first->second);
        }
        for (std::size_t i = 0; i < words.size(); ++i)
            entry.words += (i ? " " : "") + words[i];
        entry.words.shrink_to_fit();
        entry.roots.shrink_to_fit();

        MergeSightings(entry.sightings, row.sightings);
        entry.heat = HeatScore(entry.sightings);
        entry.keyword = std::move(keyword);
        entries.push_back(std::move(entry));
        byText.emplace(entries.back().keyword, static_cast<std::uint32_t>(entries.size() - 1));
        ++added;
    }
    return added;
}

long Analyser::GroupRoot(const Entry& entry) const
{
    long best = -1;
    for (std::uint32_t root : entry.roots) {
        if (rootWeights[root] < minGroup)
            continue;
        if (best < 0 || RootComesFirst(rootNames[root], rootWeights[root], rootNames[best], rootWeights[best]))
            best = root;
    }
    return best;
}

std::string Analyser::GroupOf(std::size_t index) const
{
    const long root = GroupRoot(entries[index]);
    return root < 0 ? std::string(OtherGroup) : rootNames[root];
}

KeywordAnalysis Analyser::Keyword(std::size_t index) const
{
    const Entry& entry = entries[index];
    KeywordAnalysis analysis;
    analysis.keyword = entry.keyword;
    for (std::size_t from = 0; from < entry.words.size();) {
        std::size_t end = entry.words.find(' ', from);
        if (end == std::string::npos)
            end = entry.words.size();
        analysis.words.push_back(entry.words.substr(from, end - from));
        from = end + 1;
    }
    for (std::uint32_t root : entry.roots)
        analysis.roots.push_back(rootNames[root]);
    for (std::size_t tag = 0; tag < intents.Tags().size() && tag < 64; ++tag)
        if (entry.intents & (std::uint64_t(1) << tag))
            analysis.intents.push_back(intents.Tags()[tag]);
    analysis.group = GroupOf(index);
    analysis.heat = entry.heat;
    if (entry.duplicateOf >= 0)
        analysis.duplicateOf = entries[entry.duplicateOf].keyword;
    analysis.sightings = entry.sightings;
    return analysis;
}

std::vector<KeywordAnalysis> Analyser::Keywords() const
{
    std::vector<KeywordAnalysis> all;
    all.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        all.push_back(Keyword(i));
    return all;
}

std::vector<RootWeight> Analyser::Roots() const
{
    std::vector<RootWeight> roots;
    roots.reserve(rootNames.size());
    for (std::size_t i = 0; i < rootNames.size(); ++i)
        if (rootWeights[i] > 0)
            roots.push_back({rootNames[i], rootWeights[i],
                             entries.empty() ? 0.0 : static_cast<double>(rootWeights[i]) / entries.size()});
    std::sort(roots.begin(), roots.end(), [](const RootWeight& a, const RootWeight& b) {
        return RootComesFirst(a.root, a.keywords, b.root, b.keywords);
    });
    return roots;
}

std::vector<GroupSummary> Analyser::Groups(std::size_t topCount) const
{
    std::unordered_map<long, std::vector<std::uint32_t>> members;  // group root (-1: 其他) -> entries
    for (std::size_t i = 0; i < entries.size(); ++i)
        members[GroupRoot(entries[i])].push_back(static_cast<std::uint32_t>(i));
    std::vector<GroupSummary> groups;
    for (auto& [root, indexes] : members) {
        GroupSummary summary{root < 0 ? std::string(OtherGroup) : rootNames[root], static_cast<long>(indexes.size()), {}};
        std::stable_sort(indexes.begin(), indexes.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return entries[a].heat > entries[b].heat; });
        for (std::uint32_t index : indexes) {
            if (summary.topKeywords.size() >= topCount)
                break;
            if (entries[index].duplicateOf < 0)
                summary.topKeywords.push_back(entries[index].keyword);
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
