// Result lists end to end: a loopback site whose keywords' result lists overlap by page, fetched
// into a library once each, resumed after a stop, grouped by `analyse --by results`; and the pages
// that must not become lists (changed markup, refusals) or must (no result at all).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::ProgramOutcome;
using testsupport::RunProgram;
using testsupport::SiteServer;
using testsupport::TempFolder;

// A result page of today's markup (sent in GBK) listing these question ids, with an advertisement
// block first that must not count.
std::string TodayPage(const std::string& keyword, const std::vector<int>& ids)
{
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>百度知道搜索_" + keyword +
                       "</title></head>\n<body><div class=\"list-wraper\">\n"
                       "<dl class=\"dl ec-oad\"><dt><a href=\"http://e.baidu.com/?id=7\" class=\"ti\">广告</a></dt></dl>\n";
    // Ranks count from 1, so data-rank and the si: field give the 1-based order that Exported
    // checks row by row; the advertisement block above gets no rank, and the export must not turn
    // it into a result.
    int rank = 0;
    for (int id : ids) {
        const std::string n = std::to_string(id);
        ++rank;
        // The question id appears in the link as question/<id>.html, and also in the title and
        // answer text. A page whose link lacks that form is the failing case in pageCases.
        page += "<dl class=\"dl\" data-fb=\"pos:dt,type:normal\" data-rank=\"" + std::to_string(rank) +
                "\">\n<dt class=\"dt mb-4 line\" alog-group=\"qlink\"><a href=\"http://zhidao.baidu.com/question/" + n +
                ".html?fr=iks&word=x&ie=gbk\" data-log=\"fm:as,pos:ti,si:" + std::to_string(rank) +
                ",st:0,title:q\" target=\"_blank\" class=\"ti\"><em>" + keyword + "</em>问题" + n +
                "</a></dt>\n<dd class=\"dd answer\"><i class=\"i-answer-text\">答：</i>回答" + n + "...</dd>\n</dl>\n";
    }
    return page + "</div></body></html>\n";
}

// Four pages of five keywords. Keywords of one page share 5 of their 10 results; of different
// pages nothing, but the first keyword of every page shows one question in common.
struct World {
    // Each page holds five keywords sorted by text, so index 0 is the page's leader; the
    // expectations in ResultsWorld name groups after these leaders.
    std::vector<std::vector<std::string>> pages;
    // A std::map, so Keywords and Rules go through the keywords in sorted order, not page by page.
    std::map<std::string, std::vector<int>> lists;

    World()
    {
        // Four topics times five asks gives the 20 keywords in all.
        const char* topics[] = {"苹果手机", "二手车", "空气净化器", "考研"};
        const char* asks[] = {"价格", "怎么样", "哪个好", "推荐", "多少钱"};
        for (int t = 0; t < 4; ++t) {
            std::vector<std::string> page;
            for (const char* ask : asks)
                page.push_back(std::string(topics[t]) + ask);
            // Equal heat: the smallest keyword leads its page.
            std::sort(page.begin(), page.end());
            // Worked example for t = 1, j = 2: the list is
            // 101,121,102,122,103,123,104,124,105,125. Ids 101 to 105 are shared by the whole
            // page, which is 5 of 10. Ids 121 to 125 belong to this keyword only, because j * 5
            // keeps the ranges of different j apart.
            for (int j = 0; j < 5; ++j) {
                std::vector<int> ids;
                for (int i = 1; i <= 5; ++i) {
                    ids.push_back(t * 100 + i);                // the page's own questions
                    ids.push_back(t * 100 + 10 + j * 5 + i);   // the keyword's own
                }
                // For a leader, the last id (t*100+15) becomes 9999. The list still holds 10
                // results, but each leader now shares this one question with the leaders of the
                // other pages and keeps only four ids of its own.
                if (j == 0) ids.back() = 9999;
                lists[page[static_cast<std::size_t>(j)]] = ids;
            }
            pages.push_back(page);
        }
    }

    // One keyword per line in map order; this is the file that Import writes and imports.
    std::string Keywords() const
    {
        std::string text;
        for (const auto& [keyword, ids] : lists)
            text += keyword + "\n";
        return text;
    }

