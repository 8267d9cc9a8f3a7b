// The analysis of a keyword set: words, roots, groups, intents, heat and implicit duplicates.
// Rows can be added batch by batch (from a worker thread, as a run finds them); every result
// reflects the whole set added so far.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analysis/hash_index.h"
#include <vector>

#include "analysis/heat.h"
#include "analysis/intents.h"
#include "analysis/segmenter.h"
#include "analysis/synonyms.h"

namespace karvelo {

// The name of the group of keywords that no shared root gathers.
inline constexpr char OtherGroup[] = "\xE5\x85\xB6\xE4\xBB\x96";  // 其他

// Keywords longer than this (bytes of UTF-8) are no keywords but pasted text; they are left out.
inline constexpr std::size_t LongestAnalysedKeyword = 1000;

// One keyword as a list or a run gives it.
struct KeywordRow {
    std::string keyword;                 // UTF-8
    std::string seed;                    // the seed it was mined from, when known
    std::vector<Sighting> sightings;     // who suggested it, when known
};

struct KeywordAnalysis {
    std::string keyword;
    std::vector<std::string> words;      // its segmented words, blanks and punctuation left out
    std::vector<std::string> roots;      // its words minus stop words, cue words and seed words
    std::string group;
    std::vector<std::string> intents;    // tags in table order
    int heat = 0;
    std::string duplicateOf;             // the keyword of the same words seen first; empty if none
    std::vector<Sighting> sightings;
};

struct RootWeight {
    std::string root;
    long keywords = 0;                   // keywords that hold it
    double share = 0;                    // of all keywords
};

struct GroupSummary {
    std::string group;
    long keywords = 0;
    std::vector<std::string> topKeywords;  // hottest first, duplicates left out
};

// Whether a word is one of the built-in stop words (particles, pronouns and the like).
bool IsStopWord(const std::string& word);

// The order of roots and group names: heavier first, then the longer, then the smaller in
// code-point order.
bool RootComesFirst(const std::string& a, long aWeight, const std::string& b, long bWeight);

// The separator of a group's levels in its name ("过户 › 费用"), and of a seed before its group.
inline constexpr char GroupLevelSeparator[] = " \xE2\x80\xBA ";  // " › "

// A group holding more keywords than this is more than one page: it is split by a second root.
inline constexpr long LargestPage = 20;

// Not safe for use from several threads at once: one worker owns an analyser and hands out copies
// of its results.
class Analyser {
public:
    // `segmenter` must be loaded and outlive the analyser. A root held by fewer than `minGroup`
    // keywords names no group. The words of each set of `synonyms` count as its first.
    Analyser(const WordSegmenter& segmenter, IntentTable intents, int minGroup = 2,
             const SynonymSets& synonyms = UserSynonyms());

    // Adds keywords. A keyword already added (same text) is not added again; its new sightings
    // join the old ones. Empty keywords and those over LongestAnalysedKeyword are skipped.
    // Returns how many new keywords were added.
    std::size_t Add(const std::vector<KeywordRow>& rows);
    // The same, giving each row's memory back as soon as it is taken in: a million rows need not be
    // held twice.
    std::size_t Add(std::vector<KeywordRow>&& rows);

    // Makes room for this many keywords in all, so that adding them batch by batch does not grow
    // the indexes step by step.
    void Reserve(std::size_t keywords);

    // Roots that mean the same: each word of a set counts as the set's first.
    void SetSynonyms(const SynonymSets& sets);

    std::size_t Size() const { return entries.size(); }

