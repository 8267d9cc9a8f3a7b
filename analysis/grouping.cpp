// The groups of a keyword set: each seed's topic words set aside, each keyword put with its
// heaviest content root, a second level inside groups too big for one page, leftovers by intent.
#include "analysis/analyser.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/words.h"

namespace karvelo {

namespace {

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
// Rounds of dissolving groups that end up with fewer than the smallest group's keywords.
constexpr int DissolveRounds = 4;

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

}  // namespace

const Analyser::Grouping& Analyser::Current() const
{
    if (!grouping.current) {
        Regroup(grouping);
        grouping.current = true;
    }
    return grouping;
}

void Analyser::Regroup(Grouping& out) const
{
    out = Grouping{};
    RootLists all = AllCandidateRoots();
    out.topics = FindTopics(all);
    out.candidates = TopicFreeRoots(all, out.topics);
    all = RootLists();  // given back before the groups are worked out
    AssignGroups(out, TopicNames(out.topics));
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
    std::vector<std::uint32_t> beaten;
    for (int round = 0; round < DissolveRounds; ++round) {
        std::unordered_map<std::uint64_t, long> members;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::uint32_t where = scope(i);
            long best = -1;
            long bestHeld = 0;
            double bestScore = 0;
            // A word and its pieces are one family (正常值: 正常, 常值): the member more keywords hold
            // names the page, whatever the others weigh.
            const auto heldBy = [&](std::uint32_t root) {
                if (!std::binary_search(candidates[i].begin(), candidates[i].end(), root))
                    return 0L;
                const auto found = held.find(Key(where, root));
                return found == held.end() || dissolved.count(found->first) ? 0L : found->second;
            };
            beaten.clear();
            for (std::uint32_t word : candidates[i]) {
                const std::vector<std::uint32_t>& pieces = vocabulary[word].pieces;
                if (pieces.empty())
                    continue;
                const long wordHeld = heldBy(word);
                long most = wordHeld;
                for (std::uint32_t piece : pieces)
                    most = std::max(most, heldBy(synonymOf[piece]));
                if (wordHeld < most)
                    beaten.push_back(word);
                for (std::uint32_t piece : pieces)
                    if (heldBy(synonymOf[piece]) < most)
                        beaten.push_back(synonymOf[piece]);
            }
            for (std::uint32_t root : candidates[i]) {
                const auto found = held.find(Key(where, root));
                if (found == held.end() || found->second < minGroup || dissolved.count(Key(where, root)))
                    continue;
                if (std::find(beaten.begin(), beaten.end(), root) != beaten.end())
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
