// Figures, export, import, merge and exclusion over a whole library.
#include "library/library_access.h"
#include "library/library_tools.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "library/keyword_store.h"
#include "library/library_run.h"
#include "base/csv.h"
#include "mine/keyword_key.h"
#include "text/charset.h"

namespace karvelo {

namespace {

std::string Trimmed(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(AsciiBlanks);
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(AsciiBlanks) - first + 1);
}

std::int64_t Int64(const SQLite::Column& column) { return column.isNull() ? 0 : column.getInt64(); }

}  // namespace

bool ReadLibraryStats(Library& library, LibraryStats& stats, LibraryProblem& problem)
{
    stats = {};
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // One pass over the keywords for both figures.
            SQLite::Statement statuses(db, "SELECT status, level, count(*) FROM keywords GROUP BY status, level");
            while (statuses.executeStep()) {
                const long count = statuses.getColumn(2).getInt64();
                stats.perStatus[statuses.getColumn(0).getString()] += count;
                stats.perLevel[statuses.getColumn(1).getInt()] += count;
                stats.keywords += count;
            }
            SQLite::Statement sources(db, "SELECT source, count(*) FROM keyword_sources GROUP BY source");
            while (sources.executeStep())
                stats.perSource[sources.getColumn(0).getString()] = sources.getColumn(1).getInt64();
            stats.requests = db.execAndGet("SELECT count(*) FROM requests").getInt64();
            SQLite::Statement runs(db,
                                   "SELECT id, kind, started, ended, ending, settings, new_keywords, known_keywords, "
                                   "requests, failed FROM runs ORDER BY started, id");
            while (runs.executeStep()) {
                LibraryRunSummary run;
                run.id = runs.getColumn(0).getInt64();
                run.kind = runs.getColumn(1).getString();
                run.started = Int64(runs.getColumn(2));
                run.ended = Int64(runs.getColumn(3));
                run.ending = runs.getColumn(4).getString();
                run.settings = runs.getColumn(5).getString();
                run.newKeywords = runs.getColumn(6).getInt64();
                run.knownKeywords = runs.getColumn(7).getInt64();
                run.requests = runs.getColumn(8).getInt64();
                run.failed = runs.getColumn(9).getInt64();
                stats.runs.push_back(std::move(run));
            }
        },
        problem);
}

bool ForEachLibraryKeyword(Library& library, const LibraryFilter& filter,
                           const std::function<bool(const LibraryKeyword&)>& each, LibraryProblem& problem)
{
    std::string sql =
        "SELECT text, source, seed, parent, level, answer, first_seen, last_seen, sources, best_rank, status "
        "FROM keywords WHERE 1";
    if (!filter.withExcluded) sql += " AND status <> 'excluded'";
    if (filter.run) sql += " AND id IN (SELECT keyword_id FROM sightings WHERE run_id = :run)";
    if (filter.since) sql += " AND first_seen >= :since";
    if (!filter.source.empty()) sql += " AND id IN (SELECT keyword_id FROM keyword_sources WHERE source = :source)";
    sql += " ORDER BY id";
    bool written = true;
    const bool read = library.Read(
        [&] {
            SQLite::Statement select(LibraryAccess::Database(library), sql);
            if (filter.run) select.bind(":run", static_cast<int64_t>(*filter.run));
            if (filter.since) select.bind(":since", static_cast<int64_t>(*filter.since));
            if (!filter.source.empty()) select.bind(":source", filter.source);
            LibraryKeyword keyword;
            while (select.executeStep()) {
                keyword.text = select.getColumn(0).getString();
                keyword.source = select.getColumn(1).getString();
                keyword.seed = select.getColumn(2).getString();
                keyword.parent = select.getColumn(3).getString();
                keyword.level = select.getColumn(4).getInt();
                keyword.answer = select.getColumn(5).getString();
                keyword.firstSeen = Int64(select.getColumn(6));
                keyword.lastSeen = Int64(select.getColumn(7));
                keyword.sources = select.getColumn(8).getInt64();
                keyword.bestRank = static_cast<int>(Int64(select.getColumn(9)));
                keyword.status = select.getColumn(10).getString();
                if (!each(keyword)) {
                    written = false;
                    return;
                }
            }
        },
        problem);
    return read && written;
}