    // The keyword at `index` (in the order first added), with the group the whole set now gives.
    KeywordAnalysis Keyword(std::size_t index) const;
    // The same into `analysis`, whose strings and lists keep their room: a caller that goes through
    // every keyword allocates once, not a million times.
    void Keyword(std::size_t index, KeywordAnalysis& analysis) const;
    // Every keyword, as Keyword() gives them.
    std::vector<KeywordAnalysis> Keywords() const;
    // Every root, heaviest first; the words of each seed's topic are no roots.
    std::vector<RootWeight> Roots() const;
    // Every group, biggest first, 其他 last; up to `topCount` keywords each.
    std::vector<GroupSummary> Groups(std::size_t topCount = 5) const;
    // How many groups there are, without their summaries.
    std::size_t GroupCount() const;
    // Where a keyword stands among those taken in, by its text as kept.
    std::optional<std::size_t> Find(std::string_view keyword) const;
    // The group of the keyword at `index`, as the set now stands.
    std::string GroupOf(std::size_t index) const;

private:
    // Runs of values kept end to end in big blocks: a heap block for each keyword's text and each
    // keyword's words would cost a million allocations and their overhead. A run never spans two
    // blocks, so it can be handed out whole.
    template <typename T, std::uint32_t BlockBits>
    class RunStore {
    public:
        static constexpr std::uint32_t BlockSize = std::uint32_t(1) << BlockBits;
        // Keeps the run (at most BlockSize long) and gives where it starts.
        std::uint32_t Add(std::span<const T> run)
        {
            if (blocks.empty() || used + run.size() > BlockSize) {
                blocks.push_back(std::make_unique<T[]>(BlockSize));
                used = 0;
            }
            std::copy(run.begin(), run.end(), blocks.back().get() + used);
            const auto start = static_cast<std::uint32_t>(((blocks.size() - 1) << BlockBits) | used);
            used += static_cast<std::uint32_t>(run.size());
            return start;
        }
        std::span<const T> Get(std::uint32_t start, std::size_t length) const
        {
            return {blocks[start >> BlockBits].get() + (start & (BlockSize - 1)), length};
        }

    private:
        std::vector<std::unique_ptr<T[]>> blocks;
        std::uint32_t used = 0;
    };

    // A keyword as kept: a million of them must fit in little memory.
    struct Entry {
        std::string_view keyword;           // into keywordText
        std::uint32_t firstWord = 0;        // into wordRuns; the words as cut, into vocabulary
        std::uint16_t wordCount = 0;
        std::int32_t duplicateOf = -1;      // into entries
        std::uint64_t cueWords = 0;         // bit i: word i is part of a cue (the first 64 words)
        std::uint64_t intents = 0;          // bit i: tag i of the table
        std::uint32_t seed = 0;             // into seedNames; 0 for none
        int heat = 0;
        std::vector<Sighting> sightings;
    };
    std::span<const std::uint32_t> WordsOf(const Entry& entry) const
    {
        return wordRuns.Get(entry.firstWord, entry.wordCount);
    }
    // A word as the dictionary knows it.
    struct Word {
        std::string text;
        std::uint32_t lower = 0;            // the word in lower case, the form roots take
        float weight = 0;                   // how strongly it names a group; 0: never a root
        bool name = false;                  // a brand, model, person or organisation
        std::vector<std::uint32_t> pieces;  // shorter words it is made of that may be roots
        // When the word is a cue made of a thing and a shorter cue (合同范本: 合同 and 范本), the thing,
        // which stays a root though the word is a cue.
        std::vector<std::uint32_t> thingOfCue;
        std::string folded;                 // width and case folded, as duplicate keys hold it
        // Where the folded word is two dictionary words whole (三亚旅游: 三亚 旅游; 哪个好: 哪个 好),
        // the two, which duplicate keys hold instead: the same search is not always cut the same.
        std::vector<std::string> halves;
        bool function = false;              // a numeral, measure word, pronoun, particle and the like
        bool stop = false;                  // a stop word
        bool particle = false;              // left out of duplicate keys
        bool direction = false;             // keeps a duplicate key's order
    };
    // Per keyword a list of roots, all in one block: a vector each would double the memory of a
    // million keywords.
    struct RootLists {
        std::vector<std::uint32_t> roots;
        std::vector<std::uint32_t> ends;  // list i ends at ends[i]
        void Close() { ends.push_back(static_cast<std::uint32_t>(roots.size())); }
        std::size_t size() const { return ends.size(); }
        std::span<const std::uint32_t> operator[](std::size_t i) const
        {
            const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
            return {roots.data() + begin, ends[i] - begin};
        }
    };

    // The groups the whole set gives, worked out again after every change.
    struct Grouping {
        bool current = false;
        std::vector<std::uint32_t> groupOf;           // entry -> into names
        std::vector<std::string> names;
        std::vector<std::vector<std::uint32_t>> topics;  // seed -> its topic words, sorted
        std::vector<RootWeight> roots;
        RootLists candidates;                         // entry -> its roots less its seed's topic words
    };

