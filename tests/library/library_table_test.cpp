// A table over a library: which keywords each sort and filter leaves, in which order, and the rows
// of a stretch read back in the order asked.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/library.h"
#include "library/library_analysis_store.h"
#include "library/library_run.h"
#include "library/library_table.h"
#include "library/library_table_sort.h"
#include "library/library_tools.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::TempFolder;

// A heat rule: ten points a source, and the better a position the more.
int TenPointsASource(const std::vector<std::pair<std::string, int>>& sightings)
{
    int heat = 0;
    // Each sighting is worth 10, plus 10 minus its position when the position is above zero:
    // position 1 gives 19, position 2 gives 18, and a position of 0 gives just 10.
    for (const auto& [source, rank] : sightings)
        heat += 10 + (rank > 0 ? 10 - rank : 0);
    return heat;
}

// Two runs: the first asks baidu about 手机 and finds three keywords, the second asks zhidao about
// 台式机 and meets 手机壳 again; then 手机膜 is excluded.
class LibraryTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        LibraryProblem problem;
        // Create makes a fresh library file in the temporary folder; on failure problem.message
        // says why.
        library = Library::Open(folder.File("lib.sqlite"), Library::Access::Create, problem);
        ASSERT_TRUE(library) << problem.message;
        // The times 1000 and 2000 put every keyword of the first run ahead of those of the second
        // in the order found; 手机壳 is met in both runs, by baidu at position 1 and by zhidao at
        // position 2.
        firstRun = Record("baidu", "手机", {"手机壳", "Apple 手机", "手机膜"}, 1000);
        secondRun = Record("zhidao", "台式机", {"电脑配置", "手机壳"}, 2000);
        long marked = 0;
        // 手机膜 is already stored when it is excluded, so every query below must drop a kept keyword
        // rather than one that was never recorded.
        ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"手机膜"}, false, marked, problem)) << problem.message;
    }

    // Records one finished run holding a single request and returns the run's id, which the tests
    // pass as onlyRun or foundByRun.
    std::int64_t Record(const std::string& source, const std::string& query, const std::vector<std::string>& keywords,
                        std::int64_t time)
    {
        LibraryRun run(*library);
        EXPECT_TRUE(run.Begin("{}"));
        LibraryRequest request;
        request.source = source;
        request.query = query;
        // Parent and seed are both the query, so the seed filter and the seed sort see 手机 for the
        // first run and 台式机 for the second.
        request.parent = query;
        request.seed = query;
        request.time = time;
        std::vector<FoundKeyword> found;
        int rank = 0;
        for (const std::string& keyword : keywords) {
            // Only zhidao items carry an answer, each containing 要看预算, which is what the answer
            // filter looks for; baidu items have empty answers.
            const std::string answer = source == "zhidao" ? "答：" + keyword + "要看预算" : "";
            request.items.push_back({keyword, answer});
            // Positions count from 1 in the order the keywords are listed, and they become the
            // ranks in each keyword's sightings.
            found.push_back({keyword, answer, ++rank});
        }
        EXPECT_TRUE(run.RecordRequest(request, found));
        EXPECT_TRUE(run.End("finished", 0));
        return run.RunId();
    }

    // The keywords the query leaves, asked of `reader` (the fixture's library when none) with its memo.
    std::vector<std::string> Texts(const LibraryTableQuery& query, Library* reader = nullptr,
                                   LibraryTableMemo* memo = nullptr)
    {
        Library& asked = reader ? *reader : *library;
        std::vector<std::int64_t> ids;
        LibraryProblem problem;
        // A null stop flag never stops the reading; the ids come back in the query's order.
        EXPECT_TRUE(SelectLibraryTable(asked, query, ids, nullptr, problem, memo)) << problem.message;
        std::vector<LibraryTableRow> rows;
        // Run id 0 marks no run; the rows come back in the order of the ids, so the texts keep the
        // query's order.
        EXPECT_TRUE(ReadLibraryTableRows(asked, ids, 0, rows, problem)) << problem.message;
        std::vector<std::string> texts;
        for (const LibraryTableRow& row : rows)
            texts.push_back(row.text);
        return texts;
    }

    TempFolder folder;
    // Declared after folder, so the library is destroyed first.
    std::unique_ptr<Library> library;
    std::int64_t firstRun = 0;
    std::int64_t secondRun = 0;
};

// One table query and the keywords it must leave, in order; name also names the generated test.
struct QueryCase {
    const char* name;
    LibraryTableSort sort;
    bool descending;
    const char* containing;
    bool onlySecondRun;
    std::vector<std::string> expected;
    // Defaulted and placed last, so only the final case has to spell it out.
    bool foundBySecondRun = false;
};