    // One server rule per keyword: a request to /search whose q is that keyword is answered with
    // the keyword's page.
    nlohmann::json Rules() const
    {
        nlohmann::json rules = nlohmann::json::array();
        for (const auto& [keyword, ids] : lists)
            rules.push_back({{"path", "/search"}, {"q", keyword}, {"body", TodayPage(keyword, ids)}});
        return rules;
    }
};

// Splits on plain commas and handles no quoting, which is enough because no field in these exports
// holds a comma.
std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    // Drops a leading UTF-8 byte-order mark so the first header field compares equal to "keyword".
    std::istringstream lines(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');)
            row.push_back(field);
        // getline yields no field after a final comma, so one is added back. For example, "kw,0,,"
        // would give only 2 fields without this line and gives 4 with it.
        if (!line.empty() && line.back() == ',') row.emplace_back();
        rows.push_back(row);
    }
    return rows;
}

class ResultsCli : public testing::Test {
protected:
    // Must run before any Cli call that should reach the site, because Environment reads site to
    // set http_proxy; with no site, requests go to a fixed loopback address instead.
    void Start(nlohmann::json rules)
    {
        site = std::make_unique<SiteServer>(nlohmann::json{{"rules", rules}}.dump());
        ASSERT_TRUE(site->Running());
    }

    // HOME and the XDG folders all lie inside the temporary folder, so each test gets its own
    // data, config and cache. ResultsPage relies on this when it looks for saved pages under
    // home/cache.
    std::vector<std::string> Environment() const
    {
        return {"HOME=" + home.Path(), "XDG_DATA_HOME=" + home.File("data"), "XDG_CACHE_HOME=" + home.File("cache"),
                "XDG_CONFIG_HOME=" + home.File("config"), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                "http_proxy=" + (site ? site->ProxyUrl() : std::string("http://127.0.0.1:9")),
                testsupport::ShortRetryPauses};
    }

    ProgramOutcome Cli(const std::vector<std::string>& arguments) const
    {
        return RunProgram(KARVELO_CLI_PATH, arguments, Environment());
    }

    // Written in binary mode so the keyword bytes reach the import unchanged; every fetch test
    // imports before it calls Fetch.
    void Import(const std::string& keywords)
    {
        std::ofstream(home.File("words.txt"), std::ios::binary) << keywords;
        const ProgramOutcome imported = Cli({"library", Lib(), "import", home.File("words.txt")});
        ASSERT_EQ(imported.status, 0) << imported.err;
    }

    // --delay 0 keeps runs quick; extra options are appended after the defaults.
    ProgramOutcome Fetch(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> arguments{"library", Lib(), "results", "--delay", "0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Cli(arguments);
    }

    // keyword -> its exported question ids in rank order (empty for a search without results).
    std::map<std::string, std::vector<std::string>> Exported() const
    {
        const ProgramOutcome exported = Cli({"library", Lib(), "export", "--results"});
        EXPECT_EQ(exported.status, 0) << exported.err;
        std::map<std::string, std::vector<std::string>> lists;
        const auto rows = CsvRows(exported.out);
        EXPECT_FALSE(rows.empty());
        if (rows.empty()) return lists;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"keyword", "rank", "question_id", "fetched"}));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].size(), 4u) << i;
            if (rows[i].size() != 4) continue;
            auto& list = lists[rows[i][0]];
            // A row with rank 0 marks a keyword that was searched but had no results. lists[...]
            // has already created its entry, so it ends up as an empty vector rather than missing.
            if (rows[i][1] != "0") {
                // Ranks must run 1, 2, 3 and so on with no gap, so rows must come in rank order
                // and a list cannot hold the same rank twice.
                EXPECT_EQ(rows[i][1], std::to_string(list.size() + 1));
                list.push_back(rows[i][2]);
            }
        }
        return lists;
    }

    std::map<std::string, int> AskedPerKeyword() const
    {
        std::map<std::string, int> asked;
        // Counts only /search requests, keyed by the query the server recorded, so a keyword that
        // was asked twice shows as 2.
        for (const auto& request : site->Requests())
            if (request.path == "/search") ++asked[request.query];
        return asked;
    }

    // keyword -> group, from `analyse --by results` with these options.
    std::map<std::string, std::string> Groups(const std::vector<std::string>& options, ProgramOutcome* outcome = nullptr) const
    {
        std::vector<std::string> arguments{"analyse", "--library", Lib(), "--by", "results", "--format", "csv"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramOutcome analysed = Cli(arguments);
        if (outcome) *outcome = analysed;
        EXPECT_EQ(analysed.status, 0) << analysed.err;
        std::map<std::string, std::string> groups;
        const auto rows = CsvRows(analysed.out);
        // Empty output yields an empty map; the header checks below assume at least three columns.
        if (rows.empty()) return groups;
        EXPECT_EQ(rows[0][0], "keyword");
        EXPECT_EQ(rows[0][1], "group");
        EXPECT_EQ(rows[0][2], "word_group");
        for (std::size_t i = 1; i < rows.size(); ++i)
            groups[rows[i][0]] = rows[i][1];
        return groups;
    }

    std::string Lib() const { return home.File("lib.sqlite"); }

    // site is declared after home, so it is destroyed first, while the temporary folder still
    // exists.
    TempFolder home;
    std::unique_ptr<SiteServer> site;
    World world;
};

