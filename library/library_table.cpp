// What a table over a library reads from it: ordered ids first, rows a stretch at a time.
#include "library/library_table.h"

#include <algorithm>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/library_access.h"

namespace karvelo {

namespace {

// How many ids one statement asks for: SQLite's default limit on variables is far above it, and a
// screen of rows needs far fewer.
constexpr std::size_t idsPerStatement = 500;

bool HasTable(SQLite::Database& db, const char* name)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep();
}

bool HasContainingExclusions(SQLite::Database& db)
{
    SQLite::Statement query(db, "SELECT 1 FROM exclusions WHERE containing = 1 AND word <> '' LIMIT 1");
    return query.executeStep();
}

const char* SortExpression(LibraryTableSort sort)
{
    switch (sort) {
    case LibraryTableSort::Found:
        return "k.id";
    case LibraryTableSort::Keyword:
        return "k.text COLLATE NOCASE";
    case LibraryTableSort::Source:
        return "k.source";
    case LibraryTableSort::Seed:
        return "k.seed COLLATE NOCASE";
    case LibraryTableSort::Parent:
        return "k.parent COLLATE NOCASE";
    case LibraryTableSort::Level:
        return "k.level";
    case LibraryTableSort::Answer:
        return "k.answer COLLATE NOCASE";
    case LibraryTableSort::FirstSeen:
        return "k.first_seen";
    case LibraryTableSort::Sources:
        return "k.sources";
    case LibraryTableSort::Group:
        return "coalesce(a.group_name, '')";
    case LibraryTableSort::Intents:
        return "coalesce(a.intents, '')";
    case LibraryTableSort::Heat:
        return "coalesce(a.heat, -1)";  // the kept heat, when no rule to work it out is given
    }
    return "k.id";
}

bool NeedsAnalysis(const LibraryTableQuery& query)
{
    return !query.containing.empty() || query.sort == LibraryTableSort::Group ||
           query.sort == LibraryTableSort::Intents || (query.sort == LibraryTableSort::Heat && !query.heat);
}

using HeatRule = std::function<int(const std::vector<std::pair<std::string, int>>&)>;
using Sightings = std::vector<std::pair<std::string, int>>;

// table_heat(source, rank): one keyword's sightings gathered row by row, its heat at the end by
// the caller's own rule, so there is one rule for what the window shows and how it sorts.
void HeatStep(sqlite3_context* context, int, sqlite3_value** values)
{
    auto** gathered = static_cast<Sightings**>(sqlite3_aggregate_context(context, sizeof(Sightings*)));
    if (!gathered) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (!*gathered)
        *gathered = new Sightings;
    const unsigned char* source = sqlite3_value_text(values[0]);
    (*gathered)->emplace_back(source ? reinterpret_cast<const char*>(source) : "", sqlite3_value_int(values[1]));
}

void HeatFinal(sqlite3_context* context)
{
    auto** gathered = static_cast<Sightings**>(sqlite3_aggregate_context(context, 0));
    const auto& rule = *static_cast<const HeatRule*>(sqlite3_user_data(context));
    if (!gathered || !*gathered) {
        sqlite3_result_int(context, rule({}));
        return;
    }
    sqlite3_result_int(context, rule(**gathered));
    delete *gathered;
}

// "%text%" with LIKE's own characters in the text taken as themselves.
std::string LikePattern(const std::string& text)
{
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

int StopAsked(void* stop)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

std::string IdList(const std::vector<std::int64_t>& ids, std::size_t from, std::size_t to)
{
    std::string list;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            list += ',';
        list += std::to_string(ids[i]);
    }
    return list;
}

// The sources the library holds, each found by one seek of the key's first column rather than a
// scan of every keyword's entries.
std::vector<std::string> HeldSources(SQLite::Database& db)
{
    std::vector<std::string> sources;
    SQLite::Statement next(db, "SELECT min(source) FROM keyword_sources WHERE source > ?");
    std::string after;
    for (;;) {
        next.bind(1, after);
        if (!next.executeStep() || next.getColumn(0).isNull())
            break;
        after = next.getColumn(0).getString();
        sources.push_back(after);
        next.reset();
    }
    return sources;
}

}  // namespace

