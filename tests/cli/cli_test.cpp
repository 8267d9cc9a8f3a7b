// karvelo-cli run as a program: copied into a fresh folder, with its own data folder and proxy.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/version.h"
#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

extern char** environ;

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::LoggedRequest;
using testsupport::ReadWholeFile;
using testsupport::SiteServer;
using testsupport::TempFolder;

using Outcome = testsupport::ProgramOutcome;

// Runs the copied program with the given arguments and environment until it ends (killed after a minute).
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment)
{
    // The empty fourth argument and the 60 go straight to testsupport::RunProgram; as the comment
    // above says, the 60 is the minute after which a run that has not ended is killed.
    return testsupport::RunProgram(program, arguments, environment, {}, 60);
}

// One copy of the program in a fresh folder, with a data folder of its own.
class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test copies the program into its own empty folder, so Karvelo.doc, which the tests
        // look for beside the program, is absent until a run writes it; UsageErrors relies on
        // that.
        std::filesystem::copy_file(KARVELO_CLI_PATH, ProgramPath());
    }

    void StartSite(const std::string& scenario = {})
    {
        // An empty scenario gives the site's default pages; the tests pass JSON rules to change
        // single pages. A site is started only by tests that need one.
        site.emplace(scenario);
        ASSERT_TRUE(site->Running());
    }

    std::string ProgramPath() const { return programFolder.File("karvelo-cli"); }
    std::string WordListFile() const { return programFolder.File("Karvelo.doc"); }
    std::string CookieFile() const { return data.File("karvelo/cookies.txt"); }

    // Environment() is read at each call, so only a site started before Run becomes the proxy of
    // that run.
    Outcome Run(const std::vector<std::string>& arguments) { return RunProgram(ProgramPath(), arguments, Environment()); }

    // Without a site there is no request log, so this gives an empty list and tests can still
    // check that nothing was fetched.
    std::vector<LoggedRequest> Requests() const { return site ? site->Requests() : std::vector<LoggedRequest>(); }

    // Runs the copied program with stderr on a pseudo-terminal in raw mode, so `err` holds the bytes
    // the terminal received as they were written; stdout goes to a file.
    Outcome RunOnTerminal(const std::vector<std::string>& arguments)
    {
        // Returned untouched when the pseudo-terminal cannot be set up, so the caller then sees
        // only Outcome's defaults.
        Outcome outcome;
        // O_NOCTTY keeps the test process from taking the new terminal as its controlling
        // terminal.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt must both succeed before the other end can be opened by name.
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            return outcome;
        // This is the end the program writes to as its stderr; the test reads what it writes from
        // `terminal`.
        const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        termios raw{};
        if (side < 0 || tcgetattr(side, &raw) != 0)
            return outcome;
        // Raw mode turns off output processing, so a "\n" arrives as "\n" and not "\r\n", and
        // Screen sees the exact bytes the program wrote.
        cfmakeraw(&raw);
        tcsetattr(side, TCSANOW, &raw);
        const std::string outFile = data.File("out.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is /dev/null so the program can never read the test's own input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // After the dup2 the child closes both original descriptors, so fd 2 is the child's only
        // hold on the terminal and its exit closes that end for good.
        posix_spawn_file_actions_adddup2(&actions, side, 2);
        posix_spawn_file_actions_addclose(&actions, terminal);
        posix_spawn_file_actions_addclose(&actions, side);
        const pid_t pid = testsupport::SpawnProgram(ProgramPath(), arguments, Environment(), &actions);
        posix_spawn_file_actions_destroy(&actions);
        // The test drops its own copy at once; while any holder remains, the read below would
        // never report EIO and the loop would run until the deadline.
        close(side);
        // The terminal reports EIO once the program, its last holder, has closed it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pollfd stream = {terminal, POLLIN, 0};
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            // Each poll waits at most a second; a timeout or a failed poll goes back to the
            // deadline check, so a silent program costs at most the minute.
            if (poll(&stream, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            // A read of zero, or a failure other than EINTR (EIO after the program's exit), ends
            // the loop. An interrupted read is tried again.
            if (got <= 0 && errno != EINTR)
                break;
            if (got > 0)
                outcome.err.append(buffer, static_cast<std::size_t>(got));
        }
        // The terminal is closed before waiting for the program, and the status is taken only when
        // the spawn gave a pid.
        close(terminal);
        if (pid > 0)
            outcome.status = testsupport::FinishProgram(pid);
        // A missing output file gives empty `out`, not a failure.
        outcome.out = ReadWholeFile(outFile).value_or("");
        return outcome;
    }

    std::vector<std::string> Environment() const
    {
        // HOME and XDG_DATA_HOME both point at `data`, where CookieFile looks; PATH and LANG are
        // fixed so the host's settings cannot change the run.
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + data.Path(), "HOME=" + data.Path(),
                                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8", testsupport::ShortRetryPauses};
        // Without a site the proxy is a port that refuses, so nothing leaves the machine.
        environment.push_back("http_proxy=" + (site ? site->ProxyUrl() : std::string("http://127.0.0.1:9")));
        // Port 9 on the loopback is assumed to refuse, so a run without a site fails every page at
        // once.
        return environment;
    }

    TempFolder programFolder;
    TempFolder data;
    std::optional<SiteServer> site;
};

// UTF-8 lines as the program prints them, each ending in "\n".
std::string Lines(const std::string& keyword, const std::string& kind, int first, int count)
{
    // Numbering starts at `first`: Lines("k", "问题", 11, 10) gives "k问题11\n" through "k问题20\n", the
    // second page's ten items.
    std::string lines;
    for (int n = first; n < first + count; ++n)
        lines += keyword + kind + std::to_string(n) + "\n";
    return lines;
}

TEST_F(Cli, HelpIsPrintedAndNothingIsFetched)
{
    StartSite();
    const Outcome outcome = Run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    // Only the usage line is checked, so other text in the help can change freely.
    EXPECT_NE(outcome.out.find("karvelo-cli [--pages N] [--answers] KEYWORD"), std::string::npos);
    // The site is running, so an empty log proves --help asked for nothing at all.
    EXPECT_TRUE(Requests().empty());
}

// The commands are found from the classic help, one line each, and the help fits a terminal of
// 80 columns.
TEST_F(Cli, HelpListsTheCommandsOneLineEach)
{
    // No site: any fetch would fail, and only stdout is used.
    const std::string help = Run({"--help"}).out;
    for (const char* command : {"mine", "library", "analyse"}) {
        // A command counts only at the start of a line, two spaces in and followed by a space, so
        // a name mentioned inside other text does not match.
        const std::string start = std::string("\n  ") + command + " ";
        const std::size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos) << command;
        // The line runs from after the "\n" to the next "\n"; on the last line find gives npos,
        // and substr then takes the rest of the text.
        const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
        // For "mine", start is 8 bytes ("\n  mine "), and the line without its "\n" must exceed 18
        // bytes, so the summary after the name is at least 12 bytes.
        EXPECT_GT(line.size(), start.size() + 10) << "a summary follows the name: " << line;
    }
    std::size_t from = 0;
    // Only lines ending in "\n" are measured, and the width is counted in bytes, so each Chinese
    // character counts as three columns here.
    for (std::size_t end = help.find('\n'); end != std::string::npos; from = end + 1, end = help.find('\n', from))
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
}

