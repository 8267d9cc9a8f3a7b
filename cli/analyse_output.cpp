// What karvelo-cli analyse prints: the keywords, the roots or the groups, as text, CSV or JSON lines.
#include "cli/analyse_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/result_clustering.h"
#include "analysis/words.h"
#include "base/csv.h"
#include "cli/exit_status.h"

namespace karvelo {

namespace {

// The UTF-8 byte-order mark, written only before the first CSV table, never for txt or jsonl.
const char Bom[] = "\xEF\xBB\xBF";

// A tab-separated line: a tab inside a value would split it, so it becomes a space.
std::string TxtRow(const std::vector<std::string>& fields)
{
    // Room for every field plus one separator each, and one for the newline, which is one byte
    // more than needed: fields "a" and "bc" reserve 1 + 2 + 3 = 6 bytes for the 5-byte row
    // "a\tbc\n".
    std::size_t size = 1;
    for (const std::string& field : fields)
        size += field.size() + 1;
    std::string row;
    row.reserve(size);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += '\t';
        // The replacement starts at this field's first byte, so the separator tab just added
        // before it stays a tab.
        const std::size_t from = row.size();
        row += fields[i];
        std::replace(row.begin() + static_cast<std::ptrdiff_t>(from), row.end(), '\t', ' ');
    }
    row += '\n';
    return row;
}

std::string Share(double share)
{
    char text[32];
    // Four decimals, as the JSON lines round the same share: a share of 1/3 prints as 0.3333.
    std::snprintf(text, sizeof text, "%.4f", share);
    return text;
}

std::string Json(const nlohmann::ordered_json& object)
{
    // One compact object per line; invalid UTF-8 in a keyword is replaced rather than making dump
    // throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Writes every table of one run to stdout in one format: Begin opens each table, then its Row or
// Put calls follow, and Finish comes last to flush and turn the first write error into the exit
// status.
class Printer {
public:
    explicit Printer(const std::string& format) : format(format) {}

    // The first failed write is kept; later ones are not tried.
    void Put(const std::string& text)
    {
        if (failure != 0)
            return;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            failure = errno != 0 ? errno : EIO;
    }

    // Starts a table: the byte-order mark once, a blank line between tables, and the header.
    void Begin(const std::vector<std::string>& header)
    {
        if (format == "csv") {
            // CSV tables after the first are set apart by a CRLF line; jsonl gets neither header
            // nor separator.
            Put(tables == 0 ? std::string(Bom) : std::string("\r\n"));
            Put(CsvRow(header));
        } else if (format == "txt" && tables > 0) {
            Put("\n");
        }
        ++tables;
    }

    void Row(const std::vector<std::string>& fields)
    {
        Put(format == "csv" ? CsvRow(fields) : TxtRow(fields));
    }

    int Finish()
    {
        // A flush error is kept only when no earlier write failed, so the message names the first
        // failure.
        if (std::fflush(stdout) != 0 && failure == 0)
            failure = errno != 0 ? errno : EIO;
        if (failure == 0)
            return ExitOk;
        std::fprintf(stderr, "karvelo-cli analyse: cannot write the output: %s\n", std::strerror(failure));
        return ExitOutput;
    }

    // A reference: the string passed to the constructor must outlive the Printer.
    const std::string& format;

private:
    int tables = 0;
    int failure = 0;
};

// What every keyword row ends with, whatever grouped it: intents, heat, words, duplicate of.
void AddKeywordFields(nlohmann::ordered_json& object, const KeywordAnalysis& keyword)
{
    object["intents"] = keyword.intents;
    object["heat"] = keyword.heat;
    object["words"] = keyword.words;
    // A keyword that duplicates none gets null in JSON rather than an empty string.
    object["duplicate_of"] = keyword.duplicateOf.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(keyword.duplicateOf);
}

std::vector<std::string> KeywordFields(const KeywordAnalysis& keyword)
{
    // Intents are joined with "|", words with a space; an empty duplicateOf leaves its text or CSV
    // field empty.
    return {Joined(keyword.intents, "|"), std::to_string(keyword.heat), Joined(keyword.words, " "), keyword.duplicateOf};
}

// Keyword by keyword: a copy of the whole analysed set would double the memory.
std::size_t PrintKeywords(Printer& out, const Analyser& analyser)
{
    std::size_t duplicates = 0;
    out.Begin({"keyword", "group", "intents", "heat", "words", "duplicate_of"});
    KeywordAnalysis keyword;
    for (std::size_t i = 0; i < analyser.Size(); ++i) {
        // One KeywordAnalysis is refilled for each index, so only one keyword's analysis is held
        // at a time.
        analyser.Keyword(i, keyword);
        duplicates += keyword.duplicateOf.empty() ? 0 : 1;
        if (out.format == "jsonl") {
            nlohmann::ordered_json object;
            object["keyword"] = keyword.keyword;
            object["group"] = keyword.group;
            AddKeywordFields(object, keyword);
            out.Put(Json(object));
        } else {
            std::vector<std::string> row = {keyword.keyword, keyword.group};
            for (std::string& field : KeywordFields(keyword))
                row.push_back(std::move(field));
            out.Row(row);
        }
    }
    return duplicates;
}

// The rows grouped by results: the group (its leader) first, the word group beside it.
std::size_t PrintResultKeywords(Printer& out, const Analyser& analyser, const ResultGrouping& grouping)
{
    std::size_t duplicates = 0;
    out.Begin({"keyword", "group", "word_group", "overlap", "intents", "heat", "words", "duplicate_of"});
    KeywordAnalysis keyword;
    for (std::size_t i = 0; i < analyser.Size(); ++i) {
        analyser.Keyword(i, keyword);
        duplicates += keyword.duplicateOf.empty() ? 0 : 1;
        // A negative overlap is printed as null in JSON and as an empty field in text and CSV.
        const int overlap = grouping.overlap[i];
        if (out.format == "jsonl") {
            nlohmann::ordered_json object;
            object["keyword"] = keyword.keyword;
            object["group"] = grouping.group[i];
            object["word_group"] = grouping.wordGroup[i];
            object["overlap"] = overlap >= 0 ? nlohmann::ordered_json(overlap) : nlohmann::ordered_json();
            AddKeywordFields(object, keyword);
            out.Put(Json(object));
        } else {
            std::vector<std::string> row = {keyword.keyword, grouping.group[i], grouping.wordGroup[i],
                                            overlap >= 0 ? std::to_string(overlap) : std::string()};
            for (std::string& field : KeywordFields(keyword))
                row.push_back(std::move(field));
            out.Row(row);
        }
    }
    return duplicates;
}

void PrintRoots(Printer& out, const std::vector<RootWeight>& roots)
{
    out.Begin({"root", "keywords", "share"});
    for (const RootWeight& root : roots) {
        if (out.format == "jsonl") {
            nlohmann::ordered_json object;
            object["root"] = root.root;
            object["keywords"] = root.keywords;
            // Rounded to four decimals like the text column: 0.33333 becomes 0.3333.
            object["share"] = std::round(root.share * 10000) / 10000;
            out.Put(Json(object));
        } else {
            out.Row({root.root, std::to_string(root.keywords), Share(root.share)});
        }
    }
}

void PrintGroups(Printer& out, const std::vector<GroupSummary>& groups)
{
    out.Begin({"group", "keywords", "top_keywords"});
    for (const GroupSummary& group : groups) {
        if (out.format == "jsonl") {
            nlohmann::ordered_json object;
            object["group"] = group.group;
            object["keywords"] = group.keywords;
            object["top_keywords"] = group.topKeywords;
            out.Put(Json(object));
        } else {
            out.Row({group.group, std::to_string(group.keywords), Joined(group.topKeywords, "|")});
        }
    }
}


}  // namespace

// Prints the rows, the roots or the groups, and the summary line; the exit status.
int PrintAnalysis(const AnalysisOutput& output, const Analyser& analyser, bool library, long stored,
                  const ResultGrouping* byResults)
{
    Printer out(output.format);
    // The summaries are worked out only to be printed: the count alone is the names'.
    std::vector<GroupSummary> groups;
    // With results grouping the summaries are always built, since the group count comes from them;
    // otherwise only when --groups asks for them.
    if (byResults)
        groups = ResultGroupSummaries(analyser, *byResults);
    else if (output.groups)
        groups = analyser.Groups();
    // Without a built list of summaries, the analyser's own count is used, so no summaries are
    // built just to count them.
    const std::size_t groupCount = byResults || output.groups ? groups.size() : analyser.GroupCount();
    // Roots and groups can both be asked for; the roots table then comes first, and neither is
    // followed by keyword rows.
    if (output.roots)
        PrintRoots(out, analyser.Roots());
    if (output.groups)
        PrintGroups(out, groups);
    std::size_t duplicates = 0;
    if (!output.roots && !output.groups)
        duplicates = byResults ? PrintResultKeywords(out, analyser, *byResults) : PrintKeywords(out, analyser);
    // Finish runs before the summary, so a write error is said first, but the summary line is
    // printed even when the output failed.
    const int status = out.Finish();
    std::fprintf(stderr, "karvelo-cli analyse: keywords %zu, groups %zu", analyser.Size(), groupCount);
    if (!output.roots && !output.groups)
        std::fprintf(stderr, ", duplicates %zu", duplicates);
    if (library)
        std::fprintf(stderr, ", kept in the library %ld", stored);
    std::fputs("\n", stderr);
    return status;
}

}  // namespace karvelo