class LibraryTableQueries : public LibraryTableTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(LibraryTableQueries, LeaveTheKeywordsInTheirOrder)
{
    const QueryCase& test = GetParam();
    LibraryTableQuery query;
    query.sort = test.sort;
    query.descending = test.descending;
    // containing ignores letter case and is matched against the answer and the seed as well as the
    // text, with _ and % matching only themselves; inTheAnswer leaves just 电脑配置 because 手机壳 keeps
    // the empty answer of its first discovery at baidu.
    query.containing = test.containing;
    // 0 sets no run filter, as in every case that expects all three keywords.
    query.onlyRun = test.onlySecondRun ? secondRun : 0;
    // foundByRun keeps only keywords the run found first: 手机壳 was met by the second run but found
    // by the first, so whatOneRunFoundFirst leaves 电脑配置 alone, while onlyRun keeps both.
    query.foundByRun = test.foundBySecondRun ? secondRun : 0;
    EXPECT_EQ(Texts(query), test.expected);
}

// In the order found the keywords are 手机壳, Apple 手机, 电脑配置, and ties keep that order even when
// sorting descending: by sources 手机壳 has two and the others one each; by source 电脑配置's first
// source zhidao sorts after baidu; by seed 台式机 sorts before 手机; by keyword the Latin A comes
// before any Chinese character.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryTableQueries,
    testing::Values(
        QueryCase{"foundOrderWithoutTheExcluded", LibraryTableSort::Found, false, "", false,
                  {"手机壳", "Apple 手机", "电脑配置"}},
        QueryCase{"newestFirst", LibraryTableSort::Found, true, "", false, {"电脑配置", "Apple 手机", "手机壳"}},
        QueryCase{"byKeyword", LibraryTableSort::Keyword, false, "", false, {"Apple 手机", "手机壳", "电脑配置"}},
        QueryCase{"bySourceCountTiesInTheOrderFound", LibraryTableSort::Sources, true, "", false,
                  {"手机壳", "Apple 手机", "电脑配置"}},
        QueryCase{"byKeywordDescending", LibraryTableSort::Keyword, true, "", false, {"电脑配置", "手机壳", "Apple 手机"}},
        QueryCase{"bySourceDescendingTiesInTheOrderFound", LibraryTableSort::Source, true, "", false,
                  {"电脑配置", "手机壳", "Apple 手机"}},
        QueryCase{"bySeedTiesInTheOrderFound", LibraryTableSort::Seed, false, "", false,
                  {"电脑配置", "手机壳", "Apple 手机"}},
        QueryCase{"byKeywordWhatAFilterLeaves", LibraryTableSort::Keyword, true, "手机", false,
                  {"手机壳", "Apple 手机"}},
        QueryCase{"letterCaseIgnored", LibraryTableSort::Found, false, "APPLE", false, {"Apple 手机"}},
        QueryCase{"letterCaseIgnoredBesideChinese", LibraryTableSort::Found, false, "apple 手", false, {"Apple 手机"}},
        QueryCase{"inTheAnswer", LibraryTableSort::Found, false, "预算", false, {"电脑配置"}},
        QueryCase{"inTheSeed", LibraryTableSort::Found, false, "台式", false, {"电脑配置"}},
        QueryCase{"letterCaseIgnoredWithinAWord", LibraryTableSort::Found, false, "pPLE 手机", false, {"Apple 手机"}},
        QueryCase{"wildcardsAreThemselves", LibraryTableSort::Found, false, "_", false, {}},
        QueryCase{"aPercentSignIsItself", LibraryTableSort::Found, false, "%", false, {}},
        QueryCase{"anExcludedOneIsNeverFound", LibraryTableSort::Found, false, "手机膜", false, {}},
        QueryCase{"whatOneRunMet", LibraryTableSort::Keyword, false, "", true, {"手机壳", "电脑配置"}},
        QueryCase{"whatOneRunFoundFirst", LibraryTableSort::Keyword, false, "", false, {"电脑配置"}, true}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTableTest, RowsComeInTheOrderAskedWithTheirSourcesAndTheRunThatMetThem)
{
    std::vector<std::int64_t> ids;
    LibraryProblem problem;
    // An empty query returns every kept keyword in the order found: 手机壳, Apple 手机, 电脑配置.
    ASSERT_TRUE(SelectLibraryTable(*library, {}, ids, nullptr, problem));
    ASSERT_EQ(ids.size(), 3u);
    // Asks for 电脑配置, then 手机壳, then an id that holds no keyword.
    const std::vector<std::int64_t> asked = {ids[2], ids[0], 999999};
    std::vector<LibraryTableRow> rows;
    // Passing secondRun sets metByRun on every row that run met, whichever run found the keyword
    // first.
    ASSERT_TRUE(ReadLibraryTableRows(*library, asked, secondRun, rows, problem)) << problem.message;
    ASSERT_EQ(rows.size(), 2u) << "an id no longer held is left out";
    EXPECT_EQ(rows[0].text, "电脑配置");
    EXPECT_TRUE(rows[0].metByRun);
    EXPECT_EQ(rows[0].firstRun, secondRun);
    EXPECT_EQ(rows[1].text, "手机壳");
    EXPECT_TRUE(rows[1].metByRun) << "met again by the second run";
    EXPECT_EQ(rows[1].firstRun, firstRun);
    // sources counts the distinct sources that met the keyword.
    EXPECT_EQ(rows[1].sources, 2);
    using Sightings = std::vector<std::pair<std::string, int>>;
    // Each sighting pairs a source with the position it gave.
    EXPECT_EQ(rows[1].sightings, (Sightings{{"baidu", 1}, {"zhidao", 2}}));
}

