// The analysis of a keyword set: words, roots, groups, intents, heat and implicit duplicates.
#include "analysis/analyser.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/traditional.h"
#include "analysis/words.h"
#include "text/charset.h"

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
        "有没有", "是不是", "好", "有什么", "去", "a", "an", "the", "of", "and", "or", "to", "in", "for",
        "is", "on", "with"};
    return words;
}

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

Analyser::Analyser(const WordSegmenter& segmenter, IntentTable intents, int minGroup, const SynonymSets& synonyms)
    : segmenter(segmenter), intents(std::move(intents)), minGroup(std::max(minGroup, 1))
{
    SetSynonyms(synonyms);
}

namespace {

// Numerals, measure words, pronouns, prepositions, conjunctions, particles, adverbs and the like.
bool IsFunctionTag(const std::string& tag)
{
    static const std::unordered_set<std::string> functions = {"m", "mq", "q", "r", "p", "c", "u", "uj", "ul", "uz",
                                                              "uv", "ud", "ug", "y", "e", "o", "d", "f"};
    return functions.count(tag) != 0;
}

// How strongly a word names a page, from its part of speech: nouns, names, verb-nouns and
// two-character verbs (报名, 充电: the topics of search language) fully; adjectives and set
// phrases at half; single characters, which are mostly parts of words, at a little; numerals,
// measure words, pronouns, particles, adverbs and the like never.
float WeightOf(const std::string& lower, const std::string& tag)
{
    if (IsStopWord(lower) || IsNumberWord(lower) || !HoldsLetter(lower))
        return 0;
    const std::size_t length = CodePointCount(lower);
    if (std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return length >= 2 ? 1.0f : 0.0f;
    static const std::unordered_set<std::string> nouns = {"n",  "nr", "ns", "nt", "nz",  "nrt", "nrfg",
                                                          "nw", "vn", "an", "j",  "s",   "eng"};
    static const std::unordered_set<std::string> verbs = {"v", "vd", "vi", "vg"};
    static const std::unordered_set<std::string> halves = {"a", "ad", "l", "i", "b", "t"};
    if (tag.empty())  // a word the dictionary lacks, found by the model: mostly names
        return length >= 2 ? 1.0f : 0.0f;
    // Three characters and more make a function word seldom: the dictionary's other tags on them
    // (合同纠纷 as a state word) are too unsure to keep them from naming a page.
    if (length >= 3 && !IsFunctionTag(tag))
        return 1.0f;
    if (nouns.count(tag))
        return length >= 2 ? 1.0f : 0.5f;
    if (verbs.count(tag))
        return length >= 2 ? 1.0f : 0.3f;
    if (halves.count(tag))
        return length >= 2 ? 0.5f : 0.0f;
    return 0;
}

// Whether a word is the name of a brand, a model or a person, as the dictionary tags it; a word it
// lacks and the model finds is mostly one, and so is a model code (su7, m9). Other proper nouns
// (nz: 甲醛, 雀巢) are as often things as brands, and keep naming pages of their own.
bool IsName(const std::string& lower, const std::string& tag)
{
    const bool ascii = std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return std::any_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::any_of(lower.begin(), lower.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (tag.empty())
        return CodePointCount(lower) >= 2;
    return tag == "nr" || tag == "nrt" || tag == "nt" || tag == "nrfg";
}

// The code-point offsets of a word, for cutting it into prefixes and suffixes.
std::vector<std::size_t> CodePointStarts(const std::string& word)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

// Particles that do not change what is searched for, and the words that give two places an order.
bool IsParticle(const std::string& word)
{
    static const std::unordered_set<std::string> particles = {"的", "了", "和", "呢", "吗", "与", "及",
                                                              "啊", "吧", "呀", "嘛", "跟", "之"};
    return particles.count(word) != 0;
}
bool IsDirectionWord(const std::string& word)
{
    static const std::unordered_set<std::string> directions = {"到", "去", "往", "转", "至", "飞", "回"};
    return directions.count(word) != 0;
}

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

// The shorter words a word is made of that may be roots: its prefixes and suffixes the dictionary
// holds (报名费: 报名), and the verb of a verb and its object in one word (喝酒: 喝).
std::vector<std::uint32_t> Analyser::PiecesOf(const std::string& lower)
{
    std::vector<std::uint32_t> pieces;
    const std::vector<std::size_t> starts = CodePointStarts(lower);
    if (starts.size() >= 3)
        for (std::size_t cut = 2; cut + 1 <= starts.size(); ++cut)
            for (const std::string& piece : {lower.substr(0, starts[cut]), lower.substr(starts[starts.size() - cut])})
                if (segmenter.Knows(piece) && WeightOf(piece, segmenter.Tag(piece)) >= 0.5f)
                    pieces.push_back(Intern(piece));
    const std::string tag = segmenter.Tag(lower);
    if (starts.size() >= 2 && tag != "vn" && tag != "n") {
        const std::string verb = lower.substr(0, starts[1]);
        const std::string verbTag = segmenter.Tag(verb);
        // Only a verb with its object (喝酒: 酒 a noun); in 维修 or 售后 the first character is no
        // word a searcher means on its own.
        const std::string objectTag = segmenter.Tag(lower.substr(starts[1]));
        if ((verbTag == "v" || verbTag == "vg") && !objectTag.empty() && objectTag[0] == 'n' &&
            WeightOf(verb, verbTag) > 0)
            pieces.push_back(Intern(verb));
    }
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

std::uint32_t Analyser::Intern(const std::string& text)
{
    if (auto known = wordIds.find(text); known != wordIds.end())
        return known->second;
    Word word;
    word.text = text;
    const std::string lower = LowerAscii(text);
    if (lower != text) {
        word.lower = Intern(lower);
        word.weight = vocabulary[word.lower].weight;
        word.name = vocabulary[word.lower].name;
    } else {
        word.weight = WeightOf(lower, segmenter.Tag(lower));
        word.name = word.weight > 0 && IsName(lower, segmenter.Tag(lower));
        if (word.weight > 0)
            word.pieces = PiecesOf(lower);
        // A cue that is a thing and a shorter cue after it (合同范本: 合同 and 范本) keeps the thing
        // as a root; a verb before a cue (免费下载) is how, not what.
        if (word.pieces.size() >= 2 && intents.MarksAlone(lower))
            for (std::uint32_t piece : word.pieces) {
                const std::string& text = vocabulary[piece].text;
                const std::string tag = segmenter.Tag(text);
                if (lower.compare(0, text.size(), text) == 0 && intents.MarksAlone(lower.substr(text.size())) &&
                    !intents.MarksAlone(text) && !tag.empty() && tag[0] != 'v')
                    word.thingOfCue.push_back(piece);
            }
    }
    word.folded = FoldWidthAndCase(text);
    if (const std::vector<std::size_t> starts = CodePointStarts(word.folded); starts.size() >= 3)
        for (std::size_t cut = starts.size() - 1; cut >= 1 && word.halves.empty(); --cut) {
            const std::string_view folded(word.folded);
            if (segmenter.Knows(folded.substr(0, starts[cut])) && segmenter.Knows(folded.substr(starts[cut])))
                word.halves = {word.folded.substr(0, starts[cut]), word.folded.substr(starts[cut])};
        }
    word.function = IsFunctionTag(segmenter.Tag(lower));
    word.stop = IsStopWord(lower);
    word.particle = IsParticle(word.folded);
    word.direction = IsDirectionWord(word.folded);
    const auto id = static_cast<std::uint32_t>(vocabulary.size());
    if (lower == text)
        word.lower = id;
    vocabulary.push_back(std::move(word));
    synonymOf.push_back(id);
    wordIds.emplace(vocabulary.back().text, id);
    return id;
}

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

// Keywords are one search when their words are the same once particles, blanks, width and case are
// set aside, in any order; but a direction word (到, 去) keeps the order, which then says where to.
std::string Analyser::DuplicateKey(std::span<const std::uint32_t> words) const
{
    std::vector<const std::string*> kept;
    kept.reserve(words.size() + 2);
    bool ordered = false;
    for (std::uint32_t id : words) {
        const Word& word = vocabulary[id];
        if (word.particle)
            continue;
        ordered = ordered || word.direction;
        if (word.halves.empty()) {
            kept.push_back(&word.folded);
            continue;
        }
        for (const std::string& half : word.halves) {
            ordered = ordered || IsDirectionWord(half);
            if (!IsParticle(half))
                kept.push_back(&half);
        }
    }
    if (!ordered)
        std::sort(kept.begin(), kept.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::string key = ordered ? "\x1e" : "";
    for (const std::string* word : kept) {
        key += *word;
        key += '\x1f';
    }
    return key;
}

void Analyser::SetSynonyms(const SynonymSets& sets)
{
    for (const std::vector<std::string>& set : sets) {
        if (set.size() < 2)
            continue;
        const std::uint32_t first = vocabulary[Intern(set.front())].lower;
        for (std::size_t i = 1; i < set.size(); ++i)
            synonymOf[vocabulary[Intern(set[i])].lower] = first;
    }
    grouping.current = false;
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
