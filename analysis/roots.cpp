// Each keyword's candidate roots: its content words, their pieces and the words its fragments make.
#include "analysis/analyser.h"

#include <algorithm>

#include "analysis/words.h"

namespace karvelo {

namespace {

// Two fragments that stand side by side in this share of the keywords holding either are one word.
constexpr double BoundShare = 0.8;

}  // namespace

// Words the dictionary cut into pieces, one of them a single character, that stand side by side in
// (nearly) every keyword of the seed that holds either: the name of a drug (二甲 双 胍), a model (拯救
// 者) or a fault (开不了 机) that the dictionary lacks. Each run of them counts as one word.
std::unordered_set<Analyser::PairKey, Analyser::PairKeyHash> Analyser::BoundFragments() const
{
    auto fragment = [this](const Entry& entry, std::span<const std::uint32_t> words, std::size_t i) {
        const Word& word = vocabulary[vocabulary[words[i]].lower];
        return !(i < 64 && (entry.cueWords & (std::uint64_t(1) << i))) && !word.particle && !word.function &&
               !word.stop && !IsNumberWord(word.text) && HoldsLetter(word.text);
    };
    std::unordered_map<PairKey, long, PairKeyHash> together;
    for (const Entry& entry : entries) {
        const std::span<const std::uint32_t> words = WordsOf(entry);
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if ((CodePointCount(vocabulary[words[i]].text) == 1 || CodePointCount(vocabulary[words[i + 1]].text) == 1) &&
                fragment(entry, words, i) && fragment(entry, words, i + 1))
                ++together[{entry.seed, vocabulary[words[i]].lower, vocabulary[words[i + 1]].lower}];
    }
    std::unordered_map<std::uint64_t, long> held;  // (seed, word) -> keywords, for the words of those pairs
    for (const auto& [pair, count] : together)
        if (count >= std::max(minGroup, 2)) {
            held.emplace(Key(pair.seed, pair.first), 0);
            held.emplace(Key(pair.seed, pair.second), 0);
        }
    std::unordered_set<PairKey, PairKeyHash> bound;
    if (held.empty())
        return bound;
    for (const Entry& entry : entries)
        for (std::uint32_t word : WordsOf(entry))
            if (const auto found = held.find(Key(entry.seed, vocabulary[word].lower)); found != held.end())
                ++found->second;
    for (const auto& [pair, count] : together)
        if (count >= std::max(minGroup, 2) && count >= BoundShare * held.at(Key(pair.seed, pair.first)) &&
            count >= BoundShare * held.at(Key(pair.seed, pair.second)))
            bound.insert(pair);
    return bound;
}

Analyser::RootLists Analyser::AllCandidateRoots() const
{
    const std::unordered_set<PairKey, PairKeyHash> bound = BoundFragments();
    auto bindsNext = [&](const Entry& entry, std::span<const std::uint32_t> words, std::size_t i) {
        return !bound.empty() && i + 1 < words.size() &&
               bound.count({entry.seed, vocabulary[words[i]].lower, vocabulary[words[i + 1]].lower});
    };
    RootLists all;
    all.ends.reserve(entries.size());
    for (const Entry& entry : entries) {
        const std::size_t begin = all.roots.size();
        const std::span<const std::uint32_t> words = WordsOf(entry);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (bindsNext(entry, words, i)) {
                std::string joined = vocabulary[vocabulary[words[i]].lower].text;
                while (bindsNext(entry, words, i))
                    joined += vocabulary[vocabulary[words[++i]].lower].text;
                all.roots.push_back(JoinedWord(joined));
                continue;
            }
            const Word& word = vocabulary[vocabulary[words[i]].lower];
            if (i < 64 && (entry.cueWords & (std::uint64_t(1) << i))) {
                for (std::uint32_t thing : word.thingOfCue)
                    all.roots.push_back(synonymOf[thing]);
                continue;
            }
            if (word.weight <= 0)
                continue;
            all.roots.push_back(synonymOf[word.lower]);
            for (std::uint32_t piece : word.pieces)
                all.roots.push_back(synonymOf[piece]);
        }
        std::sort(all.roots.begin() + begin, all.roots.end());
        all.roots.erase(std::unique(all.roots.begin() + begin, all.roots.end()), all.roots.end());
        all.Close();
    }
    return all;
}

// Each keyword's candidate roots less its seed's topic words.
Analyser::RootLists Analyser::TopicFreeRoots(const RootLists& all,
                                             const std::vector<std::vector<std::uint32_t>>& topics) const
{
    RootLists candidates;
    candidates.ends.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::uint32_t>& topic = topics[entries[i].seed];
        for (std::uint32_t root : all[i])
            if (!std::binary_search(topic.begin(), topic.end(), root))
                candidates.roots.push_back(root);
        candidates.Close();
    }
    return candidates;
}

}  // namespace karvelo