// The heat is sorted by the caller's rule over each keyword's sources and positions, the one the
// window shows, not by a kept figure.
TEST_F(LibraryTableTest, HeatIsSortedByTheRuleGiven)
{
    LibraryTableQuery query;
    query.sort = LibraryTableSort::Heat;
    query.descending = true;
    query.heat = TenPointsASource;
    // 手机壳: baidu 1st and zhidao 2nd (37); Apple 手机: baidu 2nd (18); 电脑配置: zhidao 1st (19).
    EXPECT_EQ(Texts(query), (std::vector<std::string>{"手机壳", "电脑配置", "Apple 手机"}));
    // No two heats tie, so ascending is the exact reverse.
    query.descending = false;
    EXPECT_EQ(Texts(query), (std::vector<std::string>{"Apple 手机", "电脑配置", "手机壳"}));
}

// A reader keeps the heat it worked out between sorts, and works it out again once another
// connection writes: a run that raises Apple 手机 to 手机壳's heat moves it up at the next sort.
TEST_F(LibraryTableTest, HeatKeptBetweenSortsFollowsAWrite)
{
    LibraryProblem problem;
    // A second connection on the same file, opened for reading only; the write below goes through
    // the fixture's own connection.
    const auto reader = Library::Open(folder.File("lib.sqlite"), Library::Access::Read, problem);
    ASSERT_TRUE(reader) << problem.message;
    LibraryTableQuery query;
    query.sort = LibraryTableSort::Heat;
    query.descending = true;
    query.heat = TenPointsASource;
    // The memo holds the heats this reader worked out and is passed to every sort below.
    LibraryTableMemo memo;
    const auto sorted = [&] { return Texts(query, reader.get(), &memo); };
    // Fills the memo with the heat rule before the first sort; the two sorts after it must agree.
    ASSERT_TRUE(WarmLibraryTableMemo(*reader, query.heat, memo, nullptr, problem)) << problem.message;
    EXPECT_EQ(sorted(), (std::vector<std::string>{"手机壳", "电脑配置", "Apple 手机"}));
    EXPECT_EQ(sorted(), (std::vector<std::string>{"手机壳", "电脑配置", "Apple 手机"}));

    // Apple 手机: baidu 2nd and now zhidao 1st (37), as 手机壳; ties stay in the order found.
    Record("zhidao", "苹果", {"Apple 手机"}, 3000);
    // The heats are now 37, 37 and 19, and the tie between 手机壳 and Apple 手机 falls to the order
    // found; this order needs heats worked out after the other connection's write.
    EXPECT_EQ(sorted(), (std::vector<std::string>{"手机壳", "Apple 手机", "电脑配置"}));
    // A sort on the writing connection with no memo must give the same order.
    EXPECT_EQ(Texts(query), sorted());
}

// A filter read in two halves at once, the upper one through a second reader, leaves what one
// reader leaves, in the same order.
struct SplitCase {
    const char* name;
    LibraryTableSort sort;
    bool descending;
    const char* containing;
};

