// The analysis of a keyword set: words, roots, groups, intents, heat and implicit duplicates.
#include "analysis/analyser.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/traditional.h"
#include "analysis/words.h"
#include "text/charset.h"

namespace karvelo {

namespace {

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(AsciiBlanks);
    if (first == std::string::npos)
        return {};
    std::string trimmed = text.substr(first, text.find_last_not_of(AsciiBlanks) - first + 1);
    // The ideographic space at either end is as blank as a space.
    while (trimmed.compare(0, 3, "\xE3\x80\x80") == 0)
        trimmed.erase(0, 3);
    while (trimmed.size() >= 3 && trimmed.compare(trimmed.size() - 3, 3, "\xE3\x80\x80") == 0)
        trimmed.erase(trimmed.size() - 3);
    return trimmed.size() == text.size() ? trimmed : Trim(trimmed);
}

}  // namespace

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

Analyser::Analyser(const WordSegmenter& segmenter, IntentTable intents, int minGroup, const SynonymSets& synonyms)
    : segmenter(segmenter), intents(std::move(intents)), minGroup(std::max(minGroup, 1))
{
    SetSynonyms(synonyms);
}

namespace {

// The words of a keyword that holds its seed. The character model at times makes one word of the
// seed's last character and the one after it (雅思考不过: 雅 思考 不过), or of the seed's end and
// the next word (新能源汽车保险: 汽车保险), which leaves neither the topic nor the word beside it:
// where a word crosses an edge of the seed, the text is cut on each side of the seed on its own. A
// word that holds the whole seed (雅思考试) is no such fault and is kept.
std::vector<std::string> CutAroundSeed(const WordSegmenter& segmenter, const std::string& text, const std::string& seed)
{
    std::vector<std::string> words = segmenter.Cut(text);
    if (seed.empty())
        return words;
    std::vector<std::size_t> edges;  // start and end of each time the seed is written
    for (std::size_t at = text.find(seed); at != std::string::npos; at = text.find(seed, at + seed.size())) {
        edges.push_back(at);
        edges.push_back(at + seed.size());
    }
    if (edges.empty())
        return words;
    bool crossed = false;
    std::size_t from = 0;
    for (const std::string& word : words) {
        const std::size_t start = text.find(word, from);
        if (start == std::string::npos)
            return words;  // the cut changed the text (it drops blanks only): nothing to line up
        const std::size_t stop = start + word.size();
        from = stop;
        for (std::size_t e = 0; e < edges.size() && !crossed; e += 2) {
            const bool holdsSeed = start <= edges[e] && stop >= edges[e + 1];
            crossed = !holdsSeed && ((start < edges[e] && stop > edges[e]) || (start < edges[e + 1] && stop > edges[e + 1]));
        }
    }
    if (!crossed)
        return words;
    words.clear();
    edges.push_back(text.size());
    for (std::size_t e = 0, begin = 0; e < edges.size(); begin = edges[e++])
        for (std::string& word : segmenter.Cut(std::string_view(text).substr(begin, edges[e] - begin)))
            words.push_back(std::move(word));
    return words;
}

}  // namespace

std::uint32_t Analyser::SeedId(const std::string& seed)
{
    const auto [found, fresh] = seedIds.emplace(seed, static_cast<std::uint32_t>(seedNames.size()));
    if (fresh) {
        seedNames.push_back(seed);
        seedCutForms.push_back(FoldTraditional(FoldWidthAndCase(seed, false)));
        for (const std::string& word : segmenter.Cut(seed))
            Intern(word);
    }
    return found->second;
}

std::size_t Analyser::Add(const std::vector<KeywordRow>& rows)
{
    std::size_t added = 0;
    std::vector<int> matched;
    std::vector<bool> cueWords;
    for (const KeywordRow& row : rows)
        added += AddRow(row, matched, cueWords) ? 1 : 0;
    if (added > 0)
        grouping.current = false;
    return added;
}

// Room for them all at once: growing a million-entry index step by step rehashes it each time.
// Only ever grows them: asked for less than they hold room for, reserve() would rehash them smaller.
void Analyser::Reserve(std::size_t keywords)
{
    byText.Reserve(keywords);
    byWords.Reserve(keywords);
}

std::size_t Analyser::Add(std::vector<KeywordRow>&& rows)
{
    std::size_t added = 0;
    std::vector<int> matched;
    std::vector<bool> cueWords;
    Reserve(byText.Size() + rows.size());
    for (KeywordRow& row : rows) {
        added += AddRow(row, matched, cueWords) ? 1 : 0;
        row = KeywordRow();
    }
    std::vector<KeywordRow>().swap(rows);
    if (added > 0)
        grouping.current = false;
    return added;
}

std::optional<std::size_t> Analyser::Find(std::string_view keyword) const
{
    const std::uint32_t known = FindText(keyword);
    if (known == HashIndex::None) return std::nullopt;
    return known;
}

std::uint32_t Analyser::FindText(std::string_view keyword, std::uint64_t hash) const
{
    return byText.Find(hash, [&](std::uint32_t entry) { return entries[entry].keyword == keyword; });
}

std::uint32_t Analyser::FindText(std::string_view keyword) const
{
    return FindText(keyword, std::hash<std::string_view>{}(keyword));
}

