// karvelo-cli library FILE export: the keywords (with their kept analysis) or the result lists.
#include "cli/library_export.h"

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "cli/exit_status.h"
#include "cli/library_exit.h"
#include "cli/output_sink.h"
#include "library/library.h"
#include "library/library_results.h"
#include "library/library_tools.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace {

// The UTF-8 byte order mark, written before a CSV header so that readers such as spreadsheet
// programs can tell the text is UTF-8. jsonl output never gets it.
const char Bom[] = "\xEF\xBB\xBF";

// stdout, or the file --output names; null (said on stderr) when it cannot be written.
std::FILE* OpenOutput(const std::string& output)
{
    if (output.empty()) return stdout;
    // "wb" truncates an existing file and writes the bytes unchanged.
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (!file) std::fprintf(stderr, "karvelo-cli library: cannot write %s\n", output.c_str());
    return file;
}

// The result lists, keyword,rank,question_id,fetched a row; CSV with a header unless jsonl.
// Ends an export: the rest written and the file closed; a library problem before an output one.
int Finish(Sink& out, std::FILE* file, bool written, const LibraryProblem& problem)
{
    // Flushes and closes even when the library failed, so a partial file is still closed. When
    // both went wrong, the library's problem decides the status.
    bool ok = written && out.Flush();
    // stdout is never closed here.
    if (file != stdout && std::fclose(file) != 0) ok = false;
    if (problem) return LibraryFailure(problem);
    if (!ok) {
        std::fputs("karvelo-cli library: the output could not be written\n", stderr);
        return ExitOutput;
    }
    return ExitOk;
}

// Writes one row per question id: a list of 3 ids gives ranks 1, 2 and 3, all with the same
// fetched time.
int ExportResults(const std::string& path, const std::string& format, const std::string& output)
{
    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return LibraryFailure(problem);
    std::FILE* file = OpenOutput(output);
    if (!file) return ExitOutput;
    Sink out(file);
    const bool json = format == "jsonl";
    // With the txt format, which the option check allows, the rows are the same CSV but without
    // the byte order mark. jsonl gets no header.
    bool ok = json || out.Put((format == "csv" ? std::string(Bom) : std::string()) +
                              CsvRow({"keyword", "rank", "question_id", "fetched"}));
    auto row = [&](const std::string& keyword, int rank, const std::string& id, const std::string& fetched) {
        if (!json) return out.Put(CsvRow({keyword, std::to_string(rank), id, fetched}));
        nlohmann::ordered_json object;
        object["keyword"] = keyword;
        object["rank"] = rank;
        // Only the rank-0 row of an empty list has no id; jsonl writes it as null and CSV as an
        // empty cell.
        object["question_id"] = id.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(id);
        object["fetched"] = fetched;
        return out.Put(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    };
    // A failed header write skips the walk. The callback passes false from the first failed row
    // write on to ForEachResultList.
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
    return Finish(out, file, ok && listed, problem);
}

// A keyword an older version stored with a line break or a NUL would break the line it is written
// on: it is written cleaned, as every keyword is now cleaned on its way in.
const LibraryKeyword& Cleaned(const LibraryKeyword& stored, LibraryKeyword& spare)
{
    // Returns the stored keyword itself when cleaning changes nothing, otherwise a cleaned copy in
    // `spare`. The result is valid only while the caller's spare lives.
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
    // Empty pieces are skipped: "a||b|" gives ["a", "b"], and an empty string gives an empty list.
    for (std::size_t start = 0; start < joined.size();) {
        std::size_t end = joined.find('|', start);
        if (end == std::string::npos) end = joined.size();
        if (end > start) intents.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return intents;
}

}  // namespace

// Parses the options, then either exports the result lists or walks the keywords through the
// filter. Keywords are written as csv, jsonl or one per line.
int RunLibraryExport(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string format = "txt";
    std::int64_t run = 0;
    std::string since;
    std::string source;
    std::string output;
    CLI::App app{"", "karvelo-cli library FILE export"};
    app.add_option("--format", format)->check(CLI::IsMember({"txt", "csv", "jsonl"}));
    // --run takes a positive id and cannot be combined with --since. --results excludes both, and
    // --source as well, since those are keyword filters.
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
        return LibraryUsageError(error.what());
    }
    if (results) return ExportResults(path, format, output);
    LibraryFilter filter;
    // count() tells a given option from one left at its default, so only the filters actually
    // given are set.
    if (runOption->count()) filter.run = run;
    if (sinceOption->count()) {
        std::int64_t seconds = 0;
        if (!ParseLibraryTime(since, seconds))
            return LibraryUsageError("--since takes a date: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC), not '" + since + "'");
        filter.since = seconds;
    }
    filter.source = source;

    LibraryProblem problem;
    const auto library = Library::Open(path, Library::Access::Read, problem);
    if (!library) return LibraryFailure(problem);
    // The kept analysis rides along as columns after the usual ones; a library without one
    // exports exactly as before. A plain list is keywords only.
    KeptAnalysisState analysis;
    // Plain txt prints keywords only, so the kept analysis is not even read for it.
    if (format != "txt") {
        if (!ReadKeptAnalysisState(*library, analysis, problem)) return LibraryFailure(problem);
        // The walk is asked for the analysis fields only when an analysis is kept.
        filter.withAnalysis = analysis.held;
        // This is only a warning; the export goes on with the kept analysis as it is.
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
        // Header columns are added in the same order the rows add their cells below, so the two
        // line up. That is 10 columns, plus 3 with an analysis and 1 with result groups.
        if (analysis.held) header.insert(header.end(), {"group", "intents", "heat"});
        if (analysis.resultGroups) header.push_back("result_group");
        ok = out.Put(std::string(Bom) + CsvRow(header));
    }
    // A best rank of 0 or less means no known position: an empty cell in CSV, and null in jsonl.
    auto rank = [](int best) { return best > 0 ? std::to_string(best) : std::string(); };
    const bool listed = ok && ForEachLibraryKeyword(
        *library, filter,
        [&](const LibraryKeyword& stored) {
            LibraryKeyword spare;
            // `spare` is declared just above, so a cleaned copy lives until its row has been
            // written.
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
                // An empty resultGroup stays an empty cell in CSV; jsonl turns it into null.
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
            // txt writes one cleaned keyword per line, with no header.
            return out.Put(keyword.text + "\n");
        },
        problem);
    return Finish(out, file, ok && listed, problem);
}

}  // namespace karvelo