class SplitFilter : public LibraryTableTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitFilter, LeavesWhatOneReaderLeaves)
{
    LibraryProblem problem;
    std::vector<std::string> more;
    // Of the 2000 keywords, the 667 whose i is a multiple of 3 read APPLE 壳 and a number and the
    // other 1333 read 手机壳 and a number.
    for (int i = 0; i < 2000; ++i)
        more.push_back((i % 3 ? "手机壳 " : "APPLE 壳 ") + std::to_string(i));
    ImportCounts counts;
    ASSERT_TRUE(ImportLibraryKeywords(*library, more, "{}", counts, problem)) << problem.message;
    const auto second = Library::Open(folder.File("lib.sqlite"), Library::Access::Read, problem);
    ASSERT_TRUE(second) << problem.message;
    LibraryTableQuery query;
    query.sort = GetParam().sort;
    query.descending = GetParam().descending;
    query.containing = GetParam().containing;
    if (query.sort == LibraryTableSort::Heat)
        query.heat = [](const std::vector<std::pair<std::string, int>>& sightings) {
            return static_cast<int>(sightings.size()) * 10 + (sightings.empty() ? 0 : sightings.front().second);
        };
    std::vector<std::int64_t> alone;
    // The reference: one connection reads the whole table.
    ASSERT_TRUE(SelectLibraryTable(*library, query, alone, nullptr, problem)) << problem.message;
    std::vector<std::int64_t> split;
    LibraryTableMemo memo;
    // With second given as the last argument the reading is shared with that connection; the ids
    // must come out identical, order included.
    ASSERT_TRUE(SelectLibraryTable(*library, query, split, nullptr, problem, &memo, second.get())) << problem.message;
    // Each case must leave more than 100 ids, so the comparison covers a long list.
    EXPECT_GT(alone.size(), 100u);
    EXPECT_EQ(split, alone);
}

INSTANTIATE_TEST_SUITE_P(LibraryTable, SplitFilter,
                         testing::Values(SplitCase{"found", LibraryTableSort::Found, false, "手机"},
                                         SplitCase{"keyword", LibraryTableSort::Keyword, false, "apple"},
                                         SplitCase{"keyword_descending", LibraryTableSort::Keyword, true, "壳"},
                                         SplitCase{"heat", LibraryTableSort::Heat, true, "壳"},
                                         SplitCase{"heat_ascending", LibraryTableSort::Heat, false, "1"},
                                         SplitCase{"sources_not_split", LibraryTableSort::Sources, true, "壳"}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The kept analysis: 手机壳 a page under 手机配件, Apple 手机 in 手机配件 itself, 电脑配置 in 其他,
// and the excluded 手机膜 in 手机配件 too (it must count nowhere).
class KeptAnalysisTable : public LibraryTableTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the three kept keywords and the exclusion exist.
        LibraryTableTest::SetUp();
        std::vector<std::int64_t> ids;
        LibraryProblem problem;
        ASSERT_TRUE(SelectLibraryTable(*library, {}, ids, nullptr, problem));
        // 手机壳, Apple 手机, 电脑配置 in the order found; the excluded 手机膜 came between the last two.
        ASSERT_EQ(ids.size(), 3u);
        // Each row joins a keyword id to a group path, with › between a group and its page, and to
        // intents separated by |; ids[1] + 1 is used as 手机膜's id, the one found between Apple 手机
        // and 电脑配置.
        std::vector<StoredKeywordAnalysis> rows = {{ids[0], "手机配件 › 手机壳", "价格|比较", 10, "", "", "", 0},
                                                   {ids[1], "手机配件", "价格", 5, "", "", "", 0},
                                                   {ids[2], "其他", "", 1, "", "", "", 0},
                                                   {ids[1] + 1, "手机配件", "价格", 1, "", "", "", 0}};
        ASSERT_TRUE(ReplaceKeywordAnalysis(*library, rows, 2, problem)) << problem.message;
    }
};

struct ChosenCase {
    const char* name;
    std::vector<std::string> groups;
    const char* intent;
    std::vector<std::string> expected;
};

class KeptAnalysisChoices : public KeptAnalysisTable, public testing::WithParamInterface<ChosenCase> {};

TEST_P(KeptAnalysisChoices, LeaveTheirKeywords)
{
    LibraryTableQuery query;
    query.groups = GetParam().groups;
    query.intent = GetParam().intent;
    EXPECT_EQ(Texts(query), GetParam().expected);
}

// A group takes itself and its pages but a page only itself; several groups add up, in the order
// found; group names match literally, so 手机% matches nothing; an intent must equal a whole tag, so
// 价 matches nothing; a group with an intent must meet both; 手机膜 never appears though stored under
// 手机配件.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptAnalysisChoices,
    testing::Values(ChosenCase{"aGroupTakesItsPages", {"手机配件"}, "", {"手机壳", "Apple 手机"}},
                    ChosenCase{"aPageOnlyItself", {"手机配件 › 手机壳"}, "", {"手机壳"}},
                    ChosenCase{"severalGroups", {"其他", "手机配件 › 手机壳"}, "", {"手机壳", "电脑配置"}},
                    ChosenCase{"aGroupNameIsNoPattern", {"手机%"}, "", {}},
                    ChosenCase{"anIntentAmongSeveral", {}, "比较", {"手机壳"}},
                    ChosenCase{"anIntentIsAWholeTag", {}, "价", {}},
                    ChosenCase{"groupAndIntentTogether", {"手机配件"}, "价格", {"手机壳", "Apple 手机"}}),
    [](const testing::TestParamInfo<ChosenCase>& info) { return std::string(info.param.name); });

