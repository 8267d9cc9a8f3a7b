// What the analysis knows of each word: whether and how strongly it names a page, the shorter
// words it is made of, and the form duplicate keys compare.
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
        "有没有", "是不是", "好", "有什么", "去", "a", "an", "the", "of", "and", "or", "to", "in", "for",
        "is", "on", "with"};
    return words;
}

}  // namespace

bool IsStopWord(const std::string& word) { return StopWords().count(word) != 0; }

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
        // A word the dictionary lacks is mostly a name, but not a fee (年费).
        word.name = word.weight > 0 && IsName(lower, segmenter.Tag(lower)) && !intents.EndsInCue(lower);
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
    return Keep(std::move(word), lower == text);
}

// The word a run of bound fragments makes, learnt by the vocabulary the first time it is met.
std::uint32_t Analyser::JoinedWord(const std::string& text) const
{
    if (const auto known = wordIds.find(text); known != wordIds.end())
        return synonymOf[vocabulary[known->second].lower];
    Word word;
    word.text = text;
    word.weight = 1.0f;
    word.folded = FoldWidthAndCase(text);
    return Keep(std::move(word), true);
}

// A new word in the vocabulary, under its own id; `ownLower` when it is its own lower-case form.
std::uint32_t Analyser::Keep(Word word, bool ownLower) const
{
    const auto id = static_cast<std::uint32_t>(vocabulary.size());
    if (ownLower)
        word.lower = id;
    vocabulary.push_back(std::move(word));
    synonymOf.push_back(id);
    wordIds.emplace(vocabulary.back().text, id);
    return id;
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

}  // namespace karvelo