    // A (seed, word) or (group, root) pair as one key of the tallies.
    static std::uint64_t Key(std::uint32_t high, std::uint32_t low) { return (std::uint64_t(high) << 32) | low; }
    bool AddRow(const KeywordRow& row, std::vector<int>& matched, std::vector<bool>& cueWords);
    // The entry of a keyword as kept, or HashIndex::None.
    std::uint32_t FindText(std::string_view keyword, std::uint64_t hash) const;
    std::uint32_t FindText(std::string_view keyword) const;
    std::uint32_t Intern(const std::string& text);
    std::vector<std::uint32_t> PiecesOf(const std::string& lower);
    std::uint32_t SeedId(const std::string& seed);
    std::string DuplicateKey(std::span<const std::uint32_t> words) const;
    // Two words side by side in a keyword of a seed.
    struct PairKey {
        std::uint32_t seed = 0;
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        bool operator==(const PairKey&) const = default;
    };
    struct PairKeyHash {
        std::size_t operator()(const PairKey& key) const
        {
            return std::hash<std::uint64_t>{}((((std::uint64_t(key.first) << 32) | key.second) * 0x9E3779B97F4A7C15ull) ^
                                              key.seed);
        }
    };
    std::unordered_set<PairKey, PairKeyHash> BoundFragments() const;
    std::uint32_t JoinedWord(const std::string& text) const;
    std::uint32_t Keep(Word word, bool ownLower) const;
    // Per keyword the roots it may be grouped by: its content words, their pieces, synonyms folded.
    RootLists AllCandidateRoots() const;
    const Grouping& Current() const;
    void Regroup(Grouping& grouping) const;
    // Each seed's topic words, sorted, from every keyword's candidate roots.
    std::vector<std::vector<std::uint32_t>> FindTopics(const RootLists& all) const;
    std::vector<std::uint32_t> SeedPieces(std::uint32_t seed) const;
    std::vector<std::uint32_t> PiecesOfTopicWord(const std::string& word) const;
    RootLists TopicFreeRoots(const RootLists& all, const std::vector<std::vector<std::uint32_t>>& topics) const;
    std::vector<std::string> TopicNames(const std::vector<std::vector<std::uint32_t>>& topics) const;
    void AssignGroups(Grouping& grouping, const std::vector<std::string>& topicNames) const;
    // Takes out of `candidates` the roots that cut across the topic's pages (国考 beside 公务员考试:
    // 国考报名, 国考面试, 国考职位表), as its topic words are; true when there were any.
    bool DropCrossCuttingRoots(RootLists& candidates, const std::unordered_map<std::uint64_t, long>& held,
                               const std::vector<long>& choice) const;
    // Per keyword the root of its page within a group too big for one page (-1: none); `members`
    // counts each (seed, root) group's keywords.
    std::vector<long> ChooseSubRoots(const RootLists& candidates, const std::vector<long>& choice,
                                     const std::unordered_map<std::uint64_t, long>& members) const;
    // The roots' weights over every seed, heaviest first.
    void WeighRoots(Grouping& grouping, const std::unordered_map<std::uint64_t, long>& held) const;
    // Per keyword the root it is grouped by (-1: none): its heaviest root among those that `held`
    // (keyed by the keyword's scope and the root) says enough keywords of its scope share.
    std::vector<long> ChooseRoots(const RootLists& candidates,
                                  const std::unordered_map<std::uint64_t, long>& held,
                                  const std::function<std::uint32_t(std::size_t)>& scope) const;

    const WordSegmenter& segmenter;
    IntentTable intents;
    int minGroup;
    RunStore<char, 20> keywordText;                                 // stable: entries point into it
    RunStore<std::uint32_t, 16> wordRuns;
    std::deque<Entry> entries;
    HashIndex byText;  // the keyword's hash -> its entry
    // The 64-bit hash of a duplicate key -> its first entry: a million keys as strings would cost a
    // hundred megabytes, and two searches sharing a hash are as likely as a cosmic ray.
    HashIndex byWords;
    // Working out the groups adds the words it finds the set's fragments make (二甲 双 胍), so these
    // grow in const calls too.
    mutable std::deque<Word> vocabulary;                            // stable: wordIds points into it
    mutable std::unordered_map<std::string_view, std::uint32_t> wordIds;
    mutable std::vector<std::uint32_t> synonymOf;                   // word -> the word it counts as
    std::vector<std::string> seedNames{std::string()};
    std::vector<std::string> seedCutForms{std::string()};  // each seed as keywords are cut: width, case, simplified
    std::unordered_map<std::string, std::uint32_t> seedIds{{std::string(), 0}};
    mutable Grouping grouping;
};

}  // namespace karvelo
