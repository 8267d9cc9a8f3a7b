// karvelo-cli under faults: killed in the middle of a run, a word list it cannot write, a bad cookie
// file, a page of binary noise. Each run is a copy of the program in a fresh folder, talking to the
// loopback site through http_proxy.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/word_list_states.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::ReadWholeFile;
using testsupport::SiteServer;
using testsupport::TempFolder;

// A lasting cookie of another site, saved before the run: no run may lose it.
const std::string KeptCookieLine = ".example.org\tTRUE\t/\tFALSE\t2145916799\tkeep\tme\n";
const std::string OldWordList = "old\r\nwords";

using testsupport::ItemsInWordList;
using testsupport::WordListAfter;

// A cookie file as written whole: every line ends, and each that is not a comment has seven fields.
bool WholeCookieFile(const std::string& content)
{
    if (!content.empty() && content.back() != '\n')
        return false;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0))
            continue;
        if (std::count(line.begin(), line.end(), '\t') != 6)
            return false;
    }
    return true;
}

class CliFaults : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KARVELO_CLI_PATH, programFolder.File("karvelo-cli"));
        std::filesystem::create_directories(data.File("karvelo"));
    }

    void StartSite(const std::string& scenario = {})
    {
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
    }

    std::string WordListFile() const { return programFolder.File("Karvelo.doc"); }
    std::string CookieFile() const { return data.File("karvelo/cookies.txt"); }

    static void Write(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // Starts the program with its output thrown away; the pid, or -1.
    pid_t Start(const std::vector<std::string>& arguments)
    {
        const std::string program = programFolder.File("karvelo-cli");
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + data.Path(), "HOME=" + data.Path(),
                                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                                "http_proxy=" + site->ProxyUrl(), testsupport::ShortRetryPauses};
        // The sanitizer settings of the build reach the copy too.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const pid_t pid = testsupport::SpawnProgram(program, arguments, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits for the program to end by itself; its exit status, or -1 (killed after a minute).
    static int Finish(pid_t pid) { return testsupport::FinishProgram(pid); }

    int Run(const std::vector<std::string>& arguments)
    {
        const pid_t pid = Start(arguments);
        return pid > 0 ? Finish(pid) : -1;
    }

    TempFolder programFolder;
    TempFolder data;
    std::optional<SiteServer> site;
};

struct KillCase {
    const char* name;
    int itemsBeforeKill;  // the kill comes as soon as the file holds this many items
};

class KilledMidRun : public CliFaults, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidRun, LeavesTheWordListAndTheCookieFileEachWhole)
{
    StartSite();
    const std::uintmax_t threshold = WordListAfter(GetParam().itemsBeforeKill).size();

    int status = 0;
    bool ended = false;
    // The last items of the last page take microseconds, so a run may end by itself between the
    // poll that saw the threshold and the kill; such a try shows nothing and is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Write(WordListFile(), OldWordList);
        Write(CookieFile(), KeptCookieLine);
        const pid_t pid = Start({"--pages", "76", "ab"});
        ASSERT_GT(pid, 0);
        // Polls the file's size and kills the moment it shows enough items: any step of the run may be under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        status = 0;
        ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(WordListFile(), error);
            if (!error && size >= threshold && size != OldWordList.size())
                break;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (ended || WIFSIGNALED(status))
            break;
    }
    ASSERT_FALSE(ended) << "the run ended before the kill";
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::optional<std::string> words = ReadWholeFile(WordListFile());
    ASSERT_TRUE(words);
    const std::optional<int> items = ItemsInWordList(*words);
    ASSERT_TRUE(items) << "Karvelo.doc is torn: " << words->size() << " bytes";
    EXPECT_GE(*items, GetParam().itemsBeforeKill);

    const std::optional<std::string> cookies = ReadWholeFile(CookieFile());
    ASSERT_TRUE(cookies);
    EXPECT_TRUE(WholeCookieFile(*cookies)) << *cookies;
    EXPECT_NE(cookies->find(".example.org\tTRUE\t/\tFALSE\t2145916799\tkeep\tme"), std::string::npos) << *cookies;
}

const KillCase killCases[] = {
    {"AfterTheFirstItem", 1},
    {"AfterTheSecondItem", 2},
    {"EarlyOnTheSecondPage", 12},
    {"HalfwayThroughThePages", 380},
    // Items 751 to 760 expire the site's cookies, which rewrites the cookie file.
    {"WhileTheLastPageClearsTheCookies", 751},
    {"OnTheLastPageAfterTheClearing", 753},
};

INSTANTIATE_TEST_SUITE_P(Table, KilledMidRun, testing::ValuesIn(killCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFaults, AWordListThatCannotBeWrittenLetsTheRunGoOnChangesNothingThereAndSaysSo)
{
    StartSite();
    // A folder where the file should be: no write can replace it.
    std::filesystem::create_directory(WordListFile());
    Write(WordListFile() + "/inside", "saved before");

    // The run goes on, but never ends looking like success.
    EXPECT_EQ(Run({"--pages", "3", "ab"}), 5);

    EXPECT_EQ(site->Requests().size(), 3u);
    EXPECT_TRUE(std::filesystem::is_directory(WordListFile()));
    EXPECT_EQ(ReadWholeFile(WordListFile() + "/inside"), std::optional<std::string>("saved before"));
    // Only the folder and the program: no temporary file left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(programFolder.Path()),
                            std::filesystem::directory_iterator()), 2);
    // The rest of the run is as usual: the cookie file is written at the end.
    const std::optional<std::string> cookies = ReadWholeFile(CookieFile());
    ASSERT_TRUE(cookies);
    EXPECT_TRUE(WholeCookieFile(*cookies));
}

