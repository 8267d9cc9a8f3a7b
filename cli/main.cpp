// karvelo-cli: one harvest on the in-memory window surface, for scripts and batch work.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "base/version.h"
#include "cli/signalled_surface.h"
#include "cli/test_pauses.h"
#include "classic/harvest_run.h"
#include "cli/exit_status.h"
#include "cli/mine_command.h"
#include "cli/library_command.h"
#include "cli/analyse_command.h"
#include "classic/page_count.h"
#include "classic/word_list.h"
#include "platform/net/cookie_store.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

using namespace karvelo;

// The commands beside the classic harvest, one line each in the help.
struct Command {
    const char* name;
    const char* summary;
};

const Command Commands[] = {
    {"mine", "mine many seeds from five sources"},
    {"library", "keywords in SQLite: stats, export, import, merge, exclude, results"},
    {"analyse", "word roots, groups, intents and heat of a keyword list"},
};

std::string UsageText()
{
    std::string text =
        "Usage: karvelo-cli [--pages N] [--answers] KEYWORD\n"
        "       karvelo-cli COMMAND [OPTIONS] ...\n"
        "       karvelo-cli --help\n"
        "       karvelo-cli --version\n"
        "\n"
        "Harvests long-tail keywords for KEYWORD at the question site and prints the\n"
        "word list, one keyword a line.\n"
        "\n"
        "Commands ('karvelo-cli COMMAND --help' tells more):\n";
    std::size_t width = 0;
    for (const Command& command : Commands)
        width = std::max(width, std::strlen(command.name));
    for (const Command& command : Commands) {
        std::string name = command.name;
        name.resize(width + 2, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --pages N     the number of result pages to harvest, ten keywords a page\n"
        "                (default 5); a run fetches at most 76 pages\n"
        "  --answers     print the answer list instead of the word list\n"
        "  --help        show this help\n"
        "  --version     show the program's version\n"
        "  --            ends the options, so a keyword may begin with '-' or be a\n"
        "                command's name\n"
        "\n"
        "Status lines and messages go to stderr: on a terminal one line that each new\n"
        "status overwrites, elsewhere each status once whenever it changes. A summary\n"
        "line (pages fetched, failed, refused; keywords) ends stderr.\n"
        "Karvelo.doc (plain GBK text) is written beside the program, or in the documents\n"
        "folder when the program's folder takes no files.\n"
        "SIGINT or SIGTERM ends the run at its next step, with Karvelo.doc and the\n"
        "cookies saved; a second one ends the program at once.\n"
        "\n";
    return text + ExitStatusHelp(CliCommand::Harvest);
}

const char SeeHelp[] = "Run 'karvelo-cli --help' for the usage.\n";

// "信息：" in UTF-8, the caption of every message.
const char MessageCaption[] = "\xE4\xBF\xA1\xE6\x81\xAF\xEF\xBC\x9A";

struct Options {
    std::string pages = "5";
    bool answers = false;
    bool help = false;
    bool version = false;
    std::string keyword;
};

// Why a command line is not valid; a wrong option value is named without the whole usage after it,
// so the one line that matters is not lost above the help.
struct Problem {
    std::string text;
    bool showUsage = true;
};

// True when the box's text starts with a number as the harvest reads it (after blanks and a sign,
// digits in ASCII or full width). Every zero is read as a one, so that only a text without any
// leading digit gives 0.
bool IsPageNumber(const std::string& pages)
{
    std::string ones = pages;
    for (std::size_t at = 0; at < ones.size(); ++at) {
        if (ones[at] == '0')
            ones[at] = '1';
        else if (ones.compare(at, 3, "\xEF\xBC\x90") == 0)  // full-width zero
            ones[at + 2] = '\x91';
    }
    return TextToNumber(Utf8ToGbk(ones).bytes) != 0.0;
}

// False, with a reason, when the arguments are not a valid command line.
bool ParseArguments(int argc, char** argv, Options& options, Problem& problem)
{
    CLI::App app("karvelo-cli", "karvelo-cli");
    // The help text is our own, and whatever CLI11 does not know comes back in order for the checks below.
    app.set_help_flag();
    app.allow_extras();
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version)->disable_flag_override();
    app.add_flag("--answers", options.answers)->disable_flag_override();
    app.add_option("--pages", options.pages)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Three words CLI11 reads otherwise than this program always has are settled before it sees
    // them: a flag given a value, an empty "--pages=" (CLI11 would take the next word as its value)
    // and a "--pages" with nothing after it. The word after "--pages" is its value, whatever it is.
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    bool pagesWithoutValue = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos &&
            argument.rfind("--pages=", 0) != 0) {
            problem.text = "unknown option " + argument;
            return false;
        }
        if (!optionsEnded && argument == "--pages=") {
            arguments.insert(arguments.end(), {"--pages", ""});
            continue;
        }
        arguments.push_back(argument);
        if (!optionsEnded && argument == "--pages") {
            if (i + 1 < argc)
                arguments.push_back(argv[++i]);
            else
                pagesWithoutValue = true;
        } else if (argument == "--") {
            optionsEnded = true;
        }
    }
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        problem.text = pagesWithoutValue ? "--pages needs a value" : error.what();
        return false;
    }

    // What is left is, in order: operands, unknown options, and "--" where the options ended.
    std::vector<std::string> operands;
    optionsEnded = false;
    for (const std::string& argument : app.remaining()) {
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else {
            // CLI11 takes "-5" for an operand; before "--" it is an option we do not know, as any other.
            problem.text = "unknown option " + argument;
            return false;
        }
    }
    if (options.help || options.version)
        return true;
    if (operands.size() != 1) {
        problem.text = operands.empty() ? "no KEYWORD given" : "more than one KEYWORD given";
        return false;
    }
    options.keyword = operands.front();
    // An empty keyword or page count is the harvest's own message; a count that asks for no page
    // would end silently with nothing done.
    if (!options.keyword.empty() && !options.pages.empty() && RequestedPageCount(Utf8ToGbk(options.pages).bytes) <= 0) {
        problem.text = "--pages \"" + options.pages + "\" " +
                       (IsPageNumber(options.pages) ? "asks for no page" : "is not a number") +
                       "; give a page count of 1 or more";
        problem.showUsage = false;
        return false;
    }
    return true;
}

