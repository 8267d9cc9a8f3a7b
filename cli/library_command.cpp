// karvelo-cli library: the command line over the keyword library; UTF-8 in and out.
#include "cli/library_command.h"

#include <cstdio>

#include <sys/stat.h>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "cli/exit_status.h"
#include "cli/library_exit.h"
#include "cli/results_command.h"
#include "library/library.h"
#include "library/library_results.h"
#include "library/library_tools.h"
#include "library/word_list_reader.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace {

const char Bom[] = "\xEF\xBB\xBF";

const char Usage[] =
    "Usage: karvelo-cli library FILE stats [--format text|json]\n"
    "       karvelo-cli library FILE export [--format txt|csv|jsonl] [--run N | --since DATE] [--source S]\n"
    "                                       [--output FILE]\n"
    "       karvelo-cli library FILE export --results [--format csv|jsonl] [--output FILE]\n"
    "       karvelo-cli library FILE import WORDLIST...\n"
    "       karvelo-cli library FILE merge OTHER...\n"
    "       karvelo-cli library FILE exclude [--containing] WORD...\n"
    "       karvelo-cli library FILE results [--delay S] [--max N] [--older-than DAYS]\n"
    "\n"
    "A keyword library is one SQLite file that keeps every mined keyword once, with where, when and\n"
    "how often it was found, every request made and every run; `karvelo-cli mine --library FILE`\n"
    "adds to it.\n"
    "\n"
    "  stats    keywords, per status, per source, per level, requests and every run\n"
    "  export   the keywords (not the excluded ones) in the order they entered the library; the\n"
    "           columns of `mine --format csv` plus first_seen, last_seen (UTC), sources (how many\n"
    "           sources named it) and best_rank (its best position in any source's list)\n"
    "           --run N: the keywords run N met; --since DATE: first seen on or after DATE\n"
    "           (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, UTC); --source S: the keywords S named\n"
    "           With the results of `analyse --library` kept, csv and jsonl add group,intents,heat\n"
    "           (and result_group when grouped by search results) after those columns; empty (null)\n"
    "           for a keyword the analysis never saw; one line on stderr says so when a run ended\n"
    "           after the analysis was made\n"
    "           --results: the result lists instead, keyword,rank,question_id,fetched rows in\n"
    "           rank order; a keyword whose search showed nothing has one row of rank 0\n"
    "  import   word lists (Karvelo.doc in GBK, UTF-8 text, `mine` CSV or JSON lines) become\n"
    "           keywords with status kept and source import; the library is made when missing.\n"
    "           Keywords are cleaned as mined ones are; a line that holds no usable keyword (not\n"
    "           text in the list's encoding, over 1000 bytes) is named with its number and left out\n"
    "  merge    adds other libraries: earliest first seen, latest last seen, counts added, best\n"
    "           positions kept, runs and requests carried over, the newer result list of a\n"
    "           keyword kept; merging a file again changes nothing it did not gain since\n"
    "  exclude  marks keywords excluded: never output or mined again; with --containing every\n"
    "           keyword holding the word, now and later\n"
    "  results  fetches the result list (the question ids of the question site's first result\n"
    "           page, at most 10) of every keyword that is not excluded and has none, hottest\n"
    "           first, with mine's pause (--delay, default 1 s), retries and refusals; each list\n"
    "           is kept as it arrives, so a run stopped or killed goes on where it stopped when\n"
    "           started again. --max N: at most N keywords this time; --older-than DAYS: lists\n"
    "           fetched more than DAYS ago are fetched again. A page showing results without a\n"
    "           readable question id (the site changed its markup) is a failed request, saved\n"
    "           under $XDG_CACHE_HOME/karvelo/result-pages. `mine --library` with the zhidao\n"
    "           source keeps the lists of the first pages it fetches as well\n"
    "\n";

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "karvelo-cli library: %s\nRun 'karvelo-cli library --help' for the actions.\n", problem.c_str());
    return ExitUsage;
}

int Failure(const LibraryProblem& problem)
{
    std::fprintf(stderr, "karvelo-cli library: %s\n", problem.message.c_str());
    return LibraryExitStatus(problem.fault);
}

// Whole output, written in large blocks; false once a write failed.
class Sink {
public:
    explicit Sink(std::FILE* file) : file(file) {}
    bool Put(const std::string& text)
    {
        buffer += text;
        return buffer.size() < (1u << 16) || Flush();
    }
    bool Flush()
    {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) ok = false;
        buffer.clear();
        if (std::fflush(file) != 0) ok = false;
        return ok;
    }

