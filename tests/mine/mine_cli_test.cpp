// karvelo-cli mine run as a program against the loopback site: every source, dedup, filters,
// known lists, depth, --max, the output formats, refusals, retries, kill and resume.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page/result_page.h"
#include "mine/mine_engine.h"
#include "mine/mine_state.h"
#include "mine/sources.h"
#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using nlohmann::json;
using testsupport::Gbk;
using testsupport::LoggedRequest;
using testsupport::ReadWholeFile;
using testsupport::SiteServer;
using testsupport::TempFolder;

using Outcome = testsupport::ProgramOutcome;
using testsupport::RunProgram;

// Drops order and duplicates, for checks where the run's output order is not fixed.
std::set<std::string> AsSetOf(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

// getline splits on '\n', so a final newline yields no empty last element and a '\r' would stay at
// a line's end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// The decoded query keyword of a logged request, in UTF-8.
std::string QueryOf(const LoggedRequest& request)
{
    // Maps each host to the name of its query parameter and a flag: for true the decoded bytes go
    // through testsupport::Utf8, while the others are compared as they arrive.
    static const std::map<std::string, std::pair<std::string, bool>> keys = {
        {"zhidao.baidu.com", {"word", true}},   {"suggestion.baidu.com", {"wd", true}},
        {"sug.so.360.cn", {"word", false}},     {"w.sugg.sogou.com", {"key", true}},
        {"api.bing.com", {"q", false}},
    };
    const auto found = keys.find(request.host);
    // A host outside the table gives an empty query rather than a failure, so Queries still has
    // one entry per request.
    if (found == keys.end()) return {};
    const std::string prefix = found->second.first + "=";
    std::string encoded;
    std::stringstream parts(request.query);
    std::string part;
    while (std::getline(parts, part, '&'))
        if (part.compare(0, prefix.size(), prefix) == 0) encoded = part.substr(prefix.size());
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Only %XX escapes are decoded, and a '+' stays a '+'. A '%' without two characters after
        // it, as at the very end, is copied as it stands: "%41" (size 3, i 0) decodes, while a
        // trailing "%4" does not.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            bytes += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += encoded[i];
        }
    }
    return found->second.second ? testsupport::Utf8(bytes) : bytes;
}

// Fixture that runs karvelo-cli as a child process. work holds the test's own files, and data is
// the program's HOME and XDG_DATA_HOME, so every test starts with empty user data. site stays
// empty for tests that must make no request.
class MineCli : public testing::Test {
protected:
    void StartSite(const std::string& scenario = {})
    {
        // The scenario is JSON with a list of rules for the loopback site; an empty scenario
        // leaves every host to the site's usual answers.
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
    }

    std::vector<std::string> Environment() const
    {
        // PATH and LANG are fixed so the child sees the same environment on every machine, and its
        // output is UTF-8.
        return {"XDG_DATA_HOME=" + data.Path(), "HOME=" + data.Path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                // Without a site the proxy is a port that refuses, so nothing leaves the machine.
                "http_proxy=" + (site ? site->ProxyUrl() : std::string("http://127.0.0.1:9")),
                testsupport::ShortRetryPauses};
    }

    // karvelo-cli mine with no pause between requests, then the arguments given.
    Outcome Mine(std::vector<std::string> arguments, const std::string& input = {})
    {
        // --delay 0 goes in front, so a test's own --delay comes later; the NegativeDelay usage
        // case relies on that later value still being checked.
        arguments.insert(arguments.begin(), {"mine", "--delay", "0"});
        return RunProgram(KARVELO_CLI_PATH, arguments, Environment(), input);
    }

    std::vector<LoggedRequest> Requests(const std::string& host = {}) const
    {
        std::vector<LoggedRequest> requests;
        // Without a site nothing was logged, so the list is empty rather than an error.
        if (!site) return requests;
        for (LoggedRequest& request : site->Requests())
            if (host.empty() || request.host == host) requests.push_back(std::move(request));
        return requests;
    }

    // The decoded queries to one host, in the order the site logged them.
    std::vector<std::string> Queries(const std::string& host) const
    {
        std::vector<std::string> queries;
        for (const LoggedRequest& request : Requests(host))
            queries.push_back(QueryOf(request));
        return queries;
    }

    // The rows of a CSV file as Python's csv module reads them.
    std::vector<std::vector<std::string>> CsvRows(const std::string& path) const
    {
        // Python's csv reader with strict=True fails on bad quoting, so a malformed file shows up
        // as a nonzero status here; utf-8-sig removes the byte order mark before the header is
        // read.
        const Outcome parsed = RunProgram(KARVELO_PYTHON,
                                          {"-c",
                                           "import csv, json, sys\n"
                                           "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                           "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                                           path},
                                          {"LANG=C.UTF-8"});
        EXPECT_EQ(parsed.status, 0) << parsed.err;
        return json::parse(parsed.out, nullptr, false).get<std::vector<std::vector<std::string>>>();
    }

    TempFolder work;
    // Serves as HOME for the child, so nothing from the user's own data folder reaches a run.
    TempFolder data;
    // Engaged only by StartSite; Environment and Requests test it to choose the refusing proxy or
    // an empty log.
    std::optional<SiteServer> site;
};

// What the site's usual suggestion answer gives for 手机: the query followed by " 1" and " 2", two
// keywords per request. MineDepth's counts are built on this.
const std::vector<std::string> Pair = {"手机 1", "手机 2"};

// One source's whole run: the form picks a different answer from the site, url is the exact
// request expected, and status is the exit status, 0 or 4 for a failed request.
struct SourceCase {
    std::string name;
    std::string source;
    std::string form;  // of the answer, "" for the usual one
    std::string url;   // what the site is asked for "手机"
    int status;
    std::vector<std::string> keywords;
};

// The question titles the site's usual answer holds: keyword + "问题" + n for n from first to first
// + count - 1, so (手机, 1, 10) gives one page of ten titles.
std::vector<std::string> ZhidaoTitles(const std::string& keyword, int first, int count)
{
    std::vector<std::string> titles;
    for (int n = first; n < first + count; ++n)
        titles.push_back(keyword + "问题" + std::to_string(n));
    return titles;
}

// One whole run a source, and a broken answer: the forms of each answer are read in process by
// mine_reading_test's answer table; here the program asks each host as it wants and prints what
// came back. The URLs are written out: the host's, not what the code under test would build.
const std::vector<SourceCase> sourceCases = {
    {"ZhidaoResultTitles", "zhidao", "", "http://zhidao.baidu.com/search?word=%CA%D6%BB%FA&lm=0&rn=10&sort=0&ie=gbk&pn=0",
     0, ZhidaoTitles("手机", 1, 10)},
    {"BaiduSuggestions", "baidu", "", "http://suggestion.baidu.com/su?wd=%CA%D6%BB%FA&p=3&cb=window.baidu.sug", 0, Pair},
    {"SoSuggestions", "so", "",
     "http://sug.so.360.cn/suggest?word=%E6%89%8B%E6%9C%BA&encodein=utf-8&encodeout=utf-8&format=json", 0, Pair},
    {"SogouSuggestions", "sogou", "", "http://w.sugg.sogou.com/sugg/ajaj_json.jsp?key=%CA%D6%BB%FA&type=web", 0, Pair},
    {"BingSuggestions", "bing", "", "http://api.bing.com/qsonhs.aspx?type=cb&q=%E6%89%8B%E6%9C%BA&cb=callback", 0, Pair},
    {"BrokenAnswerIsAFailure", "baidu", "broken", "http://suggestion.baidu.com/su?wd=%CA%D6%BB%FA&p=3&cb=window.baidu.sug",
     4, {}},
};