TEST_F(ResultsCli, FetchesEveryListOnceAndKeepsItInRankOrder)
{
    Start(world.Rules());
    Import(world.Keywords());
    const ProgramOutcome fetched = Fetch();
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    const auto lists = Exported();
    ASSERT_EQ(lists.size(), world.lists.size());
    for (const auto& [keyword, ids] : world.lists) {
        std::vector<std::string> expected;
        for (int id : ids)
            expected.push_back(std::to_string(id));
        EXPECT_EQ(lists.at(keyword), expected) << keyword;
    }
    // Every list is already stored, so this second run must send no request; the checks below see
    // exactly one per keyword.
    const ProgramOutcome again = Fetch();
    EXPECT_EQ(again.status, 0) << again.err;
    for (const auto& [query, times] : AskedPerKeyword())
        EXPECT_EQ(times, 1) << query;
    // Also proves that every keyword was asked, not only that none was asked twice.
    EXPECT_EQ(AskedPerKeyword().size(), world.lists.size());
}

struct KCase {
    const char* name;
    std::vector<std::string> options;
    // How the world's pages come out: "pages" (each page one group), "single" (every keyword alone),
    // "leadersJoinTheFirst" (the other pages' leaders join the first page, the rest stay pages).
    const char* expected;
};

class ResultsWorld : public ResultsCli, public testing::WithParamInterface<KCase> {};

TEST_P(ResultsWorld, GroupsComeOutAsThePagesForTheDefaultOverlap)
{
    Start(world.Rules());
    Import(world.Keywords());
    ASSERT_EQ(Fetch().status, 0);
    const auto groups = Groups(GetParam().options);
    ASSERT_EQ(groups.size(), world.lists.size());
    const std::string expected = GetParam().expected;
    // Keywords are taken in order of heat, all equal here, then by keyword: the first page in that
    // order is the one whose leader comes first.
    std::size_t firstPage = 0;
    // The first page in grouping order is the one whose leader sorts first, because heat is equal
    // for all keywords.
    for (std::size_t p = 1; p < world.pages.size(); ++p)
        if (world.pages[p][0] < world.pages[firstPage][0]) firstPage = p;
    const std::string& first = world.pages[firstPage][0];
    for (std::size_t p = 0; p < world.pages.size(); ++p) {
        for (std::size_t j = 0; j < world.pages[p].size(); ++j) {
            const std::string& keyword = world.pages[p][j];
            // By default a keyword's group is named after its page's leader.
            std::string group = world.pages[p][0];
            if (expected == "single") group = keyword;
            // Under a one-question overlap, each leader, the first page's included, joins the
            // first leader through the shared question 9999.
            if (expected == "leadersJoinTheFirst" && j == 0) group = first;
            // The other pages have lost their leader, so their four remaining keywords are named
            // after the page's second keyword. The first page keeps its leader's name.
            if (expected == "leadersJoinTheFirst" && p != firstPage && j > 0) group = world.pages[p][1];
            EXPECT_EQ(groups.at(keyword), group) << keyword;
        }
    }
}

