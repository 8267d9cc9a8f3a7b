// The topic of each seed's keywords: the words that name the seed or the list, not one of its pages.
#include "analysis/analyser.h"

#include <algorithm>

#include "analysis/words.h"

namespace karvelo {

namespace {

// A list this short says nothing about which words are its topic.
constexpr long SmallestTopicList = 8;
// A word held by this share of the most common word's keywords, and by this share of the list,
// is the topic of the list, not one of its pages.
constexpr double TopicShareOfCommonest = 0.5;
constexpr double TopicShareOfList = 0.25;
// A word that stands right before a topic word in this share of its keywords is part of the
// topic's name (婴儿 of 婴儿奶粉), when it is held by this share of the list at least.
constexpr double ModifierShare = 0.6;
constexpr double ModifierShareOfList = 0.1;

// The topic words of one seed: the seed's words and every piece of them; then the words nearly
// every keyword holds, the words that hold a topic word, and the words that mostly stand before one.
struct TopicFinder {
    std::vector<std::uint32_t> topic;
    void Add(std::uint32_t word) { topic.push_back(word); }
    bool Holds(std::uint32_t word) const { return std::find(topic.begin(), topic.end(), word) != topic.end(); }
};

}  // namespace

std::vector<std::vector<std::uint32_t>> Analyser::FindTopics(const RootLists& all) const
{
    const std::size_t count = entries.size();
    std::unordered_map<std::uint64_t, long> holding;  // (seed, root) -> keywords
    std::vector<long> seedSize(seedNames.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++seedSize[entries[i].seed];
        for (std::uint32_t root : all[i])
            ++holding[Key(entries[i].seed, root)];
    }

    // Each seed's topic words.
    std::vector<TopicFinder> topics(seedNames.size());
    std::vector<long> commonest(seedNames.size(), 0);
    for (const auto& [key, held] : holding)
        commonest[key >> 32] = std::max(commonest[key >> 32], held);
    for (std::uint32_t seed = 1; seed < seedNames.size(); ++seed)
        for (std::uint32_t piece : SeedPieces(seed))
            topics[seed].Add(piece);
    for (const auto& [key, held] : holding) {
        const std::uint32_t seed = key >> 32;
        const long size = seedSize[seed];
        if (size >= SmallestTopicList && held >= commonest[seed] * TopicShareOfCommonest &&
            held >= size * TopicShareOfList) {
            // Its pieces too, as a seed's are (猫粮: 猫).
            topics[seed].Add(static_cast<std::uint32_t>(key));
            for (std::uint32_t piece : PiecesOfTopicWord(vocabulary[static_cast<std::uint32_t>(key)].text))
                topics[seed].Add(piece);
        }
    }
    // Words that hold a topic word (雅思考试) are the topic too, and so are their other pieces.
    for (const auto& [key, held] : holding) {
        const std::uint32_t seed = key >> 32;
        const Word& word = vocabulary[static_cast<std::uint32_t>(key)];
        if (topics[seed].Holds(static_cast<std::uint32_t>(key)))
            continue;
        const std::string_view half = std::string_view(word.text).substr(0, word.text.size() / 2);
        const bool doubled = CodePointCount(word.text) == 2 && word.text.size() % 2 == 0 &&
                             std::string_view(word.text).substr(half.size()) == half;
        for (std::size_t t = 0, n = topics[seed].topic.size(); t < n; ++t) {
            const std::string& topicText = vocabulary[topics[seed].topic[t]].text;
            // A character of the topic said twice is the same thing, said fondly (狗狗 of 狗粮).
            if (doubled && (std::string_view(topicText).starts_with(half) || std::string_view(topicText).ends_with(half))) {
                topics[seed].Add(static_cast<std::uint32_t>(key));
                break;
            }
            if (word.text.size() <= topicText.size() || word.text.find(topicText) == std::string::npos)
                continue;
            // Only with a word of its own beside it: 血压计 is a thing of its own, not 血压. But a verb
            // before the topic is doing the topic (考驾照), as 吃 什么 猫粮 is.
            const std::size_t topicLength = CodePointCount(topicText);
            const std::size_t length = CodePointCount(word.text);
            const std::size_t before = word.text.size() - topicText.size();
            const bool verbOfTopic = length == topicLength + 1 && word.text.compare(before, topicText.size(), topicText) == 0 &&
                                     segmenter.Tag(word.text.substr(0, before)) == "v";
            if (topicLength >= 2 && (length >= topicLength + 2 || verbOfTopic)) {
                topics[seed].Add(static_cast<std::uint32_t>(key));
                for (std::uint32_t piece : word.pieces)
                    topics[seed].Add(synonymOf[piece]);
                break;
            }
        }
    }
    // Words that mostly stand right before a topic word, or with only a question word or a particle
    // between, name the topic with it: 婴儿 奶粉, and 吃 (什么) 猫粮, which is what cat food is for.
    std::unordered_map<std::uint64_t, long> before;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        std::uint32_t last = UINT32_MAX;
        const std::span<const std::uint32_t> words = WordsOf(entry);
        for (std::size_t w = 0; w + 1 < words.size(); ++w) {
            const std::uint32_t word = synonymOf[vocabulary[words[w]].lower];
            std::size_t after = w + 1;
            while (after + 1 < words.size() && vocabulary[vocabulary[words[after]].lower].stop)
                ++after;
            const std::uint32_t next = synonymOf[vocabulary[words[after]].lower];
            if (word != last && topics[entry.seed].Holds(next) && !topics[entry.seed].Holds(word)) {
                ++before[Key(entry.seed, word)];
                last = word;
            }
        }
    }
    for (const auto& [key, stands] : before) {
        const std::uint32_t seed = key >> 32;
        const auto held = holding.find(key);
        if (held != holding.end() && stands >= held->second * ModifierShare &&
            held->second >= seedSize[seed] * ModifierShareOfList && seedSize[seed] >= SmallestTopicList)
            topics[seed].Add(static_cast<std::uint32_t>(key));
    }
    std::vector<std::vector<std::uint32_t>> sorted(seedNames.size());
    for (std::size_t seed = 0; seed < topics.size(); ++seed) {
        std::vector<std::uint32_t>& topic = topics[seed].topic;
        std::sort(topic.begin(), topic.end());
        topic.erase(std::unique(topic.begin(), topic.end()), topic.end());
        sorted[seed] = std::move(topic);
    }
    return sorted;
}