bool ReadWordListFile(const std::string& path, std::vector<std::string>& keywords, std::string& problem)
{
    // UTF-8 (with or without its mark), UTF-16 with its mark, or GBK as the word-list file is;
    // a folder, a FIFO or binary bytes are refused with the reason.
    const DecodedText decoded = ReadTextFile(path);
    if (!decoded.ok) {
        problem = decoded.problem.empty() ? "cannot read " + path : decoded.problem;
        if (problem.find(path) == std::string::npos) problem = path + ": " + problem;
        return false;
    }
    const std::string& content = decoded.utf8;
    std::vector<std::string> lines;
    {
        std::stringstream stream(content);
        std::string line;
        while (std::getline(stream, line))
            lines.push_back(line);
    }
    std::size_t first = 0;
    while (first < lines.size() && Trimmed(lines[first]).empty())
        ++first;
    if (first == lines.size()) return true;
    const std::string head = Trimmed(lines[first]);
    if (head.front() == '{') {
        for (std::size_t i = first; i < lines.size(); ++i) {
            const std::string line = Trimmed(lines[i]);
            if (line.empty()) continue;
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            if (!object.is_object() || !object.contains("keyword") || !object["keyword"].is_string()) {
                problem = path + ": line " + std::to_string(i + 1) + " is not a JSON object with a \"keyword\"";
                return false;
            }
            keywords.push_back(object["keyword"].get<std::string>());
        }
        return true;
    }
    if (head == "keyword" || head.compare(0, 8, "keyword,") == 0) {
        const std::vector<CsvRecord> records = ReadCsvRecords(content);
        std::size_t column = 0;
        bool header = true;
        for (const CsvRecord& csv : records) {
            const std::vector<std::string>& record = csv.fields;
            if (header) {
                if (record.empty() || (record.size() == 1 && Trimmed(record[0]).empty())) continue;
                for (std::size_t i = 0; i < record.size(); ++i)
                    if (Trimmed(record[i]) == "keyword") column = i;
                header = false;
                continue;
            }
            if (record.size() > column) keywords.push_back(UnguardedCsvCell(record[column]));
        }
        return true;
    }
    for (std::size_t i = first; i < lines.size(); ++i)
        keywords.push_back(lines[i]);
    return true;
}

bool ImportLibraryKeywords(Library& library, const std::vector<std::string>& keywords, const std::string& settingsJson,
                           ImportCounts& counts, LibraryProblem& problem)
{
    LibraryRun run(library);
    if (!run.Begin(settingsJson, "import")) {
        problem = run.Problem();
        return false;
    }
    const std::int64_t now = LibraryNow();
    const bool written = library.Write(
        [&] {
            counts = {};
            KeywordStore store(LibraryAccess::Database(library));
            for (const std::string& raw : keywords) {
                const std::string text = Trimmed(raw);
                const std::string key = KeywordKey(text);
                if (key.empty()) continue;
                std::int64_t id = 0;
                const KeywordStatus status = store.Find(key, id);
                if (status == KeywordStatus::Unknown) {
                    store.InsertSeen(key, Discovery{text, "import", {}, {}, {}, 0, now, run.RunId(), "kept"}, 0);
                    ++counts.added;
                    continue;
                } else {
                    // An excluded keyword stays excluded: the user said so explicitly.
                    if (status == KeywordStatus::Excluded) continue;
                    store.RaiseStatus(id, "kept");
                    ++counts.already;
                }
                store.AddSighting(run.RunId(), id, "import", 0, 1, now, now);
            }
            SQLite::Statement count(LibraryAccess::Database(library), "UPDATE runs SET new_keywords = ?, known_keywords = ? WHERE id = ?");
            count.bind(1, static_cast<int64_t>(counts.added));
            count.bind(2, static_cast<int64_t>(counts.already));
            count.bind(3, static_cast<int64_t>(run.RunId()));
            count.exec();
        },
        problem);
    if (!written) return false;
    if (!run.End("finished", counts.already)) {
        problem = run.Problem();
        return false;
    }
    return true;
}

bool ExcludeLibraryKeywords(Library& library, const std::vector<std::string>& words, bool containing, long& marked,
                            LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    return library.Write(
        [&] {
            marked = 0;
            SQLite::Database& db = LibraryAccess::Database(library);
            KeywordStore store(db);
            SQLite::Statement remember(db, "INSERT OR IGNORE INTO exclusions(word, containing) VALUES (?, ?)");
            SQLite::Statement containingWord(db,
                                             "UPDATE keywords SET status = 'excluded' WHERE status <> 'excluded' AND "
                                             "instr(key, ?) > 0");
            for (const std::string& word : words) {
                const std::string key = KeywordKey(Trimmed(word));
                if (key.empty()) continue;
                remember.reset();
                remember.bind(1, key);
                remember.bind(2, containing ? 1 : 0);
                remember.exec();
                if (containing) {
                    containingWord.reset();
                    containingWord.bind(1, key);
                    marked += containingWord.exec();
                    continue;
                }
                std::int64_t id = 0;
                const KeywordStatus status = store.Find(key, id);
                if (status == KeywordStatus::Excluded) continue;
                if (status == KeywordStatus::Unknown)
                    store.Insert(key, Discovery{Trimmed(word), {}, {}, {}, {}, 0, now, 0, "excluded"});
                else
                    store.RaiseStatus(id, "excluded");
                ++marked;
            }
        },
        problem);
}

}  // namespace karvelo
