// What a table over a library reads from it: ordered ids first, rows a stretch at a time.
#include "library/library_table.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/library_access.h"
#include "library/library_table_internal.h"
#include "library/library_table_sort.h"

namespace karvelo {

namespace table_detail {

// True when sqlite_master lists a table of exactly this name; callers test for keyword_analysis
// this way before they join it, because a library may not hold that table.
bool HasTable(SQLite::Database& db, const char* name)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep();
}

// Returns a condition on the alias k, so any statement it is spliced into must name keywords as k.
// The status test always applies. The per-row substring test is added only when at least one
// non-empty containing exclusion exists, so a library without such words never scans exclusions
// for each keyword.
std::string KeptKeywords(SQLite::Database& db)
{
    std::string condition = "k.status <> 'excluded'";
    // A look at each keyword's key that only a library with words excluded wherever they stand needs.
    SQLite::Statement containing(db, "SELECT 1 FROM exclusions WHERE containing = 1 AND word <> '' LIMIT 1");
    if (containing.executeStep())
        condition += " AND NOT EXISTS (SELECT 1 FROM exclusions WHERE containing = 1 "
                     "AND word <> '' AND instr(k.key, word) > 0)";
    return condition;
}

namespace {

// A progress callback: a nonzero return makes SQLite interrupt the running statement. SQLiteCpp
// then surfaces that as an SQLite::Exception, which the callers below swallow when the stop flag
// is set.
int StopAsked(void* stop)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

// SQLite keeps one progress handler per connection, so this replaces any other handler on db for
// the object's lifetime. A null stop installs nothing.
StopHandler::StopHandler(SQLite::Database& db, const std::atomic<bool>* stop) : db(db), set(stop != nullptr)
{
    // Every 10,000 steps of SQLite's machine: a sort or filter of a million rows happens before
    // the first row comes back.
    if (set)
        sqlite3_progress_handler(db.getHandle(), 10000, StopAsked, const_cast<std::atomic<bool>*>(stop));
}

// Clears the handler only if one was installed, which leaves the connection with no progress
// handler at all.
StopHandler::~StopHandler()
{
    if (set)
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
}

}  // namespace table_detail

using namespace table_detail;

namespace {

// How many ids one statement asks for: SQLite's default limit on variables is far above it, and a
// screen of rows needs far fewer.
constexpr std::size_t idsPerStatement = 500;

// Whether the statement must join keyword_analysis. A text filter also searches group and intents,
// and the group and intent filters test its columns. The Group and Intents sorts, and a Heat sort
// with no rule, take their key from it.
bool NeedsAnalysis(const LibraryTableQuery& query)
{
    return !query.containing.empty() || !query.groups.empty() || !query.intent.empty() || query.sort == LibraryTableSort::Group ||
           query.sort == LibraryTableSort::Intents || (query.sort == LibraryTableSort::Heat && !query.heat);
}

// Joins ids[from, to) with commas for an IN list; ids {7, 3, 9} with from 0 and to 2 give "7,3".
// The ids are integers, so they are written into the SQL as text rather than bound.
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

// The ids `lower` leaves, then those the same question leaves above `half` in `second`, read on a
// thread of its own meanwhile: the two halves of one scan at once. Throws what either throws.
std::vector<std::int64_t> SplitScan(SQLite::Statement& lower, SQLite::Database& second, const std::string& upperSql,
                                    std::int64_t half, const std::function<void(SQLite::Statement&)>& bindAll,
                                    const std::atomic<bool>* stop)
{
    // SQL functions are registered per connection, so the upper half's statement needs
    // karvelo_holds_text on the second connection too.
    RegisterHoldsText(second);
    std::vector<std::int64_t> upper;
    std::exception_ptr failed;
    // The thread installs its own StopHandler because the caller's handler watches only the first
    // connection. upper and failed are captured by reference and read only after join.
    std::thread beside([&] {
        const StopHandler stops(second, stop);
        try {
            SQLite::Statement select(second, upperSql);
            bindAll(select);
            select.bind(":half", half);
            while (select.executeStep())
                upper.push_back(select.getColumn(0).getInt64());
        } catch (...) {
            failed = std::current_exception();
        }
    });
    std::vector<std::int64_t> ids;
    std::exception_ptr own;
    // Errors from the lower half are held rather than thrown so that the thread is always joined;
    // destroying a joinable std::thread would call std::terminate.
    try {
        while (lower.executeStep())
            ids.push_back(lower.getColumn(0).getInt64());
    } catch (...) {
        own = std::current_exception();
    }
    beside.join();
    // When both halves fail, the lower half's exception is the one rethrown.
    if (own)
        std::rethrow_exception(own);
    if (failed)
        std::rethrow_exception(failed);
    // The result is the lower ids followed by the upper ids; it is in overall id order only when
    // each half is itself ordered by id, e.g. ids 1..6 with half 3 give 1,2,3 then 4,5,6.
    ids.insert(ids.end(), upper.begin(), upper.end());
    return ids;
}

}  // namespace

// Builds one SELECT over keywords k from the query's filters. SQLite orders it for Found, Answer
// and a Heat sort with no rule; other sorts read ids with a key and order them here, and Keyword
// rereads the marked ids along the key index. Everything runs inside library.Read, which reports a
// failure through problem.
bool SelectLibraryTable(Library& library, const LibraryTableQuery& query, std::vector<std::int64_t>& ids,
                        const std::atomic<bool>* stop, LibraryProblem& problem, LibraryTableMemo* memo, Library* second)
{
    // Cleared first so that a failed or stopped read leaves no stale ids.
    ids.clear();
    bool stopped = false;
    SQLite::Database& db = LibraryAccess::Database(library);
    const bool read = library.Read(
        [&] {
            const bool analysis = NeedsAnalysis(query) && HasTable(db, "keyword_analysis");
            // A rule-based heat is worked out in C++ from the ids afterwards, so SQL returns only
            // ids for it.
            const bool heatWorkedOut = query.sort == LibraryTableSort::Heat && query.heat;
            // Found is the table's own order; answers may be long, so they are left to SQLite's sorter
            // rather than copied; every other column is sorted here from one scan.
            const bool inMemory = query.sort != LibraryTableSort::Found && query.sort != LibraryTableSort::Answer &&
                                  (query.sort != LibraryTableSort::Heat || heatWorkedOut);
            // A filter reads every row: with a second reader, the upper half of the ids is read on a
            // thread of its own. Only where the halves' answers join in order: ids only, by id.
            const bool split = second && !query.containing.empty() && query.limit == 0 &&
                               (query.sort == LibraryTableSort::Found || query.sort == LibraryTableSort::Keyword ||
                                heatWorkedOut);
            std::string sql = "SELECT k.id";
            // A second column carries the sort key only for in-memory sorts that read one. Keyword
            // rereads its order from the index, and rule-based heat computes its own key.
            if (inMemory && !heatWorkedOut && query.sort != LibraryTableSort::Keyword)
                sql += std::string(", ") + KeyExpression(query.sort);
            sql += " FROM keywords k";
            if (analysis)
                sql += " LEFT JOIN keyword_analysis a ON a.keyword_id = k.id";
            // The same keywords an export writes: none excluded, none holding an excluded word.
            sql += " WHERE " + KeptKeywords(db);
            // An onlyRun of 0 or less means every keyword. For foundByRun, any nonzero value,
            // including -1, is compared with first_run as given.
            if (query.onlyRun > 0)
                sql += " AND k.id IN (SELECT keyword_id FROM sightings WHERE run_id = :run)";
            if (query.foundByRun != 0)
                sql += " AND k.first_run = :found";
            if (!query.containing.empty())
                sql += " AND " + TextFilter(db, query.containing, analysis, query.sourcesMatching.size());
            // Without a kept analysis no keyword is in a group or has an intent.
            if ((!query.groups.empty() || !query.intent.empty()) && !analysis)
                sql += " AND 0";
            // Each group matches by exact name, or as a prefix followed by " › " for pages beneath
            // it: group "A" matches "A" and "A › b" but not "AB". The leading 0 lets every term
            // begin with OR.
            if (!query.groups.empty() && analysis) {
                sql += " AND (0";
                for (std::size_t i = 0; i < query.groups.size(); ++i)
                    sql += " OR a.group_name = :group" + std::to_string(i) + " OR a.group_name LIKE :pages" +
                           std::to_string(i) + " ESCAPE '\\'";
                sql += ")";
            }
            // Intents are stored joined by '|', so wrapping both sides in bars matches whole
            // entries only: "|buy|" is found in "|buy|rent|" but not in "|buyer|".
            if (!query.intent.empty() && analysis)
                sql += " AND instr('|' || a.intents || '|', :intent) > 0";
            std::string order;
            if (!inMemory) {
                order = std::string(" ORDER BY ") + SortExpression(query.sort) + (query.descending ? " DESC" : "");
                // Ties stay in the order found whichever way the column goes, as a stable sort leaves them.
                if (query.sort != LibraryTableSort::Found)
                    order += ", k.id";
                // LIMIT goes into the SQL only when SQLite sorts. An in-memory sort must read
                // every row and trims after sorting, further down.
                if (query.limit > 0)
                    order += " LIMIT " + std::to_string(query.limit);
            }
            // One binder serves both halves of a split scan so that each statement gets the same
            // parameters. It binds a name only under the same condition that wrote that name into
            // sql, since binding an absent name throws.
            const auto bindAll = [&](SQLite::Statement& select) {
                if (query.onlyRun > 0)
                    select.bind(":run", static_cast<std::int64_t>(query.onlyRun));
                if (query.foundByRun != 0)
                    select.bind(":found", static_cast<std::int64_t>(query.foundByRun));
                if (!query.containing.empty()) {
                    select.bind(":text", TextFilterNeedle(query.containing));
                    for (std::size_t i = 0; i < query.sourcesMatching.size(); ++i)
                        select.bind(":source" + std::to_string(i), query.sourcesMatching[i]);
                }
                if (analysis) {
                    for (std::size_t i = 0; i < query.groups.size(); ++i) {
                        select.bind(":group" + std::to_string(i), query.groups[i]);
                        // LikeStartsWith escapes %, _ and backslash, so those characters in a
                        // group name match literally under ESCAPE '\\'.
                        select.bind(":pages" + std::to_string(i), LikeStartsWith(query.groups[i] + " › "));
                    }
                    if (!query.intent.empty())
                        select.bind(":intent", "|" + query.intent + "|");
                }
            };
            std::int64_t half = 0;
            // This is half of the largest id, not of the row count. A max id of 1,000,000 gives
            // 500,000, so the halves balance only as evenly as the ids are spread; an empty table
            // gives 0.
            if (split)
                half = db.execAndGet("SELECT coalesce(max(id), 0) FROM keywords").getInt64() / 2;
            // The half condition goes before order, which is either empty or begins with " ORDER
            // BY".
            SQLite::Statement select(db, sql + (split ? " AND k.id <= :half" : "") + order);
            bindAll(select);
            if (split)
                select.bind(":half", half);
            // A newer question ends this one where it is.
            const StopHandler stops(db, stop);
            // An interrupt arrives as an SQLite::Exception. It is swallowed only when stop is set,
            // and the stopped path below then clears whatever was read.
            try {
                if (split)
                    ids = SplitScan(select, LibraryAccess::Database(*second), sql + " AND k.id > :half" + order, half,
                                    bindAll, stop);
                if (query.sort == LibraryTableSort::Keyword) {
                    // The key's own index is the keyword's order (letters of either case and width
                    // together): the ids the filter leaves are marked, then read off along it.
                    std::vector<bool> left;
                    // One flag per id. The vector grows to at least double its size, keeping
                    // resizes few: ids 5 then 12 on an empty vector grow it to 6, then to 13.
                    const auto mark = [&left](std::int64_t marked) {
                        const auto id = static_cast<std::size_t>(marked);
                        if (id >= left.size())
                            left.resize(std::max(id + 1, left.size() * 2));
                        left[id] = true;
                    };
                    if (split)
                        for (const std::int64_t id : std::exchange(ids, {}))
                            mark(id);
                    else
                        while (select.executeStep())
                            mark(select.getColumn(0).getInt64());
                    SQLite::Statement along(db, std::string("SELECT id FROM keywords ORDER BY key") +
                                                    (query.descending ? " DESC" : ""));
                    // Every keyword is read in key order, excluded ones too, and only the marked
                    // ones are kept. The cost is the whole index, however few ids the filter left.
                    while (along.executeStep()) {
                        const auto id = static_cast<std::size_t>(along.getColumn(0).getInt64());
                        if (id < left.size() && left[id])
                            ids.push_back(static_cast<std::int64_t>(id));
                    }
                } else if (!inMemory || heatWorkedOut) {
                    // With split the ids were already read by SplitScan, so this loop is skipped.
                    while (!split && select.executeStep()) {
                        ids.push_back(select.getColumn(0).getInt64());
                        // The stop flag is checked once every 65,536 rows, whenever the low 16
                        // bits of the count are zero, rather than on every row.
                        if (stop && (ids.size() & 0xFFFF) == 0 && stop->load())
                            break;
                    }
                    // Heat is worked out only when no stop was asked. A memo is used with the
                    // connection it belongs to: second when given, else db.
                    if (heatWorkedOut && !(stop && stop->load())) {
                        auto keys = memo ? MemoHeatKeys(second ? LibraryAccess::Database(*second) : db, ids,
                                                        query.heat, *memo)
                                         : HeatKeys(db, ids, query.heat);
                        ids = SortedByNumber(keys, query.descending);
                    }
                } else if (IsNumberSort(query.sort)) {
                    // Pairs are (key, id), key first, as SortedByNumber takes them.
                    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
                    while (select.executeStep()) {
                        keys.emplace_back(select.getColumn(1).getInt64(), select.getColumn(0).getInt64());
                        if (stop && (keys.size() & 0xFFFF) == 0 && stop->load())
                            break;
                    }
                    if (!(stop && stop->load()))
                        ids = SortedByNumber(keys, query.descending);
                } else {
                    // The text is passed as a view over the column's bytes, which SQLite keeps
                    // valid only until the next step.
                    TextSortKeys keys(FoldsCase(query.sort));
                    std::size_t count = 0;
                    while (select.executeStep()) {
                        const SQLite::Column text = select.getColumn(1);
                        keys.Add(select.getColumn(0).getInt64(),
                                 std::string_view(static_cast<const char*>(text.getBlob()),
                                                  static_cast<std::size_t>(text.getBytes())));
                        if (stop && (++count & 0xFFFF) == 0 && stop->load())
                            break;
                    }
                    if (!(stop && stop->load()))
                        ids = keys.Sorted(query.descending);
                }
            } catch (const SQLite::Exception&) {
                if (!stop || !stop->load())
                    throw;
            }
            // The limit applies after the in-memory sort, so the kept rows are the top of the
            // whole order; a limit of 100 over 5,000 ids keeps 100.
            if (inMemory && query.limit > 0 && ids.size() > query.limit)
                ids.resize(query.limit);
            // A stop set by now discards the whole result after Read.
            stopped = stop && stop->load();
        },
        problem);
    // A stop returns false with problem cleared, which tells it apart from a failure: that also
    // returns false, but with problem filled.
    if (stopped) {
        ids.clear();
        problem = {};
        return false;
    }
    return read;
}

// Runs FreshenMemo inside one Read under a stop handler, so that a later SelectLibraryTable given
// the same memo and rule can use the heat without working it out.
bool WarmLibraryTableMemo(Library& library, const std::function<int(const std::vector<std::pair<std::string, int>>&)>& rule,
                          LibraryTableMemo& memo, const std::atomic<bool>* stop, LibraryProblem& problem)
{
    SQLite::Database& db = LibraryAccess::Database(library);
    bool stopped = false;
    const bool read = library.Read(
        [&] {
            const StopHandler stops(db, stop);
            try {
                FreshenMemo(db, rule, memo);
            } catch (const SQLite::Exception&) {
                if (!stop || !stop->load())
                    throw;
                // Ended halfway: the memo says it holds nothing. A stop asked after the last
                // reading leaves a whole memo, which the next question uses.
                stopped = true;
            }
        },
        problem);
    if (stopped) {
        problem = {};
        return false;
    }
    return read;
}

// Zeroed first so that a failed read reports 0.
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

// Reads the rows in chunks of idsPerStatement ids. Each chunk takes one row query, one query per
// held source for best ranks, and, with a run, one query for that run's sightings, all collected
// in a map by id. The rows are then emitted in the order of ids.
bool ReadLibraryTableRows(Library& library, const std::vector<std::int64_t>& ids, std::int64_t run,
                          std::vector<LibraryTableRow>& rows, LibraryProblem& problem)
{
    rows.clear();
    SQLite::Database& db = LibraryAccess::Database(library);
    return library.Read(
        [&] {
            // Checked once per call. Without the table, every row keeps analysed false and empty
            // analysis fields.
            const bool analysis = HasTable(db, "keyword_analysis");
            const std::vector<std::string> sources = HeldSources(db);
            std::unordered_map<std::int64_t, LibraryTableRow> byId;
            // For example, 1,234 ids make three chunks: [0, 500), [500, 1000) and [1000, 1234).
            for (std::size_t from = 0; from < ids.size(); from += idsPerStatement) {
                const std::size_t to = std::min(ids.size(), from + idsPerStatement);
                const std::string list = IdList(ids, from, to);
                std::string sql = "SELECT k.id, k.text, k.source, k.seed, k.parent, k.level, k.answer, "
                                  "k.first_seen, k.sources, coalesce(k.first_run, 0)";
                // Columns 10 to 13 exist only with the join. a.keyword_id IS NOT NULL tells an
                // analysed keyword from one the LEFT JOIN matched with nothing.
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
                // A run of 0 or less leaves metByRun false on every row.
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
            // Walks ids rather than the map so that rows follow the caller's order; an id that
            // found no row is skipped.
            for (const std::int64_t id : ids) {
                const auto found = byId.find(id);
                if (found != byId.end())
                    rows.push_back(std::move(found->second));
            }
        },
        problem);
}

}  // namespace karvelo