TEST_F(Cli, VersionIsPrintedAndNothingIsFetched)
{
    StartSite();
    const Outcome outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    // The whole of stdout must be the one line with the version from base/version.h.
    EXPECT_EQ(outcome.out, std::string("karvelo-cli ") + KarveloVersion + "\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(Requests().empty());
    // The help must also name --version, with this exact spacing.
    EXPECT_NE(Run({"--help"}).out.find("  --version     show the program's version\n"), std::string::npos);
}

struct UsageMessageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string firstLine;
};

// GoogleTest prints a parameter with PrintTo in failure messages; the name alone keeps them short.
void PrintTo(const UsageMessageCase& c, std::ostream* out) { *out << c.name; }

const std::vector<UsageMessageCase> usageMessageCases = {
    {"NoKeyword", {"--pages", "2"}, "karvelo-cli: no KEYWORD given"},
    {"TwoKeywords", {"a", "b"}, "karvelo-cli: more than one KEYWORD given"},
    {"UnknownLongOption", {"--page", "3", "a"}, "karvelo-cli: unknown option --page"},
    {"UnknownShortOption", {"-x", "a"}, "karvelo-cli: unknown option -x"},
    {"ANegativeNumberBeforeTheEndOfOptions", {"-5"}, "karvelo-cli: unknown option -5"},
    {"AFlagGivenAValue", {"--answers=true", "a"}, "karvelo-cli: unknown option --answers=true"},
    {"HelpGivenAValue", {"--help=1"}, "karvelo-cli: unknown option --help=1"},
    {"PagesWithoutItsValue", {"a", "--pages"}, "karvelo-cli: --pages needs a value"},
    {"TheFirstUnknownOptionIsNamed", {"--bogus", "--help"}, "karvelo-cli: unknown option --bogus"},
};

