// karvelo-cli: one harvest on the in-memory window surface, for scripts and batch work.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "surface/headless_surface.h"
#include "text/gbk.h"
#include "harvest/harvest_run.h"
#include "cli/mine_command.h"
#include "platform/net/cookie_store.h"

namespace {

using namespace karvelo;

constexpr int ExitOk = 0;
constexpr int ExitStoppedByMessage = 2;
constexpr int ExitUsage = 64;  // EX_USAGE

const char Usage[] =
    "Usage: karvelo-cli [--pages TEXT] [--answers] KEYWORD\n"
    "       karvelo-cli --help\n"
    "\n"
    "Harvests long-tail keywords for KEYWORD and prints the word list, one keyword a line.\n"
    "\n"
    "  --pages TEXT  what goes into the page-count box (default 5)\n"
    "  --answers     print the answer list instead of the word list\n"
    "  --help        show this help\n"
    "  --            ends the options, so a keyword may begin with '-'\n"
    "\n"
    "Status lines and messages go to stderr. Karvelo.doc is written beside the program.\n"
    "Exit status: 0 done, 2 a message stopped the run before it started, 64 usage error.\n";

// "信息：" in UTF-8, the caption of every message.
const char MessageCaption[] = "\xE4\xBF\xA1\xE6\x81\xAF\xEF\xBC\x9A";

struct Options {
    std::string pages = "5";
    bool answers = false;
    bool help = false;
    std::string keyword;
};

// False, with a reason, when the arguments are not a valid command line.
bool ParseArguments(int argc, char** argv, Options& options, std::string& problem)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--answers") {
            options.answers = true;
        } else if (argument == "--pages") {
            if (i + 1 >= argc) {
                problem = "--pages needs a value";
                return false;
            }
            options.pages = argv[++i];
        } else if (argument.rfind("--pages=", 0) == 0) {
            options.pages = argument.substr(std::strlen("--pages="));
        } else {
            problem = "unknown option " + argument;
            return false;
        }
    }
    if (options.help)
        return true;
    if (operands.size() != 1) {
        problem = operands.empty() ? "no KEYWORD given" : "more than one KEYWORD given";
        return false;
    }
    options.keyword = operands.front();
    return true;
}

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// One output line per line of the box: lines end in "\r\n", the last one may not.
void PrintBoxLines(const Text& box)
{
    std::size_t from = 0;
    while (from < box.size()) {
        const std::size_t end = box.find("\r\n", from);
        if (end == Text::npos) {
            PrintLine(stdout, GbkToUtf8(box.substr(from)));
            break;
        }
        PrintLine(stdout, GbkToUtf8(box.substr(from, end - from)));
        from = end + 2;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "mine") return RunMineCommand(argc - 1, argv + 1);
    Options options;
    std::string problem;
    if (!ParseArguments(argc, argv, options, problem)) {
        std::fprintf(stderr, "karvelo-cli: %s\n%s", problem.c_str(), Usage);
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(Usage, stdout);
        return ExitOk;
    }

    InitHarvestState();
    HeadlessSurface surface;
    surface.onCanvasWrite = [](Control, const Text& text) { PrintLine(stderr, GbkToUtf8(text)); };
    surface.onMessage = [](const Text& text) { PrintLine(stderr, MessageCaption + GbkToUtf8(text)); };
    InstallWindowSurface(&surface);

    surface.SetControlText(Control::编辑框3, Utf8ToGbk(options.keyword));
    surface.SetControlText(Control::编辑框4, Utf8ToGbk(options.pages));
    RunHarvest();

    const bool stopped = !surface.messages.empty();
    if (!stopped)
        PrintBoxLines(surface.ReadControlText(options.answers ? Control::编辑框2 : Control::编辑框1));

    InstallWindowSurface(nullptr);
    ReleaseHarvestState();
    SaveCookieStore();
    return stopped ? ExitStoppedByMessage : ExitOk;
}