bool SelectLibraryTable(Library& library, const LibraryTableQuery& query, std::vector<std::int64_t>& ids,
                        const std::atomic<bool>* stop, LibraryProblem& problem)
{
    ids.clear();
    bool stopped = false;
    SQLite::Database& db = LibraryAccess::Database(library);
    const bool read = library.Read(
        [&] {
            const bool analysis = NeedsAnalysis(query) && HasTable(db, "keyword_analysis");
            const bool heatWorkedOut = query.sort == LibraryTableSort::Heat && query.heat;
            // The rule lives as long as this question: the function goes with it.
            struct HeatFunction {
                sqlite3* handle = nullptr;
                ~HeatFunction()
                {
                    if (handle)
                        sqlite3_create_function_v2(handle, "table_heat", 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
                }
            } heatFunction;
            if (heatWorkedOut) {
                heatFunction.handle = db.getHandle();
                sqlite3_create_function_v2(db.getHandle(), "table_heat", 2, SQLITE_UTF8,
                                           const_cast<HeatRule*>(&query.heat), nullptr, HeatStep, HeatFinal, nullptr);
            }
            std::string sql = "SELECT k.id FROM keywords k";
            if (analysis)
                sql += " LEFT JOIN keyword_analysis a ON a.keyword_id = k.id";
            // Every keyword's sightings gathered once, in the key's order, rather than looked up a
            // keyword at a time (the key starts with the source).
            if (heatWorkedOut)
                sql += " LEFT JOIN (SELECT keyword_id, table_heat(source, coalesce(best_rank, 0)) AS heat "
                       "FROM keyword_sources GROUP BY keyword_id) h ON h.keyword_id = k.id";
            // The same keywords an export writes: none excluded, none holding an excluded word (a
            // look at each keyword's key that only a library with such words needs).
            sql += " WHERE k.status <> 'excluded'";
            if (HasContainingExclusions(db))
                sql += " AND NOT EXISTS (SELECT 1 FROM exclusions WHERE containing = 1 "
                       "AND word <> '' AND instr(k.key, word) > 0)";
            if (query.onlyRun > 0)
                sql += " AND k.id IN (SELECT keyword_id FROM sightings WHERE run_id = :run)";
            if (query.foundByRun != 0)
                sql += " AND k.first_run = :found";
            if (!query.containing.empty()) {
                // LIKE folds ASCII letters as it compares, where lower() would copy every text first.
                sql += " AND (k.text LIKE :text ESCAPE '\\' OR k.seed LIKE :text ESCAPE '\\' OR "
                       "k.parent LIKE :text ESCAPE '\\' OR k.answer LIKE :text ESCAPE '\\' OR "
                       "k.source LIKE :text ESCAPE '\\'";
                for (std::size_t i = 0; i < query.sourcesMatching.size(); ++i)
                    sql += " OR k.source = :source" + std::to_string(i);
                if (analysis)
                    sql += " OR a.group_name LIKE :text ESCAPE '\\' OR a.intents LIKE :text ESCAPE '\\'";
                sql += ")";
            }
            const char* direction = query.descending ? " DESC" : "";
            sql += std::string(" ORDER BY ") + (heatWorkedOut ? "coalesce(h.heat, 0)" : SortExpression(query.sort)) +
                   direction;
            // Ties stay in the order found whichever way the column goes, as a stable sort leaves them.
            if (query.sort != LibraryTableSort::Found)
                sql += ", k.id";
            if (query.limit > 0)
                sql += " LIMIT " + std::to_string(query.limit);
            SQLite::Statement select(db, sql);
            if (query.onlyRun > 0)
                select.bind(":run", static_cast<std::int64_t>(query.onlyRun));
            if (query.foundByRun != 0)
                select.bind(":found", static_cast<std::int64_t>(query.foundByRun));
            if (!query.containing.empty()) {
                select.bind(":text", LikePattern(query.containing));
                for (std::size_t i = 0; i < query.sourcesMatching.size(); ++i)
                    select.bind(":source" + std::to_string(i), query.sourcesMatching[i]);
            }
            // A sort of a million rows happens before the first step: the handler lets a newer
            // question end it there.
            if (stop)
                sqlite3_progress_handler(db.getHandle(), 10000, StopAsked,
                                         const_cast<std::atomic<bool>*>(stop));
            try {
                while (select.executeStep()) {
                    ids.push_back(select.getColumn(0).getInt64());
                    if (stop && (ids.size() & 0xFFFF) == 0 && stop->load())
                        break;
                }
            } catch (const SQLite::Exception& error) {
                if (!stop || !stop->load()) {
                    sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
                    throw;
                }
            }
            if (stop)
                sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
            stopped = stop && stop->load();
        },
        problem);
    if (stopped) {
        ids.clear();
        problem = {};
        return false;
    }
    return read;
}

bool CountLibraryKeywords(Library& library, long& count, LibraryProblem& problem)
{
    count = 0;
    return library.Read(
        [&] {
            SQLite::Statement query(LibraryAccess::Database(library), "SELECT count(*) FROM keywords");
            if (query.executeStep())
                count = static_cast<long>(query.getColumn(0).getInt64());
        },
        problem);
}

bool ReadLibraryTableRows(Library& library, const std::vector<std::int64_t>& ids, std::int64_t run,
                          std::vector<LibraryTableRow>& rows, LibraryProblem& problem)
{
    rows.clear();
    SQLite::Database& db = LibraryAccess::Database(library);
    return library.Read(
        [&] {
            const bool analysis = HasTable(db, "keyword_analysis");
            const std::vector<std::string> sources = HeldSources(db);
            std::unordered_map<std::int64_t, LibraryTableRow> byId;
            for (std::size_t from = 0; from < ids.size(); from += idsPerStatement) {
                const std::size_t to = std::min(ids.size(), from + idsPerStatement);
                const std::string list = IdList(ids, from, to);
                std::string sql = "SELECT k.id, k.text, k.source, k.seed, k.parent, k.level, k.answer, "
                                  "k.first_seen, k.sources, coalesce(k.first_run, 0)";
                sql += analysis ? ", a.keyword_id IS NOT NULL, coalesce(a.group_name, ''), coalesce(a.intents, ''), "
                                  "coalesce(a.heat, 0) FROM keywords k LEFT JOIN keyword_analysis a ON a.keyword_id = k.id"
                                : " FROM keywords k";
                sql += " WHERE k.id IN (" + list + ")";
                SQLite::Statement select(db, sql);
                while (select.executeStep()) {
                    LibraryTableRow row;
                    row.id = select.getColumn(0).getInt64();
                    row.text = select.getColumn(1).getString();
                    row.source = select.getColumn(2).getString();
                    row.seed = select.getColumn(3).getString();
                    row.parent = select.getColumn(4).getString();
                    row.level = select.getColumn(5).getInt();
                    row.answer = select.getColumn(6).getString();
                    row.firstSeen = select.getColumn(7).getInt64();
                    row.sources = static_cast<long>(select.getColumn(8).getInt64());
                    row.firstRun = select.getColumn(9).getInt64();
                    if (analysis) {
                        row.analysed = select.getColumn(10).getInt() == 1;
                        row.group = select.getColumn(11).getString();
                        row.intents = select.getColumn(12).getString();
                        row.heat = select.getColumn(13).getInt();
                    }
                    byId.emplace(row.id, std::move(row));
                }
                // Each source's entries by its key (source, keyword): one seek a keyword and source.
                for (const std::string& source : sources) {
                    SQLite::Statement seen(db, "SELECT keyword_id, coalesce(best_rank, 0) FROM keyword_sources "
                                               "WHERE source = ? AND keyword_id IN (" + list + ")");
                    seen.bind(1, source);
                    while (seen.executeStep()) {
                        const auto found = byId.find(seen.getColumn(0).getInt64());
                        const int rank = seen.getColumn(1).getInt();
                        if (found != byId.end())
                            found->second.sightings.emplace_back(source, rank > 0 ? rank : 0);
                    }
                }
                if (run > 0) {
                    SQLite::Statement met(db, "SELECT DISTINCT keyword_id FROM sightings WHERE run_id = ? AND "
                                              "keyword_id IN (" + list + ")");
                    met.bind(1, static_cast<std::int64_t>(run));
                    while (met.executeStep()) {
                        const auto found = byId.find(met.getColumn(0).getInt64());
                        if (found != byId.end())
                            found->second.metByRun = true;
                    }
                }
            }
            rows.reserve(byId.size());
            for (const std::int64_t id : ids) {
                const auto found = byId.find(id);
                if (found != byId.end())
                    rows.push_back(std::move(found->second));
            }
        },
        problem);
}

}  // namespace karvelo