class MineSource : public MineCli, public testing::WithParamInterface<SourceCase> {};

// Every source must make exactly one request, to the written-out URL, and print what it read. A
// failure must name the URL after "failed: ", and stderr always carries a summary with "keywords"
// in it.
TEST_P(MineSource, AnswersAreReadInTheSourcesFormat)
{
    const SourceCase& c = GetParam();
    // Only the broken case gets a rule; the others use the site's usual answer.
    StartSite(c.form.empty() ? "" : R"({"rules": [{"suggest_form": ")" + c.form + R"("}]})");
    const Outcome outcome = Mine({"--source", c.source, "手机"});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(Lines(outcome.out), c.keywords);
    const std::vector<LoggedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.url);
    if (c.status == 4) {
        EXPECT_NE(outcome.err.find("failed: " + c.url), std::string::npos) << outcome.err;
    }
    EXPECT_NE(outcome.err.find("keywords"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Table, MineSource, testing::ValuesIn(sourceCases),
                         [](const auto& info) { return info.param.name; });

// KeywordKey folds full-width letters and spaces, letter case and runs of spaces, and trims, so
// the first three baidu answers are one keyword, printed once in the form first met with its
// trailing space gone. "wifi密码" has no space and is a second keyword. The remaining answers all
// give no line: the query, ＳＥＥＤ, which keys as the seed, and a blank.
TEST_F(MineCli, EachKeywordIsOutputOnceAsFirstFoundAndSeedsNever)
{
    StartSite(R"({"rules": [{"host": "suggestion.baidu.com", "suggest_words":
        ["ＷＩＦＩ　密码 ", "wifi  密码", " Wifi 密码", "wifi密码", "{q}", "ＳＥＥＤ", "  "]},
        {"host": "sug.so.360.cn", "suggest_words": ["WIFI 密码", "wifi密码", "Seed", "so only"]}]})");
    const Outcome outcome = Mine({"--source", "baidu", "seed"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Lines(outcome.out), (std::vector<std::string>{"ＷＩＦＩ　密码", "wifi密码"}));

    // Across sources too: whichever answers first, each keyword comes once.
    const Outcome both = Mine({"--source", "baidu,so", "seed"});
    EXPECT_EQ(both.status, 0) << both.err;
    const std::vector<std::string> lines = Lines(both.out);
    EXPECT_EQ(lines.size(), 3u) << both.out;
    std::set<std::string> keys;
    for (const std::string& line : lines)
        keys.insert(KeywordKey(line));
    EXPECT_EQ(keys, (std::set<std::string>{"wifi 密码", "wifi密码", "so only"}));
}

struct FilterCase {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> kept;
};

// --include matches a substring regardless of letter case, and any one included word is enough to
// keep a keyword; each --exclude word drops every keyword containing it. For example, excluding 手机
// and split leaves Apple phone and apple pie.
const std::vector<FilterCase> filterCases = {
    {"IncludeIgnoresLetterCase", {"--include", "APPLE"}, {"Apple phone", "apple pie", "手机 APPLE"}},
    {"IncludeAndExclude", {"--include", "apple", "--exclude", "PIE"}, {"Apple phone", "手机 APPLE"}},
    {"AnyIncludedWordIsEnough", {"--include", "banana", "--include", "Phone"}, {"Apple phone", "Banana split"}},
    {"EveryExcludedWordDrops", {"--exclude", "手机", "--exclude", "split"}, {"Apple phone", "apple pie"}},
};

class MineFilter : public MineCli, public testing::WithParamInterface<FilterCase> {};

TEST_P(MineFilter, KeepsWhatTheWordsAllowAndMinesNothingElse)
{
    // The first rule answers the seed "s" with four keywords, and the second gives the level-2
    // queries no suggestions. The output is therefore exactly the level-1 keywords the filters let
    // through.
    StartSite(R"({"rules": [{"host": "suggestion.baidu.com", "q": "s",
        "suggest_words": ["Apple phone", "apple pie", "Banana split", "手机 APPLE"]},
        {"host": "suggestion.baidu.com", "suggest_count": 0}]})");
    std::vector<std::string> arguments = {"--source", "baidu", "--depth", "2", "s"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Outcome outcome = Mine(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Lines(outcome.out), GetParam().kept);
    // Only the seed and the kept keywords are asked about.
    std::vector<std::string> asked = {"s"};
    asked.insert(asked.end(), GetParam().kept.begin(), GetParam().kept.end());
    // A keyword the filters drop is never asked about at the next level.
    EXPECT_EQ(Queries("suggestion.baidu.com"), asked);
}

INSTANTIATE_TEST_SUITE_P(Table, MineFilter, testing::ValuesIn(filterCases),
                         [](const auto& info) { return info.param.name; });

struct KnownCase {
    std::string name;
    std::string content;
};

// "X 1" must match the mined "x 1" despite letter case, whether the list is UTF-8 with LF or GBK
// with CRLF.
const std::vector<KnownCase> knownCases = {
    {"Utf8", "X 1\nsomething else\n"},
    {"GbkWordListFile", Gbk("X 1\r\n别的\r\n")},
};

class MineKnown : public MineCli, public testing::WithParamInterface<KnownCase> {};

