// karvelo-cli asked to stop by a signal in the middle of a run, and writing to a stdout that fails.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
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

using testsupport::ItemsInWordList;
using testsupport::WordListAfter;

// The printed word list after `items` items: UTF-8 lines.
std::string PrintedAfter(int items)
{
    std::string lines;
    for (int n = 1; n <= items; ++n)
        lines += "ab问题" + std::to_string(n) + "\n";
    return lines;
}

enum class Stdout { File, Full, Closed, PipeWithoutReader };

class CliEnd : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KARVELO_CLI_PATH, programFolder.File("karvelo-cli"));
    }

    void StartSite(const std::string& scenario = {})
    {
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
    }

    std::string WordListFile() const { return programFolder.File("Karvelo.doc"); }
    std::string CookieFile() const { return data.File("karvelo/cookies.txt"); }
    std::string OutFile() const { return data.File("out.txt"); }
    std::string ErrFile() const { return data.File("err.txt"); }

    // Starts the copy with stdout as asked and stderr in a file; the pid, or -1.
    pid_t Start(const std::vector<std::string>& arguments, Stdout out = Stdout::File)
    {
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + data.Path(), "HOME=" + data.Path(),
                                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                                "http_proxy=" + (site ? site->ProxyUrl() : "http://127.0.0.1:9"),
                                                testsupport::ShortRetryPauses};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out == Stdout::File)
            posix_spawn_file_actions_addopen(&actions, 1, OutFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        else if (out == Stdout::Full)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        else if (out == Stdout::Closed)
            posix_spawn_file_actions_addclose(&actions, 1);
        int pipeEnds[2] = {-1, -1};
        if (out == Stdout::PipeWithoutReader && pipe(pipeEnds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
            // Nobody will read: the first write to it fails, as with a reader that has gone.
            close(pipeEnds[0]);
        }
        posix_spawn_file_actions_addopen(&actions, 2, ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid =
            testsupport::SpawnProgram(programFolder.File("karvelo-cli"), arguments, environment, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        return pid;
    }

    // Waits for the program to end by itself: its exit status, or -1 when it was killed after a minute
    // or did not exit normally.
    static int Finish(pid_t pid) { return testsupport::FinishProgram(pid); }

    // Everything in the program's folder: the program and the word list, nothing left over.
    std::set<std::string> ProgramFolderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(programFolder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    TempFolder programFolder;
    TempFolder data;
    std::optional<SiteServer> site;
};

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase signalCases[] = {{"Sigterm", SIGTERM}, {"Sigint", SIGINT}};

class SignalWhileAPageArrives : public CliEnd, public testing::WithParamInterface<SignalCase> {};

// The second page comes a byte at a time; the signal arrives while it does. The run takes the page
// in, lists nothing more, and ends with what the first page gave, saved and printed.
TEST_P(SignalWhileAPageArrives, EndsTheRunAfterThePageWithEverythingSaved)
{
    StartSite(R"({"rules": [{"pn": 10, "behaviour": "trickle", "interval": 0.001}]})");
    const pid_t pid = Start({"--pages", "3", "ab"});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (site->Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(site->Requests().size(), 2u);
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run ended before the signal";
    kill(pid, GetParam().signal);

    EXPECT_EQ(Finish(pid), 128 + GetParam().signal);
    EXPECT_EQ(site->Requests().size(), 2u) << "no page is asked for after the signal";
    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(10)));
    EXPECT_EQ(ReadWholeFile(OutFile()), std::optional<std::string>(PrintedAfter(10)));
    EXPECT_EQ(ProgramFolderEntries(), (std::set<std::string>{"karvelo-cli", "Karvelo.doc"}));
    const std::optional<std::string> cookies = ReadWholeFile(CookieFile());
    ASSERT_TRUE(cookies) << "the cookie store is saved before the program ends";
    EXPECT_NE(cookies->find("BAIDUID"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalWhileAPageArrives, testing::ValuesIn(signalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page that never comes may hold the run for as long as the network allows; a second signal
// ends the program at once, as a second Ctrl-C does.
TEST_F(CliEnd, ASecondSignalEndsTheProgramWhileAPageHangs)
{
    StartSite(R"({"rules": [{"pn": 10, "behaviour": "silent"}]})");
    const pid_t pid = Start({"--pages", "3", "ab"});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (site->Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(site->Requests().size(), 2u);
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        const auto limit = start + std::chrono::seconds(5);
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the second signal was ignored";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    } else {
        // The run may also have left the hanging page by itself at the first signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
    }
    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(10)));
    EXPECT_EQ(ProgramFolderEntries(), (std::set<std::string>{"karvelo-cli", "Karvelo.doc"}));
}

struct MidRunCase {
    const char* name;
    int itemsBeforeSignal;  // the signal comes as soon as the file holds this many items
};

void PrintTo(const MidRunCase& c, std::ostream* out) { *out << c.name; }

class SigtermMidRun : public CliEnd, public testing::WithParamInterface<MidRunCase> {};

// A fast site: the signal may come while the word list is being saved. The save finishes, the run
// ends at its next item, and no temporary file of the save is left beside the word list.
TEST_P(SigtermMidRun, LeavesTheWordListWholeAndNoTemporaryFile)
{
    StartSite();
    const std::uintmax_t threshold = WordListAfter(GetParam().itemsBeforeSignal).size();
    const pid_t pid = Start({"--pages", "76", "ab"});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(WordListFile(), error);
        if (!error && size >= threshold)
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_FALSE(ended) << "the run ended before the signal";
    kill(pid, SIGTERM);

    EXPECT_EQ(Finish(pid), 128 + SIGTERM);
    const std::optional<std::string> words = ReadWholeFile(WordListFile());
    ASSERT_TRUE(words);
    const std::optional<int> items = ItemsInWordList(*words);
    ASSERT_TRUE(items) << "Karvelo.doc is torn: " << words->size() << " bytes";
    EXPECT_GE(*items, GetParam().itemsBeforeSignal);
    // At most the page under way when the signal came is fetched after the last item listed.
    EXPECT_LE(site->Requests().size(), std::size_t(*items / 10 + 1));
    EXPECT_EQ(ReadWholeFile(OutFile()), std::optional<std::string>(PrintedAfter(*items)));
    EXPECT_EQ(ProgramFolderEntries(), (std::set<std::string>{"karvelo-cli", "Karvelo.doc"}));
}

const MidRunCase midRunCases[] = {
    {"AfterTheFirstItem", 1},
    {"AfterAFewItems", 5},
    {"HalfwayThroughThePages", 380},
    {"WhileTheLastPageClearsTheCookies", 751},
};

INSTANTIATE_TEST_SUITE_P(Table, SigtermMidRun, testing::ValuesIn(midRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;
    Stdout out;
    bool harvests;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

const OutputCase outputCases[] = {
    {"WordListToAFullDevice", {"--pages", "1", "ab"}, Stdout::Full, true},
    {"AnswersToAFullDevice", {"--answers", "--pages", "1", "ab"}, Stdout::Full, true},
    {"HelpToAFullDevice", {"--help"}, Stdout::Full, false},
    {"VersionToAFullDevice", {"--version"}, Stdout::Full, false},
    {"WordListToAClosedStdout", {"--pages", "1", "ab"}, Stdout::Closed, true},
    {"HelpToAClosedStdout", {"--help"}, Stdout::Closed, false},
};

class OutputThatCannotBeWritten : public CliEnd, public testing::WithParamInterface<OutputCase> {};

TEST_P(OutputThatCannotBeWritten, IsReportedWithStatus74)
{
    StartSite();
    const pid_t pid = Start(GetParam().arguments, GetParam().out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Finish(pid), 74);
    const std::optional<std::string> errors = ReadWholeFile(ErrFile());
    ASSERT_TRUE(errors);
    EXPECT_NE(errors->find("karvelo-cli: cannot write the output: "), std::string::npos) << *errors;
    if (GetParam().harvests) {
        // The run itself is whole: the site was asked once, and only by the harvest.
        ASSERT_EQ(site->Requests().size(), 1u);
        EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(10)));
    } else {
        EXPECT_TRUE(site->Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputThatCannotBeWritten, testing::ValuesIn(outputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `karvelo-cli … | head -1`: the reader goes away and the program ends on SIGPIPE while it prints.
// Everything it keeps on disk is saved before the printing starts.
TEST_F(CliEnd, AReaderThatGoesAwayLosesNoSavedState)
{
    StartSite();
    // 2.5 is never the last page, so the site's cookies stay in the store to be saved.
    const pid_t pid = Start({"--pages", "2.5", "ab"}, Stdout::PipeWithoutReader);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(WordListAfter(20)));
    const std::optional<std::string> cookies = ReadWholeFile(CookieFile());
    ASSERT_TRUE(cookies) << "the cookie store is saved before the lists are printed";
    EXPECT_NE(cookies->find("BAIDUID"), std::string::npos);
}

}  // namespace
}  // namespace karvelo
