// karvelo-cli mine: the command line over the mining engine; UTF-8 outside, GBK inside.
#include "cli/mine_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "cli/exit_status.h"
#include "mine/mine_engine.h"
#include "platform/net/cookie_store.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

const std::vector<std::string> CsvHeader = {"keyword", "source", "seed", "depth", "answer"};
const char Bom[] = "\xEF\xBB\xBF";

std::atomic<MineEngine*> runningEngine{nullptr};

extern "C" void StopOnSignal(int)
{
    // Only a lock-free store: Run sees it within its next wait and ends with what it found.
    if (MineEngine* engine = runningEngine.load()) engine->Stop();
}

struct Settings {
    std::vector<std::string> seeds;
    std::string seedsFile;
    std::string sources = "zhidao,baidu";
    int pages = 1;
    bool letters = false;
    int depth = 1;
    long max = 10000;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::string knownFile;
    std::string format = "txt";
    std::string output;
    double delay = 1.0;
    std::string state;
};

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> names;
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ','))
        names.push_back(name);
    return names;
}

// The lines of a UTF-8 seed file (or stdin for "-"), as GBK; false when it cannot be read.
bool ReadSeedFile(const std::string& path, std::vector<Text>& seeds)
{
    std::string content;
    if (path == "-") {
        content.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return false;
    }
    if (content.compare(0, 3, Bom) == 0) content.erase(0, 3);
    std::stringstream lines(content);
    std::string line;
    while (std::getline(lines, line))
        seeds.push_back(Utf8ToGbk(line));
    return true;
}

// A keyword cell as it was before CsvField guarded it against being taken for a formula.
std::string UnguardedCell(const std::string& cell)
{
    if (cell.size() >= 2 && cell[0] == '\'' && std::string("=+-@\t\r").find(cell[1]) != std::string::npos)
        return cell.substr(1);
    return cell;
}

// The records of CSV text; `complete` is where the last whole record ends.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, std::size_t& complete)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    complete = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            if (!field.empty() && field.back() == '\r') field.pop_back();
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            complete = i + 1;
        } else {
            field += c;
        }
    }
    return records;
}

class Output {
public:
    explicit Output(std::string format) : format(std::move(format)) {}
    ~Output()
    {
        if (file && file != stdout) std::fclose(file);
    }