private:
    std::FILE* file;
    std::string buffer;
    bool ok = true;
};

nlohmann::ordered_json RunJson(const LibraryRunSummary& run)
{
    nlohmann::ordered_json object;
    object["id"] = run.id;
    object["kind"] = run.kind;
    object["started"] = LibraryTimeText(run.started);
    object["ended"] = run.ended ? nlohmann::ordered_json(LibraryTimeText(run.ended)) : nlohmann::ordered_json();
    object["ending"] = run.ended ? nlohmann::ordered_json(run.ending) : nlohmann::ordered_json("unfinished");
    const nlohmann::json settings = nlohmann::json::parse(run.settings, nullptr, false);
    object["settings"] = settings.is_discarded() ? nlohmann::json::object() : settings;
    object["new"] = run.newKeywords;
    object["known"] = run.knownKeywords;
    object["requests"] = run.requests;
    object["failed"] = run.failed;
    return object;
}

std::string RunLine(const LibraryRunSummary& run)
{
    return "run " + std::to_string(run.id) + " (" + run.kind + "): " + LibraryTimeText(run.started) + " to " +
           (run.ended ? LibraryTimeText(run.ended) + ", " + run.ending : std::string("-, unfinished")) + "; " +
           std::to_string(run.newKeywords) + " new, " + std::to_string(run.knownKeywords) + " already there; " +
           std::to_string(run.requests) + " requests, " + std::to_string(run.failed) + " failed";
}

int Stats(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string format = "text";
    CLI::App app{"", "karvelo-cli library FILE stats"};
    app.add_option("--format", format)->check(CLI::IsMember({"text", "json"}));
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return Failure(problem);
    LibraryStats stats;
    if (!ReadLibraryStats(*library, stats, problem)) return Failure(problem);

    std::string text;
    if (format == "json") {
        nlohmann::ordered_json object;
        object["library"] = path;
        object["keywords"] = stats.keywords;
        object["statuses"] = nlohmann::ordered_json::object();
        for (const char* status : {"new", "kept", "excluded"}) {
            const auto found = stats.perStatus.find(status);
            object["statuses"][status] = found == stats.perStatus.end() ? 0 : found->second;
        }
        object["sources"] = nlohmann::ordered_json::object();
        for (const auto& [source, count] : stats.perSource)
            object["sources"][source] = count;
        object["levels"] = nlohmann::ordered_json::object();
        for (const auto& [level, count] : stats.perLevel)
            object["levels"][std::to_string(level)] = count;
        object["requests"] = stats.requests;
        object["runs"] = nlohmann::ordered_json::array();
        for (const LibraryRunSummary& run : stats.runs)
            object["runs"].push_back(RunJson(run));
        object["newest_run"] = stats.runs.empty() ? nlohmann::ordered_json() : RunJson(stats.runs.back());
        text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        auto count = [&](const char* status) {
            const auto found = stats.perStatus.find(status);
            return std::to_string(found == stats.perStatus.end() ? 0 : found->second);
        };
        text = "library: " + path + "\n";
        text += "keywords: " + std::to_string(stats.keywords) + " (new " + count("new") + ", kept " + count("kept") +
                ", excluded " + count("excluded") + ")\n";
        std::string list;
        for (const auto& [source, n] : stats.perSource)
            list += (list.empty() ? "" : ", ") + source + " " + std::to_string(n);
        text += "per source: " + (list.empty() ? std::string("none") : list) + "\n";
        list.clear();
        for (const auto& [level, n] : stats.perLevel)
            list += (list.empty() ? "level " : ", level ") + std::to_string(level) + ": " + std::to_string(n);
        text += "per level: " + (list.empty() ? std::string("none") : list) + "\n";
        text += "requests: " + std::to_string(stats.requests) + "\n";
        text += "runs: " + std::to_string(stats.runs.size()) + "\n";
        for (const LibraryRunSummary& run : stats.runs)
            text += "  " + RunLine(run) + "\n";
        text += "newest run: " + (stats.runs.empty() ? std::string("none") : RunLine(stats.runs.back())) + "\n";
    }
    Sink out(stdout);
    if (!out.Put(text) || !out.Flush()) {
        std::fputs("karvelo-cli library: the output could not be written\n", stderr);
        return ExitOutput;
    }
    return ExitOk;
}

