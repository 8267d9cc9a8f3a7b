// Grouping by result overlap: who leads, who joins, and what soft, hard and the overlap change.
#include "analysis/result_clustering.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace karvelo {
namespace {

// One table row: the keywords in input order, the least number of shared result ids, the grouping
// mode, and the expected leader of each keyword.
struct ClusterCase {
    const char* name;
    std::vector<ClusterKeyword> keywords;
    int overlap;
    ClusterMode mode;
    std::vector<std::string> leaderOf;  // per keyword: its group's leader, "" for none
};

void PrintTo(const ClusterCase& c, std::ostream* out) { *out << c.name; }

class ResultClustering : public testing::TestWithParam<ClusterCase> {};

// Leaders are compared by keyword rather than by group number, so the expectations hold however
// ClusterByResults numbers its groups.
TEST_P(ResultClustering, PutsKeywordsUnderTheRightLeader)
{
    const ClusterCase& c = GetParam();
    const ResultClusters clusters = ClusterByResults(c.keywords, c.overlap, c.mode);
    // groupOf must have one entry per input keyword, in input order; asserting this first keeps
    // the loop from indexing past it.
    ASSERT_EQ(clusters.groupOf.size(), c.keywords.size());
    for (std::size_t i = 0; i < c.keywords.size(); ++i) {
        const std::int32_t group = clusters.groupOf[i];
        // A negative group means the keyword joined none and maps to ""; otherwise leaders[group]
        // is an index back into keywords.
        const std::string leader = group < 0 ? std::string() : c.keywords[clusters.leaders[static_cast<std::size_t>(group)]].keyword;
        EXPECT_EQ(leader, c.leaderOf[i]) << c.keywords[i].keyword;
    }
}

// A and B share 3 results, A and C share 3, B and C none.
const std::vector<ClusterKeyword> chain = {
    {"a", 3, {1, 2, 3, 4, 5, 6}},
    {"b", 2, {1, 2, 3, 7, 8, 9}},
    {"c", 1, {4, 5, 6, 10, 11, 12}},
};

// Tracing chain, heat orders a, b, c. Soft at 3: a leads, b shares {1,2,3} with a and c shares
// {4,5,6}, so both join. Hard at 3: c would also need 3 with b, which shares none, so c leads
// alone. At 4 no pair shares enough. "both" fits either leader but joins the hotter group, made
// first. "far" shares 9 with "near" yet leads itself, because only the leader counts. {1,1,1,9}
// shares just one distinct id with a.
const ClusterCase clusterCases[] = {
    {"SoftJoinsWhenTheLeaderShares", chain, 3, ClusterMode::Soft, {"a", "a", "a"}},
    {"HardNeedsEveryMember", chain, 3, ClusterMode::Hard, {"a", "a", "c"}},
    {"AHigherOverlapSplitsThem", chain, 4, ClusterMode::Soft, {"a", "b", "c"}},
    {"ALowerOverlapJoinsMore", chain, 1, ClusterMode::Hard, {"a", "a", "c"}},
    {"TheHottestLeadsWhateverTheInputOrder",
     {{"cold", 1, {1, 2, 3, 4}}, {"hot", 9, {1, 2, 3, 5}}},
     3, ClusterMode::Soft, {"hot", "hot"}},
    {"EqualHeatIsLedByTheSmallerKeyword",
     {{"zz", 5, {1, 2, 3}}, {"aa", 5, {1, 2, 3}}},
     3, ClusterMode::Soft, {"aa", "aa"}},
    {"TheFirstFittingGroupWins",
     {{"first", 9, {1, 2, 3, 10}}, {"second", 8, {4, 5, 6, 11}}, {"both", 1, {1, 2, 3, 4, 5, 6}}},
     3, ClusterMode::Soft, {"first", "second", "first"}},
    {"SoftComparesWithTheLeaderOnly",
     {{"lead", 9, {1, 2, 3, 4}}, {"near", 8, {1, 2, 3, 9}}, {"far", 7, {9, 20, 21, 22}}},
     1, ClusterMode::Soft, {"lead", "lead", "far"}},
    {"WithoutAListNoGroup",
     {{"listed", 2, {1, 2, 3}}, {"unlisted", 9, {}}},
     3, ClusterMode::Soft, {"listed", ""}},
    {"AQuestionNamedTwiceCountsOnce",
     {{"a", 2, {1, 2, 3}}, {"b", 1, {1, 1, 1, 9}}},
     3, ClusterMode::Soft, {"a", "b"}},
    {"NoOverlapBelowOneSharedResult",
     {{"a", 2, {1, 2}}, {"b", 1, {3, 4}}},
     0, ClusterMode::Hard, {"a", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ResultClustering, testing::ValuesIn(clusterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// overlap counts each keyword's distinct ids shared with its leader, so a leader scores its own
// list size, 6 here; in hard mode c leads itself and scores 6 too.
TEST(ResultClusteringOverlap, IsCountedAgainstTheLeader)
{
    const ResultClusters soft = ClusterByResults(chain, 3, ClusterMode::Soft);
    EXPECT_EQ(soft.overlap, (std::vector<int>{6, 3, 3}));
    const ResultClusters hard = ClusterByResults(chain, 3, ClusterMode::Hard);
    EXPECT_EQ(hard.overlap, (std::vector<int>{6, 3, 6}));
}

// Hard groups: no two members may share fewer results than asked, however the lists chain.
TEST(ResultClusteringHard, NeverHoldsTwoKeywordsSharingTooFew)
{
    // Ten ids per keyword from (i*3 + j*j) % 40: j = 1 and 9 give the same id, as do 3 and 7, so
    // every list repeats ids and lists overlap in long chains, while heat i % 7 gives many ties.
    std::vector<ClusterKeyword> keywords;
    for (int i = 0; i < 300; ++i) {
        ClusterKeyword keyword{"k" + std::to_string(i), i % 7, {}};
        for (int j = 0; j < 10; ++j)
            keyword.ids.push_back(static_cast<std::uint32_t>((i * 3 + j * j) % 40));
        keywords.push_back(std::move(keyword));
    }
    for (int overlap : {2, 3, 5}) {
        const ResultClusters clusters = ClusterByResults(keywords, overlap, ClusterMode::Hard);
        for (std::size_t a = 0; a < keywords.size(); ++a)
            for (std::size_t b = a + 1; b < keywords.size(); ++b) {
                // Only pairs with the same group value are checked, and each such pair must meet
                // the threshold, not just each member against its leader.
                if (clusters.groupOf[a] != clusters.groupOf[b]) continue;
                // Sorted, deduplicated copies make set_intersection count each shared id once, as
                // the clustering counts them.
                std::vector<std::uint32_t> x = keywords[a].ids, y = keywords[b].ids;
                std::sort(x.begin(), x.end());
                x.erase(std::unique(x.begin(), x.end()), x.end());
                std::sort(y.begin(), y.end());
                y.erase(std::unique(y.begin(), y.end()), y.end());
                std::vector<std::uint32_t> both;
                std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
                EXPECT_GE(static_cast<int>(both.size()), overlap) << keywords[a].keyword << " " << keywords[b].keyword;
            }
    }
}

// Ids are interned as numbers where they can be: two ids must never share a number by that.
TEST(QuestionIds, AreOneNumberEachHoweverWritten)
{
    QuestionIdTable table;
    // Leading zeros, numbers near and beyond the 64-bit limit, zero and a non-number; the last "7"
    // repeats the first.
    const std::vector<std::string> ids = {"7", "07", "007", "18446744073709551615", "9999999999999999999",
                                          "99999999999999999999", "0", "abc", "7"};
    std::vector<std::uint32_t> interned;
    for (const std::string& id : ids)
        interned.push_back(table.Intern(id));
    EXPECT_EQ(interned.front(), interned.back());
    std::sort(interned.begin(), interned.end());
    // Nine inputs with one repeat give eight distinct numbers, so "7", "07" and "007" must stay
    // apart and no overflowing text may land on another's number.
    EXPECT_EQ(std::unique(interned.begin(), interned.end()) - interned.begin(), 8);
    EXPECT_EQ(table.Size(), 8u);
}

}  // namespace
}  // namespace karvelo