TEST_F(KeptAnalysisTable, CountsLeaveTheExcludedOutAndOtherLast)
{
    LibraryAnalysisCounts counts;
    LibraryProblem problem;
    ASSERT_TRUE(ReadLibraryAnalysisCounts(*library, counts, nullptr, problem)) << problem.message;
    // 手机膜's analysis is stored but not counted, which leaves 3.
    EXPECT_EQ(counts.analysed, 3);
    using Counts = std::vector<std::pair<std::string, long>>;
    // Each group counts only keywords stored under exactly that name, so 手机配件 counts Apple 手机 and
    // not its page; 其他 comes last though its count equals the others'.
    EXPECT_EQ(counts.groups, (Counts{{"手机配件", 1}, {"手机配件 › 手机壳", 1}, {"其他", 1}}));
    // 价格 counts 手机壳 and Apple 手机 but not 手机膜; 比较 counts only 手机壳.
    EXPECT_EQ(counts.intents, (Counts{{"价格", 2}, {"比较", 1}}));
}

TEST_F(LibraryTableTest, WithoutAKeptAnalysisAChosenGroupLeavesNothing)
{
    LibraryTableQuery query;
    query.groups = {"其他"};
    // A group filter with no stored analysis leaves nothing rather than being ignored.
    EXPECT_TRUE(Texts(query).empty());
    LibraryAnalysisCounts counts;
    LibraryProblem problem;
    ASSERT_TRUE(ReadLibraryAnalysisCounts(*library, counts, nullptr, problem)) << problem.message;
    EXPECT_EQ(counts.analysed, 0);
    EXPECT_TRUE(counts.groups.empty());
}

TEST_F(LibraryTableTest, AStopAskedEndsTheReadingWithoutAProblem)
{
    // The stop is set before the call, so the reading stops at once: false, with no problem set
    // and no ids.
    std::atomic<bool> stop{true};
    std::vector<std::int64_t> ids;
    LibraryProblem problem;
    EXPECT_FALSE(SelectLibraryTable(*library, {}, ids, &stop, problem));
    EXPECT_FALSE(problem) << problem.message;
    EXPECT_TRUE(ids.empty());
}

// Many keywords sorted by a number: the same order whether the keys take few values (counted into
// place) or many (compared), ties by id, either way round, ids given in order or not.
struct NumberSortCase {
    const char* name;
    std::int64_t spread;  // keys are drawn from [-spread/2, spread/2)
    bool inIdOrder;
    bool descending;
};

class NumberSorts : public testing::TestWithParam<NumberSortCase> {};

TEST_P(NumberSorts, MatchAFullComparison)
{
    const NumberSortCase& c = GetParam();
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    // A fixed seed and a linear congruential step give the same 5000 keys on every run; the shift
    // keeps the upper bits of the state.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (std::int64_t id = 1; id <= 5000; ++id)
        keys.emplace_back(std::int64_t(next() % std::uint64_t(c.spread)) - c.spread / 2, id);
    if (!c.inIdOrder)
        std::reverse(keys.begin(), keys.end());
    auto expected = keys;
    // The reference orders by key either way round and always breaks ties by ascending id.
    std::sort(expected.begin(), expected.end(), [&c](const auto& a, const auto& b) {
        if (a.first != b.first)
            return c.descending ? a.first > b.first : a.first < b.first;
        return a.second < b.second;
    });
    std::vector<std::int64_t> expectedIds;
    for (const auto& one : expected)
        expectedIds.push_back(one.second);
    // SortedByNumber takes (key, id) pairs and returns only the ids.
    EXPECT_EQ(SortedByNumber(keys, c.descending), expectedIds);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NumberSorts,
    testing::Values(NumberSortCase{"fewValuesAscending", 60, true, false},
                    NumberSortCase{"fewValuesDescending", 60, true, true},
                    NumberSortCase{"fewValuesOutOfIdOrder", 60, false, true},
                    NumberSortCase{"manyValuesAscending", std::int64_t(1) << 40, true, false},
                    NumberSortCase{"manyValuesDescending", std::int64_t(1) << 40, true, true}),
    [](const testing::TestParamInfo<NumberSortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