class UsageMessages : public Cli, public testing::WithParamInterface<UsageMessageCase> {};

TEST_P(UsageMessages, NameTheProblemOnTheFirstLine)
{
    const Outcome outcome = Run(GetParam().arguments);
    // 64 is the status every usage error must end with.
    EXPECT_EQ(outcome.status, 64);
    // With no line break, find gives npos and the whole of stderr is compared.
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), GetParam().firstLine);
    // The usage line must follow a "\n", so it can never be the first line, which names the
    // problem.
    EXPECT_NE(outcome.err.find("\nUsage: karvelo-cli [--pages N] [--answers] KEYWORD\n"), std::string::npos);
}

// The generator turns each case's name into the test's name, so names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsageMessages, testing::ValuesIn(usageMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    // Every byte is encoded, letters too: "ab" reaches the site as "%61%62".
    std::string keyword;  // as the site receives it, percent-encoded
    int pages;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

const std::vector<AcceptedCase> acceptedCases = {
    {"PagesBeforeTheKeyword", {"--pages", "2", "ab"}, "%61%62", 2},
    {"PagesAfterTheKeyword", {"ab", "--pages", "2"}, "%61%62", 2},
    {"PagesWithAnEqualsSign", {"--pages=2", "ab"}, "%61%62", 2},
    {"TheLastPagesCounts", {"--pages", "3", "--pages", "1", "ab"}, "%61%62", 1},
    {"ALoneDashIsAKeyword", {"--pages", "1", "-"}, "%2D", 1},
    {"AKeywordLikeAnOptionAfterTheEnd", {"--pages", "1", "--", "--help"}, "%2D%2D%68%65%6C%70", 1},
    {"AKeywordLikeANegativeNumberAfterTheEnd", {"--pages", "1", "--", "-5"}, "%2D%35", 1},
    {"TheEndOfOptionsAfterTheKeyword", {"--pages", "1", "ab", "--"}, "%61%62", 1},
    {"AnswersTwice", {"--answers", "--answers", "--pages", "1", "ab"}, "%61%62", 1},
};