TEST_F(CliFaults, APipeAtTheWordListPathNeitherBlocksTheRunNorIsReplaced)
{
    StartSite();
    ASSERT_EQ(mkfifo(WordListFile().c_str(), 0644), 0);

    // Nobody reads the pipe: a write into it would wait for ever, and Finish gives up after a minute.
    // The list was not saved, and the run says so.
    EXPECT_EQ(Run({"--pages", "3", "ab"}), 5);

    EXPECT_EQ(site->Requests().size(), 3u);
    struct stat info {};
    ASSERT_EQ(lstat(WordListFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(programFolder.Path()),
                            std::filesystem::directory_iterator()), 2);
}

TEST_F(CliFaults, TemporaryFilesOfAKilledRunAreRemovedAtTheNextRun)
{
    StartSite();
    // What a run killed between creating its temporary file and renaming it leaves behind.
    Write(programFolder.File(".Karvelo.doc.k9Qz2A"), "ab");
    Write(programFolder.File(".Karvelo.doc.Xr0mT7"), WordListAfter(3));
    // Files of the user's own that only look alike stay.
    Write(programFolder.File(".Karvelo.doc.notes"), "mine");
    Write(programFolder.File("Karvelo.doc.k9Qz2A"), "mine too");

    EXPECT_EQ(Run({"--pages", "1", "ab"}), 0);

    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(10)));
    EXPECT_FALSE(std::filesystem::exists(programFolder.File(".Karvelo.doc.k9Qz2A")));
    EXPECT_FALSE(std::filesystem::exists(programFolder.File(".Karvelo.doc.Xr0mT7")));
    EXPECT_EQ(ReadWholeFile(programFolder.File(".Karvelo.doc.notes")), std::optional<std::string>("mine"));
    EXPECT_EQ(ReadWholeFile(programFolder.File("Karvelo.doc.k9Qz2A")), std::optional<std::string>("mine too"));
}

TEST_F(CliFaults, ADanglingLinkAtTheWordListPathStaysAndItsFileHoldsTheList)
{
    StartSite();
    std::filesystem::create_symlink("words.txt", WordListFile());

    EXPECT_EQ(Run({"--pages", "2", "ab"}), 0);

    EXPECT_TRUE(std::filesystem::is_symlink(WordListFile()));
    EXPECT_EQ(ReadWholeFile(programFolder.File("words.txt")), std::optional<std::string>(WordListAfter(20)));
}

struct CookieFileCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: a folder at the path
};

class BadCookieFile : public CliFaults, public testing::WithParamInterface<CookieFileCase> {};

TEST_P(BadCookieFile, TheRunIsWholeAndNoFolderIsReplaced)
{
    StartSite();
    if (GetParam().content) {
        Write(CookieFile(), *GetParam().content);
    } else {
        std::filesystem::create_directory(CookieFile());
        Write(CookieFile() + "/inside", "saved before");
    }

    EXPECT_EQ(Run({"--pages", "2", "ab"}), 0);

    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(20)));
    // The site's cookies came from the site alone: nothing from the bad file went out.
    const auto requests = site->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].cookie.has_value());
    if (GetParam().content) {
        const std::optional<std::string> cookies = ReadWholeFile(CookieFile());
        ASSERT_TRUE(cookies);
        EXPECT_TRUE(WholeCookieFile(*cookies)) << *cookies;
    } else {
        EXPECT_TRUE(std::filesystem::is_directory(CookieFile()));
        EXPECT_EQ(ReadWholeFile(CookieFile() + "/inside"), std::optional<std::string>("saved before"));
    }
}

std::string Garbage()
{
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919 + 13) % 256);
    return bytes;
}

const CookieFileCase cookieFileCases[] = {
    {"Garbage", Garbage()},
    {"Empty", std::string()},
    {"TabsWithoutCookies", std::string("\t\t\t\t\t\t\n\t\n#\n")},
    {"AFolder", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, BadCookieFile, testing::ValuesIn(cookieFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFaults, APageOfBinaryNoiseListsNothingAndTheNextPageIsListed)
{
    StartSite(R"({"rules": [{"pn": 0, "behaviour": "noise", "size": 300000}]})");

    EXPECT_EQ(Run({"--pages", "2", "ab"}), 0);

    std::string expected;
    for (int n = 11; n <= 20; ++n)
        expected += (n > 11 ? "\r\n" : "") + Gbk("ab问题" + std::to_string(n));
    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(expected));
    EXPECT_EQ(site->Requests().size(), 2u);
}

}  // namespace
}  // namespace karvelo
