// karvelo-cli mine --library against the loopback site: a second run asks nothing again, a killed
// run goes on without repeats, shards merged equal one run, exclusions hold, and the library's
// own faults stop the run with the right status.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::ReadWholeFile;
using testsupport::RunProgram;
using testsupport::SiteServer;
using testsupport::TempFolder;
using Outcome = testsupport::ProgramOutcome;

// Splits on newlines and drops empty lines. Unlike the library test's Lines, it does not strip
// '\r'.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::set<std::string> SetOf(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// Every run goes through http_proxy to the loopback site and keeps its data and home in the
// temporary folder. Retry pauses are short, so failures do not slow the tests.
class MineLibrary : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.Running()); }

    std::vector<std::string> Environment() const
    {
        return {"XDG_DATA_HOME=" + folder.Path(), "HOME=" + folder.Path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                "http_proxy=" + site.ProxyUrl(), testsupport::ShortRetryPauses};
    }

    Outcome Run(std::vector<std::string> arguments)
    {
        return RunProgram(KARVELO_CLI_PATH, arguments, Environment());
    }

    Outcome Mine(std::vector<std::string> arguments)
    {
        // With no delay and two sources, expanding one keyword costs two requests.
        arguments.insert(arguments.begin(), {"mine", "--delay", "0", "--source", "baidu,so"});
        return Run(arguments);
    }

    // Sorted, so two libraries compare line by line and binary_search can be used.
    std::vector<std::string> Exported(const std::string& library)
    {
        const Outcome exported = Run({"library", library, "export"});
        EXPECT_EQ(exported.status, 0) << exported.err;
        auto lines = Lines(exported.out);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::string Lib() const { return folder.File("lib.sqlite"); }

    TempFolder folder;
    SiteServer site;
};

