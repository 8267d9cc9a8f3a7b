// The groups of a keyword set: each seed's topic words set aside, each keyword put with its
// heaviest content root, a second level inside groups too big for one page, leftovers by intent.
#include "analysis/analyser.h"

#include <algorithm>
#include <unordered_set>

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
// The intent tags of the pages where brands are compared and priced.
constexpr char ComparisonTag[] = "\xE6\xAF\x94\xE8\xBE\x83";  // 比较
constexpr char PriceTag[] = "\xE4\xBB\xB7\xE6\xA0\xBC";       // 价格
// A brand or model held by fewer keywords than this is no page of its own.
constexpr long SmallestNamePage = 5;
// A group of this many keywords at least, half of which have a place in other groups, in this many
// different ones, cuts across the topic.
constexpr long SmallestCrossCutting = 5;
constexpr double CrossCuttingShare = 0.5;
constexpr long CrossCuttingGroups = 3;
// Two fragments that stand side by side in this share of the keywords holding either are one word.
constexpr double BoundShare = 0.8;
// Rounds of dissolving groups that end up with fewer than the smallest group's keywords.
constexpr int DissolveRounds = 4;

std::uint64_t Key(std::uint32_t high, std::uint32_t low) { return (std::uint64_t(high) << 32) | low; }

// What a group's name is made of: its kind and seed, then the tag or the root and second root.
struct NameKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const NameKey&) const = default;
};
struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const
    {
        return std::hash<std::uint64_t>{}((key.high * 0x9E3779B97F4A7C15ull) ^ key.low);
    }
};

// Per keyword its candidate roots, and how many keywords of its seed hold each root.
struct Tally {
    std::unordered_map<std::uint64_t, long> held;           // (seed, root) -> keywords
};

}  // namespace


// EXPERIMENT: fragments that always stand together (二甲 双 胍) are one word.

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

