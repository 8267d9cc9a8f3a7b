// Result-overlap grouping over an inverted index from question id to the keywords showing it.
#include "analysis/result_clustering.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "library/library_results.h"
#include "mine/keyword_key.h"

namespace karvelo {

// Numbers and texts draw from one counter through Next(), so the returned indices run 0..Size()-1
// without gaps. A repeated id gets its first index back, because try_emplace keeps the existing
// entry. Examples: "123" and "0" are numbers; "0123", "" and "12a" stay text. Nineteen digits
// always fit in 64 bits.
std::uint32_t QuestionIdTable::Intern(std::string_view id)
{
    // Up to 19 digits without a leading zero is one number and one only; anything else stays text.
    bool number = !id.empty() && id.size() <= 19 && (id[0] != '0' || id.size() == 1);
    std::uint64_t value = 0;
    for (std::size_t i = 0; number && i < id.size(); ++i) {
        number = id[i] >= '0' && id[i] <= '9';
        value = value * 10 + static_cast<std::uint64_t>(id[i] - '0');
    }
    if (number) return numbers.try_emplace(value, Next()).first->second;
    return texts.try_emplace(std::string(id), Next()).first->second;
}

namespace {

// Counts per index, touched ones remembered so that clearing costs what counting did.
class Tally {
public:
    // Add needs Grow to have reached index + 1 first; Add never resizes.
    void Grow(std::size_t size)
    {
        if (counts.size() < size) counts.resize(size, 0);
    }
    void Add(std::uint32_t index)
    {
        if (counts[index]++ == 0) touched.push_back(index);
    }
    int Of(std::uint32_t index) const { return counts[index]; }
    const std::vector<std::uint32_t>& Touched() const { return touched; }
    void Clear()
    {
        for (std::uint32_t index : touched)
            counts[index] = 0;
        touched.clear();
    }

private:
    std::vector<int> counts;
    std::vector<std::uint32_t> touched;
};

// Returns positions, not keywords. Heat decides first, hotter first, then keyword text. Because
// the sort is stable, equal keywords keep their input order, so the grouping repeats run to run.
std::vector<std::size_t> HottestFirst(const std::vector<ClusterKeyword>& keywords)
{
    std::vector<std::size_t> order(keywords.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keywords[a].heat != keywords[b].heat) return keywords[a].heat > keywords[b].heat;
        return keywords[a].keyword < keywords[b].keyword;
    });
    return order;
}

// One past the largest id, so it can size a vector indexed by id; it is 0 when no keyword has ids.
std::uint32_t LargestId(const std::vector<ClusterKeyword>& keywords)
{
    std::uint32_t largest = 0;
    for (const ClusterKeyword& keyword : keywords)
        for (std::uint32_t id : keyword.ids)
            largest = std::max(largest, id + 1);
    return largest;
}