TEST_F(MineLibrary, ASecondRunWithTheSameSettingsAsksAndPrintsNothing)
{
    const Outcome first = Mine({"--depth", "2", "--library", Lib(), "a", "b"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Two seeds at depth 2 give 4 keywords at level 1 and 8 at level 2, 12 in all. The seeds
    // themselves are not printed.
    EXPECT_EQ(Lines(first.out).size(), 12u) << first.out;
    const std::size_t asked = site.Requests().size();
    EXPECT_NE(first.err.find("12 new keywords, 0 already there"), std::string::npos) << first.err;

    const Outcome second = Mine({"--depth", "2", "--library", Lib(), "a", "b"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    // Everything was already expanded, so the second run sends nothing and prints nothing.
    EXPECT_EQ(site.Requests().size(), asked) << "no request made twice";
    EXPECT_NE(second.err.find("0 new keywords, 12 already there"), std::string::npos) << second.err;
    EXPECT_EQ(Exported(Lib()).size(), 12u);

    // A level deeper asks only about what was never expanded, and prints only what is new.
    const Outcome deeper = Mine({"--depth", "3", "--library", Lib(), "a", "b"});
    ASSERT_EQ(deeper.status, 0) << deeper.err;
    const auto printed = Lines(deeper.out);
    // Only the 8 level-2 keywords are expanded: 8 × 2 new keywords, each four words long, so three
    // spaces each.
    EXPECT_EQ(printed.size(), 16u) << deeper.out;
    for (const std::string& keyword : printed)
        EXPECT_EQ(std::count(keyword.begin(), keyword.end(), ' '), 3) << keyword;
    EXPECT_EQ(site.Requests().size(), asked + 2 * 8) << "the 8 keywords of level 2, at two sources";
}

TEST_F(MineLibrary, ExcludedKeywordsAreNeitherPrintedNorExpanded)
{
    // One keyword excluded exactly and all keywords containing "2 2". Excluded keywords are
    // neither printed nor expanded, so a 1 and a 2 2 have no descendants here. The request check
    // below shows neither excluded keyword was sent.
    ASSERT_EQ(Run({"library", Lib(), "exclude", "a 1"}).status, 0);
    ASSERT_EQ(Run({"library", Lib(), "exclude", "--containing", "2 2"}).status, 0);
    const Outcome outcome = Mine({"--depth", "3", "--library", Lib(), "a"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto printed = SetOf(Lines(outcome.out));
    EXPECT_EQ(printed, (std::set<std::string>{"a 2", "a 2 1", "a 2 1 1", "a 2 1 2"}));
    for (const auto& request : site.Requests())
        for (const std::string never : {"%61%20%31", "%61%20%32%20%32"})
            EXPECT_EQ(request.query.find(never), std::string::npos) << request.query;
}

TEST_F(MineLibrary, AnExcludedSeedIsNeverAskedAbout)
{
    ASSERT_EQ(Run({"library", Lib(), "exclude", "b"}).status, 0);
    ASSERT_EQ(Run({"library", Lib(), "exclude", "--containing", "c"}).status, 0);
    // Seeds b and "x c" are excluded, one by name and one by what it contains. Only a is mined,
    // and both skipped seeds are counted in the report.
    const Outcome outcome = Mine({"--library", Lib(), "a", "b", "x c"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(SetOf(Lines(outcome.out)), (std::set<std::string>{"a 1", "a 2"}));
    EXPECT_NE(outcome.err.find("2 excluded seeds not mined"), std::string::npos) << outcome.err;
    for (const auto& request : site.Requests())
        for (const std::string never : {"%62", "%78%20%63"})
            EXPECT_EQ(request.query.find(never), std::string::npos) << request.query;
}

TEST_F(MineLibrary, AKilledRunGoesOnWithoutRepeatsOrDuplicates)
{
    // The whole run, for comparison, into a library of its own.
    const Outcome whole = Mine({"--depth", "4", "--library", folder.File("whole.sqlite"), "a", "b"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::size_t wholeRequests = site.Requests().size();

    const std::string out = folder.File("first.txt");
    // A small delay keeps the run going long enough to be killed midway.
    const pid_t pid = testsupport::SpawnProgram(
        KARVELO_CLI_PATH,
        {"mine", "--delay", "0.02", "--source", "baidu,so", "--depth", "4", "--library", Lib(), "--output", out, "a", "b"},
        Environment(), nullptr);
    ASSERT_GT(pid, 0);
    // Killed once it has written some of its keywords, wherever it is then.
    for (int i = 0; i < 400 && Lines(ReadWholeFile(out).value_or("")).size() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL allows the program no cleanup. waitpid then reaps it before the library is
    // inspected.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto firstLines = Lines(ReadWholeFile(out).value_or(""));
    ASSERT_GE(firstLines.size(), 10u);
    // The kill must have fallen before the run ended, or the test would prove nothing.
    ASSERT_LT(firstLines.size(), Lines(whole.out).size()) << "the run ended before the kill";
    {
        SQLite::Database db(Lib(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }

    const std::size_t before = site.Requests().size();
    const Outcome rest = Mine({"--depth", "4", "--library", Lib(), "a", "b"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    std::vector<std::string> all = firstLines;
    for (const std::string& line : Lines(rest.out))
        all.push_back(line);
    // Between the killed run and the rest run, no keyword is printed twice. Together they print
    // exactly what the whole run printed.
    EXPECT_EQ(SetOf(all).size(), all.size()) << "no keyword printed twice";
    EXPECT_EQ(SetOf(all), SetOf(Lines(whole.out)));
    EXPECT_EQ(Exported(Lib()), Exported(folder.File("whole.sqlite")));
    // Only requests in flight at the kill (two a host at most) are asked again.
    EXPECT_LE(site.Requests().size() - wholeRequests, wholeRequests + 4);
    EXPECT_GT(site.Requests().size(), before);
}

TEST_F(MineLibrary, ShardsMinedOneAfterAnotherAndMergedEqualOneRun)
{
    const std::vector<std::string> seeds = {"a", "b", "c", "d", "e", "f", "g"};
    std::vector<std::string> arguments = {"--depth", "2", "--library", folder.File("whole.sqlite")};
    arguments.insert(arguments.end(), seeds.begin(), seeds.end());
    ASSERT_EQ(Mine(arguments).status, 0);
    std::size_t mined = 0;
    for (int share = 1; share <= 3; ++share) {  // 3/3 is share 0, as runners that count from 1 give it
        const std::string library = folder.File("shard" + std::to_string(share) + ".sqlite");
        arguments = {"--depth", "2", "--shard", std::to_string(share) + "/3", "--library", library};
        arguments.insert(arguments.end(), seeds.begin(), seeds.end());
        const Outcome outcome = Mine(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        mined += Lines(outcome.out).size();
        ASSERT_EQ(Run({"library", Lib(), "merge", library}).status, 0);
    }
    // Each seed at depth 2 gives 2 + 4 = 6 keywords. Seven seeds, each mined in exactly one share,
    // give 42.
    EXPECT_EQ(mined, 7u * 6u) << "each seed in one share only";
    EXPECT_EQ(Exported(Lib()), Exported(folder.File("whole.sqlite")));
    // A share above the count and a share without a count are both usage errors.
    EXPECT_EQ(Mine({"--shard", "4/3", "a"}).status, 64);
    EXPECT_EQ(Mine({"--shard", "1", "a"}).status, 64);
}

// Machines that split one list may run different versions: a seed's share is the one versions that
// mined in GBK gave it (the hash runs over the key's GBK bytes), or two machines would both skip it.
TEST_F(MineLibrary, AChineseSeedKeepsTheShareEarlierVersionsGaveIt)
{
    const std::vector<std::string> seeds = {"手机", "电脑", "平板", "耳机", "相机", "手表", "键盘", "鼠标"};
    // The expected share of each seed. Together the three shares cover all eight seeds once.
    const std::map<std::string, std::set<std::string>> shares = {
        {"0/3", {"平板", "耳机", "键盘"}}, {"1/3", {"电脑", "相机", "手表"}}, {"2/3", {"手机", "鼠标"}}};
    for (const auto& [share, expected] : shares) {
        std::vector<std::string> arguments = {"--shard", share};
        arguments.insert(arguments.end(), seeds.begin(), seeds.end());
        const Outcome outcome = Mine(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::set<std::string> mined;
        for (const std::string& line : Lines(outcome.out))
            mined.insert(line.substr(0, line.find(' ')));
        EXPECT_EQ(mined, expected) << share;
    }
}

TEST_F(MineLibrary, AFileThatIsNoLibraryStopsTheRunBeforeAnyRequest)
{
    const std::string file = folder.File("Karvelo.doc");
    std::ofstream(file, std::ios::binary) << testsupport::Gbk("怎么学英语\r\n");
    const auto before = ReadWholeFile(file);
    const Outcome outcome = Mine({"--library", file, "a"});
    EXPECT_EQ(outcome.status, 65) << outcome.err;
    EXPECT_NE(outcome.err.find(file), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadWholeFile(file), before);
    // Refused with 65 before any request, and the file's bytes are unchanged.
    EXPECT_TRUE(site.Requests().empty());
    // Without --library, --refresh is a usage error.
    EXPECT_EQ(Mine({"--refresh", "3", "a"}).status, 64) << "--refresh needs --library";
}

TEST_F(MineLibrary, AFullDiskStopsTheRunWithStatus5AndKeepsWhatWasCommitted)
{
    // Commits a's keywords before the run that will hit the limit.
    ASSERT_EQ(Mine({"--library", Lib(), "a"}).status, 0);
    const Outcome outcome = RunProgram(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" mine --delay 0 --source baidu,so --depth 5 --library \"$1\" b c d",
         KARVELO_CLI_PATH, Lib()},
        Environment());
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("could not be written"), std::string::npos) << outcome.err;
    SQLite::Database db(Lib(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const auto kept = Exported(Lib());
    // What the first run committed survives the failed one.
    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), "a 1"));
    // Every keyword printed by the stopped run was committed first.
    for (const std::string& keyword : Lines(outcome.out))
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), keyword)) << keyword;
}

TEST_F(MineLibrary, TwoRunsOnOneLibraryBothFinish)
{
    std::vector<pid_t> runs;
    for (const std::string seed : {"x", "y"})
        runs.push_back(testsupport::SpawnProgram(
            KARVELO_CLI_PATH,
            {"mine", "--delay", "0", "--source", "baidu,so", "--depth", "4", "--library", Lib(), "--output",
             folder.File(seed + ".txt"), seed},
            Environment(), nullptr));
    for (pid_t pid : runs)
        EXPECT_EQ(testsupport::FinishProgram(pid, 120), 0);
    // At depth 4, one seed gives 2 + 4 + 8 + 16 = 30 keywords, so both runs together give 60.
    EXPECT_EQ(Exported(Lib()).size(), 2u * 30u);
}

}  // namespace
}  // namespace karvelo
