// karvelo-cli mine: the command line over the mining engine, in UTF-8 throughout.
#include "cli/mine_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "base/file_read.h"
#include "cli/exit_status.h"
#include "cli/mine_help.h"
#include "mine/run_ending.h"
#include "cli/library_exit.h"
#include "cli/mine_values.h"
#include "cli/stoppable_engine.h"
#include "cli/test_pauses.h"
#include "cli/mine_output.h"
#include "cli/mine_summary.h"
#include "library/library.h"
#include "library/library_mine_store.h"
#include "library/library_run.h"
#include "mine/mine_engine.h"
#include "mine/mine_settings.h"
#include "mine/mine_state.h"
#include "platform/net/cookie_store.h"
#include "text/charset.h"

namespace karvelo {

namespace {

// How often the state file learns how far the output has grown, in keywords.
constexpr long OutputRecordEvery = 256;


struct Settings {
    std::vector<std::string> seeds;
    std::string seedsFile;
    std::string sources = "zhidao,baidu";
    std::string pages = "1";
    bool letters = false;
    std::string depth = "1";
    std::string max = "10000";
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::string knownFile;
    std::string format = "txt";
    std::string output;
    std::string delay = "1";
    std::string state;
    std::string library;
    std::string refresh;
    std::string shard;
};

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// What the run was asked to do, for the library's record of it.
std::string RunSettingsJson(const Settings& settings, const MineOptions& options)
{
    nlohmann::ordered_json object = MineRunSettings(options);
    object["include"] = settings.include;
    object["exclude"] = settings.exclude;
    object["known"] = settings.knownFile;
    object["refresh"] = settings.refresh.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(std::stol(settings.refresh));
    object["shard"] = settings.shard;
    // Which state file the run goes on with: a run resumed from it owns what a killed earlier run
    // of it committed and never printed.
    object["state"] = settings.state.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(AbsolutePath(settings.state));
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The seeds piped to stdin, read as a seeds file is.
bool ReadSeedsFromStdin(std::vector<std::string>& seeds, std::string& problem)
{
    std::string bytes;
    if (!ReadWholeStream(STDIN_FILENO, "stdin", bytes, problem)) {
        problem = "cannot read the seeds from stdin: " + problem;
        return false;
    }
    const DecodedText decoded = DecodeTextFile(bytes);
    if (!decoded.ok) {
        problem = "cannot read the seeds from stdin: " + decoded.problem;
        return false;
    }
    std::stringstream lines(decoded.utf8);
    std::string line;
    while (std::getline(lines, line))
        if (std::string seed = CleanKeyword(line); !seed.empty()) seeds.push_back(std::move(seed));
    return true;
}

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "karvelo-cli mine: %s\nRun 'karvelo-cli mine --help' for the options.\n", problem.c_str());
    return ExitUsage;
}

// Reads the command line into settings. An exit status when the command ends here (a usage
// error, or --help).
std::optional<int> ParseMineCommandLine(int argc, char** argv, Settings& settings)
{
    CLI::App app{"", "karvelo-cli mine"};
    app.set_help_flag();
    bool help = false;
    app.add_flag("-h,--help", help);
    // An option given twice takes its last value, as a script that adds to a command line expects.
    auto last = [](CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); };
    app.add_option("SEED", settings.seeds);
    last(app.add_option("--seeds", settings.seedsFile));
    last(app.add_option("--source", settings.sources));
    last(app.add_option("--pages", settings.pages));
    app.add_flag("--letters", settings.letters);
    last(app.add_option("--depth", settings.depth));
    last(app.add_option("--max", settings.max));
    app.add_option("--include", settings.include)->take_all()->expected(1)->allow_extra_args(false);
    app.add_option("--exclude", settings.exclude)->take_all()->expected(1)->allow_extra_args(false);
    last(app.add_option("--known", settings.knownFile));
    last(app.add_option("--format", settings.format))->check(CLI::IsMember({"txt", "csv", "jsonl"}));
    last(app.add_option("--output", settings.output));
    last(app.add_option("--delay", settings.delay));
    last(app.add_option("--state", settings.state));
    last(app.add_option("--library", settings.library));
    last(app.add_option("--refresh", settings.refresh));
    last(app.add_option("--shard", settings.shard));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    if (help) {
        std::fputs((MineHelpText + ExitStatusHelp(CliCommand::Mine)).c_str(), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitOutput;
    }
    return std::nullopt;
}

// The settings as the one builder of a run's options takes them: the numbers checked, the seeds
// of the command line and of the seed file together.
std::optional<int> ChooseMineSettings(const Settings& settings, MineSettings& chosen, long& refreshDays)
{
    std::string problem;
    long pages = 1, depth = 1, max = 10000;
    if (!ParseWhole("--pages", settings.pages, MinMinePages, MaxMinePages, pages, problem) ||
        !ParseWhole("--depth", settings.depth, MinMineDepth, MaxMineDepth, depth, problem) ||
        !ParseWhole("--max", settings.max, 1, MaxMineMax, max, problem) ||
        !ParseDelay(settings.delay, chosen.delaySeconds, problem))
        return UsageError(problem);
    if (!settings.refresh.empty()) {
        if (settings.library.empty()) return UsageError("--refresh needs --library");
        if (!ParseWhole("--refresh", settings.refresh, 0, 100000, refreshDays, problem)) return UsageError(problem);
    }
    chosen.sources = SplitList(settings.sources);
    chosen.seeds = settings.seeds;
    if (settings.seedsFile == "-") {
        if (!ReadSeedsFromStdin(chosen.seeds, problem)) return UsageError(problem);
    } else if (!settings.seedsFile.empty()) {
        KeywordFile file = ReadKeywordFile(settings.seedsFile);
        if (!file.readable) return UsageError("cannot read the seed file: " + file.problem);
        chosen.seeds.insert(chosen.seeds.end(), std::make_move_iterator(file.keywords.begin()),
                            std::make_move_iterator(file.keywords.end()));
    }
    chosen.pages = static_cast<int>(pages);
    chosen.letters = settings.letters;
    chosen.depth = static_cast<int>(depth);
    chosen.max = max;
    chosen.include = settings.include;
    chosen.exclude = settings.exclude;
    chosen.knownFile = settings.knownFile;
    return std::nullopt;
}

std::optional<int> BuildOptions(const Settings& settings, const MineSettings& chosen, MineOptions& options)
{
    std::string detail;
    switch (BuildMineOptions(chosen, options, detail)) {
    case MineSettingsProblem::None:
        break;
    case MineSettingsProblem::NoSeed:
        return UsageError("no SEED given");
    case MineSettingsProblem::NoSource:
    case MineSettingsProblem::UnknownSource:
        return UsageError("unknown source '" + (detail.empty() ? settings.sources : detail) +
                          "'; the sources are zhidao, baidu, so (360), sogou, bing");
    case MineSettingsProblem::KnownListUnreadable:
        return UsageError("cannot read the known-keyword file: " + detail);
    }
    options.retryPauses = TestRetryPauses();
    if (!settings.shard.empty()) {
        std::uint64_t index = 0, count = 1;
        std::string problem;
        if (!ParseShard(settings.shard, index, count, problem)) return UsageError(problem);
        // A share may hold no seed at all; the run then asks nothing and ends well.
        options.seeds.erase(std::remove_if(options.seeds.begin(), options.seeds.end(),
                                           [&](const std::string& seed) { return SeedShare(seed, count) != index; }),
                            options.seeds.end());
    }
    options.stateFile = settings.state;
    return std::nullopt;
}

// One mining run of the command: its library, state file and output, taken in that order, then
// the engine, and what the run came to.
class MineCommand {
public:
    MineCommand(Settings settings, MineOptions options, long refreshDays)
        : settings(std::move(settings)), options(std::move(options)), refreshDays(refreshDays),
          output(this->settings.format)
    {
    }