// The list's distinct ids: a list that named a question twice must not count it twice.
std::vector<std::uint32_t> Distinct(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Soft: the index holds, per question, the groups whose leader shows it.
void ClusterSoft(const std::vector<ClusterKeyword>& keywords, int overlap, ResultClusters& clusters)
{
    // Indexed by question id. Only leaders are ever entered, so a keyword is only ever measured
    // against group leaders.
    std::vector<std::vector<std::uint32_t>> leadersShowing(LargestId(keywords));
    Tally shared;
    for (std::size_t k : HottestFirst(keywords)) {
        const std::vector<std::uint32_t> ids = Distinct(keywords[k].ids);
        if (ids.empty()) continue;
        // Grown to the groups founded so far; a group that a later keyword founds is grown into on
        // its turn.
        shared.Grow(clusters.leaders.size());
        for (std::uint32_t id : ids)
            for (std::uint32_t group : leadersShowing[id])
                shared.Add(group);
        // Of the groups that share enough, the smallest index wins, which is the earliest founded.
        // For example, with overlap 3, sharing 4 with group 2 and 3 with group 0 chooses group 0.
        std::int32_t chosen = ResultClusters::NoGroup;
        for (std::uint32_t group : shared.Touched())
            if (shared.Of(group) >= overlap && (chosen < 0 || group < static_cast<std::uint32_t>(chosen)))
                chosen = static_cast<std::int32_t>(group);
        if (chosen >= 0) {
            clusters.groupOf[k] = chosen;
            clusters.overlap[k] = shared.Of(static_cast<std::uint32_t>(chosen));
        } else {
            const auto group = static_cast<std::uint32_t>(clusters.leaders.size());
            clusters.leaders.push_back(k);
            clusters.groupOf[k] = static_cast<std::int32_t>(group);
            // A leader's overlap is its own count of distinct results.
            clusters.overlap[k] = static_cast<int>(ids.size());
            for (std::uint32_t id : ids)
                leadersShowing[id].push_back(group);
        }
        shared.Clear();
    }
}

// Hard: the index holds, per question, the grouped keywords that show it; a group fits when every
// one of its members shares enough.
void ClusterHard(const std::vector<ClusterKeyword>& keywords, int overlap, ResultClusters& clusters)
{
    // Indexed by question id: every grouped keyword is entered, so each member of a group is
    // counted.
    std::vector<std::vector<std::uint32_t>> membersShowing(LargestId(keywords));
    std::vector<std::uint32_t> groupSize;
    Tally shared;   // per keyword
    Tally fitting;  // per group: members that share enough
    // Grown once, since the counts are per keyword position and positions never exceed
    // keywords.size().
    shared.Grow(keywords.size());
    for (std::size_t k : HottestFirst(keywords)) {
        const std::vector<std::uint32_t> ids = Distinct(keywords[k].ids);
        if (ids.empty()) continue;
        fitting.Grow(groupSize.size());
        for (std::uint32_t id : ids)
            for (std::uint32_t member : membersShowing[id])
                shared.Add(member);
        for (std::uint32_t member : shared.Touched())
            if (shared.Of(member) >= overlap) fitting.Add(static_cast<std::uint32_t>(clusters.groupOf[member]));
        std::int32_t chosen = ResultClusters::NoGroup;
        // A group fits only when every member shares enough. For example, a group of 3 where only
        // 2 members share 3 or more results has fitting 2, which is less than 3, so it does not
        // fit.
        for (std::uint32_t group : fitting.Touched())
            if (fitting.Of(group) == static_cast<int>(groupSize[group]) &&
                (chosen < 0 || group < static_cast<std::uint32_t>(chosen)))
                chosen = static_cast<std::int32_t>(group);
        if (chosen >= 0) {
            clusters.groupOf[k] = chosen;
            // The leader belongs to the chosen group, which fits, so it was counted and this is at
            // least `overlap`.
            clusters.overlap[k] = shared.Of(static_cast<std::uint32_t>(clusters.leaders[static_cast<std::size_t>(chosen)]));
            ++groupSize[static_cast<std::size_t>(chosen)];
        } else {
            clusters.groupOf[k] = static_cast<std::int32_t>(clusters.leaders.size());
            clusters.leaders.push_back(k);
            clusters.overlap[k] = static_cast<int>(ids.size());
            groupSize.push_back(1);
        }
        // Founders and joiners alike enter the index, so later keywords are checked against them.
        for (std::uint32_t id : ids)
            membersShowing[id].push_back(static_cast<std::uint32_t>(k));
        shared.Clear();
        fitting.Clear();
    }
}

}  // namespace

// Keywords with no ids are skipped by both modes and keep NoGroup with an overlap of 0.
ResultClusters ClusterByResults(const std::vector<ClusterKeyword>& keywords, int overlap, ClusterMode mode)
{
    ResultClusters clusters;
    clusters.groupOf.assign(keywords.size(), ResultClusters::NoGroup);
    clusters.overlap.assign(keywords.size(), 0);
    // Sharing nothing is no likeness: every list would fit every group.
    overlap = std::clamp(overlap, MinResultOverlap, MaxResultOverlap);
    if (mode == ClusterMode::Soft)
        ClusterSoft(keywords, overlap, clusters);
    else
        ClusterHard(keywords, overlap, clusters);
    return clusters;
}