// stdout, or the file --output names; null (said on stderr) when it cannot be written.
std::FILE* OpenOutput(const std::string& output)
{
    if (output.empty()) return stdout;
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (!file) std::fprintf(stderr, "karvelo-cli library: cannot write %s\n", output.c_str());
    return file;
}

// The result lists, keyword,rank,question_id,fetched a row; CSV with a header unless jsonl.
int ExportResults(const std::string& path, const std::string& format, const std::string& output)
{
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return Failure(problem);
    std::FILE* file = OpenOutput(output);
    if (!file) return ExitOutput;
    Sink out(file);
    const bool json = format == "jsonl";
    bool ok = json || out.Put((format == "csv" ? std::string(Bom) : std::string()) +
                              CsvRow({"keyword", "rank", "question_id", "fetched"}));
    auto row = [&](const std::string& keyword, int rank, const std::string& id, const std::string& fetched) {
        if (!json) return out.Put(CsvRow({keyword, std::to_string(rank), id, fetched}));
        nlohmann::ordered_json object;
        object["keyword"] = keyword;
        object["rank"] = rank;
        object["question_id"] = id.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(id);
        object["fetched"] = fetched;
        return out.Put(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    };
    const bool listed = ok && ForEachResultList(
        *library,
        [&](const StoredResultList& list) {
            const std::string fetched = LibraryTimeText(list.fetched);
            // A search that showed nothing is said so, not left out: it was asked.
            if (list.questionIds.empty()) return row(list.keyword, 0, {}, fetched);
            for (std::size_t i = 0; i < list.questionIds.size(); ++i)
                if (!row(list.keyword, static_cast<int>(i + 1), list.questionIds[i], fetched)) return false;
            return true;
        },
        problem);
    ok = listed && out.Flush();
    if (file != stdout && std::fclose(file) != 0) ok = false;
    if (problem) return Failure(problem);
    if (!ok) {
        std::fputs("karvelo-cli library: the output could not be written\n", stderr);
        return ExitOutput;
    }
    return ExitOk;
}

// A keyword an older version stored with a line break or a NUL would break the line it is written
// on: it is written cleaned, as every keyword is now cleaned on its way in.
const LibraryKeyword& Cleaned(const LibraryKeyword& stored, LibraryKeyword& spare)
{
    std::string text = CleanKeyword(stored.text);
    if (text == stored.text) return stored;
    spare = stored;
    spare.text = std::move(text);
    return spare;
}

// The kept intents, joined by "|", as a list.
std::vector<std::string> SplitIntents(const std::string& joined)
{
    std::vector<std::string> intents;
    for (std::size_t start = 0; start < joined.size();) {
        std::size_t end = joined.find('|', start);
        if (end == std::string::npos) end = joined.size();
        if (end > start) intents.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return intents;
}

int Export(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string format = "txt";
    std::int64_t run = 0;
    std::string since;
    std::string source;
    std::string output;
    CLI::App app{"", "karvelo-cli library FILE export"};
    app.add_option("--format", format)->check(CLI::IsMember({"txt", "csv", "jsonl"}));
    auto* runOption = app.add_option("--run", run)->check(CLI::PositiveNumber);
    auto* sinceOption = app.add_option("--since", since);
    runOption->excludes(sinceOption);
    app.add_option("--output", output);
    bool results = false;
    auto* resultsFlag = app.add_flag("--results", results);
    resultsFlag->excludes(runOption)->excludes(sinceOption);
    app.add_option("--source", source)->excludes(resultsFlag);
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    if (results) return ExportResults(path, format, output);
    LibraryFilter filter;
    if (runOption->count()) filter.run = run;
    if (sinceOption->count()) {
        std::int64_t seconds = 0;
        if (!ParseLibraryTime(since, seconds))
            return UsageError("--since takes a date: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC), not '" + since + "'");
        filter.since = seconds;
    }
    filter.source = source;

    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return Failure(problem);
    // The kept analysis rides along as columns after the usual ones; a library without one
    // exports exactly as before. A plain list is keywords only.
    KeptAnalysisState analysis;
    if (format != "txt") {
        if (!ReadKeptAnalysisState(*library, analysis, problem)) return Failure(problem);
        filter.withAnalysis = analysis.held;
        if (analysis.Older())
            std::fprintf(stderr,
                         "karvelo-cli library: the kept analysis (%s) is older than the last run (%s %s); its columns "
                         "miss what came since: 'karvelo-cli analyse --library %s' renews it\n",
                         LibraryTimeText(analysis.analysed).c_str(), analysis.lastRunEnded ? "ended" : "started",
                         LibraryTimeText(analysis.lastRun).c_str(), path.c_str());
    }
    std::FILE* file = OpenOutput(output);
    if (!file) return ExitOutput;
    Sink out(file);
    bool ok = true;
    if (format == "csv") {
        std::vector<std::string> header = {"keyword", "source",     "seed",      "parent",  "depth",
                                           "answer",  "first_seen", "last_seen", "sources", "best_rank"};
        if (analysis.held) header.insert(header.end(), {"group", "intents", "heat"});
        if (analysis.resultGroups) header.push_back("result_group");
        ok = out.Put(std::string(Bom) + CsvRow(header));
    }
    auto rank = [](int best) { return best > 0 ? std::to_string(best) : std::string(); };
    const bool listed = ok && ForEachLibraryKeyword(
        *library, filter,
        [&](const LibraryKeyword& stored) {
            LibraryKeyword spare;
            const LibraryKeyword& keyword = Cleaned(stored, spare);
            if (format == "csv") {
                std::vector<std::string> row = {keyword.text,
                                                keyword.source,
                                                keyword.seed,
                                                keyword.parent,
                                                std::to_string(keyword.level),
                                                keyword.answer,
                                                LibraryTimeText(keyword.firstSeen),
                                                LibraryTimeText(keyword.lastSeen),
                                                std::to_string(keyword.sources),
                                                rank(keyword.bestRank)};
                // A keyword the analysis never saw has empty cells, not a heat of 0.
                if (analysis.held)
                    row.insert(row.end(), {keyword.group, keyword.intents,
                                           keyword.analysed ? std::to_string(keyword.heat) : std::string()});
                if (analysis.resultGroups) row.push_back(keyword.resultGroup);
                return out.Put(CsvRow(row));
            }
            if (format == "jsonl") {
                nlohmann::ordered_json object;
                object["keyword"] = keyword.text;
                object["source"] = keyword.source;
                object["seed"] = keyword.seed;
                object["parent"] = keyword.parent;
                object["depth"] = keyword.level;
                object["answer"] = keyword.answer;
                object["first_seen"] = LibraryTimeText(keyword.firstSeen);
                object["last_seen"] = LibraryTimeText(keyword.lastSeen);
                object["sources"] = keyword.sources;
                object["best_rank"] = keyword.bestRank > 0 ? nlohmann::ordered_json(keyword.bestRank) : nlohmann::ordered_json();
                if (analysis.held) {
                    // As `analyse` writes them: the intents a list; null where the analysis never saw it.
                    const nlohmann::ordered_json none;
                    object["group"] = keyword.analysed ? nlohmann::ordered_json(keyword.group) : none;
                    object["intents"] = keyword.analysed ? nlohmann::ordered_json(SplitIntents(keyword.intents)) : none;
                    object["heat"] = keyword.analysed ? nlohmann::ordered_json(keyword.heat) : none;
                }
                if (analysis.resultGroups)
                    object["result_group"] = keyword.resultGroup.empty() ? nlohmann::ordered_json()
                                                                         : nlohmann::ordered_json(keyword.resultGroup);
                return out.Put(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
            }
            return out.Put(keyword.text + "\n");
        },
        problem);
    ok = listed && out.Flush();
    if (file != stdout && std::fclose(file) != 0) ok = false;
    if (problem) return Failure(problem);
    if (!ok) {
        std::fputs("karvelo-cli library: the output could not be written\n", stderr);
        return ExitOutput;
    }
    return ExitOk;
}

int Import(const std::string& path, const std::vector<std::string>& files)
{
    if (files.empty()) return UsageError("import needs at least one word list");
    // Every list is opened and its kind told before the library is made or opened; the lists are
    // then read as they are imported, a block at a time.
    std::vector<WordListReader> lists;
    for (const std::string& file : files) {
        if (file.size() > 1 && file[0] == '-') return UsageError("unknown option " + file);
        std::string problem;
        lists.emplace_back();
        if (!lists.back().Open(file, problem)) {
            std::fprintf(stderr, "karvelo-cli library: %s\n", problem.c_str());
            return ExitNoInput;
        }
    }
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) return Failure(problem);
    nlohmann::json settings;
    settings["import"] = files;
    ImportCounts counts;
    constexpr long shownRefusals = 20;
    const auto refused = [&](const std::string& file, long line, const std::string& why) {
        if (counts.refused <= shownRefusals)
            std::fprintf(stderr, "karvelo-cli library: %s: line %ld %s; left out\n", file.c_str(), line, why.c_str());
    };
    std::string inputProblem;
    if (!ImportWordLists(*library, lists, settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), counts,
                         refused, problem, inputProblem)) {
        if (!inputProblem.empty()) {
            std::fprintf(stderr, "karvelo-cli library: %s; nothing was imported\n", inputProblem.c_str());
            return ExitNoInput;
        }
        return Failure(problem);
    }
    if (counts.refused > shownRefusals)
        std::fprintf(stderr, "karvelo-cli library: ... and %ld more lines left out\n", counts.refused - shownRefusals);
    std::string more;
    if (counts.excluded) more += "; " + std::to_string(counts.excluded) + " excluded, left out";
    if (counts.refused) more += "; " + std::to_string(counts.refused) + " refused";
    std::fprintf(stderr, "library: imported %ld new keywords; %ld were there already%s\n", counts.added, counts.already,
                 more.c_str());
    return ExitOk;
}

int Merge(const std::string& path, const std::vector<std::string>& others)
{
    if (others.empty()) return UsageError("merge needs at least one other library");
    for (const std::string& other : others)
        if (other.size() > 1 && other[0] == '-') return UsageError("unknown option " + other);
    LibraryProblem problem;
    // Every other file is looked at before this one is made or opened for writing: one that is
    // no library, or a damaged one, is named and leaves this one as it was. Read whole only when
    // this one is still to be made; a library that is there is rolled back by a merge that fails.
    struct stat info {};
    const bool made = stat(path.c_str(), &info) != 0;
    for (const std::string& other : others)
        if (!CheckMergeSource(other, made, problem)) return Failure(problem);
    const auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) return Failure(problem);
    for (const std::string& other : others) {
        MergeCounts counts;
        if (!MergeLibrary(*library, other, counts, problem)) return Failure(problem);
        std::fprintf(stderr, "library: merged %s: %ld new keywords, %ld runs, %ld requests, %ld result lists\n", other.c_str(),
                     counts.keywords, counts.runs, counts.requests, counts.resultLists);
    }
    return ExitOk;
}