    int Run()
    {
        if (auto status = OpenLibrary()) return *status;
        if (auto status = ClaimState()) return *status;
        if (auto status = OpenOutput()) return *status;
        const MineReport report = RunEngine();
        return Finish(report);
    }

private:
    // The library before anything else is touched: a file that is no library stops the run
    // with nothing written anywhere.
    std::optional<int> OpenLibrary()
    {
        if (settings.library.empty()) return std::nullopt;
        LibraryProblem problem;
        library = Library::Open(settings.library, Library::Access::Create, problem);
        if (!library) return LibraryFailure(problem, "mine");
        libraryRun.emplace(*library);
        if (!libraryRun->Begin(RunSettingsJson(settings, options))) return LibraryFailure(libraryRun->Problem(), "mine");
        store.emplace(*libraryRun, static_cast<int>(refreshDays));
        options.store = &*store;
        return std::nullopt;
    }

    // The state file is taken next: until it is known to be ours and no other run holds it,
    // neither it nor the output is touched.
    std::optional<int> ClaimState()
    {
        if (settings.state.empty()) return std::nullopt;
        std::string problem;
        claim.emplace();
        if (!claim->Claim(settings.state, problem)) {
            if (!claim->HeldByAnotherRun()) return UsageError(problem);
            std::fprintf(stderr, "karvelo-cli mine: %s\n", problem.c_str());
            return ExitBusy;
        }
        if (!claim->Format().empty() && claim->Format() != settings.format)
            return UsageError("the state file " + settings.state + " belongs to a run with --format " + claim->Format() +
                              "; go on with --format " + claim->Format() + ", or start afresh with another --state");
        return std::nullopt;
    }