    // Opens the output; with `append`, what the file holds already is read into `written`, and
    // a record cut short by a kill is cut off.
    bool Open(const std::string& path, bool append, std::vector<Text>& written, std::string& problem)
    {
        if (path.empty()) {
            file = stdout;
            return Begin(true, problem);
        }
        bool fresh = true;
        if (append) {
            std::ifstream existing(path, std::ios::binary);
            if (existing) {
                const std::string content((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
                const std::size_t whole = ReadWritten(content, written);
                fresh = whole == 0;
                if (whole < content.size() && truncate(path.c_str(), static_cast<off_t>(whole)) != 0) {
                    problem = "cannot repair " + path;
                    return false;
                }
            }
        }
        file = std::fopen(path.c_str(), append ? "ab" : "wb");
        if (!file) {
            problem = "cannot write " + path;
            return false;
        }
        return Begin(fresh, problem);
    }

    bool Write(const MinedKeyword& keyword)
    {
        std::string line;
        const std::string text = GbkToUtf8(keyword.keyword);
        if (format == "csv") {
            line = CsvRow({text, keyword.source, GbkToUtf8(keyword.seed), std::to_string(keyword.depth),
                           GbkToUtf8(keyword.answer)});
        } else if (format == "jsonl") {
            nlohmann::ordered_json object;
            object["keyword"] = text;
            object["source"] = keyword.source;
            object["seed"] = GbkToUtf8(keyword.seed);
            object["depth"] = keyword.depth;
            object["answer"] = GbkToUtf8(keyword.answer);
            line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        } else {
            line = text + "\n";
        }
        // One line, then flushed: a reader sees every keyword the moment it is found.
        return std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
    }

private:
    bool Begin(bool fresh, std::string& problem)
    {
        if (format != "csv" || !fresh) return true;
        const std::string head = std::string(Bom) + CsvRow(CsvHeader);
        if (std::fwrite(head.data(), 1, head.size(), file) != head.size() || std::fflush(file) != 0) {
            problem = "cannot write the output";
            return false;
        }
        return true;
    }

    // The keywords an earlier run wrote; the end of the last whole record.
    std::size_t ReadWritten(const std::string& content, std::vector<Text>& written) const
    {
        std::size_t whole = content.rfind('\n');
        whole = whole == std::string::npos ? 0 : whole + 1;
        if (format == "csv") {
            const std::size_t start = content.compare(0, 3, Bom) == 0 ? 3 : 0;
            std::size_t complete = 0;
            const auto records = ParseCsv(content.substr(start), complete);
            for (std::size_t i = 0; i < records.size(); ++i)
                if (!records[i].empty() && !(i == 0 && records[i][0] == "keyword"))
                    written.push_back(Utf8ToGbk(UnguardedCell(records[i][0])));
            return complete == 0 ? 0 : start + complete;
        }
        std::stringstream lines(content.substr(0, whole));
        std::string line;
        while (std::getline(lines, line)) {
            if (format == "jsonl") {
                const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
                if (object.is_object() && object.contains("keyword") && object["keyword"].is_string())
                    written.push_back(Utf8ToGbk(object["keyword"].get<std::string>()));
            } else if (!line.empty()) {
                written.push_back(Utf8ToGbk(line));
            }
        }
        return whole;
    }

    std::string format;
    std::FILE* file = nullptr;
};

// One line on a terminal, rewritten in place; nothing on a pipe or file.
class ProgressLine {
public:
    ProgressLine() : shown(isatty(STDERR_FILENO) == 1) {}

    void Update(const MineProgress& progress)
    {
        if (!shown) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(100)) return;
        last = now;
        std::fprintf(stderr, "\r\x1b[Kmine: %ld requests done, %ld queued; %ld keywords; %ld failures", progress.requestsDone,
                     progress.requestsQueued, progress.keywords, progress.failures);
        std::fflush(stderr);
        drawn = true;
    }

    void Clear()
    {
        if (drawn) std::fputs("\r\x1b[K", stderr);
        drawn = false;
    }

private:
    bool shown;
    bool drawn = false;
    std::chrono::steady_clock::time_point last{};
};

void PrintSummary(const MineReport& report)
{
    std::string requests;
    for (const std::string& source : MineSourceNames) {
        const auto found = report.requestsPerSource.find(source);
        if (found == report.requestsPerSource.end()) continue;
        requests += (requests.empty() ? "" : ", ") + source + " " + std::to_string(found->second);
    }
    if (requests.empty()) requests = "none";
    std::fprintf(stderr, "mine: %ld keywords; requests: %s%s; failed %ld, refused %ld%s%s\n", report.keywords,
                 requests.c_str(),
                 report.replayed ? (" (" + std::to_string(report.replayed) + " more read back from the state file)").c_str() : "",
                 report.failed, report.refused,
                 report.skipped ? ("; " + std::to_string(report.skipped) + " not sent").c_str() : "",
                 report.stoppedByMax ? "; --max reached" : report.stopped ? "; interrupted" : "");
    constexpr std::size_t shownFailures = 20;
    for (std::size_t i = 0; i < report.failures.size() && i < shownFailures; ++i)
        std::fprintf(stderr, "mine: %s\n", report.failures[i].c_str());
    if (report.failures.size() > shownFailures)
        std::fprintf(stderr, "mine: ... and %zu more\n", report.failures.size() - shownFailures);
    for (const std::string& host : report.refusedHosts)
        std::fprintf(stderr,
                     "mine: %s refused the run and was not asked again; it asks for a human check. Wait a while, "
                     "or complete the check in a browser, then run again (with --state, the run goes on where it "
                     "stopped).\n",
                     host.c_str());
    if (report.stateFileFailed) std::fputs("mine: the state file could not be kept up to date\n", stderr);
    if (report.outputFailed) std::fputs("mine: a keyword could not be written; the run stopped\n", stderr);
}

std::string Usage(const CLI::App& app) { return app.help(); }

}  // namespace

