// Figures, export, import, merge and exclusion over a whole library.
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
    const std::size_t first = line.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::int64_t Int64(const SQLite::Column& column) { return column.isNull() ? 0 : column.getInt64(); }

}  // namespace

bool ReadLibraryStats(Library& library, LibraryStats& stats, LibraryProblem& problem)
{
    stats = {};
    return library.Read(
        [&] {
            SQLite::Database& db = library.Database();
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
            SQLite::Statement select(library.Database(), sql);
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
            KeywordStore store(library.Database());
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
            SQLite::Statement count(library.Database(), "UPDATE runs SET new_keywords = ?, known_keywords = ? WHERE id = ?");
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

bool MergeLibrary(Library& library, const std::string& otherPath, MergeCounts& counts, LibraryProblem& problem)
{
    std::unique_ptr<Library> other = Library::Open(otherPath, Library::Access::Read, problem);
    if (!other) return false;
    SQLite::Database& from = other->Database();
    SQLite::Database& into = library.Database();
    LibraryProblem otherProblem;
    bool otherFailed = false;
    const bool merged = library.Write(
        [&] {
            counts = {};
            try {
                from.exec("BEGIN");  // one snapshot of the other file throughout
            } catch (const std::exception& error) {
                otherProblem = other->ProblemFrom(error);
                otherFailed = true;
                throw;
            }
            struct EndRead {
                SQLite::Database& db;
                ~EndRead() { db.tryExec("COMMIT"); }
            } endRead{from};
            try {
                KeywordStore store(into);
                // Runs, by their identity.
                std::unordered_map<std::int64_t, std::int64_t> runs;
                SQLite::Statement otherRuns(from,
                                            "SELECT id, uuid, kind, started, ended, settings, new_keywords, known_keywords, "
                                            "requests, failed, ending FROM runs");
                SQLite::Statement findRun(into, "SELECT id, requests, ended FROM runs WHERE uuid = ?");
                SQLite::Statement insertRun(into,
                                            "INSERT INTO runs(uuid, kind, started, ended, settings, new_keywords, known_keywords, "
                                            "requests, failed, ending) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                SQLite::Statement updateRun(into,
                                            "UPDATE runs SET ended = ?, new_keywords = ?, known_keywords = ?, requests = ?, "
                                            "failed = ?, ending = ? WHERE id = ?");
                while (otherRuns.executeStep()) {
                    const std::int64_t otherId = otherRuns.getColumn(0).getInt64();
                    findRun.reset();
                    findRun.bind(1, otherRuns.getColumn(1).getString());
                    auto bindTail = [&](SQLite::Statement& statement, int first) {
                        if (otherRuns.getColumn(4).isNull())
                            statement.bind(first);
                        else
                            statement.bind(first, otherRuns.getColumn(4).getInt64());
                        for (int i = 6; i <= 9; ++i)
                            statement.bind(first + i - 5, otherRuns.getColumn(i).getInt64());
                        if (otherRuns.getColumn(10).isNull())
                            statement.bind(first + 5);
                        else
                            statement.bind(first + 5, otherRuns.getColumn(10).getString());
                    };
                    if (findRun.executeStep()) {
                        const std::int64_t localId = findRun.getColumn(0).getInt64();
                        // The other copy went further (it was merged while still running).
                        const bool further = otherRuns.getColumn(8).getInt64() > findRun.getColumn(1).getInt64() ||
                                             (findRun.getColumn(2).isNull() && !otherRuns.getColumn(4).isNull());
                        findRun.reset();
                        if (further) {
                            updateRun.reset();
                            // Ended, the four counts and the ending, in this statement's order.
                            bindTail(updateRun, 1);
                            updateRun.bind(7, static_cast<int64_t>(localId));
                            updateRun.exec();
                        }
                        runs[otherId] = localId;
                        continue;
                    }
                    findRun.reset();
                    insertRun.reset();
                    insertRun.bind(1, otherRuns.getColumn(1).getString());
                    insertRun.bind(2, otherRuns.getColumn(2).getString());
                    insertRun.bind(3, otherRuns.getColumn(3).getInt64());
                    if (otherRuns.getColumn(4).isNull())
                        insertRun.bind(4);
                    else
                        insertRun.bind(4, otherRuns.getColumn(4).getInt64());
                    insertRun.bind(5, otherRuns.getColumn(5).getString());
                    for (int i = 6; i <= 9; ++i)
                        insertRun.bind(i, otherRuns.getColumn(i).getInt64());
                    if (otherRuns.getColumn(10).isNull())
                        insertRun.bind(10);
                    else
                        insertRun.bind(10, otherRuns.getColumn(10).getString());
                    insertRun.exec();
                    runs[otherId] = into.getLastInsertRowid();
                    ++counts.runs;
                }

                // Keywords, by their key: the earlier discovery wins, the stronger status wins.
                std::unordered_map<std::int64_t, std::int64_t> keywords;
                SQLite::Statement otherKeywords(from,
                                                "SELECT id, key, text, status, first_seen, last_seen, source, parent, seed, "
                                                "level, answer, first_run FROM keywords");
                SQLite::Statement widen(into,
                                        "UPDATE keywords SET first_seen = min(first_seen, ?2), last_seen = max(last_seen, ?3) "
                                        "WHERE id = ?1");
                while (otherKeywords.executeStep()) {
                    const std::string key = otherKeywords.getColumn(1).getString();
                    Discovery discovery;
                    discovery.text = otherKeywords.getColumn(2).getString();
                    discovery.status = otherKeywords.getColumn(3).getString();
                    discovery.time = otherKeywords.getColumn(4).getInt64();
                    discovery.source = otherKeywords.getColumn(6).getString();
                    discovery.parent = otherKeywords.getColumn(7).getString();
                    discovery.seed = otherKeywords.getColumn(8).getString();
                    discovery.level = otherKeywords.getColumn(9).getInt();
                    discovery.answer = otherKeywords.getColumn(10).getString();
                    const auto run = runs.find(Int64(otherKeywords.getColumn(11)));
                    discovery.runId = run == runs.end() ? 0 : run->second;
                    std::int64_t id = 0;
                    if (store.Find(key, id) == KeywordStatus::Unknown) {
                        id = store.Insert(key, discovery);
                        ++counts.keywords;
                    } else {
                        store.TakeEarlierDiscovery(id, discovery);
                        store.RaiseStatus(id, discovery.status);
                    }
                    widen.reset();
                    widen.bind(1, static_cast<int64_t>(id));
                    widen.bind(2, static_cast<int64_t>(discovery.time));
                    widen.bind(3, otherKeywords.getColumn(5).getInt64());
                    widen.exec();
                    keywords[otherKeywords.getColumn(0).getInt64()] = id;
                }

                // Sightings: each run's share is added once; a share that grew adds what it gained.
                SQLite::Statement otherSightings(from,
                                                 "SELECT run_id, keyword_id, source, best_rank, times, first_seen, last_seen "
                                                 "FROM sightings");
                SQLite::Statement localSighting(into,
                                                "SELECT times, best_rank, first_seen, last_seen FROM sightings "
                                                "WHERE run_id = ? AND keyword_id = ? AND source = ?");
                while (otherSightings.executeStep()) {
                    const auto run = runs.find(otherSightings.getColumn(0).getInt64());
                    const auto keyword = keywords.find(otherSightings.getColumn(1).getInt64());
                    if (run == runs.end() || keyword == keywords.end()) continue;
                    const std::string source = otherSightings.getColumn(2).getString();
                    const int rank = static_cast<int>(Int64(otherSightings.getColumn(3)));
                    const std::int64_t times = otherSightings.getColumn(4).getInt64();
                    const std::int64_t first = otherSightings.getColumn(5).getInt64();
                    const std::int64_t last = otherSightings.getColumn(6).getInt64();
                    localSighting.reset();
                    localSighting.bind(1, static_cast<int64_t>(run->second));
                    localSighting.bind(2, static_cast<int64_t>(keyword->second));
                    localSighting.bind(3, source);
                    std::int64_t gained = times;
                    bool changes = true;
                    if (localSighting.executeStep()) {
                        const std::int64_t localTimes = localSighting.getColumn(0).getInt64();
                        const int localRank = static_cast<int>(Int64(localSighting.getColumn(1)));
                        gained = times > localTimes ? times - localTimes : 0;
                        changes = gained > 0 || (rank > 0 && (localRank == 0 || rank < localRank)) ||
                                  first < localSighting.getColumn(2).getInt64() ||
                                  last > localSighting.getColumn(3).getInt64();
                    }
                    localSighting.reset();
                    if (!changes) continue;
                    store.AddSighting(run->second, keyword->second, source, rank, static_cast<long>(gained), first, last);
                    ++counts.updated;
                }

                // Requests, by their run and place in it.
                SQLite::Statement otherRequests(from,
                                                "SELECT run_id, seq, source, query, query_text, page, time, outcome, items "
                                                "FROM requests");
                SQLite::Statement insertRequest(into,
                                                "INSERT OR IGNORE INTO requests(run_id, seq, source, query, query_text, page, "
                                                "time, outcome, items) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
                while (otherRequests.executeStep()) {
                    const auto run = runs.find(otherRequests.getColumn(0).getInt64());
                    if (run == runs.end()) continue;
                    insertRequest.reset();
                    insertRequest.bind(1, static_cast<int64_t>(run->second));
                    insertRequest.bind(2, otherRequests.getColumn(1).getInt64());
                    for (int i = 2; i <= 4; ++i)
                        insertRequest.bind(i + 1, otherRequests.getColumn(i).getString());
                    insertRequest.bind(6, otherRequests.getColumn(5).getInt64());
                    insertRequest.bind(7, otherRequests.getColumn(6).getInt64());
                    insertRequest.bind(8, otherRequests.getColumn(7).getString());
                    insertRequest.bind(9, otherRequests.getColumn(8).getString());
                    counts.requests += insertRequest.exec();
                }

                SQLite::Statement otherExclusions(from, "SELECT word, containing FROM exclusions");
                SQLite::Statement insertExclusion(into, "INSERT OR IGNORE INTO exclusions(word, containing) VALUES (?, ?)");
                SQLite::Statement applyContaining(into,
                                                  "UPDATE keywords SET status = 'excluded' WHERE status <> 'excluded' AND "
                                                  "instr(key, ?) > 0");
                while (otherExclusions.executeStep()) {
                    insertExclusion.reset();
                    insertExclusion.bind(1, otherExclusions.getColumn(0).getString());
                    insertExclusion.bind(2, otherExclusions.getColumn(1).getInt());
                    if (insertExclusion.exec() > 0 && otherExclusions.getColumn(1).getInt() == 1) {
                        applyContaining.reset();
                        applyContaining.bind(1, otherExclusions.getColumn(0).getString());
                        applyContaining.exec();
                    }
                }
            } catch (const SQLite::Exception& error) {
                // Which file failed decides the message: the other one is only read.
                if (from.getErrorCode() != SQLITE_OK && into.getErrorCode() == SQLITE_OK) {
                    otherProblem = other->ProblemFrom(error);
                    otherFailed = true;
                }
                throw;
            }
        },
        problem);
    if (!merged && otherFailed) problem = otherProblem;
    return merged;
}

bool ExcludeLibraryKeywords(Library& library, const std::vector<std::string>& words, bool containing, long& marked,
                            LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    return library.Write(
        [&] {
            marked = 0;
            SQLite::Database& db = library.Database();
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