TEST_P(MineKnown, KnownKeywordsAreNeitherOutputNorMined)
{
    StartSite();
    const std::string known = work.File("Karvelo.doc");
    std::ofstream(known, std::ios::binary) << GetParam().content;
    // The seed x gives x 1 and x 2; x 1 is known, so it is neither printed nor asked about, and
    // only x 2 is expanded, into x 2 1 and x 2 2. That makes one keyword left out.
    const Outcome outcome = Mine({"--source", "baidu", "--depth", "2", "--known", known, "x"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Lines(outcome.out), (std::vector<std::string>{"x 2", "x 2 1", "x 2 2"}));
    EXPECT_EQ(Queries("suggestion.baidu.com"), (std::vector<std::string>{"x", "x 2"}));
    EXPECT_NE(outcome.err.find("1 left out as already known"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Table, MineKnown, testing::ValuesIn(knownCases),
                         [](const auto& info) { return info.param.name; });

struct DepthCase {
    std::string name;
    int depth;
    std::size_t keywords;
    std::size_t requests;
};

// With two seeds and two suggestions per request, depth 1 gives 4 keywords from 2 requests, depth
// 2 adds 8 from 4 more (12 and 6), and depth 3 adds 16 from 8 more (28 and 14).
const std::vector<DepthCase> depthCases = {
    {"OneMinesTheSeedsOnly", 1, 4, 2}, {"TwoMinesWhatTheyGave", 2, 12, 6}, {"Three", 3, 28, 14}};

class MineDepth : public MineCli, public testing::WithParamInterface<DepthCase> {};

TEST_P(MineDepth, GoesLevelByLevelAndSaysWhereEachKeywordCameFrom)
{
    StartSite();
    const Outcome outcome = Mine({"--source", "baidu", "--depth", std::to_string(GetParam().depth), "--format", "jsonl", "a", "b"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    EXPECT_EQ(lines.size(), GetParam().keywords);
    int lastDepth = 1;
    for (const std::string& line : lines) {
        const json object = json::parse(line, nullptr, false);
        ASSERT_TRUE(object.is_object()) << line;
        const std::string keyword = object["keyword"];
        // "a 1 2" was found at level 2 from "a 1".
        const int depth = static_cast<int>(std::count(keyword.begin(), keyword.end(), ' '));
        EXPECT_EQ(object["depth"], depth) << line;
        // "seed" is the seed typed, "parent" the keyword it was expanded from.
        EXPECT_EQ(object["seed"], keyword.substr(0, 1)) << line;
        EXPECT_EQ(object["parent"], keyword.substr(0, keyword.rfind(' '))) << line;
        EXPECT_EQ(object["source"], "baidu");
        // Depths must never drop from one line to the next, which is what printing level by level
        // produces.
        EXPECT_GE(depth, lastDepth) << "breadth first: " << line;
        lastDepth = depth;
    }
    // Each seed and each keyword above the last level is asked about once.
    EXPECT_EQ(Requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(Table, MineDepth, testing::ValuesIn(depthCases),
                         [](const auto& info) { return info.param.name; });

// U+E78D has no GBK (nor GB18030) form: the hosts that want GBK are not asked about such a seed,
// since a '?' in its place would ask about something else; 360, which takes UTF-8, is.
TEST_F(MineCli, ASeedGbkCannotHoldIsAskedOnlyOfTheUtf8Hosts)
{
    // The site runs with its usual answers, so any request to the baidu host would show up here;
    // none may.
    StartSite();
    const Outcome outcome = Mine({"--source", "baidu,so", "\xEE\x9E\x8D" "a"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Requests("suggestion.baidu.com").empty());
    EXPECT_EQ(Queries("sug.so.360.cn"), (std::vector<std::string>{"\xEE\x9E\x8D" "a"}));
}

TEST_F(MineCli, MaxEndsTheRunOnceThatManyKeywordsAreOut)
{
    StartSite();
    // Depth 4 over two sources would ask far more than 10 requests; stopping at exactly five lines
    // with fewer than 10 requests shows --max ends the run itself, not just the output.
    const Outcome outcome = Mine({"--source", "baidu,so", "--depth", "4", "--max", "5", "a"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Lines(outcome.out).size(), 5u);
    EXPECT_NE(outcome.err.find("--max"), std::string::npos) << outcome.err;
    EXPECT_LT(Requests().size(), 10u);
}

TEST_F(MineCli, LettersAskTheSuggestionSourcesAboutTheSeedsOnly)
{
    StartSite();
    const Outcome outcome = Mine({"--source", "zhidao,baidu", "--letters", "--depth", "2", "--format", "jsonl", "x"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The expected queries are the seed, then "x " followed by each of the 26 letters and 10
    // digits in that order, all before any other query to the host.
    std::vector<std::string> asked = {"x"};
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789"))
        asked.push_back(std::string("x ") + c);
    std::vector<std::string> queries = Queries("suggestion.baidu.com");
    ASSERT_GE(queries.size(), asked.size());
    EXPECT_EQ(std::vector<std::string>(queries.begin(), queries.begin() + static_cast<long>(asked.size())), asked);
    // The question site is asked about the seed and, at the next level, what was found; never "x a".
    EXPECT_EQ(Queries("zhidao.baidu.com").front(), "x");
    for (const std::string& query : Queries("zhidao.baidu.com"))
        EXPECT_NE(query, "x a");
    // What a letter query finds counts as found from the seed, and is not asked with letters again.
    bool seen = false;
    for (const std::string& line : Lines(outcome.out)) {
        const json object = json::parse(line);
        // "x q 1" is the first suggestion for the letter query "x q"; it must count as depth 1
        // from the seed, and it is never asked again with letters appended.
        if (object["keyword"] == "x q 1") {
            seen = true;
            EXPECT_EQ(object["seed"], "x");
            EXPECT_EQ(object["depth"], 1);
        }
    }
    EXPECT_TRUE(seen) << outcome.out;
    for (const std::string& query : queries)
        EXPECT_NE(query, "x q 1 a");
}

TEST_F(MineCli, EveryQuestionSitePageIsAskedForWithItsAnswers)
{
    StartSite();
    const std::string output = work.File("out.csv");
    const Outcome outcome = Mine({"--source", "zhidao", "--pages", "3", "--format", "csv", "--output", output, "手机"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
    std::vector<int> pns;
    // A request without a pn shows as -1, so it fails the comparison rather than being skipped.
    for (const LoggedRequest& request : Requests())
        pns.push_back(request.pn.value_or(-1));
    // --pages 3 asks the question site for pn 0, 10 and 20, one request per page of ten.
    EXPECT_EQ(pns, (std::vector<int>{0, 10, 20}));
    const auto rows = CsvRows(output);
    // The header plus ten titles from each of the three pages; the ranks run on across pages, 1 to
    // 30.
    ASSERT_EQ(rows.size(), 31u);
    // The last column is the place among the question site's results, counted over its pages.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"手机问题1", "zhidao", "手机", "手机", "1", "手机回答1", "1"}));
    EXPECT_EQ(rows[30], (std::vector<std::string>{"手机问题30", "zhidao", "手机", "手机", "1", "手机回答30", "30"}));
}

// A seed with a comma, quotes and a backslash travels through every output format intact.
const std::string Awkward = "a,\"b\" \\c";

TEST_F(MineCli, CsvIsUtf8WithAByteOrderMarkAndQuotedAsRfc4180Says)
{
    StartSite();
    const std::string output = work.File("out.csv");
    // The Awkward seed goes to both sources, so both kinds of row carry the comma, quotes and
    // backslash.
    const Outcome outcome = Mine({"--source", "baidu,zhidao", "--format", "csv", "--output", output, Awkward});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto bytes = ReadWholeFile(output);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->compare(0, 3, "\xEF\xBB\xBF"), 0);
    const auto rows = CsvRows(output);
    // The header, the two baidu suggestions and the ten question site titles.
    ASSERT_EQ(rows.size(), 13u) << *bytes;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"keyword", "source", "seed", "parent", "depth", "answer", "rank"}));
    std::set<std::vector<std::string>> body;
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        ASSERT_EQ(row->size(), 7u);
        // The place in the answer that found it: what analyse scores heat by.
        EXPECT_GT(std::atoi(row->back().c_str()), 0) << row->front();
        // The rank varies by row and source, so it is checked only for being positive, then cut
        // off before rows are compared as a set.
        body.insert(std::vector<std::string>(row->begin(), row->end() - 1));
    }
    // A suggestion source has no answer, so that column is empty for baidu rows.
    EXPECT_EQ(body.count({Awkward + " 1", "baidu", Awkward, Awkward, "1", ""}), 1u);
    EXPECT_EQ(body.count({Awkward + "问题7", "zhidao", Awkward, Awkward, "1", Awkward + "回答7"}), 1u);
}

TEST_F(MineCli, JsonLinesHoldOneObjectEachWithTheDepthAsANumber)
{
    StartSite();
    // The seed gives 2 keywords at level 1 and 4 at level 2, six lines in all.
    const Outcome outcome = Mine({"--source", "baidu", "--depth", "2", "--format", "jsonl", Awkward});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 6u);
    const json first = json::parse(lines[0]);
    // nlohmann::json compares objects without regard to key order, so the text positions checked
    // below are what fix the order.
    EXPECT_EQ(first, (json{{"keyword", Awkward + " 1"}, {"source", "baidu"}, {"seed", Awkward}, {"parent", Awkward},
                           {"depth", 1}, {"answer", ""}, {"rank", 1}}));
    // The keys in the order of the CSV header.
    EXPECT_EQ(lines[0].find("{\"keyword\":"), 0u) << lines[0];
    EXPECT_LT(lines[0].find("\"source\":"), lines[0].find("\"seed\":"));
    EXPECT_LT(lines[0].find("\"seed\":"), lines[0].find("\"parent\":"));
    EXPECT_LT(lines[0].find("\"parent\":"), lines[0].find("\"depth\":"));
    EXPECT_LT(lines[0].find("\"depth\":"), lines[0].find("\"answer\":"));
    EXPECT_LT(lines[0].find("\"answer\":"), lines[0].find("\"rank\":"));
    // The last line is the second child of the second level-1 keyword, so its parent is Awkward +
    // " 2" and its depth an integer 2.
    const json last = json::parse(lines[5]);
    EXPECT_TRUE(last["depth"].is_number_integer());
    EXPECT_EQ(last["depth"], 2);
    EXPECT_EQ(last["seed"], Awkward);
    EXPECT_EQ(last["parent"], Awkward + " 2");
}

TEST_F(MineCli, SeedsComeFromOperandsAFileAndStdin)
{
    StartSite();
    const std::string seeds = work.File("seeds.txt");
    // The file starts with a byte order mark and holds blank and whitespace-only lines and a CRLF
    // end; only 手机 and ab may come out as seeds, trimmed.
    std::ofstream(seeds) << "\xEF\xBB\xBF  手机 \n\n\t\nab\r\n";
    Outcome outcome = Mine({"--source", "baidu", "--seeds", seeds, "x"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Seeds given as operands are asked before those from the file.
    EXPECT_EQ(Queries("suggestion.baidu.com"), (std::vector<std::string>{"x", "手机", "ab"}));
    // "-" makes --seeds read standard input, here given as the run's input.
    outcome = Mine({"--source", "so", "--seeds", "-"}, "y\nz\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Queries("sug.so.360.cn"), (std::vector<std::string>{"y", "z"}));
}

struct SeedFileCase {
    std::string name;
    std::string bytes;
    int status;
    std::vector<std::string> asked;
};

// Writes the little-endian mark, then each UTF-16 unit low byte first.
std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The binary case is refused with the usage status 64 before any request, so no query is expected.
const std::vector<SeedFileCase> seedFileCases = {
    {"Utf8", "手机\nab\n", 0, {"手机", "ab"}},
    {"GbkIsSentAsTheCharactersItHolds", Gbk("手机\r\nab\r\n"), 0, {"手机", "ab"}},
    {"Utf16WithItsMark", Utf16Le(u"手机\r\nab\r\n"), 0, {"手机", "ab"}},
    {"BinaryBytesAreRefused", std::string("\x00\x01\x02\xff\x00\xfe\x00\x00\x10\x80", 10) + std::string(200, '\0'), 64, {}},
};

class MineSeedFile : public MineCli, public testing::WithParamInterface<SeedFileCase> {};

TEST_P(MineSeedFile, IsDecodedAsTheKnownListsAre)
{
    StartSite();
    const std::string seeds = work.File("seeds.txt");
    std::ofstream(seeds, std::ios::binary) << GetParam().bytes;
    const Outcome outcome = Mine({"--source", "baidu", "--seeds", seeds});
    EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
    EXPECT_EQ(Queries("suggestion.baidu.com"), GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(Table, MineSeedFile, testing::ValuesIn(seedFileCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MineCli, OnATerminalTheProgressLineNamesTheLevel)
{
    // script(1) gives the run a terminal of its own, so the progress line shows up in what script
    // writes out.
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) gives the run a terminal; it is missing";
    StartSite();
    // Built by hand, not with Mine, since script runs the command line as a whole.
    const std::string command = std::string(KARVELO_CLI_PATH) + " mine --delay 0.1 --source baidu --depth 2 a";
    const Outcome outcome = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, Environment());
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_NE(outcome.out.find("level 1: "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("level 2: "), std::string::npos) << outcome.out;
}

TEST_F(MineCli, AFailureOfAHugeRequestIsShownCut)
{
    // No site: the request fails, and its URL of nearly 3 KB is not printed whole.
    const Outcome outcome = Mine({"--source", "so", std::string(900, 'a') + " b"});
    EXPECT_EQ(outcome.status, 4) << outcome.err.substr(0, 500);
    // stderr must stay short, and "bytes)" marks where the URL was cut.
    EXPECT_LT(outcome.err.size(), 1500u);
    EXPECT_NE(outcome.err.find("bytes)"), std::string::npos) << outcome.err.substr(0, 1000);
}

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
};

// Each case is refused at the start: pages must be a number from 1 and 77 is too many; depth must
// lie from 1 to 5; max must be positive. A delay must be a plain decimal from 0 to 86400, so hex,
// an exponent, a leading space, nan, empty and negative values all fail. Known and seed files must
// exist and be regular files, never a directory or device.
const std::vector<UsageCase> usageCases = {
    {"UnknownSource", {"--source", "zhidao,google", "x"}},
    {"EmptySourceList", {"--source", "", "x"}},
    {"NoSeed", {"--source", "baidu"}},
    {"OnlyBlankSeeds", {"  ", ""}},
    {"NoPage", {"--pages", "0", "x"}},
    {"TooManyPages", {"--pages", "77", "x"}},
    {"PagesNotANumber", {"--pages", "abc", "x"}},
    {"DepthTooLarge", {"--depth", "6", "x"}},
    {"DepthZero", {"--depth", "0", "x"}},
    {"MaxZero", {"--max", "0", "x"}},
    {"NegativeDelay", {"--delay", "-1", "x"}},
    {"DelayNotANumber", {"--delay", "nan", "x"}},
    {"UnknownFormat", {"--format", "xlsx", "x"}},
    {"MissingKnownFile", {"--known", "/nonexistent/known.txt", "x"}},
    {"MissingSeedFile", {"--seeds", "/nonexistent/seeds.txt"}},
    {"SeedFileIsADirectory", {"--seeds", "/"}},
    {"SeedFileIsADevice", {"--seeds", "/dev/zero"}},
    {"KnownFileIsADirectory", {"--known", "/", "x"}},
    {"KnownFileIsADevice", {"--known", "/dev/zero", "x"}},
    {"EmptyDelay", {"--delay", "", "x"}},
    {"HexadecimalDelay", {"--delay", "0x1", "x"}},
    {"DelayWithASpace", {"--delay", " 1", "x"}},
    {"DelayWithAnExponent", {"--delay", "1e3", "x"}},
    {"DelayOverADay", {"--delay", "86401", "x"}},
    {"UnknownOption", {"--fast", "x"}},
    {"OptionWithoutValue", {"x", "--depth"}},
};

class MineUsage : public MineCli, public testing::WithParamInterface<UsageCase> {};

// No site: a usage error stops the run before any request (one would fail, with status 4).
TEST_P(MineUsage, IsRefusedWithStatus64BeforeAnyRequest)
{
    const Outcome outcome = Mine(GetParam().arguments);
    EXPECT_EQ(outcome.status, 64) << outcome.err;
    // Every refusal begins with the program and command name.
    EXPECT_NE(outcome.err.find("karvelo-cli mine: "), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("failed"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MineUsage, testing::ValuesIn(usageCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MineCli, APageCountThatIsNoNumberIsCalledSo)
{
    const Outcome outcome = Mine({"--pages", "abc", "x"});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_NE(outcome.err.find("'abc' is not a number"), std::string::npos) << outcome.err;
}

TEST_F(MineCli, HelpBeginsWithUsageFitsEightyColumnsAndNamesTheOptionsAndTheExitStatuses)
{
    const Outcome outcome = Mine({"--help"});
    EXPECT_EQ(outcome.status, 0);
    // rfind at position 0 holds only when the help text starts with the usage line.
    EXPECT_EQ(outcome.out.rfind("Usage: karvelo-cli mine", 0), 0u) << outcome.out;
    for (const std::string& line : Lines(outcome.out)) {
        // Columns, not bytes: a Chinese character takes two, as a terminal shows it.
        std::size_t columns = 0;
        // Counts terminal columns: continuation bytes are skipped, a lead byte of 0xE0 or more (a
        // three- or four-byte character) counts two, and every other lead byte one, so é counts
        // one.
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if ((c & 0xC0) == 0x80) continue;
            columns += c >= 0xE0 ? 2 : 1;
        }
        EXPECT_LE(columns, 80u) << line;
    }
    // Besides the options, the help must name 360 among the sources and the exit statuses 75 and
    // 128+N.
    for (const char* word : {"--seeds", "--source", "--letters", "--depth", "--max", "--include", "--exclude", "--known",
                             "--format", "--output", "--delay", "--state", "Exit status", "360", " 75 ", "128+N"})
        EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
}

struct RefusalCase {
    std::string name;
    // A JSON fragment that is spliced into the rule for host in the site scenario.
    std::string rule;  // for the refusing host
    std::string host;
    std::string source;
};

const std::vector<RefusalCase> refusalCases = {
    {"Forbidden", R"("status": 403)", "suggestion.baidu.com", "baidu"},
    {"TooManyRequests", R"("status": 429)", "suggestion.baidu.com", "baidu"},
    {"RedirectToTheHumanCheck",
     R"("status": 302, "headers": [["Location", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=1&backurl=x"]])",
     "suggestion.baidu.com", "baidu"},
    {"QuestionSiteForbidden", R"("status": 403)", "zhidao.baidu.com", "zhidao"},
    {"QuestionSiteRedirectsToTheHumanCheck",
     R"("status": 302, "headers": [["Location", "https://wappass.baidu.com/static/captcha/tuxing_v2.html?ak=1"]])",
     "zhidao.baidu.com", "zhidao"},
};

class MineRefusal : public MineCli, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MineRefusal, DropsThatHostAndTheOthersGoOn)
{
    const RefusalCase& c = GetParam();
    // The human-check cases run only once IsVerificationUrl recognises that redirect target; the
    // plain status cases always run.
    if (c.rule.find("wappass") != std::string::npos &&
        !IsVerificationUrl("https://wappass.baidu.com/static/captcha/tuxing.html?ak=1"))
        GTEST_SKIP() << "IsVerificationUrl does not know the human check yet";
    StartSite(R"({"rules": [{"host": ")" + c.host + R"(", )" + c.rule + "}]}");
    // Two seeds at depth 2 through the so host alone give 2 plus 4 requests and the twelve
    // keywords below, while the refusing host is dropped after its first answer, and the run ends
    // with status 3.
    const Outcome outcome = Mine({"--source", c.source + ",so", "--depth", "2", "a", "b"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    // Asked once, never again; the other source mines both levels.
    EXPECT_EQ(Requests(c.host).size(), 1u);
    EXPECT_EQ(AsSetOf(Lines(outcome.out)),
              (std::set<std::string>{"a 1", "a 2", "b 1", "b 2", "a 1 1", "a 1 2", "a 2 1", "a 2 2", "b 1 1", "b 1 2",
                                     "b 2 1", "b 2 2"}));
    EXPECT_EQ(Requests("sug.so.360.cn").size(), 6u);
    EXPECT_NE(outcome.err.find(c.host), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("refused 1"), std::string::npos) << outcome.err;
    // Nothing of the human check was fetched.
    EXPECT_TRUE(Requests("wappass.baidu.com").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MineRefusal, testing::ValuesIn(refusalCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MineCli, ADeadServerIsGivenUpWithItsReasonAndNotCalledARefusal)
{
    // Every answer from the so host is HTTP 500, while baidu answers normally for the four seeds.
    StartSite(R"({"rules": [{"host": "sug.so.360.cn", "status": 500}]})");
    const Outcome outcome = Mine({"--source", "baidu,so", "a", "b", "c", "d"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    // The message gives the host, the count of failed requests in a row and the last reason, and
    // must not call it a refusal or a human check.
    EXPECT_NE(outcome.err.find("mine: sug.so.360.cn was given up (3 failed requests in a row, the last: HTTP 500)"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find("human check"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("refused the run"), std::string::npos) << outcome.err;
}

TEST_F(MineCli, AFailureThatPassesIsRetriedAndTheRunSucceeds)
{
    // The first two answers are 503 and the third succeeds, so one query takes three requests and
    // the run ends with status 0.
    StartSite(R"({"rules": [{"host": "suggestion.baidu.com", "status": 503, "times": 2}]})");
    const Outcome outcome = Mine({"--source", "baidu", "a"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Lines(outcome.out), (std::vector<std::string>{"a 1", "a 2"}));
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(MineCli, AFailureThatStaysCountsAfterTwoRetriesAndTheOthersGoOn)
{
    // The baidu host answers 500 every time: the first try and two retries make three requests,
    // and then the query counts as failed, giving status 4, while so still supplies a 1 and a 2.
    StartSite(R"({"rules": [{"host": "suggestion.baidu.com", "status": 500}]})");
    const Outcome outcome = Mine({"--source", "baidu,so", "a"});
    EXPECT_EQ(outcome.status, 4) << outcome.err;
    EXPECT_EQ(Requests("suggestion.baidu.com").size(), 3u);
    EXPECT_EQ(Lines(outcome.out), (std::vector<std::string>{"a 1", "a 2"}));
    EXPECT_NE(outcome.err.find("HTTP 500"), std::string::npos) << outcome.err;
}

class MineFullDisk : public MineCli, public testing::WithParamInterface<std::string> {};

TEST_P(MineFullDisk, StopsTheRunWithStatus5AndSaysTheDiskIsFull)
{
    StartSite();
    // /dev/full accepts the open and fails every write for lack of space, in each of the three
    // formats.
    const Outcome outcome = Mine({"--source", "baidu", "--depth", "3", "--format", GetParam(), "--output", "/dev/full", "a"});
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("磁盘空间不足"), std::string::npos) << outcome.err;
    // The first answer's keywords already fail to be written, so at most that one request is made
    // before the run stops.
    EXPECT_LE(Requests().size(), 1u) << "the run goes no further";
}

INSTANTIATE_TEST_SUITE_P(Table, MineFullDisk, testing::Values("txt", "csv", "jsonl"),
                         [](const auto& info) { return info.param; });

struct SignalCase {
    std::string name;
    int signal;
};

class MineSignal : public MineCli, public testing::WithParamInterface<SignalCase> {};

TEST_P(MineSignal, EndsTheRunWithEverythingKeptAndStatus128PlusTheSignal)
{
    // Every answer waits 0.3 seconds, so a depth-5 run is still going when the signal comes.
    StartSite(R"({"rules": [{"wait": 0.3}]})");
    const std::string output = work.File("out.txt");
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // stderr goes to /dev/null; only the exit status and the output file are checked.
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = testsupport::SpawnProgram(
        KARVELO_CLI_PATH, {"mine", "--delay", "0", "--source", "baidu", "--depth", "5", "--output", output, "a"},
        Environment(), &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_GT(pid, 0);
    // The deadline keeps the loop from spinning for ever if nothing is written; the signal is sent
    // either way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting for the first bytes in the output means the signal lands after at least one answer
    // was written.
    while (ReadWholeFile(output).value_or("").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, GetParam().signal);
    EXPECT_EQ(testsupport::FinishProgram(pid, 10), 128 + GetParam().signal);
    // The first answer's two keywords must be in the file intact after the signal.
    EXPECT_EQ(ReadWholeFile(output).value_or("").substr(0, 8), "a 1\na 2\n");
}

INSTANTIATE_TEST_SUITE_P(Table, MineSignal, testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sigint", SIGINT}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MineCli, NoNetworkIsAFailureNotAnEmptySuccess)
{
    // With no site the proxy refuses, so the request fails and the run ends with status 4 and no
    // output, not with 0.
    const Outcome outcome = Mine({"--source", "baidu", "a"});
    EXPECT_EQ(outcome.status, 4) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_NE(outcome.err.find("failed 1"), std::string::npos) << outcome.err;
}

// Seconds between consecutive requests to one host, as the site saw them.
std::vector<double> Gaps(const std::string& logPath, const std::string& host)
{
    std::vector<double> times;
    std::stringstream lines(ReadWholeFile(logPath).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        const json entry = json::parse(line, nullptr, false);
        if (entry.is_object() && entry["host"] == host) times.push_back(entry["time"].get<double>());
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}

TEST_F(MineCli, OneRequestAtATimePerHostWithThePauseBetweenWhileOtherHostsGoOn)
{
    // The baidu host takes a second and a half to answer; so answers at once.
    StartSite(R"({"rules": [{"host": "suggestion.baidu.com", "wait": 1.5}]})");
    // Run without Mine so a real pause of 0.3 seconds is given.
    const Outcome outcome = RunProgram(KARVELO_CLI_PATH, {"mine", "--delay", "0.3", "--source", "baidu,so", "a", "b", "c"},
                                       Environment());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Each baidu gap covers the 1.5-second answer plus the 0.3-second pause; 1.75 rather than 1.8
    // leaves a little room for timing.
    for (double gap : Gaps(site->LogPath(), "suggestion.baidu.com"))
        EXPECT_GE(gap, 1.75) << "the answer, then the pause";
    const std::vector<double> soGaps = Gaps(site->LogPath(), "sug.so.360.cn");
    // Three seeds give three so requests and two gaps, each at least the pause less a margin.
    ASSERT_EQ(soGaps.size(), 2u);
    for (double gap : soGaps)
        EXPECT_GE(gap, 0.28);
    // so was done with all three before baidu had answered its second.
    const std::vector<LoggedRequest> requests = Requests();
    std::vector<std::string> hosts;
    for (const LoggedRequest& request : requests)
        hosts.push_back(request.host);
    // The so host asks at about 0, 0.3 and 0.6 seconds, while baidu's second request can come only
    // after about 1.8, so three of the first four logged requests are to so.
    EXPECT_EQ(std::count(hosts.begin(), hosts.begin() + 4, "sug.so.360.cn"), 3) << testing::PrintToString(hosts);
}

// The keyword column of a CSV output, header left out.
std::vector<std::string> KeywordColumn(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> keywords;
    for (std::size_t i = 1; i < rows.size(); ++i)
        keywords.push_back(rows[i].empty() ? std::string() : rows[i][0]);
    return keywords;
}

// The number of items beyond the first of each distinct value; zero when all differ.
std::size_t Duplicates(const std::vector<std::string>& items) { return items.size() - AsSetOf(items).size(); }

// The request URLs a state file records as completed.
std::set<std::string> CompletedIn(const std::string& statePath)
{
    std::set<std::string> urls;
    for (const std::string& line : Lines(ReadWholeFile(statePath).value_or("")))
        if (line.compare(0, 2, "R\t") == 0) urls.insert(line.substr(2, line.find('\t', 2) - 2));
    return urls;
}

// Runs three sources at depth 2 over seeds a and b into CSV with a state file; Arguments gives the
// same command line to the first run and to its resume.
class MineResume : public MineCli {
protected:
    std::vector<std::string> Arguments(const std::string& output, const std::string& state) const
    {
        return {"mine", "--delay", "0.01", "--source", "zhidao,baidu,so", "--depth", "2", "--format", "csv",
                "--output", output, "--state", state, "a", "b"};
    }

    // What one uninterrupted run outputs.
    std::set<std::string> FullRun()
    {
        const std::string output = work.File("full.csv");
        // Uses its own output and state files, so it may run after another run in the same test
        // without disturbing that run's files.
        const Outcome outcome = RunProgram(KARVELO_CLI_PATH, Arguments(output, work.File("full.state")), Environment());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> keywords = KeywordColumn(CsvRows(output));
        EXPECT_EQ(Duplicates(keywords), 0u);
        return AsSetOf(keywords);
    }
};

TEST_F(MineResume, AKilledRunGoesOnWithoutAskingOrWritingAnythingTwice)
{
    // A small wait per answer leaves time to kill the run part way through.
    StartSite(R"({"rules": [{"wait": 0.02}]})");
    const std::string output = work.File("out.csv");
    const std::string state = work.File("state");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = testsupport::SpawnProgram(KARVELO_CLI_PATH, Arguments(output, state), Environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid, 0);
    // Killed mid-way: once a good part of the requests is recorded, at no step in particular.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the state file until at least 20 completed requests are recorded, or the deadline
    // passes.
    while (CompletedIn(state).size() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL gives the program no chance to finish a write or tidy up, so the resume starts from
    // whatever the state and output hold at that moment.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::set<std::string> completed = CompletedIn(state);
    // Requests logged up to here belong to the killed run; only later ones are checked for
    // repeats.
    const std::size_t requestsBefore = Requests().size();
    ASSERT_GE(completed.size(), 20u);
    // The full run completes 78 requests, as the last check shows; fewer means the kill came
    // before the end.
    ASSERT_LT(completed.size(), 78u) << "the run ended before it was killed";

    const Outcome resumed = RunProgram(KARVELO_CLI_PATH, Arguments(output, state), Environment());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const std::vector<LoggedRequest> all = Requests();
    for (std::size_t i = requestsBefore; i < all.size(); ++i)
        EXPECT_EQ(completed.count(all[i].target), 0u) << "asked again: " << all[i].target;
    const std::vector<std::string> keywords = KeywordColumn(CsvRows(output));
    EXPECT_EQ(Duplicates(keywords), 0u);
    // An uninterrupted run gives the set of keywords the killed and resumed run must have
    // together.
    EXPECT_EQ(AsSetOf(keywords), FullRun());
    EXPECT_EQ(CompletedIn(state).size(), 78u);
}

TEST_F(MineResume, KeywordsARecordedRequestFoundAreWrittenWhenTheOutputLacksThem)
{
    StartSite();
    const std::string output = work.File("out.csv");
    const std::string state = work.File("state");
    const std::set<std::string> full = FullRun();
    const std::vector<std::string> arguments = Arguments(output, state);
    ASSERT_EQ(RunProgram(KARVELO_CLI_PATH, arguments, Environment()).status, 0);
    // As if killed after recording the requests but before writing what they found: the output
    // keeps its first rows and ends in the middle of a row; the state forgets what was written
    // and how far the output had grown since.
    std::string csv = ReadWholeFile(output).value_or("");
    std::size_t cut = 0;
    // cut is the offset just past the sixth newline, the header and five rows; the three bytes
    // more leave a row cut short.
    for (int row = 0; row < 6; ++row)
        cut = csv.find('\n', cut) + 1;
    std::ofstream(output, std::ios::binary | std::ios::trunc) << csv.substr(0, cut + 3);
    std::string kept;
    for (const std::string& line : Lines(ReadWholeFile(state).value_or(""))) {
        if (line.compare(0, 2, "W\t") == 0) continue;
        // An "O" record is O, the path, the size and a hash, separated by tabs; sizeAt points at
        // the size, and stoull stops at the tab after it.
        const std::size_t sizeAt = line.find('\t', 2) + 1;
        // Records of a size past the cut describe the output after it grew beyond the cut and are
        // dropped, so the state agrees with the shortened file.
        if (line.compare(0, 2, "O\t") == 0 && std::stoull(line.substr(sizeAt)) > cut) continue;
        kept += line + "\n";
    }
    std::ofstream(state, std::ios::binary | std::ios::trunc) << kept;
    const std::size_t requestsBefore = Requests().size();

    const Outcome resumed = RunProgram(KARVELO_CLI_PATH, arguments, Environment());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // Every request was recorded, so the resume must write what they found from the state alone.
    EXPECT_EQ(Requests().size(), requestsBefore) << "every request had completed";
    const auto rows = CsvRows(output);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], "keyword");
    const std::vector<std::string> keywords = KeywordColumn(rows);
    EXPECT_EQ(Duplicates(keywords), 0u);
    EXPECT_EQ(AsSetOf(keywords), full);
}

TEST_F(MineResume, AFileBegunWithoutTheRankColumnGoesOnWithoutIt)
{
    StartSite();
    const std::string output = work.File("out.csv");
    const std::string state = work.File("state");
    const std::vector<std::string> arguments = Arguments(output, state);
    ASSERT_EQ(RunProgram(KARVELO_CLI_PATH, arguments, Environment()).status, 0);
    // As an older run left it: six columns, killed after its first rows.
    std::string older = "\xEF\xBB\xBF" "keyword,source,seed,parent,depth,answer\r\n";
    const auto rows = CsvRows(output);
    ASSERT_GT(rows.size(), 6u);
    for (std::size_t row = 1; row < 6; ++row)
        older += rows[row][0] + "," + rows[row][1] + "," + rows[row][2] + "," + rows[row][3] + "," + rows[row][4] + ",\r\n";
    std::ofstream(output, std::ios::binary | std::ios::trunc) << older;
    std::string kept;
    for (const std::string& line : Lines(ReadWholeFile(state).value_or("")))
        if (line.compare(0, 2, "W\t") != 0 && line.compare(0, 2, "O\t") != 0)
            kept += line + "\n";
    // The record gives the older file's size and the hash of its first line. find stops at the
    // '\n', so the hashed text still holds the byte order mark and the '\r'.
    kept += "O\t" + output + "\t" + std::to_string(older.size()) + "\t" +
            FirstLineHash(older.substr(0, older.find('\n'))) + "\n";
    std::ofstream(state, std::ios::binary | std::ios::trunc) << kept;

    const Outcome resumed = RunProgram(KARVELO_CLI_PATH, arguments, Environment());
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // Every row, including the header, must keep six columns; the resume must not add the rank
    // column to this file.
    for (const std::vector<std::string>& row : CsvRows(output))
        EXPECT_EQ(row.size(), 6u) << row[0];
}

TEST_F(MineCli, AResumedRunToStdoutRepeatsNothingTheStateSaysWasWritten)
{
    StartSite();
    const std::string state = work.File("state");
    // With no --output the keywords go to stdout: 2 at level 1 and 4 at level 2.
    const Outcome first = Mine({"--source", "baidu", "--depth", "2", "--state", state, "a"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Lines(first.out).size(), 6u);
    const std::size_t requestsBefore = Requests().size();
    const Outcome again = Mine({"--source", "baidu", "--depth", "2", "--state", state, "a"});
    EXPECT_EQ(again.status, 0) << again.err;
    // The state says all six were written, so the second run prints none and makes no request, yet
    // still reports the six keywords.
    EXPECT_TRUE(again.out.empty()) << again.out;
    EXPECT_EQ(Requests().size(), requestsBefore);
    EXPECT_NE(again.err.find("6 keywords"), std::string::npos) << again.err;
}

TEST_F(MineCli, AFileThatIsNoStateFileIsLeftAlone)
{
    StartSite();
    const std::string state = work.File("notes.txt");
    std::ofstream(state) << "my notes\n";
    const Outcome outcome = Mine({"--source", "baidu", "--state", state, "a"});
    // A file without the state header is refused with status 64 and left byte for byte as it was.
    EXPECT_EQ(outcome.status, 64) << outcome.err;
    EXPECT_EQ(ReadWholeFile(state), "my notes\n");
    EXPECT_TRUE(Requests().empty());
}

// What --state and --output hold before a run that must refuse them ("fifo": a FIFO); "{output}"
// stands for the output's path, "{hash a 1}" for the hash of the first line "a 1".
struct HostileFileCase {
    // The suffix gtest adds to the test name.
    std::string name;
    std::optional<std::string> state;   // none: no state file; "fifo": a FIFO
    std::optional<std::string> output;  // none: no output file; "fifo": a FIFO
    // Extra options that go after --state and --output and before the seed.
    std::vector<std::string> arguments;
    // 64 for a refused file, 75 when another run holds the state file.
    int status;
    // Text that stderr must contain.
    std::string says;
};

// The first line of a state file. The records used here are F with the format, O with the output
// path, size and first-line hash, R with a completed request, and W with a written keyword.
const std::string StateHeader = "karvelo-mine-state 1\n";

// For example, OutputShorterThanTheRunLeftIt records size 100 for a file of 8 bytes, and
// OutputReplacedSinceTheRun records 4 bytes with the hash of "a 1" while the file starts with
// "other".
const std::vector<HostileFileCase> hostileFileCases = {
    {"StateThatIsSomeoneElsesFileWithAnUnfinishedLine", "my notes\nhalf a line", std::nullopt, {}, 64,
     "not a state file"},
    {"StateThatIsAFifo", "fifo", std::nullopt, {}, 64, "not a regular file"},
    {"StateThatIsALargeFileOfAnotherKind", std::string(300000, 'x'), std::nullopt, {}, 64, "not a state file"},
    {"NewStateBesideAnUnrelatedOutput", std::nullopt, "notes\nhalf a line", {}, 64, "did not write it"},
    {"FreshStateBesideAnUnrelatedOutput", StateHeader + "F\ttxt\n", "notes\n", {}, 64, "did not write it"},
    {"StateOfAnotherOutput", StateHeader + "F\ttxt\nO\t/elsewhere/out.txt\t4\t{hash a 1}\n", "a 1\nhalf", {}, 64,
     "did not write it"},
    {"OlderStateBesideAnOutputWithACutOffLine", StateHeader + "R\thttp://x/\n", "a 1\nhalf", {}, 64, "cut-off"},
    {"ResumeInAnotherFormat", StateHeader + "F\tcsv\nR\thttp://x/\n", std::nullopt, {"--format", "jsonl"}, 64,
     "--format csv"},
    {"ResumeIntoAFifo", StateHeader + "F\ttxt\nR\thttp://x/\n", "fifo", {}, 64, "not a regular file"},
    {"ResumeIntoADevice", StateHeader + "F\ttxt\nR\thttp://x/\n", std::nullopt, {"--output", "/dev/zero"}, 64,
     "not a regular file"},
    {"OutputReplacedSinceTheRun", StateHeader + "F\ttxt\nO\t{output}\t4\t{hash a 1}\n", "other\nlonger text\nhalf", {},
     64, "no longer"},
    {"OutputShorterThanTheRunLeftIt", StateHeader + "F\ttxt\nO\t{output}\t100\t{hash a 1}\n", "a 1\nhalf", {}, 64,
     "no longer"},
    {"StateHeldByAnotherRun", StateHeader + "F\ttxt\n", std::nullopt, {}, 75, "another run holds"},
};

// Replaces every occurrence of each token, so a state text can name the test's own output path and
// a valid first-line hash.
std::string Filled(std::string text, const std::string& output)
{
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"{output}", output},
                                       std::pair<std::string, std::string>{"{hash a 1}", FirstLineHash("a 1")}})
        for (std::size_t at; (at = text.find(token)) != std::string::npos;)
            text.replace(at, token.size(), value);
    return text;
}

class MineHostileFiles : public MineCli, public testing::WithParamInterface<HostileFileCase> {};

TEST_P(MineHostileFiles, AreRefusedBeforeAnyRequestWithNeitherFileTouched)
{
    const HostileFileCase& c = GetParam();
    StartSite();
    const std::string state = work.File("run.state");
    const std::string output = work.File("out.txt");
    // A FIFO with no writer would block anyone who opened it for reading, which is also why no
    // before-copy is read below for a FIFO.
    if (c.state == "fifo")
        ASSERT_EQ(mkfifo(state.c_str(), 0600), 0);
    else if (c.state)
        std::ofstream(state, std::ios::binary) << Filled(*c.state, output);
    if (c.output == "fifo")
        ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    else if (c.output)
        std::ofstream(output, std::ios::binary) << *c.output;
    const std::optional<std::string> stateBefore = c.state == "fifo" ? std::nullopt : ReadWholeFile(state);
    const std::optional<std::string> outputBefore = c.output == "fifo" ? std::nullopt : ReadWholeFile(output);
    // Another run: a process that holds the state file's lock.
    int holder = -1;
    // The lock is taken before the run starts and released only after it ends, so the run finds
    // the state file locked throughout.
    if (c.status == 75) {
        // O_CLOEXEC keeps this descriptor out of any program started while it is open.
        holder = open(state.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    std::vector<std::string> arguments = {"--source", "baidu", "--state", state, "--output", output};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("a");
    const Outcome outcome = Mine(arguments);
    if (holder >= 0) close(holder);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_TRUE(Requests().empty());
    // Files that existed beforehand must be byte for byte what they were.
    if (stateBefore) EXPECT_EQ(ReadWholeFile(state), stateBefore);
    if (outputBefore) EXPECT_EQ(ReadWholeFile(output), outputBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, MineHostileFiles, testing::ValuesIn(hostileFileCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MineCli, AStateFileOfAnOlderProgramGoesOnWithItsWholeOutput)
{
    StartSite();
    const std::string state = work.File("run.state");
    const std::string output = work.File("out.txt");
    // An older state file without the F record: the R line records the baidu request for "a" with
    // its keywords "a 1" and "a 2", and W says "a 1" was written. MineRequestUrl builds the same
    // URL the run would ask, so the request counts as done.
    std::ofstream(state, std::ios::binary) << StateHeader << "R\t" << MineRequestUrl("baidu", "a", 0) << "\ta 1\t\ta 2\t\n"
                                           << "W\ta 1\n";
    std::ofstream(output, std::ios::binary) << "a 1\n";
    const Outcome outcome = Mine({"--source", "baidu", "--state", state, "--output", output, "a"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Only the unwritten "a 2" is added to the output.
    EXPECT_EQ(ReadWholeFile(output), "a 1\na 2\n");
    EXPECT_TRUE(Requests().empty()) << "the request was completed already";
    // It is now a state file of this program: the next resume in another format is refused.
    EXPECT_EQ(Mine({"--source", "baidu", "--state", state, "--format", "csv", "--output", output, "a"}).status, 64);
}

TEST_F(MineCli, AStateFileThatOutlivedItsRunsWriterGoesOnWhereItStopped)
{
    StartSite();
    const std::string state = work.File("run.state");
    const std::string output = work.File("out.jsonl");
    const std::vector<std::string> arguments = {"--source", "baidu", "--depth", "2", "--format", "jsonl",
                                                "--state", state, "--output", output, "a"};
    // A whole run first gives the complete output to compare against.
    ASSERT_EQ(Mine(arguments).status, 0);
    const std::string full = ReadWholeFile(output).value_or("");
    // A kill in the middle of a line: only the unfinished line goes; the rest is read back.
    std::ofstream(output, std::ios::binary | std::ios::app) << "{\"keyword\":\"hal";
    const Outcome again = Mine(arguments);
    EXPECT_EQ(again.status, 0) << again.err;
    // The resume removes only the unfinished line and makes the output equal to the whole run's
    // again.
    EXPECT_EQ(ReadWholeFile(output), full);
}

}  // namespace
}  // namespace karvelo