    std::optional<int> OpenOutput()
    {
        outputPath = settings.output.empty() ? std::string() : AbsolutePath(settings.output);
        std::string problem;
        bool opened = false;
        if (settings.output.empty())
            opened = output.OpenStdout(problem);
        else if (!claim)
            opened = output.Create(settings.output, false, problem);
        else if (auto status = ResumeOutput(opened, problem))
            return *status;
        if (!opened) {
            if (output.OpenFailed()) return UsageError(problem);
            std::fprintf(stderr, "karvelo-cli mine: %s\n", problem.c_str());
            return ExitNotSaved;
        }
        if (claim) {
            if (claim->Format().empty()) claimFailed = !claim->RecordFormat(settings.format);
            if (!outputPath.empty()) claimFailed = !claim->RecordOutput(output.Record(outputPath)) || claimFailed;
        }
        return std::nullopt;
    }

    // The output of a run with a state file: made, or read back and gone on with when it is the
    // one the state file's run wrote.
    std::optional<int> ResumeOutput(bool& opened, std::string& problem)
    {
        struct stat info {};
        const bool exists = stat(settings.output.c_str(), &info) == 0;
        if (exists && !S_ISREG(info.st_mode)) {
            // What a pipe or device holds cannot be read back, so a run there cannot be resumed.
            if (claim->HasRecords())
                return UsageError("--output " + settings.output + " is not a regular file, so what the earlier run wrote "
                                  "there cannot be read back to go on; resume with a regular file, or start afresh "
                                  "with another --state");
            opened = output.Create(settings.output, true, problem);
        } else if (!exists || info.st_size == 0) {
            opened = output.Create(settings.output, false, problem);
        } else if (claim->Output() && claim->Output()->path == outputPath) {
            const MineOutputRecord& record = *claim->Output();
            std::string first;
            if (!record.firstLineHash.empty()) {
                std::string content;
                if (!ReadInputFile("output file", settings.output, content, problem)) return UsageError(problem);
                first = content.substr(0, content.find('\n'));
            }
            if (static_cast<std::uint64_t>(info.st_size) < record.size ||
                (!record.firstLineHash.empty() && FirstLineHash(first) != record.firstLineHash))
                return UsageError("--output " + settings.output + " is no longer what the state file's run wrote there; "
                                  "it was left as it is. Choose another --output, or another --state");
            opened = output.Resume(settings.output, record.size, true, options.alreadyOutput, problem);
            if (!opened && !output.OpenFailed()) return UsageError(problem);
        } else if (claim->Format().empty() && claim->HasRecords()) {
            // A state file of an older karvelo-cli names no output: its file is read back, never cut.
            opened = output.Resume(settings.output, 0, false, options.alreadyOutput, problem);
            if (!opened && !output.OpenFailed()) return UsageError(problem);
        } else {
            return UsageError("--output " + settings.output + " already exists and the state file " + settings.state +
                              " did not write it; it was left as it is. Choose another --output, or remove it");
        }
        return std::nullopt;
    }