// The word a run of bound fragments makes, learnt by the vocabulary the first time it is met.
std::uint32_t Analyser::JoinedWord(const std::string& text) const
{
    if (const auto known = wordIds.find(text); known != wordIds.end())
        return synonymOf[vocabulary[known->second].lower];
    Word word;
    word.text = text;
    word.weight = 1.0f;
    word.folded = FoldWidthAndCase(text);
    const auto id = static_cast<std::uint32_t>(vocabulary.size());
    word.lower = id;
    vocabulary.push_back(std::move(word));
    synonymOf.push_back(id);
    wordIds.emplace(vocabulary.back().text, id);
    return id;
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

const Analyser::Grouping& Analyser::Current() const
{
    if (!grouping.current) {
        Regroup(grouping);
        grouping.current = true;
    }
    return grouping;
}

namespace {

// The topic words of one seed: the seed's words and every piece of them; then the words nearly
// every keyword holds, the words that hold a topic word, and the words that mostly stand before one.
struct TopicFinder {
    std::vector<std::uint32_t> topic;
    void Add(std::uint32_t word) { topic.push_back(word); }
    bool Holds(std::uint32_t word) const { return std::find(topic.begin(), topic.end(), word) != topic.end(); }
};

}  // namespace

void Analyser::Regroup(Grouping& out) const
{
    out = Grouping{};
    const std::size_t count = entries.size();
    Tally tally;
    RootLists all = AllCandidateRoots();
    std::vector<long> seedSize(seedNames.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++seedSize[entries[i].seed];
        for (std::uint32_t root : all[i])
            ++tally.held[Key(entries[i].seed, root)];
    }

    // Each seed's topic words.
    std::vector<TopicFinder> topics(seedNames.size());
    std::vector<long> commonest(seedNames.size(), 0);
    for (const auto& [key, held] : tally.held)
        commonest[key >> 32] = std::max(commonest[key >> 32], held);
    for (std::uint32_t seed = 1; seed < seedNames.size(); ++seed)
        for (std::uint32_t piece : SeedPieces(seed))
            topics[seed].Add(piece);
    for (const auto& [key, held] : tally.held) {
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
    for (const auto& [key, held] : tally.held) {
        const std::uint32_t seed = key >> 32;
        const Word& word = vocabulary[static_cast<std::uint32_t>(key)];
        if (topics[seed].Holds(static_cast<std::uint32_t>(key)))
            continue;
        for (std::size_t t = 0, n = topics[seed].topic.size(); t < n; ++t) {
            const std::string& topicText = vocabulary[topics[seed].topic[t]].text;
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
        const auto held = tally.held.find(key);
        if (held != tally.held.end() && stands >= held->second * ModifierShare &&
            held->second >= seedSize[seed] * ModifierShareOfList && seedSize[seed] >= SmallestTopicList)
            topics[seed].Add(static_cast<std::uint32_t>(key));
    }
    out.topics.resize(seedNames.size());
    for (std::size_t seed = 0; seed < topics.size(); ++seed) {
        std::vector<std::uint32_t>& topic = topics[seed].topic;
        std::sort(topic.begin(), topic.end());
        topic.erase(std::unique(topic.begin(), topic.end()), topic.end());
        out.topics[seed] = topic;
    }
    std::unordered_map<std::uint64_t, long>().swap(tally.held);
    out.candidates = TopicFreeRoots(all, out.topics);
    all = RootLists();  // given back before the groups are worked out
    AssignGroups(out, TopicNames(out.topics));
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
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if ((static_cast<unsigned char>(lower[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(lower.size());
    for (std::size_t cut = 1; cut < starts.size(); ++cut)
        for (const std::string& piece : {lower.substr(0, starts[cut]), lower.substr(starts[cut - 1])})
            if (const auto found = wordIds.find(piece); found != wordIds.end())
                pieces.push_back(synonymOf[vocabulary[found->second].lower]);
    return pieces;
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

void Analyser::AssignGroups(Grouping& out, const std::vector<std::string>& topicNames) const
{
    const std::size_t count = entries.size();
    const RootLists& candidates = out.candidates;
    std::unordered_map<std::uint64_t, long> held;
    auto countHeld = [&] {
        held.clear();
        for (std::size_t i = 0; i < count; ++i)
            for (std::uint32_t root : candidates[i])
                ++held[Key(entries[i].seed, root)];
    };
    countHeld();
    const auto seedOf = [this](std::size_t i) { return entries[i].seed; };
    std::vector<long> choice = ChooseRoots(candidates, held, seedOf);
    if (DropCrossCuttingRoots(out.candidates, held, choice)) {
        countHeld();
        choice = ChooseRoots(candidates, held, seedOf);
    }

    // The second level: inside a group too big for one page, the next root its keywords share.
    std::unordered_map<std::uint64_t, long> members;
    for (std::size_t i = 0; i < count; ++i)
        if (choice[i] >= 0)
            ++members[Key(entries[i].seed, static_cast<std::uint32_t>(choice[i]))];
    const std::vector<long> sub = ChooseSubRoots(candidates, choice, members);

    // A root two seeds share names a group of each, told apart by the seed.
    std::unordered_map<std::uint32_t, std::uint32_t> seedOfRoot;  // root -> a seed, or UINT32_MAX: several
    for (const auto& [key, size] : members) {
        const auto root = static_cast<std::uint32_t>(key);
        const auto seed = static_cast<std::uint32_t>(key >> 32);
        const auto [found, fresh] = seedOfRoot.emplace(root, seed);
        if (!fresh && found->second != seed)
            found->second = UINT32_MAX;
    }
    std::unordered_map<std::string, std::uint32_t> nameIds;
    auto nameId = [&](const std::string& name) {
        const auto [found, fresh] = nameIds.emplace(name, static_cast<std::uint32_t>(out.names.size()));
        if (fresh)
            out.names.push_back(name);
        return found->second;
    };
    // The tags of the pages that gather brands: comparisons and prices.
    std::uint64_t brandPages = 0;
    for (std::size_t tag = 0; tag < intents.Tags().size() && tag < 64; ++tag)
        if (intents.Tags()[tag] == ComparisonTag || intents.Tags()[tag] == PriceTag)
            brandPages |= std::uint64_t(1) << tag;
    out.groupOf.assign(count, 0);
    // A brand or model that few keywords name is one of several on the page that compares them or
    // lists their prices: a keyword that asks that goes to that page. (tag + 1, or 0: stays)
    std::vector<std::uint8_t> brandPage(count, 0);
    std::unordered_map<std::uint64_t, std::pair<long, std::uint64_t>> nameLeft;  // (seed, root) -> kept, tags taken
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (choice[i] < 0 || !vocabulary[static_cast<std::uint32_t>(choice[i])].name)
            continue;
        const std::uint64_t group = Key(entry.seed, static_cast<std::uint32_t>(choice[i]));
        auto& [kept, taken] = nameLeft[group];
        if ((entry.intents & brandPages) != 0 && members.at(group) < SmallestNamePage) {
            brandPage[i] = static_cast<std::uint8_t>(64 - __builtin_clzll(entry.intents & brandPages));
            taken |= std::uint64_t(1) << (brandPage[i] - 1);
        } else {
            ++kept;
        }
    }
    // What those pages leave of a name's group is too little for a page: it follows them.
    for (std::size_t i = 0; i < count; ++i) {
        if (brandPage[i] != 0 || choice[i] < 0 || !vocabulary[static_cast<std::uint32_t>(choice[i])].name)
            continue;
        const auto& [kept, taken] = nameLeft.at(Key(entries[i].seed, static_cast<std::uint32_t>(choice[i])));
        if (taken != 0 && kept < minGroup)
            brandPage[i] = static_cast<std::uint8_t>(64 - __builtin_clzll(taken));
    }
    // A name is made once for each page it can stand for: a million keywords share a few thousand.
    std::unordered_map<NameKey, std::uint32_t, NameKeyHash> made;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        const bool smallName = brandPage[i] != 0;
        NameKey key{Key(3, entry.seed), 0};
        if (smallName)
            key = {Key(0, entry.seed), static_cast<std::uint64_t>(brandPage[i] - 1)};
        else if (choice[i] >= 0)
            key = {Key(1, entry.seed), Key(static_cast<std::uint32_t>(choice[i]), static_cast<std::uint32_t>(sub[i] + 1))};
        else if (entry.intents != 0 && !intents.Tags().empty())
            key = {Key(2, entry.seed), static_cast<std::uint64_t>(63 - __builtin_clzll(entry.intents))};
        const auto [found, fresh] = made.try_emplace(key, 0);
        if (!fresh) {
            out.groupOf[i] = found->second;
            continue;
        }
        std::string name;
        if (smallName) {
            const std::string& tag = intents.Tags()[static_cast<std::size_t>(key.low)];
            name = topicNames[entry.seed].empty() ? tag : topicNames[entry.seed] + GroupLevelSeparator + tag;
        } else if (choice[i] >= 0) {
            const auto root = static_cast<std::uint32_t>(choice[i]);
            if (seedOfRoot[root] == UINT32_MAX && entry.seed != 0)
                name = seedNames[entry.seed] + GroupLevelSeparator;
            name += vocabulary[root].text;
            if (sub[i] >= 0)
                name += GroupLevelSeparator + vocabulary[static_cast<std::uint32_t>(sub[i])].text;
        } else if (entry.intents != 0 && !intents.Tags().empty()) {
            // No root names a group: the page of its intent within its topic (空气净化器 › 价格). Of
            // several, the last in table order: a how-to or a why fits any page, a price or a time
            // is a page of its own.
            const std::string& tag = intents.Tags()[static_cast<std::size_t>(key.low)];
            name = topicNames[entry.seed].empty() ? tag : topicNames[entry.seed] + GroupLevelSeparator + tag;
        } else {
            name = OtherGroup;
        }
        found->second = nameId(name);
        out.groupOf[i] = found->second;
    }

    WeighRoots(out, held);
}

// A group most of whose keywords have their place in other groups, in several of them, is no page
// but a side of the whole topic: a short name of the seed (国考 for 公务员考试), or what every sight
// of a place is asked (门票). Its keywords go to those other groups.
bool Analyser::DropCrossCuttingRoots(RootLists& candidates, const std::unordered_map<std::uint64_t, long>& held,
                                     const std::vector<long>& choice) const
{
    const std::size_t count = entries.size();
    std::unordered_map<std::uint64_t, long> members;
    for (std::size_t i = 0; i < count; ++i)
        if (choice[i] >= 0)
            ++members[Key(entries[i].seed, static_cast<std::uint32_t>(choice[i]))];
    struct Elsewhere {
        long keywords = 0;                  // of the group, that fit another group
        std::vector<std::uint32_t> groups;  // which others, each once
    };
    std::unordered_map<std::uint64_t, Elsewhere> elsewhere;
    for (std::size_t i = 0; i < count; ++i) {
        if (choice[i] < 0)
            continue;
        const std::uint64_t group = Key(entries[i].seed, static_cast<std::uint32_t>(choice[i]));
        if (members.at(group) < SmallestCrossCutting)
            continue;
        // Where the keyword would go without this group: its heaviest other root that is a group.
        long next = -1;
        double nextScore = 0;
        for (std::uint32_t root : candidates[i]) {
            const auto other = members.find(Key(entries[i].seed, root));
            if (root == static_cast<std::uint32_t>(choice[i]) || other == members.end() || other->second < minGroup)
                continue;
            const double score = held.at(other->first) * vocabulary[root].weight;
            if (next < 0 || score > nextScore) {
                next = root;
                nextScore = score;
            }
        }
        if (next < 0)
            continue;
        Elsewhere& fit = elsewhere[group];
        ++fit.keywords;
        if (std::find(fit.groups.begin(), fit.groups.end(), static_cast<std::uint32_t>(next)) == fit.groups.end())
            fit.groups.push_back(static_cast<std::uint32_t>(next));
    }
    std::unordered_set<std::uint64_t> crossCutting;
    for (const auto& [group, fit] : elsewhere) {
        // A brand the dictionary knows (苹果, 华为) spreads over a topic's pages too, but editors
        // give it a page of its own; a short name it lacks (国考) is no brand.
        const Word& root = vocabulary[static_cast<std::uint32_t>(group)];
        if (root.name && !segmenter.Tag(root.text).empty())
            continue;
        if (fit.keywords >= members.at(group) * CrossCuttingShare &&
            static_cast<long>(fit.groups.size()) >= CrossCuttingGroups)
            crossCutting.insert(group);
    }
    if (crossCutting.empty())
        return false;
    RootLists kept;
    kept.roots.reserve(candidates.roots.size());
    kept.ends.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t root : candidates[i])
            if (!crossCutting.count(Key(entries[i].seed, root)))
                kept.roots.push_back(root);
        kept.Close();
    }
    candidates = std::move(kept);
    return true;
}

std::vector<long> Analyser::ChooseSubRoots(const RootLists& candidates, const std::vector<long>& choice,
                                           const std::unordered_map<std::uint64_t, long>& members) const
{
    const std::size_t count = entries.size();
    std::unordered_map<std::uint64_t, std::uint32_t> bigGroups;  // (seed, root) -> a number of its own
    for (const auto& [key, size] : members)
        if (size > LargestPage)
            bigGroups.emplace(key, static_cast<std::uint32_t>(bigGroups.size()));
    RootLists rest;
    std::vector<std::uint32_t> bigOf(count, UINT32_MAX);
    for (std::size_t i = 0; i < count; ++i) {
        const auto big = choice[i] < 0 ? bigGroups.end()
                                       : bigGroups.find(Key(entries[i].seed, static_cast<std::uint32_t>(choice[i])));
        if (big != bigGroups.end()) {
            bigOf[i] = big->second;
            for (std::uint32_t root : candidates[i])
                if (root != static_cast<std::uint32_t>(choice[i]))
                    rest.roots.push_back(root);
        }
        rest.Close();
    }
    std::unordered_map<std::uint64_t, long> subHeld;
    for (std::size_t i = 0; i < count; ++i)
        if (bigOf[i] != UINT32_MAX)
            for (std::uint32_t root : rest[i])
                ++subHeld[Key(bigOf[i], root)];
    return ChooseRoots(rest, subHeld, [&bigOf](std::size_t i) { return bigOf[i]; });
}

void Analyser::WeighRoots(Grouping& out, const std::unordered_map<std::uint64_t, long>& held) const
{
    const std::size_t count = entries.size();
    std::unordered_map<std::uint32_t, long> totals;
    for (const auto& [key, keywords] : held)
        totals[static_cast<std::uint32_t>(key)] += keywords;
    for (const auto& [root, keywords] : totals)
        out.roots.push_back({vocabulary[root].text, keywords, count ? static_cast<double>(keywords) / count : 0.0});
    std::sort(out.roots.begin(), out.roots.end(), [](const RootWeight& a, const RootWeight& b) {
        return RootComesFirst(a.root, a.keywords, b.root, b.keywords);
    });
}

std::vector<long> Analyser::ChooseRoots(const RootLists& candidates,
                                        const std::unordered_map<std::uint64_t, long>& held,
                                        const std::function<std::uint32_t(std::size_t)>& scope) const
{
    std::vector<long> choice(candidates.size(), -1);
    std::unordered_set<std::uint64_t> dissolved;
    for (int round = 0; round < DissolveRounds; ++round) {
        std::unordered_map<std::uint64_t, long> members;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::uint32_t where = scope(i);
            long best = -1;
            long bestHeld = 0;
            double bestScore = 0;
            for (std::uint32_t root : candidates[i]) {
                const auto found = held.find(Key(where, root));
                if (found == held.end() || found->second < minGroup || dissolved.count(Key(where, root)))
                    continue;
                // The heaviest root: held by more keywords, weighed by its part of speech.
                const double score = found->second * vocabulary[root].weight;
                if (best < 0 || score > bestScore ||
                    (score == bestScore &&
                     RootComesFirst(vocabulary[root].text, found->second, vocabulary[best].text, bestHeld))) {
                    best = root;
                    bestHeld = found->second;
                    bestScore = score;
                }
            }
            choice[i] = best;
            if (best >= 0)
                ++members[Key(where, static_cast<std::uint32_t>(best))];
        }
        // A root that is the heaviest of too few keywords names no group: they go to their next.
        bool changed = false;
        for (const auto& [key, size] : members)
            if (size < minGroup && dissolved.insert(key).second)
                changed = true;
        if (!changed)
            break;
    }
    return choice;
}

}  // namespace karvelo
