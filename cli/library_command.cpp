// karvelo-cli library: the command line over the keyword library; UTF-8 in and out.
#include "cli/library_command.h"

#include <cstdio>

#include <sys/stat.h>
#include <future>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/library_exit.h"
#include "cli/library_export.h"
#include "cli/output_sink.h"
#include "cli/results_command.h"
#include "library/library.h"
#include "library/library_tools.h"
#include "library/word_list_reader.h"

namespace karvelo {

namespace {

// Printed before the exit status list for --help; the final blank line separates the two.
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

// One run as a JSON object for `stats --format json`. The keys come out in this order because
// ordered_json keeps insertion order.
nlohmann::ordered_json RunJson(const LibraryRunSummary& run)
{
    nlohmann::ordered_json object;
    object["id"] = run.id;
    object["kind"] = run.kind;
    object["started"] = LibraryTimeText(run.started);
    // A run whose end time is zero is unfinished: "ended" becomes null and "ending" reads
    // "unfinished".
    object["ended"] = run.ended ? nlohmann::ordered_json(LibraryTimeText(run.ended)) : nlohmann::ordered_json();
    object["ending"] = run.ended ? nlohmann::ordered_json(run.ending) : nlohmann::ordered_json("unfinished");
    // The stored settings are parsed without exceptions. Text that is not valid JSON comes back
    // discarded and is shown as an empty object, so one bad row does not stop the stats.
    const nlohmann::json settings = nlohmann::json::parse(run.settings, nullptr, false);
    object["settings"] = settings.is_discarded() ? nlohmann::json::object() : settings;
    object["new"] = run.newKeywords;
    object["known"] = run.knownKeywords;
    object["requests"] = run.requests;
    object["failed"] = run.failed;
    return object;
}

// The same run as one text line. An unfinished run reads "-, unfinished" in place of its end, e.g.
// "run 3 (mine): START to -, unfinished; 12 new, 4 already there; 20 requests, 1 failed".
std::string RunLine(const LibraryRunSummary& run)
{
    return "run " + std::to_string(run.id) + " (" + run.kind + "): " + LibraryTimeText(run.started) + " to " +
           (run.ended ? LibraryTimeText(run.ended) + ", " + run.ending : std::string("-, unfinished")) + "; " +
           std::to_string(run.newKeywords) + " new, " + std::to_string(run.knownKeywords) + " already there; " +
           std::to_string(run.requests) + " requests, " + std::to_string(run.failed) + " failed";
}

// Opens the library read-only and reads its figures once. Builds the whole text or JSON in memory
// and writes it in one go, so nothing is printed when reading fails.
int Stats(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string format = "text";
    CLI::App app{"", "karvelo-cli library FILE stats"};
    app.add_option("--format", format)->check(CLI::IsMember({"text", "json"}));
    try {
        // CLI11's parse overload taking a vector expects the arguments in reverse order, since it
        // takes them from the back.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return LibraryUsageError(error.what());
    }
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return LibraryFailure(problem);
    LibraryStats stats;
    if (!ReadLibraryStats(*library, stats, problem)) return LibraryFailure(problem);

    std::string text;
    if (format == "json") {
        nlohmann::ordered_json object;
        object["library"] = path;
        object["keywords"] = stats.keywords;
        object["statuses"] = nlohmann::ordered_json::object();
        // The three statuses are always listed, with 0 for one that has no keywords, so the JSON
        // has the same keys for every library.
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
        // The newest run is taken as the last element of stats.runs; it is null when the library
        // has no runs.
        object["newest_run"] = stats.runs.empty() ? nlohmann::ordered_json() : RunJson(stats.runs.back());
        // The replace error handler substitutes invalid UTF-8 instead of throwing, so a damaged
        // stored string cannot abort the output.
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
    // Both the write and the flush are checked, so output that fails only when flushed still ends
    // with ExitOutput.
    if (!out.Put(text) || !out.Flush()) {
        std::fputs("karvelo-cli library: the output could not be written\n", stderr);
        return ExitOutput;
    }
    return ExitOk;
}

// Every list is opened before the library is touched. An unreadable list therefore ends with
// ExitNoInput before Access::Create can make a library file.
int Import(const std::string& path, const std::vector<std::string>& files)
{
    if (files.empty()) return LibraryUsageError("import needs at least one word list");
    // Every list is opened and its kind told before the library is made or opened; the lists are
    // then read as they are imported, a block at a time.
    std::vector<WordListReader> lists;
    for (const std::string& file : files) {
        // A lone "-" passes as a file name; anything longer that starts with a dash is treated as
        // an unknown option rather than a list.
        if (file.size() > 1 && file[0] == '-') return LibraryUsageError("unknown option " + file);
        std::string problem;
        lists.emplace_back();
        if (!lists.back().Open(file, problem)) {
            std::fprintf(stderr, "karvelo-cli library: %s\n", problem.c_str());
            return ExitNoInput;
        }
    }
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) return LibraryFailure(problem);
    nlohmann::json settings;
    // The file names are recorded as this import's settings, a JSON object with an "import" array.
    settings["import"] = files;
    ImportCounts counts;
    constexpr long shownRefusals = 20;
    // Refusals are printed only while counts.refused is at most shownRefusals; the rest are summed
    // after the import. For example, 25 refused lines end with "... and 5 more lines left out".
    const auto refused = [&](const std::string& file, long line, const std::string& why) {
        if (counts.refused <= shownRefusals)
            std::fprintf(stderr, "karvelo-cli library: %s: line %ld %s; left out\n", file.c_str(), line, why.c_str());
    };
    std::string inputProblem;
    if (!ImportWordLists(*library, lists, settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), counts,
                         refused, problem, inputProblem)) {
        // A non-empty inputProblem means a word list failed while being read, which maps to
        // ExitNoInput. Otherwise the library itself failed, and LibraryFailure maps its fault to a
        // status.
        if (!inputProblem.empty()) {
            std::fprintf(stderr, "karvelo-cli library: %s; nothing was imported\n", inputProblem.c_str());
            return ExitNoInput;
        }
        return LibraryFailure(problem);
    }
    if (counts.refused > shownRefusals)
        std::fprintf(stderr, "karvelo-cli library: ... and %ld more lines left out\n", counts.refused - shownRefusals);
    std::string more;
    if (counts.excluded) more += "; " + std::to_string(counts.excluded) + " excluded, left out";
    if (counts.refused) more += "; " + std::to_string(counts.refused) + " refused";
    // The summary goes to stderr, as every message of this action does, so stdout stays empty.
    std::fprintf(stderr, "library: imported %ld new keywords; %ld were there already%s\n", counts.added, counts.already,
                 more.c_str());
    return ExitOk;
}

// Merges each OTHER into FILE in argument order and reports each merge's counts on stderr.
int Merge(const std::string& path, const std::vector<std::string>& others)
{
    if (others.empty()) return LibraryUsageError("merge needs at least one other library");
    for (const std::string& other : others)
        if (other.size() > 1 && other[0] == '-') return LibraryUsageError("unknown option " + other);
    LibraryProblem problem;
    // Every other file is looked at before this one is made or opened for writing: one that is
    // no library is named and leaves this one as it was. A library that is there is rolled back
    // by a merge that fails. One this merge makes is also refused for a damaged page the merge
    // did not read: each other file is read whole beside the merge, and the new one is taken
    // away again if a check or a merge fails.
    struct stat info {};
    // stat failing means FILE does not exist yet. This run will then create it, and must be able
    // to remove it again.
    const bool made = stat(path.c_str(), &info) != 0;
    for (const std::string& other : others)
        if (!CheckMergeSource(other, false, problem)) return LibraryFailure(problem);
    std::vector<std::future<LibraryProblem>> checks;
    if (made)
        for (const std::string& other : others)
            checks.push_back(std::async(std::launch::async, [other] {
                LibraryProblem found;
                CheckMergeSource(other, true, found);
                return found;
            }));
    auto library = Library::Open(path, Library::Access::Create, problem);
    // Closes the library first, then removes the file and SQLite's -wal, -shm and -journal
    // companions, so the new library leaves nothing behind.
    auto unmake = [&] {
        library.reset();
        for (const char* end : {"", "-wal", "-shm", "-journal"})
            std::remove((path + end).c_str());
        return LibraryFailure(problem);
    };
    if (!library) return LibraryFailure(problem);
    // What a new library took in is said once it is sure to stay.
    std::string said;
    for (const std::string& other : others) {
        MergeCounts counts;
        // A failed merge into a library this run made removes it. Into an existing one it only
        // reports the problem and maps its fault.
        if (!MergeLibrary(*library, other, counts, problem, made)) return made ? unmake() : LibraryFailure(problem);
        said += "library: merged " + other + ": " + std::to_string(counts.keywords) + " new keywords, " +
                std::to_string(counts.runs) + " runs, " + std::to_string(counts.requests) + " requests, " +
                std::to_string(counts.resultLists) + " result lists\n";
        // Into an existing library, each merge is reported as soon as it finishes. For a new one,
        // the lines wait in `said` until every background check has passed.
        if (!made) {
            std::fputs(said.c_str(), stderr);
            said.clear();
        }
    }
    // The futures are waited on in order, and the first problem found removes the new library. An
    // early return above still waits for these threads, because a future from std::async blocks in
    // its destructor.
    for (auto& check : checks)
        if (LibraryProblem found = check.get()) {
            problem = found;
            return unmake();
        }
    std::fputs(said.c_str(), stderr);
    return ExitOk;
}

// Options are read by hand. --containing may come anywhere before "--", and after "--" every
// argument is a word, so a word starting with a dash can still be excluded.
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
            return LibraryUsageError("unknown option " + argument);
        else
            words.push_back(argument);
    }
    if (words.empty()) return LibraryUsageError("exclude needs at least one WORD");
    LibraryProblem problem;
    // Access::Create makes the library when it is missing, so exclusions can be recorded before
    // anything is mined.
    const auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) return LibraryFailure(problem);
    long marked = 0;
    if (!ExcludeLibraryKeywords(*library, words, containing, marked, problem)) return LibraryFailure(problem);
    std::fprintf(stderr, "library: %ld keywords excluded\n", marked);
    return ExitOk;
}

}  // namespace