    MineReport RunEngine()
    {
        MineEngine engine(options);
        ProgressLine progress;
        // Keywords on the same terminal as the progress line go above it, not through it.
        const bool sharesTerminal = settings.output.empty() && isatty(STDOUT_FILENO) == 1;
        engine.writeKeyword = [&](const MinedKeyword& keyword) {
            if (sharesTerminal) progress.Clear();
            if (!output.Write(keyword)) return false;
            if (claim && !outputPath.empty() && (output.Lines() == 1 || output.Lines() % OutputRecordEvery == 0))
                claimFailed = !claim->RecordOutput(output.Record(outputPath)) || claimFailed;
            return true;
        };
        engine.onProgress = [&](const MineProgress& state) { progress.Update(state); };

        const MineReport report = RunStoppableEngine(engine);
        progress.Clear();
        return report;
    }

    int Finish(const MineReport& report)
    {
        SaveCookieStore();
        if (claim && !outputPath.empty()) claimFailed = !claim->RecordOutput(output.Record(outputPath)) || claimFailed;
        bool libraryFailed = report.storeFailed;
        if (libraryRun && !libraryRun->End(RunEnding(report, EngineStopSignal() != 0), report.knownSkipped + report.heldBefore) && !report.storeFailed)
            libraryFailed = true;
        if (!report.setupProblem.empty()) return UsageError(report.setupProblem);
        PrintSummary(report, WriteProblem(output.Error()));
        if (libraryRun)
            std::fprintf(stderr, "mine: library %s: %ld new keywords, %ld already there; %ld requests read back from it\n",
                         settings.library.c_str(), libraryRun->NewKeywords(), report.heldBefore, report.recalled);
        if (libraryFailed)
            std::fprintf(stderr, "mine: %s; the run stopped, and every request finished before it is kept\n",
                         libraryRun->Problem().message.c_str());
        if (claimFailed) std::fputs("mine: the state file could not be kept up to date\n", stderr);
        // Another program that kept the library locked is a wait that ran out (75), wherever in the run.
        if (libraryFailed) return LibraryExitStatus(libraryRun->Problem().fault);
        if (EngineStopSignal()) return ExitSignalBase + static_cast<int>(EngineStopSignal());
        if (report.refused > 0) return ExitRefused;
        if (report.failed > 0) return ExitFailed;
        if (report.outputFailed || report.stateFileFailed || claimFailed) return ExitNotSaved;
        if (report.stopped) return ExitSignalBase + SIGINT;
        return ExitOk;
    }

    Settings settings;
    MineOptions options;
    long refreshDays;
    std::unique_ptr<Library> library;
    std::optional<LibraryRun> libraryRun;
    std::optional<LibraryMineStore> store;
    std::optional<MineState> claim;
    Output output;
    std::string outputPath;
    bool claimFailed = false;
};

int Mine(int argc, char** argv)
{
    Settings settings;
    if (auto status = ParseMineCommandLine(argc, argv, settings)) return *status;
    MineSettings chosen;
    long refreshDays = -1;
    if (auto status = ChooseMineSettings(settings, chosen, refreshDays)) return *status;
    MineOptions options;
    if (auto status = BuildOptions(settings, chosen, options)) return *status;
    return MineCommand(std::move(settings), std::move(options), refreshDays).Run();
}

}  // namespace

int RunMineCommand(int argc, char** argv)
{
    // No exception leaves the command: whatever escapes is said plainly, never an abort.
    try {
        return Mine(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "karvelo-cli mine: %s\n", error.what());
    } catch (...) {
        std::fputs("karvelo-cli mine: unexpected error\n", stderr);
    }
    return ExitOutput;
}

}  // namespace karvelo