class AcceptedCommandLines : public Cli, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedCommandLines, HarvestTheKeywordForThePages)
{
    StartSite();
    const Outcome outcome = Run(GetParam().arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<LoggedRequest> requests = Requests();
    // The number of requests is the page count the command line asked for; TheLastPagesCounts
    // therefore expects one.
    ASSERT_EQ(requests.size(), std::size_t(GetParam().pages));
    // The trailing "&" ends the match at the word's end, so a longer keyword that begins with the
    // expected one fails.
    EXPECT_NE(requests[0].target.find("word=" + GetParam().keyword + "&"), std::string::npos) << requests[0].target;
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedCommandLines, testing::ValuesIn(acceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

const std::vector<UsageCase> usageCases = {
    {"NoKeyword", {}},
    {"TwoKeywords", {"a", "b"}},
    {"UnknownOption", {"--page", "3", "a"}},
    {"PagesWithoutItsValue", {"a", "--pages"}},
    {"OnlyOptions", {"--answers", "--pages", "2"}},
};

class UsageErrors : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, EndWithStatus64AndFetchNothing)
{
    StartSite();
    const Outcome outcome = Run(GetParam().arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Usage"), std::string::npos);
    EXPECT_TRUE(Requests().empty());
    // A usage error must not write even an empty word list.
    EXPECT_FALSE(ReadWholeFile(WordListFile()));
}

INSTANTIATE_TEST_SUITE_P(Table, UsageErrors, testing::ValuesIn(usageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string stderrLine;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const std::vector<RefusalCase> refusalCases = {
    {"EmptyKeyword", {""}, "信息：请输入关键字\n"},
    {"EmptyKeywordWithEmptyPageCount", {"--pages", "", ""}, "信息：请输入关键字\n"},
    {"EmptyPageCount", {"--pages", "", "a"}, "信息：页数不能为空\n"},
    {"EmptyPageCountAfterTheEqualsSign", {"--pages=", "a"}, "信息：页数不能为空\n"},
    // The keyword is checked first, as in the window.
    {"EmptyKeywordWithAPageCountThatAsksForNone", {"--pages", "abc", ""}, "信息：请输入关键字\n"},
};

class Refusals : public Cli, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ReportTheMessageAndEndWithStatus2)
{
    StartSite();
    const Outcome outcome = Run(GetParam().arguments);
    // Refusals end with 2, unlike usage errors, which end with 64.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    // stderr is only the message: no usage text and no summary line follow.
    EXPECT_EQ(outcome.err, GetParam().stderrLine);
    EXPECT_TRUE(Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each status text is printed once, when it changes: not once per item as the canvases are written.
TEST_F(Cli, TwoPagesPrintTheWordListAndEachStatusOnce)
{
    StartSite();
    const Outcome outcome = Run({"--pages", "2", "手机"});
    EXPECT_EQ(outcome.status, 0);
    // Two pages of ten items give twenty lines on stdout, in page order.
    EXPECT_EQ(outcome.out, Lines("手机", "问题", 1, 20));
    // Each count is printed once, then the cookie message and the summary: five lines in all.
    EXPECT_EQ(outcome.err,
              "已挖掘10个词\n已挖掘20个词\nCookie清除完毕\n"
              "karvelo-cli: pages fetched 2, failed 0, refused 0, keywords 20\n");

    const std::vector<LoggedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The request line carries an absolute URL, as sent to a proxy; pn=10 with rn=10 is the second
    // page of ten results, and the keyword is percent-encoded in the site's encoding.
    EXPECT_EQ(requests[1].requestLine,
              "GET http://zhidao.baidu.com/search?word=%CA%D6%BB%FA&lm=0&rn=10&sort=0&ie=gbk&pn=10 HTTP/1.0");

    // The word list holds the same lines, converted to GBK.
    std::string file = Gbk(Lines("手机", "问题", 1, 20));
    // The last keyword has no line break after it.
    file.pop_back();  // no line break after the last keyword
    std::string crlf;
    // Every "\n" becomes "\r\n": "a\nb" becomes "a\r\nb".
    for (char c : file)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ReadWholeFile(WordListFile()), std::optional<std::string>(crlf));
}

TEST_F(Cli, AnswersArePrintedOnRequest)
{
    StartSite();
    const Outcome outcome = Run({"--answers", "--pages", "1", "ab"});
    EXPECT_EQ(outcome.status, 0);
    // --answers changes the kind printed from 问题 to 回答, with the same numbering.
    EXPECT_EQ(outcome.out, Lines("ab", "回答", 1, 10));
}

TEST_F(Cli, CookiesAreKeptAcrossRunsAndTheSiteDomainsAreExpiredOnTheLastPage)
{
    StartSite();
    // One page is also the last page, so BAIDUID is gone from the store and ZDHOST stays.
    ASSERT_EQ(Run({"--pages", "1", "a"}).status, 0);
    const std::optional<std::string> file = ReadWholeFile(CookieFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("BAIDUID"), std::string::npos);
    EXPECT_NE(file->find("ZDHOST"), std::string::npos);

    // A page count of zero is a usage error: no request is made and the store is left as the first
    // run saved it.
    ASSERT_EQ(Run({"--pages", "0", "a"}).status, 64);  // fetches nothing, keeps the store as it was
    // 2.5 is read as two pages, and neither is the last page, so the cookies the site sets are
    // kept.
    ASSERT_EQ(Run({"--pages", "2.5", "a"}).status, 0);  // never the last page: cookies stay
    const std::vector<LoggedRequest> requests = Requests();
    // One request from the first run, none from the second and two from the third.
    ASSERT_EQ(requests.size(), 3u);
    // The third run's first request sends the ZDHOST cookie saved by the first run, so the store
    // is read back from disk.
    EXPECT_EQ(requests[1].cookie, std::optional<std::string>("ZDHOST=host-only"));
    const std::optional<std::string> kept = ReadWholeFile(CookieFile());
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("BAIDUID"), std::string::npos) << "saved when the program ends";
}

TEST_F(Cli, KeywordCharactersGbkCannotHoldGoInGb18030AndBytesThatAreNoUtf8BecomeQuestionMarks)
{
    StartSite();
    // The keyword holds a character outside GBK and a byte that starts no UTF-8 sequence; the
    // expected word has four bytes for the first and "%3F", a question mark, for the second.
    ASSERT_EQ(Run({"--pages", "1", "a\xF0\x9F\x98\x80\xFF" "b"}).status, 0);
    const std::vector<LoggedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].target.find("word=%61%94%39%FC%36%3F%62&"), std::string::npos) << requests[0].target;
}

TEST_F(Cli, CharactersGbkCannotHoldComeBackFromThePageAsTheyWent)
{
    StartSite();
    const std::string keyword = "\xE2\x84\xA2\xC2\xA9\xE2\x80\xA2\xC2\xA5\xE3\x80\x9C\xF0\x9F\x98\x80";  // ™©•¥〜😀
    const Outcome outcome = Run({"--pages", "1", keyword});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Lines(keyword, "问题", 1, 10));
    const std::optional<std::string> file = ReadWholeFile(WordListFile());
    ASSERT_TRUE(file);
    // The first 18 bytes of the file are the keyword as the site received it; none of its
    // characters became "?".
    EXPECT_EQ(file->substr(0, 18), "\x81\x36\xBE\x34\x81\x30\x84\x38\x81\x36\xA6\x31\x81\x30\x84\x36\x81\x39")
        << "the word list holds the GB18030 bytes";
    // No "?" anywhere shows that no character of the keyword was lost on the way back.
    EXPECT_EQ(file->find('?'), std::string::npos);
}

TEST_F(Cli, PageCountIsConvertedToo)
{
    StartSite();
    // The full-width digit is converted before it is read as a number, so two pages are fetched.
    const Outcome outcome = Run({"--pages", "２", "a"});  // full-width two, as a user might type it
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(Cli, ABoxLineIsSplitAtItsLineBreaks)
{
    StartSite(R"({"rules": [{"results": {"titles": 1, "markup": "multiline"}}]})");
    const Outcome outcome = Run({"--pages", "1", "a"});
    // One title holding a line break prints as two lines, "a问题" and "1".
    EXPECT_EQ(outcome.out, "a问题\n1\n");
}

TEST_F(Cli, InvalidGbkOnThePageIsPrintedAsReplacementCharacters)
{
    // "st:0\">" + bytes 81 20 78 FF + "</a>"
    StartSite(R"({"rules": [{"body_base64": "c3Q6MCI+gSB4/zwvYT4="}]})");
    const Outcome outcome = Run({"--pages", "1", "a"});
    EXPECT_EQ(outcome.status, 0);
    // Each byte sequence that is not GBK becomes U+FFFD (EF BF BD), while the space and the "x"
    // pass through unchanged.
    EXPECT_EQ(outcome.out, "\xEF\xBF\xBD x\xEF\xBF\xBD\n");
}

TEST_F(Cli, PageCountThatIsNoNumberIsAUsageErrorOfTwoLines)
{
    StartSite();
    const Outcome outcome = Run({"--pages", "abc", "a"});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    // Exactly two lines: the problem, then where to read the usage.
    EXPECT_EQ(outcome.err,
              "karvelo-cli: --pages \"abc\" is not a number; give a page count of 1 or more\n"
              "Run 'karvelo-cli --help' for the usage.\n");
    EXPECT_TRUE(Requests().empty());
}

struct PageCountCase {
    const char* name;
    std::string pages;
    // A value of 0 also means stdout stays empty and no word list is written.
    int requests;         // 0: refused as a usage error
    std::string problem;  // why it is refused
};

void PrintTo(const PageCountCase& c, std::ostream* out) { *out << c.name; }

// The count is read as the harvest reads it: truncated toward zero, then its low 32 bits.
const std::vector<PageCountCase> pageCountCases = {
    {"Zero", "0", 0, "asks for no page"},
    {"FullWidthZero", "\xEF\xBC\x90", 0, "asks for no page"},  // ０
    {"Negative", "-1", 0, "asks for no page"},
    {"NegativeFraction", "-0.5", 0, "asks for no page"},
    {"FractionBelowOne", "0.9", 0, "asks for no page"},
    {"ZeroBeforeAWord", "0abc", 0, "asks for no page"},
    {"NotANumber", "nan", 0, "is not a number"},
    {"Word", "abc", 0, "is not a number"},
    {"Blank", " ", 0, "is not a number"},
    {"ADigitAfterAWord", "a5", 0, "is not a number"},
    {"TooLargeForAnInteger", "1e30", 0, "asks for no page"},
    {"TwoToTheThirtyTwo", "4294967296", 0, "asks for no page"},
    {"TheEndOfOptions", "--", 0, "is not a number"},
    {"AFractionIsTruncated", "2.7", 2, ""},
    {"OnlyTheLow32BitsCount", "4294967297", 1, ""},
    {"FullWidthDigits", "\xEF\xBC\x92", 2, ""},  // ２
};

class PageCounts : public Cli, public testing::WithParamInterface<PageCountCase> {};

TEST_P(PageCounts, AskForPagesOrAreAUsageError)
{
    StartSite();
    const Outcome outcome = Run({"--pages", GetParam().pages, "a"});
    // The request count is checked first, whatever the outcome.
    EXPECT_EQ(Requests().size(), std::size_t(GetParam().requests));
    if (GetParam().requests == 0) {
        EXPECT_EQ(outcome.status, 64);
        EXPECT_EQ(outcome.out, "");
        // The problem and where to read more; the whole usage would push the problem off screen.
        EXPECT_EQ(outcome.err, "karvelo-cli: --pages \"" + GetParam().pages + "\" " + GetParam().problem +
                                   "; give a page count of 1 or more\nRun 'karvelo-cli --help' for the usage.\n");
        // A refused count writes no word list.
        EXPECT_FALSE(ReadWholeFile(WordListFile()));
    } else {
        EXPECT_EQ(outcome.status, 0);
        // Each page gives ten items, numbered on from the page before.
        EXPECT_EQ(outcome.out, Lines("a", "问题", 1, 10 * GetParam().requests));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PageCounts, testing::ValuesIn(pageCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AKeywordMayBeginWithADashAfterTheEndOfOptions)
{
    StartSite();
    const Outcome outcome = Run({"--pages=1", "--", "-x"});
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(Requests().size(), 1u);
    // After "--", "-x" is taken as the keyword and sent as "%2D%78".
    EXPECT_NE(Requests()[0].target.find("word=%2D%78&"), std::string::npos);
}

struct EndCase {
    const char* name;
    std::string scenario;  // empty: no site at all, the proxy refuses every connection
    int status;
    std::string out;
    std::string summary;   // the last line of stderr
    std::string said;      // a part of stderr; empty: nothing besides the canvases and the summary
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// Worked from the rows: 0 when every page arrived, 3 when any page was refused, even beside a
// failed one, and 4 when a page failed and none was refused.
std::vector<EndCase> EndCases()
{
    return {
        {"EveryPageArrived", "{}", 0, Lines("k", "问题", 1, 20),
         "karvelo-cli: pages fetched 2, failed 0, refused 0, keywords 20", ""},
        {"PagesWithoutResultsStillArrived", R"({"rules": [{"results": {"titles": 0}}]})", 0, "",
         "karvelo-cli: pages fetched 2, failed 0, refused 0, keywords 0", ""},
        {"TheSiteRefusedTheSecondPage", R"({"rules": [{"pn": 10, "status": 403}]})", 3, Lines("k", "问题", 1, 10),
         "karvelo-cli: pages fetched 1, failed 0, refused 1, keywords 10", "第2页被网站拒绝"},
        {"AHumanCheckOutranksAFailedPage",
         R"({"rules": [{"pn": 0, "status": 502, "body": "bad gateway"}, {"pn": 10, "status": 302, "headers": [["Location", "https://wappass.baidu.com/static/captcha/tuxing.html?a=1"]]}]})",
         3, "", "karvelo-cli: pages fetched 0, failed 1, refused 1, keywords 0", "第1页未能获取（HTTP 502）"},
        {"APageThatNeverCame", R"({"rules": [{"pn": 0, "status": 503, "body": "down"}]})", 4, Lines("k", "问题", 11, 10),
         "karvelo-cli: pages fetched 1, failed 1, refused 0, keywords 10", "第1页未能获取（HTTP 503）"},
        {"TheNetworkIsDown", "", 4, "", "karvelo-cli: pages fetched 0, failed 2, refused 0, keywords 0",
         "第2页未能获取"},
    };
}

class RunEnds : public Cli, public testing::WithParamInterface<EndCase> {};

TEST_P(RunEnds, WithAStatusAndASummaryThatTellWhatHappened)
{
    const EndCase& c = GetParam();
    // "{}" stands for a site with its default pages; an empty scenario starts no site, so the
    // refusing proxy is used.
    if (!c.scenario.empty())
        StartSite(c.scenario == "{}" ? std::string() : c.scenario);
    const Outcome outcome = Run({"--pages", "2", "k"});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    // The search starts before the final "\n", so it finds the break before the last line; for one
    // line it gives npos and the whole text is compared.
    const std::size_t last = outcome.err.rfind('\n', outcome.err.size() - 2);
    EXPECT_EQ(outcome.err.substr(last == std::string::npos ? 0 : last + 1), c.summary + "\n");
    if (c.said.empty())
        EXPECT_EQ(outcome.err.find("信息："), std::string::npos) << outcome.err;
    else
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    // A status that did not change is not printed again.
    std::set<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = outcome.err.find('\n'); end != std::string::npos; from = end + 1, end = outcome.err.find('\n', from))
        EXPECT_TRUE(lines.insert(outcome.err.substr(from, end - from)).second) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Table, RunEnds, testing::ValuesIn(EndCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A run of five pages, as the issue counted it: one line for each page's count, one for the cookies,
// the summary; 60 lines before, with each text repeated for every item.
TEST_F(Cli, FivePagesGiveSevenStatusLinesAndEveryTextOnce)
{
    StartSite();
    const Outcome outcome = Run({"--pages", "5", "k"});
    EXPECT_EQ(outcome.status, 0);
    // The whole of stderr is compared, so any extra or repeated status line fails the test.
    EXPECT_EQ(outcome.err,
              "已挖掘10个词\n已挖掘20个词\n已挖掘30个词\n已挖掘40个词\n已挖掘50个词\nCookie清除完毕\n"
              "karvelo-cli: pages fetched 5, failed 0, refused 0, keywords 50\n");
}

// What a terminal shows after `bytes`: a carriage return goes to the start of the line, ESC [ K
// clears from there to its end, a line feed starts the next line.
std::vector<std::string> Screen(const std::string& bytes)
{
    // Screen starts with one empty line, column 0, and column counts bytes.
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            // A carriage return only moves the column; the text stays until it is overwritten or
            // cleared.
            column = 0;
        } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
            lines.back().resize(column);
            // Skips the "[" and the "K" of the three-byte sequence.
            i += 2;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            // A byte overwrites what is at its column, and the line grows when it is written past
            // its end.
            lines.back().resize(std::max(lines.back().size(), column + 1));
            lines.back()[column++] = bytes[i];
        }
    }
    // Output ending in a line feed leaves an empty last line, which is dropped.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

struct TerminalCase {
    const char* name;
    std::string scenario;
    int keywords;
    std::vector<std::string> drawn;   // each drawn at least once, over the line before it
    std::vector<std::string> screen;  // the start of each line the terminal shows at the end
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

std::vector<TerminalCase> TerminalCases()
{
    // In the second case, the message lines stay above the status line, which is redrawn below
    // them before the summary.
    return {
        {"EveryPageArrived", "", 20, {"已挖掘10个词", "已挖掘20个词"},
         {"已挖掘20个词  Cookie清除完毕", "karvelo-cli: pages fetched 2, failed 0, refused 0, keywords 20"}},
        {"AMessageGoesAboveTheStatusLine", R"({"rules": [{"pn": 10, "status": 403}]})", 10, {"已挖掘10个词"},
         {"信息：本次采集没有全部完成：", "第2页被网站拒绝（HTTP 403）：", "已挖掘10个词",
          "karvelo-cli: pages fetched 1, failed 0, refused 1, keywords 10"}},
    };
}

class OnATerminal : public Cli, public testing::WithParamInterface<TerminalCase> {};

TEST_P(OnATerminal, TheStatusTextsShareOneLine)
{
    StartSite(GetParam().scenario);
    const Outcome outcome = RunOnTerminal({"--pages", "2", "k"});
    // -1 from FinishProgram means the program was killed or did not exit normally.
    EXPECT_NE(outcome.status, -1);
    EXPECT_EQ(outcome.out, Lines("k", "问题", 1, GetParam().keywords));
    for (const std::string& text : GetParam().drawn)
        EXPECT_NE(outcome.err.find("\r\x1b[K" + text), std::string::npos) << text << " in " << outcome.err;
    const std::vector<std::string> screen = Screen(outcome.err);
    ASSERT_EQ(screen.size(), GetParam().screen.size()) << outcome.err;
    for (std::size_t line = 0; line < screen.size(); ++line)
        EXPECT_EQ(screen[line].rfind(GetParam().screen[line], 0), 0u) << screen[line];
}

// Cases are named by their name field, as in the other tables.
INSTANTIATE_TEST_SUITE_P(Table, OnATerminal, testing::ValuesIn(TerminalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