// stdout is where the results go: its first failed write is remembered and reported at the end.
int outputError = 0;

void Write(std::FILE* stream, const char* data, std::size_t size)
{
    const bool written = std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0;
    if (!written && stream == stdout && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

void PrintLine(std::FILE* stream, const std::string& line)
{
    Write(stream, (line + '\n').data(), line.size() + 1);
}

// One output line per line of the box: lines end in "\r\n", the last one may not.
void PrintBoxLines(const Text& box)
{
    std::size_t from = 0;
    while (from < box.size()) {
        const std::size_t end = box.find("\r\n", from);
        if (end == Text::npos) {
            PrintLine(stdout, GbkToUtf8(GbkText{box.substr(from)}));
            break;
        }
        PrintLine(stdout, GbkToUtf8(GbkText{box.substr(from, end - from)}));
        from = end + 2;
    }
}

// The status for a run that would otherwise end with `status`: a lost output outweighs it.
int WithOutputChecked(int status)
{
    if (std::fflush(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
    if (outputError == 0)
        return status;
    std::fprintf(stderr, "karvelo-cli: cannot write the output: %s\n", std::strerror(outputError));
    return ExitOutput;
}

// A standard stream that was closed when the program started would be reused by the next file or
// socket it opens, and the output would land there. Each is held by /dev/null instead; a closed
// stdout is then reported as the output error it is.
void HoldClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
        if (fd == 1)
            outputError = EBADF;
    }
}

// The first SIGINT or SIGTERM asks the run to end after its current item; a second one ends the
// program at once, for a run that waits on the network.
void CatchEndSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The two status canvases on stderr. On a terminal they share one line that each new text
// overwrites; elsewhere a canvas's text is printed when it changes, so a log holds every text once
// instead of once per item.
class StatusLine {
public:
    StatusLine() : terminal(isatty(STDERR_FILENO) == 1) {}

    void Show(Control canvas, const std::string& text)
    {
        std::string& shown = canvas == Control::画板2 ? cookieStatus : progress;
        if (shown == text)
            return;
        shown = text;
        if (terminal)
            Draw();
        else
            PrintLine(stderr, text);
    }

    // Another line for stderr: on a terminal it goes above the status line.
    void PrintAbove(const std::string& line)
    {
        const bool redraw = !drawn.empty();
        if (redraw) {
            Write(stderr, "\r\x1b[K", 4);
            drawn.clear();
        }
        PrintLine(stderr, line);
        if (redraw)
            Draw();
    }

    // The run is over: the last status stays on its line.
    void Finish()
    {
        if (!drawn.empty())
            Write(stderr, "\n", 1);
        drawn.clear();
    }

private:
    void Draw()
    {
        std::string line = progress;
        if (!cookieStatus.empty())
            line += (line.empty() ? "" : "  ") + cookieStatus;
        if (line == drawn)
            return;
        const std::string redraw = "\r\x1b[K" + line;
        Write(stderr, redraw.data(), redraw.size());
        drawn = line;
    }

    bool terminal;
    std::string progress;
    std::string cookieStatus;
    std::string drawn;  // what the terminal line shows now; empty when none is drawn
};

}  // namespace

// The harvest with the options of today's command line.
int RunClassicCommand(int argc, char** argv)
{
    Options options;
    Problem problem;
    if (!ParseArguments(argc, argv, options, problem)) {
        std::fprintf(stderr, "karvelo-cli: %s\n%s", problem.text.c_str(),
                     problem.showUsage ? UsageText().c_str() : SeeHelp);
        return ExitUsage;
    }
    if (options.help) {
        const std::string usage = UsageText();
        Write(stdout, usage.data(), usage.size());
        return WithOutputChecked(ExitOk);
    }
    if (options.version) {
        PrintLine(stdout, std::string("karvelo-cli ") + KarveloVersion);
        return WithOutputChecked(ExitOk);
    }

    CatchEndSignals();
    InitHarvestState();
    SignalledSurface surface;
    StatusLine statusLine;
    surface.onCanvasWrite = [&statusLine](Control canvas, const Text& text) { statusLine.Show(canvas, GbkToUtf8(GbkText{text})); };
    surface.onMessage = [&statusLine](const Text& text) {
        // A message of several lines reads as several lines on a terminal.
        std::string lines = GbkToUtf8(GbkText{text});
        for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at))
            lines.replace(at, 2, "\n");
        statusLine.PrintAbove(MessageCaption + lines);
    };
    InstallWindowSurface(&surface);

    surface.SetControlText(Control::编辑框3, Utf8ToGbk(options.keyword).bytes);
    surface.SetControlText(Control::编辑框4, Utf8ToGbk(options.pages).bytes);
    FetchLimits limits;
    if (const auto pauses = TestRetryPauses()) limits.retryDelays = *pauses;
    RunHarvest(limits);
    statusLine.Finish();

    const HarvestReport report = TheHarvestReport();
    InstallWindowSurface(nullptr);
    ReleaseHarvestState();
    // Saved before the lists are printed: a reader that goes away (`| head -1`) ends the program
    // on SIGPIPE in the middle of them.
    SaveCookieStore();

    if (report.started) {
        if (const Text moved = WordListFallbackPath(); !moved.empty())
            std::fprintf(stderr, "karvelo-cli: the word list is kept in %s, not beside the program\n", moved.c_str());
        PrintBoxLines(surface.ReadControlText(options.answers ? Control::编辑框2 : Control::编辑框1));
        std::fprintf(stderr, "karvelo-cli: pages fetched %d, failed %zu, refused %d, keywords %d\n",
                     report.pagesFetched, report.failedPages.size(), report.refusedPage ? 1 : 0, report.keywords);
    }
    int outcome = ExitOk;
    if (!report.started)
        outcome = ExitStoppedByMessage;
    else if (report.refusedPage)
        outcome = ExitRefused;
    else if (!report.failedPages.empty())
        outcome = ExitFailed;
    else if (report.wordListSaveFailed)
        outcome = ExitNotSaved;
    const int status = WithOutputChecked(outcome);
    if (const int signal = EndSignal())
        return ExitSignalBase + signal;
    return status;
}

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
    if (argc >= 2 && std::string(argv[1]) == "mine") return RunMineCommand(argc - 1, argv + 1);
    if (argc >= 2 && std::string(argv[1]) == "library") return RunLibraryCommand(argc - 1, argv + 1);
    if (argc >= 2 && std::string(argv[1]) == "analyse") return RunAnalyseCommand(argc - 1, argv + 1);
    return RunClassicCommand(argc, argv);
}