int RunMineCommand(int argc, char** argv)
{
    Settings settings;
    CLI::App app{"Mines long-tail keywords from many seeds at the question site and the search engines' "
                 "suggestion lists, level by level, each keyword once. Keywords go to stdout (or --output) in "
                 "UTF-8 as they are found; progress and the summary go to stderr.\n"
                 "Exit status: 0 every request answered (also when --max ended the run), 3 a host refused "
                 "(it is not asked again; the others go on), 4 a request failed after its retries, 5 the "
                 "output or the state file could not be written, 64 usage error, 130 interrupted.",
                 "karvelo-cli mine"};
    app.add_option("SEED", settings.seeds, "seed keywords (UTF-8)")->type_name("SEED");
    app.add_option("--seeds", settings.seedsFile, "more seeds, one a line (UTF-8; - reads stdin)")->type_name("FILE");
    app.add_option("--source", settings.sources, "comma-separated: zhidao,baidu,so,sogou,bing")
        ->type_name("LIST")->default_str("zhidao,baidu");
    app.add_option("--pages", settings.pages, "question-site pages per keyword")->type_name("N")->check(CLI::Range(1, 76))->default_str("1");
    app.add_flag("--letters", settings.letters, "also ask the suggestion sources for \"seed a\"..\"seed z\", \"seed 0\"..\"seed 9\"");
    app.add_option("--depth", settings.depth, "1 mines the seeds; 2 also what they gave; ...")->type_name("N")->check(CLI::Range(1, 5))->default_str("1");
    app.add_option("--max", settings.max, "stop once this many keywords were output")
        ->type_name("N")->check(CLI::Range(1L, 1000000000L))->default_str("10000");
    app.add_option("--include", settings.include, "keep only keywords holding one of these words (repeatable)")
        ->type_name("WORD")->take_all()->expected(1)->allow_extra_args(false);
    app.add_option("--exclude", settings.exclude, "drop keywords holding this word (repeatable)")
        ->type_name("WORD")->take_all()->expected(1)->allow_extra_args(false);
    app.add_option("--known", settings.knownFile, "keywords already known, one a line, UTF-8 or GBK: never output")
        ->type_name("FILE");
    app.add_option("--format", settings.format, "txt, csv (UTF-8 with BOM) or jsonl")
        ->check(CLI::IsMember({"txt", "csv", "jsonl"}))->default_str("txt");
    app.add_option("--output", settings.output, "write to FILE instead of stdout")->type_name("FILE");
    app.add_option("--delay", settings.delay, "seconds between two requests to the same host")
        ->type_name("SECONDS")->default_str("1");
    app.add_option("--state", settings.state, "resumable run: progress is kept in FILE; run again to go on")
        ->type_name("FILE");

    auto usageError = [&](const std::string& problem) {
        std::fprintf(stderr, "karvelo-cli mine: %s\nRun 'karvelo-cli mine --help' for the options.\n", problem.c_str());
        return ExitUsage;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(Usage(app).c_str(), stdout);
        return ExitOk;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }

    if (!std::isfinite(settings.delay) || settings.delay < 0 || settings.delay > 86400)
        return usageError("--delay must be a number of seconds from 0 to 86400");
    MineOptions options;
    options.sources = SplitList(settings.sources);
    const std::vector<std::string> unknown = UnknownMineSources(options.sources);
    if (options.sources.empty() || !unknown.empty())
        return usageError("unknown source '" + (unknown.empty() ? settings.sources : unknown.front()) +
                          "'; the sources are zhidao, baidu, so, sogou, bing");
    for (const std::string& seed : settings.seeds)
        options.seeds.push_back(Utf8ToGbk(seed));
    if (!settings.seedsFile.empty() && !ReadSeedFile(settings.seedsFile, options.seeds))
        return usageError("cannot read the seed file " + settings.seedsFile);
    options.seeds.erase(std::remove_if(options.seeds.begin(), options.seeds.end(),
                                       [](const Text& seed) { return KeywordKey(seed).empty(); }),
                        options.seeds.end());
    if (options.seeds.empty()) return usageError("no SEED given");
    options.pages = settings.pages;
    options.letters = settings.letters;
    options.depth = settings.depth;
    options.max = settings.max;
    for (const std::string& word : settings.include)
        options.include.push_back(Utf8ToGbk(word));
    for (const std::string& word : settings.exclude)
        options.exclude.push_back(Utf8ToGbk(word));
    if (!settings.knownFile.empty()) {
        bool readable = false;
        options.known = ReadKnownList(settings.knownFile, readable);
        if (!readable) return usageError("cannot read the known-keyword file " + settings.knownFile);
    }
    options.delaySeconds = settings.delay;
    options.stateFile = settings.state;

    // A resumed run appends to its output; what that already holds counts as written.
    Output output(settings.format);
    std::string problem;
    if (!output.Open(settings.output, !settings.state.empty(), options.alreadyOutput, problem))
        return usageError(problem);

    MineEngine engine(options);
    ProgressLine progress;
    // Keywords on the same terminal as the progress line go above it, not through it.
    const bool sharesTerminal = settings.output.empty() && isatty(STDOUT_FILENO) == 1;
    engine.writeKeyword = [&](const MinedKeyword& keyword) {
        if (sharesTerminal) progress.Clear();
        return output.Write(keyword);
    };
    engine.onProgress = [&](const MineProgress& state) { progress.Update(state); };

    runningEngine = &engine;
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    const MineReport report = engine.Run();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    runningEngine = nullptr;
    progress.Clear();
    SaveCookieStore();

    if (!report.setupProblem.empty()) return usageError(report.setupProblem);
    PrintSummary(report);
    if (report.refused > 0) return ExitRefused;
    if (report.failed > 0) return ExitFailed;
    if (report.outputFailed || report.stateFileFailed) return ExitNotSaved;
    if (report.stopped) return ExitSignalBase + SIGINT;
    return ExitOk;
}

}  // namespace karvelo