bool GroupByResults(Library& library, const Analyser& analyser, int overlap, ClusterMode mode,
                    ResultGrouping& grouping, LibraryProblem& problem)
{
    grouping = {};
    const std::size_t size = analyser.Size();
    std::unordered_map<std::string, std::size_t> byKey;
    std::vector<ClusterKeyword> keywords(size);
    std::vector<bool> listed(size, false);
    for (std::size_t i = 0; i < size; ++i) {
        const KeywordAnalysis keyword = analyser.Keyword(i);
        keywords[i].keyword = keyword.keyword;
        keywords[i].heat = keyword.heat;
        grouping.wordGroup.push_back(keyword.group);
        // If two keywords share a key, emplace keeps the first, so a list for that key is attached
        // only to the first.
        byKey.emplace(KeywordKey(keyword.keyword), i);
    }
    QuestionIdTable ids;
    const bool read = ForEachResultList(
        library,
        [&](const StoredResultList& list) {
            // Lists for keys the analyser lacks are passed over; returning true keeps the reading
            // going.
            const auto found = byKey.find(list.key);
            if (found == byKey.end()) return true;
            // A keyword is marked listed even when its list is empty; this tells emptyList from
            // withoutList below.
            listed[found->second] = true;
            for (const std::string& id : list.questionIds)
                keywords[found->second].ids.push_back(ids.Intern(id));
            return true;
        },
        problem);
    if (!read) return false;
    const ResultClusters clusters = ClusterByResults(keywords, overlap, mode);
    grouping.group.resize(size);
    grouping.overlap.assign(size, -1);
    for (std::size_t i = 0; i < size; ++i) {
        const std::int32_t group = clusters.groupOf[i];
        // A keyword left without a group had no ids: its list was empty if it was listed, and
        // otherwise it had none.
        if (group == ResultClusters::NoGroup) {
            grouping.group[i] = grouping.wordGroup[i];
            ++(listed[i] ? grouping.emptyList : grouping.withoutList);
            continue;
        }
        // The group is named by its leader's keyword text.
        grouping.group[i] = keywords[clusters.leaders[static_cast<std::size_t>(group)]].keyword;
        grouping.overlap[i] = clusters.overlap[i];
    }
    return true;
}

std::vector<GroupSummary> ResultGroupSummaries(const Analyser& analyser, const ResultGrouping& grouping,
                                               std::size_t topCount)
{
    struct Member {
        int heat;
        std::string keyword;
    };
    std::map<std::string, std::vector<Member>> members;
    for (std::size_t i = 0; i < grouping.group.size() && i < analyser.Size(); ++i) {
        const KeywordAnalysis keyword = analyser.Keyword(i);
        // A duplicate still makes its group exist and is still counted, but it never appears among
        // the top keywords. A group made only of duplicates shows an empty top list.
        if (!keyword.duplicateOf.empty()) {
            members[grouping.group[i]];
            continue;
        }
        members[grouping.group[i]].push_back({keyword.heat, keyword.keyword});
    }
    std::vector<GroupSummary> summaries;
    std::map<std::string, long> counts;
    // Counted over every place in the grouping, duplicates included.
    for (const std::string& group : grouping.group)
        ++counts[group];
    for (auto& [name, list] : members) {
        std::sort(list.begin(), list.end(), [](const Member& a, const Member& b) {
            return a.heat != b.heat ? a.heat > b.heat : a.keyword < b.keyword;
        });
        GroupSummary summary;
        summary.group = name;
        summary.keywords = counts[name];
        for (std::size_t i = 0; i < list.size() && i < topCount; ++i)
            summary.topKeywords.push_back(list[i].keyword);
        summaries.push_back(std::move(summary));
    }
    // std::map hands the groups over in name order, and the stable sort keeps that order among
    // groups of equal size.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const GroupSummary& a, const GroupSummary& b) { return a.keywords > b.keywords; });
    return summaries;
}

}  // namespace karvelo
