// Result-overlap grouping over an inverted index from question id to the keywords showing it.
#include "analysis/result_clustering.h"

#include <algorithm>
#include <numeric>

namespace karvelo {

std::uint32_t QuestionIdTable::Intern(std::string_view id)
{
    const auto [at, added] = ids.try_emplace(std::string(id), static_cast<std::uint32_t>(ids.size()));
    return at->second;
}

namespace {

// Counts per index, touched ones remembered so that clearing costs what counting did.
class Tally {
public:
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
    std::vector<std::vector<std::uint32_t>> leadersShowing(LargestId(keywords));
    Tally shared;
    for (std::size_t k : HottestFirst(keywords)) {
        const std::vector<std::uint32_t> ids = Distinct(keywords[k].ids);
        if (ids.empty()) continue;
        shared.Grow(clusters.leaders.size());
        for (std::uint32_t id : ids)
            for (std::uint32_t group : leadersShowing[id])
                shared.Add(group);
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
    std::vector<std::vector<std::uint32_t>> membersShowing(LargestId(keywords));
    std::vector<std::uint32_t> groupSize;
    Tally shared;   // per keyword
    Tally fitting;  // per group: members that share enough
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
        for (std::uint32_t group : fitting.Touched())
            if (fitting.Of(group) == static_cast<int>(groupSize[group]) &&
                (chosen < 0 || group < static_cast<std::uint32_t>(chosen)))
                chosen = static_cast<std::int32_t>(group);
        if (chosen >= 0) {
            clusters.groupOf[k] = chosen;
            clusters.overlap[k] = shared.Of(static_cast<std::uint32_t>(clusters.leaders[static_cast<std::size_t>(chosen)]));
            ++groupSize[static_cast<std::size_t>(chosen)];
        } else {
            clusters.groupOf[k] = static_cast<std::int32_t>(clusters.leaders.size());
            clusters.leaders.push_back(k);
            clusters.overlap[k] = static_cast<int>(ids.size());
            groupSize.push_back(1);
        }
        for (std::uint32_t id : ids)
            membersShowing[id].push_back(static_cast<std::uint32_t>(k));
        shared.Clear();
        fitting.Clear();
    }
}

}  // namespace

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

}  // namespace karvelo