int Exclude(const std::string& path, const std::vector<std::string>& arguments)
{
    bool containing = false;
    std::vector<std::string> words;
    bool operands = false;
    for (const std::string& argument : arguments) {
        if (!operands && argument == "--containing")
            containing = true;
        else if (!operands && argument == "--")
            operands = true;
        else if (!operands && argument.size() > 1 && argument[0] == '-')
            return UsageError("unknown option " + argument);
        else
            words.push_back(argument);
    }
    if (words.empty()) return UsageError("exclude needs at least one WORD");
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) return Failure(problem);
    long marked = 0;
    if (!ExcludeLibraryKeywords(*library, words, containing, marked, problem)) return Failure(problem);
    std::fprintf(stderr, "library: %ld keywords excluded\n", marked);
    return ExitOk;
}

}  // namespace

int RunLibraryCommand(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs((Usage + ExitStatusHelp(CliCommand::Library)).c_str(), stdout);
        return ExitOk;
    }
    if (arguments.size() < 2) return UsageError(arguments.empty() ? "no library FILE given" : "no action given");
    const std::string path = arguments[0];
    const std::string action = arguments[1];
    const std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    for (const std::string& argument : rest)
        if (argument == "--help" || argument == "-h") {
            std::fputs((Usage + ExitStatusHelp(CliCommand::Library)).c_str(), stdout);
            return ExitOk;
        }
    if (path.empty()) return UsageError("the library FILE is empty");
    if (action == "stats") return Stats(path, rest);
    if (action == "export") return Export(path, rest);
    if (action == "import") return Import(path, rest);
    if (action == "merge") return Merge(path, rest);
    if (action == "exclude") return Exclude(path, rest);
    if (action == "results") return RunLibraryResults(path, rest);
    return UsageError("unknown action '" + action + "'; the actions are stats, export, import, merge, exclude, results");
}

}  // namespace karvelo