// Takes in one row; true when it is a keyword not seen before.
bool Analyser::AddRow(const KeywordRow& row, std::vector<int>& matched, std::vector<bool>& cueWords)
{
    std::string keyword = Trim(MendUtf8(row.keyword));
    if (keyword.empty() || keyword.size() > LongestAnalysedKeyword)
        return false;
    const std::uint64_t textHash = std::hash<std::string_view>{}(keyword);
    if (const std::uint32_t known = FindText(keyword, textHash); known != HashIndex::None) {
        Entry& entry = entries[known];
        MergeSightings(entry.sightings, row.sightings);
        entry.heat = HeatScore(entry.sightings);
        return false;
    }
    Entry entry;
    std::vector<std::string> words;
    // Full-width letters and digits are cut as the ASCII they stand for, as mining keys them, and
    // traditional characters as simplified ones: one search either way.
    entry.seed = SeedId(row.seed.size() <= LongestAnalysedKeyword ? Trim(MendUtf8(row.seed)) : std::string());
    for (std::string& word : CutAroundSeed(segmenter, FoldTraditional(FoldWidthAndCase(keyword, false)),
                                           seedCutForms[entry.seed]))
        if (IsContentWord(word))
            words.push_back(std::move(word));
    intents.Match(words, matched, cueWords);
    for (int tag : matched)
        if (tag < 64)
            entry.intents |= std::uint64_t(1) << tag;
    std::vector<std::uint32_t> wordIds;
    wordIds.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        wordIds.push_back(Intern(words[i]));
        if (i < 64 && cueWords[i])
            entry.cueWords |= std::uint64_t(1) << i;
    }
    static_assert(LongestAnalysedKeyword <= decltype(wordRuns)::BlockSize && LongestAnalysedKeyword <= UINT16_MAX,
                  "a keyword's words fit one block and its count");
    entry.firstWord = wordRuns.Add(wordIds);
    entry.wordCount = static_cast<std::uint16_t>(wordIds.size());
    if (!wordIds.empty()) {
        static_assert(sizeof(std::size_t) == 8, "duplicate keys are 64-bit hashes");
        const std::uint64_t key = std::hash<std::string>{}(DuplicateKey(wordIds));
        const std::uint32_t first = byWords.Find(key, [](std::uint32_t) { return true; });
        if (first == HashIndex::None)
            byWords.Insert(key, static_cast<std::uint32_t>(entries.size()));
        else
            entry.duplicateOf = static_cast<std::int32_t>(first);
    }
    MergeSightings(entry.sightings, row.sightings);
    entry.sightings.shrink_to_fit();
    entry.heat = HeatScore(entry.sightings);
    static_assert(LongestAnalysedKeyword <= decltype(keywordText)::BlockSize, "a keyword fits one block");
    entry.keyword = std::string_view(keywordText.Get(keywordText.Add(keyword), keyword.size()).data(), keyword.size());
    entries.push_back(std::move(entry));
    byText.Insert(textHash, static_cast<std::uint32_t>(entries.size() - 1));
    return true;
}

std::string Analyser::GroupOf(std::size_t index) const
{
    return Current().names[Current().groupOf[index]];
}

KeywordAnalysis Analyser::Keyword(std::size_t index) const
{
    KeywordAnalysis analysis;
    Keyword(index, analysis);
    return analysis;
}

void Analyser::Keyword(std::size_t index, KeywordAnalysis& analysis) const
{
    const Entry& entry = entries[index];
    const Grouping& now = Current();
    analysis.keyword = entry.keyword;
    const std::span<const std::uint32_t> words = WordsOf(entry);
    analysis.words.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        analysis.words[i] = vocabulary[words[i]].text;
    const std::span<const std::uint32_t> roots = now.candidates[index];
    analysis.roots.resize(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i)
        analysis.roots[i] = vocabulary[roots[i]].text;
    analysis.intents.clear();
    for (std::size_t tag = 0; tag < intents.Tags().size() && tag < 64; ++tag)
        if (entry.intents & (std::uint64_t(1) << tag))
            analysis.intents.push_back(intents.Tags()[tag]);
    analysis.group = now.names[now.groupOf[index]];
    analysis.heat = entry.heat;
    if (entry.duplicateOf >= 0)
        analysis.duplicateOf = entries[entry.duplicateOf].keyword;
    else
        analysis.duplicateOf.clear();
    analysis.sightings = entry.sightings;
}

std::vector<KeywordAnalysis> Analyser::Keywords() const
{
    std::vector<KeywordAnalysis> all;
    all.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        all.push_back(Keyword(i));
    return all;
}

std::vector<RootWeight> Analyser::Roots() const { return Current().roots; }

// Each name is made for a keyword that takes it, so every name is a group.
std::size_t Analyser::GroupCount() const { return Current().names.size(); }

std::vector<GroupSummary> Analyser::Groups(std::size_t topCount) const
{
    const Grouping& now = Current();
    std::vector<std::vector<std::uint32_t>> members(now.names.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        members[now.groupOf[i]].push_back(static_cast<std::uint32_t>(i));
    std::vector<GroupSummary> groups;
    for (std::size_t name = 0; name < members.size(); ++name) {
        std::vector<std::uint32_t>& indexes = members[name];
        if (indexes.empty())
            continue;
        GroupSummary summary{now.names[name], static_cast<long>(indexes.size()), {}};
        // Hottest first; among equals the keyword decides, so a shuffled list gives the same tops.
        std::sort(indexes.begin(), indexes.end(), [this](std::uint32_t a, std::uint32_t b) {
            if (entries[a].heat != entries[b].heat)
                return entries[a].heat > entries[b].heat;
            return entries[a].keyword < entries[b].keyword;
        });
        // One keyword of each search: the hottest of its duplicates, whichever came first.
        std::unordered_set<std::uint32_t> searches;
        for (std::uint32_t index : indexes) {
            if (summary.topKeywords.size() >= topCount)
                break;
            const std::int32_t original = entries[index].duplicateOf;
            if (searches.insert(original < 0 ? index : static_cast<std::uint32_t>(original)).second)
                summary.topKeywords.emplace_back(entries[index].keyword);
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