// 二手车: 二手车, 二手, 车 and every other prefix and suffix of the seed's words that a keyword holds.
std::vector<std::uint32_t> Analyser::SeedPieces(std::uint32_t seed) const
{
    std::vector<std::uint32_t> pieces;
    for (const std::string& word : segmenter.Cut(seedNames[seed]))
        for (std::uint32_t piece : PiecesOfTopicWord(word))
            pieces.push_back(piece);
    // The seed whole, where its keywords' fragments make it one word (手机 壳: 手机壳).
    if (const auto whole = wordIds.find(LowerAscii(seedNames[seed])); whole != wordIds.end())
        pieces.push_back(synonymOf[vocabulary[whole->second].lower]);
    return pieces;
}

// A topic word and every prefix and suffix of it that a keyword holds as a word.
std::vector<std::uint32_t> Analyser::PiecesOfTopicWord(const std::string& word) const
{
    std::vector<std::uint32_t> pieces;
    const std::string lower = LowerAscii(word);
    std::vector<std::size_t> starts = CodePointStarts(lower);
    starts.push_back(lower.size());
    for (std::size_t cut = 1; cut < starts.size(); ++cut)
        for (const std::string& piece : {lower.substr(0, starts[cut]), lower.substr(starts[cut - 1])})
            if (const auto found = wordIds.find(piece); found != wordIds.end())
                pieces.push_back(synonymOf[vocabulary[found->second].lower]);
    return pieces;
}

// What a keyword without any root is filed under, beside its intent: its seed, or for a list
// without one the run of topic words its keywords hold most often as they are written (空气 净化器
// gives 空气净化器).
std::vector<std::string> Analyser::TopicNames(const std::vector<std::vector<std::uint32_t>>& topics) const
{
    std::vector<std::string> names(seedNames.begin(), seedNames.end());
    std::vector<std::unordered_map<std::string, long>> runs(seedNames.size());
    for (const Entry& entry : entries) {
        if (!names[entry.seed].empty() || topics[entry.seed].empty())
            continue;
        const std::vector<std::uint32_t>& topic = topics[entry.seed];
        std::string run;
        std::string longest;
        for (std::uint32_t word : WordsOf(entry)) {
            const std::uint32_t root = synonymOf[vocabulary[word].lower];
            if (std::binary_search(topic.begin(), topic.end(), root)) {
                run += vocabulary[word].text;
                continue;
            }
            if (CodePointCount(run) > CodePointCount(longest))
                longest = run;
            run.clear();
        }
        if (CodePointCount(run) > CodePointCount(longest))
            longest = run;
        if (!longest.empty())
            ++runs[entry.seed][longest];
    }
    for (std::size_t seed = 0; seed < names.size(); ++seed) {
        long most = 0;
        for (const auto& [run, count] : runs[seed])
            if (names[seed].empty() || RootComesFirst(run, count, names[seed], most)) {
                names[seed] = run;
                most = count;
            }
    }
    return names;
}

}  // namespace karvelo