// Keywords of one page share exactly 5 questions, so an overlap of 5 (and the default, as expected
// here) gives pages, while 6 leaves every keyword alone. At overlap 1 only soft mode lets leaders
// cross pages: in hard mode a leader shares nothing with the other members of the first page.
const KCase kCases[] = {
    {"SoftByDefault", {}, "pages"},
    {"Hard", {"--mode", "hard"}, "pages"},
    {"SoftAtFive", {"--overlap", "5"}, "pages"},
    {"SoftAtSixSharesTooLittle", {"--overlap", "6"}, "single"},
    {"HardAtSixSharesTooLittle", {"--overlap", "6", "--mode", "hard"}, "single"},
    {"SoftAtOneJoinsOnOneQuestionWithTheLeader", {"--overlap", "1"}, "leadersJoinTheFirst"},
    {"HardAtOneStillNeedsEveryMember", {"--overlap", "1", "--mode", "hard"}, "pages"},
};

INSTANTIATE_TEST_SUITE_P(Table, ResultsWorld, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsCli, TheResultGroupsAreKeptInTheLibraryBesideTheWordGroups)
{
    Start(world.Rules());
    // The added keyword has no server rule. Fetching at most 20 of the 21 keywords, the test
    // expects this one to end without a list while still getting its word group.
    Import(world.Keywords() + "没有列表的词\n");
    ASSERT_EQ(Fetch({"--max", "20"}).status, 0);
    ProgramOutcome analysed;
    const auto groups = Groups({}, &analysed);
    EXPECT_NE(analysed.err.find("1 keywords without a result list"), std::string::npos) << analysed.err;
    SQLite::Database db(Lib());
    // Joins the stored analysis to keyword text so each row can be compared with the CSV groups.
    SQLite::Statement rows(db, "SELECT k.text, a.result_group, a.result_overlap, a.group_name FROM keyword_analysis a "
                               "JOIN keywords k ON k.id = a.keyword_id");
    int kept = 0;
    while (rows.executeStep()) {
        const std::string keyword = rows.getColumn(0).getString();
        ++kept;
        if (keyword == "没有列表的词") {
            EXPECT_EQ(rows.getColumn(1).getString(), "");
            EXPECT_EQ(groups.at(keyword), rows.getColumn(3).getString()) << "keeps its word group";
            continue;
        }
        EXPECT_EQ(rows.getColumn(1).getString(), groups.at(keyword));
        // Each grouped keyword shares at least 5 questions with its group, matching the 5 shared
        // page ids.
        EXPECT_GE(rows.getColumn(2).getInt(), 5) << keyword;
        EXPECT_FALSE(rows.getColumn(3).getString().empty());
    }
    // 21 rows: the keyword without a list is stored as well, with an empty result group.
    EXPECT_EQ(kept, 21);
}