// argv[0] is skipped, so arguments[0] is FILE and arguments[1] is the action.
int RunLibraryCommand(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs((Usage + ExitStatusHelp(CliCommand::Library)).c_str(), stdout);
        return ExitOk;
    }
    if (arguments.size() < 2) return LibraryUsageError(arguments.empty() ? "no library FILE given" : "no action given");
    const std::string path = arguments[0];
    const std::string action = arguments[1];
    const std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    // A help flag anywhere after the action shows the help and runs nothing, even after exclude's
    // "--".
    for (const std::string& argument : rest)
        if (argument == "--help" || argument == "-h") {
            std::fputs((Usage + ExitStatusHelp(CliCommand::Library)).c_str(), stdout);
            return ExitOk;
        }
    // Checked only after the help flags, so help is printed whatever FILE is.
    if (path.empty()) return LibraryUsageError("the library FILE is empty");
    if (action == "stats") return Stats(path, rest);
    if (action == "export") return RunLibraryExport(path, rest);
    if (action == "import") return Import(path, rest);
    if (action == "merge") return Merge(path, rest);
    if (action == "exclude") return Exclude(path, rest);
    if (action == "results") return RunLibraryResults(path, rest);
    return LibraryUsageError("unknown action '" + action + "'; the actions are stats, export, import, merge, exclude, results");
}

}  // namespace karvelo