TEST_F(ResultsCli, AStoppedRunGoesOnWhereItStoppedAndFetchesNoListTwice)
{
    Start(world.Rules());
    Import(world.Keywords());
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // A delay of 0.2 makes a full run of 20 keywords take seconds, long enough to stop it partway
    // through.
    const pid_t pid = testsupport::SpawnProgram(KARVELO_CLI_PATH, {"library", Lib(), "results", "--delay", "0.2"},
                                                Environment(), &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for 5 requests, but for no longer than 30 seconds, so a run that never starts cannot
    // hang the test.
    while (site->Requests().size() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    // The run is expected to end with status 128 + SIGTERM.
    EXPECT_EQ(testsupport::FinishProgram(pid, 10), 128 + SIGTERM);
    const std::size_t keptFirst = Exported().size();
    const std::size_t askedFirst = site->Requests().size();
    // With 5 requests seen and at most one lost while in flight, at least 4 lists must have been
    // kept.
    EXPECT_GE(keptFirst, 4u);
    EXPECT_LT(keptFirst, world.lists.size()) << "the run ended before it was stopped";
    EXPECT_LE(askedFirst, keptFirst + 1) << "only the request in flight may be lost";

    const ProgramOutcome resumed = Fetch();
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Exported().size(), world.lists.size());
    int twice = 0;
    for (const auto& [query, times] : AskedPerKeyword()) {
        EXPECT_LE(times, 2) << query;
        twice += times == 2 ? 1 : 0;
    }
    EXPECT_LE(twice, 1);
    // The resumed run asks only for the lists that are missing. For example, if 6 were kept after
    // 7 requests, the total is 7 + 14 = 21, and the one lost request is the only keyword asked
    // twice.
    EXPECT_EQ(site->Requests().size(), askedFirst + (world.lists.size() - keptFirst));
}

// A page that is not a list: what the run says, and whether the keyword is asked again.
struct PageCase {
    const char* name;
    nlohmann::json rule;  // for the keyword 测试词
    int status;
    const char* message;  // in stderr
    bool keptAsEmpty;     // an empty list, not asked again
    bool savedPage;       // a copy under the cache folder
};

class ResultsPage : public ResultsCli, public testing::WithParamInterface<PageCase> {};

TEST_P(ResultsPage, BecomesAListOnlyWhenItIsOne)
{
    nlohmann::json rule = GetParam().rule;
    // Each case's rule is tied to 测试词, the only keyword imported.
    rule["q"] = "测试词";
    Start(nlohmann::json::array({rule}));
    Import("测试词\n");
    const ProgramOutcome fetched = Fetch();
    EXPECT_EQ(fetched.status, GetParam().status) << fetched.err;
    EXPECT_NE(fetched.err.find(GetParam().message), std::string::npos) << fetched.err;
    const auto lists = Exported();
    EXPECT_EQ(lists.count("测试词"), GetParam().keptAsEmpty ? 1u : 0u);
    if (GetParam().keptAsEmpty) EXPECT_TRUE(lists.at("测试词").empty());

    std::size_t saved = 0;
    std::error_code error;
    // The error_code form yields no entries when the folder does not exist, so savedPage false
    // means there is no copy and no throw.
    for (const auto& entry : std::filesystem::directory_iterator(home.File("cache/karvelo/result-pages"), error)) {
        ++saved;
        EXPECT_NE(fetched.err.find(entry.path().string()), std::string::npos) << "the message names the copy";
        std::ifstream copy(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()};
        // Only the failing case's body contains this link, so this checks that the saved copy is
        // the page the server sent.
        EXPECT_NE(bytes.find("/q?qid=5"), std::string::npos);
    }
    EXPECT_EQ(saved, GetParam().savedPage ? 1u : 0u);

    const std::size_t asked = site->Requests().size();
    Fetch();
    // A kept empty list is not asked again; a failed or refused keyword is asked again on the next
    // run.
    EXPECT_EQ(site->Requests().size(), asked + (GetParam().keptAsEmpty ? 0 : 1)) << "asked again only when it has no list";
    if (GetParam().keptAsEmpty) {
        // --older-than 0 makes even a fresh empty list due again, which adds exactly one request.
        Fetch({"--older-than", "0"});
        EXPECT_EQ(site->Requests().size(), asked + 1) << "--older-than 0 asks every list again";
    }
}

// Three outcomes: a no-result page becomes an empty list with status 0; result markup without a
// question id fails with status 4 and saves the page; an HTTP 403 stops the run with status 3.
const PageCase pageCases[] = {
    {"NoResultIsAnEmptyList",
     {{"path", "/search"}, {"body", "<html><body><div class=\"no-result\">抱歉，暂时没有找到相关问题</div></body></html>"}},
     0, "1 lists kept (1 of them empty", true, false},
    {"ResultsWithoutQuestionIdsFailAndAreSaved",
     {{"path", "/search"},
      {"body", "<html><body><dl class=\"dl\"><dt><a href=\"http://zhidao.baidu.com/q?qid=5\" class=\"ti\">问题</a></dt></dl>"
               "</body></html>"}},
     4, "no question id could be read", false, true},
    {"ARefusalStopsWithStatus3", {{"path", "/search"}, {"status", 403}}, 3, "refused", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ResultsPage, testing::ValuesIn(pageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultsCli, MiningKeepsTheListOfEveryFirstPageItReads)
{
    Start(world.Rules());
    // The seed is the third keyword of the second page; its list must come back with 10 ids,
    // headed by the first id of its World list.
    const std::string seed = world.pages[1][2];
    const ProgramOutcome mined =
        Cli({"mine", "--library", Lib(), "--source", "zhidao", "--pages", "2", "--delay", "0", seed});
    ASSERT_EQ(mined.status, 0) << mined.err;
    const auto lists = Exported();
    ASSERT_EQ(lists.count(seed), 1u);
    EXPECT_EQ(lists.at(seed).size(), 10u);
    EXPECT_EQ(lists.at(seed).front(), std::to_string(world.lists.at(seed).front()));
}

TEST_F(ResultsCli, ByResultsNeedsALibrary)
{
    // With no --library given, --by results ends with status 64 and names the missing option.
    const ProgramOutcome outcome = Cli({"analyse", "--by", "results", "-"});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("--by results needs --library"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace karvelo
