// Uniting another library into this one: the other file attached read-only, each table carried
// over by statements over whole tables inside one write transaction.
#include "library/library_tools.h"

#include <unordered_map>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/keyword_store.h"
#include "library/library_access.h"
#include "library/library_results.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace {

std::int64_t Int64(const SQLite::Column& column) { return column.isNull() ? 0 : column.getInt64(); }

// Binds a value read by one statement as a parameter of another, type and all.
void BindCopy(SQLite::Statement& statement, int index, const SQLite::Column& column)
{
    if (column.isNull())
        statement.bind(index);
    else if (column.isInteger())
        statement.bind(index, static_cast<int64_t>(column.getInt64()));
    else if (column.isFloat())
        statement.bind(index, column.getDouble());
    else if (column.isBlob())
        statement.bind(index, column.getBlob(), column.getBytes());
    else
        statement.bind(index, column.getString());
}

// The ids the other file's runs and keywords have here, as temporary tables the statements join.
// Of a keyword: `added`, it is new here, made by this merge; `alone`, no other keyword of the other
// file met it here, so its sightings can be carried over as a set; `changed`, it was held here and
// the other copy changes its row.
const char* const MapTables[] = {
    "DROP TABLE IF EXISTS temp.merge_runs",
    "DROP TABLE IF EXISTS temp.merge_keywords",
    "DROP TABLE IF EXISTS temp.merge_gained",
    "CREATE TEMP TABLE merge_runs(other_id INTEGER PRIMARY KEY, here INTEGER NOT NULL)",
    "CREATE TEMP TABLE merge_keywords(other_id INTEGER PRIMARY KEY, here INTEGER NOT NULL, added INTEGER NOT NULL, "
    "alone INTEGER NOT NULL, changed INTEGER NOT NULL)",
};

struct Merge {
    explicit Merge(SQLite::Database& db, MergeCounts& counts)
        : db(db), store(db), counts(counts),
          whole(db, "INSERT INTO main.keywords(key, text, status, first_seen, last_seen, times_seen, source, parent, seed, "
                    "level, answer, first_run, sources, best_rank) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          widen(db, "UPDATE main.keywords SET first_seen = min(first_seen, ?2), last_seen = max(last_seen, ?3) WHERE id = ?1")
    {
    }

    SQLite::Database& db;  // this library, with the other attached as `other`
    KeywordStore store;
    MergeCounts& counts;
    std::unordered_map<std::int64_t, std::int64_t> runs;
    SQLite::Statement whole;  // a keyword new here, whole
    SQLite::Statement widen;  // the times a keyword held here was seen
};

// Runs, by their identity. A run held here already takes the other copy's figures when that copy
// went further (it was merged while still running).
void MergeRuns(Merge& merge)
{
    // Columns 1 to 10 in the order of the insert's parameters; the update takes 4 to 9 and 10.
    SQLite::Statement other(merge.db,
                            "SELECT id, uuid, kind, started, settings, ended, new_keywords, known_keywords, requests, "
                            "failed, ending FROM other.runs");
    SQLite::Statement find(merge.db, "SELECT id, requests, ended FROM main.runs WHERE uuid = ?");
    SQLite::Statement insert(merge.db,
                             "INSERT INTO main.runs(uuid, kind, started, settings, ended, new_keywords, known_keywords, "
                             "requests, failed, ending) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement update(merge.db,
                             "UPDATE main.runs SET ended = ?, new_keywords = ?, known_keywords = ?, requests = ?, "
                             "failed = ?, ending = ? WHERE id = ?");
    SQLite::Statement map(merge.db, "INSERT INTO temp.merge_runs(other_id, here) VALUES (?, ?)");
    while (other.executeStep()) {
        const std::int64_t otherId = other.getColumn(0).getInt64();
        std::int64_t localId = 0;
        find.reset();
        find.bind(1, other.getColumn(1).getString());
        if (find.executeStep()) {
            localId = find.getColumn(0).getInt64();
            const bool further = other.getColumn(8).getInt64() > find.getColumn(1).getInt64() ||
                                 (find.getColumn(2).isNull() && !other.getColumn(5).isNull());
            find.reset();
            if (further) {
                update.reset();
                for (int i = 5; i <= 10; ++i)
                    BindCopy(update, i - 4, other.getColumn(i));
                update.bind(7, static_cast<int64_t>(localId));
                update.exec();
            }
        } else {
            find.reset();
            insert.reset();
            for (int i = 1; i <= 10; ++i)
                BindCopy(insert, i, other.getColumn(i));
            insert.exec();
            localId = merge.db.getLastInsertRowid();
            ++merge.counts.runs;
        }
        merge.runs[otherId] = localId;
        map.reset();
        map.bind(1, static_cast<int64_t>(otherId));
        map.bind(2, static_cast<int64_t>(localId));
        map.exec();
    }
}

// When the other copy of a keyword held here changes it: it was found earlier, seen later, or its
// status is stronger (excluded over kept over new). `o` is the other row, `k` the one here.
#define OTHER_CHANGES_KEYWORD                                                                                  \
    "(o.first_seen < k.first_seen OR o.last_seen > k.last_seen OR (o.status <> 'new' AND (k.status = 'new' OR " \
    "(k.status = 'kept' AND o.status = 'excluded'))))"

// The first keyword of the other file that the rule takes in under another key than the one it
// is stored under there (the rule changed since it was written); 0 when there is none.
std::int64_t FirstRekeyed(SQLite::Database& db)
{
    // Only those the set left out are looked at: these and the ones the rule refuses, a few at most.
    SQLite::Statement left(db,
                           "SELECT id, text FROM other.keywords WHERE id NOT IN (SELECT other_id FROM temp.merge_keywords) "
                           "ORDER BY id");
    std::string clean;
    while (left.executeStep())
        if (AcceptKeyword(left.getColumn(1).getString(), clean) == KeywordVerdict::Accepted && !KeywordKey(clean).empty())
            return left.getColumn(0).getInt64();
    return 0;
}

// One keyword of the other file, as the rule takes it in: the earlier discovery wins, the stronger
// status wins. Whether it is new here; `id` is its id here.
bool MergeKeyword(Merge& merge, SQLite::Statement& other, std::int64_t& id)
{
    Discovery discovery;
    if (AcceptKeyword(other.getColumn(1).getString(), discovery.text) != KeywordVerdict::Accepted) return false;
    const std::string key = KeywordKey(discovery.text);
    if (key.empty()) return false;
    discovery.status = other.getColumn(2).getString();
    discovery.time = other.getColumn(3).getInt64();
    discovery.source = other.getColumn(5).getString();
    discovery.parent = other.getColumn(6).getString();
    discovery.seed = other.getColumn(7).getString();
    discovery.level = other.getColumn(8).getInt();
    discovery.answer = other.getColumn(9).getString();
    const auto run = merge.runs.find(Int64(other.getColumn(10)));
    discovery.runId = run == merge.runs.end() ? 0 : run->second;
    if (merge.store.Find(key, id) == KeywordStatus::Unknown) {
        SQLite::Statement& whole = merge.whole;
        whole.reset();
        whole.bind(1, key);
        whole.bind(2, discovery.text);
        whole.bind(3, discovery.status);
        whole.bind(4, static_cast<int64_t>(discovery.time));
        whole.bind(5, other.getColumn(4).getInt64());
        BindCopy(whole, 6, other.getColumn(11));
        whole.bind(7, discovery.source);
        whole.bind(8, discovery.parent);
        whole.bind(9, discovery.seed);
        whole.bind(10, discovery.level);
        whole.bind(11, discovery.answer);
        if (discovery.runId > 0)
            whole.bind(12, static_cast<int64_t>(discovery.runId));
        else
            whole.bind(12);
        BindCopy(whole, 13, other.getColumn(12));
        BindCopy(whole, 14, other.getColumn(13));
        whole.exec();
        id = merge.db.getLastInsertRowid();
        return true;
    }
    merge.store.TakeEarlierDiscovery(id, discovery);
    merge.store.RaiseStatus(id, discovery.status);
    merge.widen.reset();
    merge.widen.bind(1, static_cast<int64_t>(id));
    merge.widen.bind(2, static_cast<int64_t>(discovery.time));
    merge.widen.bind(3, other.getColumn(4).getInt64());
    merge.widen.exec();
    return false;
}

// Keywords, by their key: the earlier discovery wins, the stronger status wins. A keyword new here
// comes whole, with the other file's totals; its sightings and per-source counts follow as they are.
void MergeKeywords(Merge& merge)
{
    SQLite::Database& db = merge.db;
    // The other file's keywords pass the rule every keyword passes on its way in; one it refuses
    // (written by a program that let it through) stays out, and so do its sightings. Those whose
    // key the rule gives as the other file holds it (all, unless the rule changed since) go as a
    // set; a new one takes the next free id in the other file's order, as one by one it would.
    const std::int64_t base = db.execAndGet("SELECT coalesce(max(id), 0) FROM main.keywords").getInt64();
    SQLite::Statement map(db,
                          "INSERT INTO temp.merge_keywords(other_id, here, added, alone, changed) "
                          "SELECT o.id, coalesce(k.id, ?1 + sum(k.id IS NULL) OVER (ORDER BY o.id)), k.id IS NULL, 1, "
                          "k.id IS NOT NULL AND " OTHER_CHANGES_KEYWORD " "
                          "FROM other.keywords o LEFT JOIN main.keywords k ON k.key = o.key "
                          "WHERE merge_keyword_key(o.text) = o.key ORDER BY o.id");
    map.bind(1, static_cast<int64_t>(base));
    map.exec();
    // A keyword keyed anew may meet another: from it on, the keywords go one by one in order, so
    // each takes the id and the row it would have taken.
    const std::int64_t rekeyed = FirstRekeyed(db);
    if (rekeyed > 0) {
        SQLite::Statement cut(db, "DELETE FROM temp.merge_keywords WHERE other_id > ?");
        cut.bind(1, static_cast<int64_t>(rekeyed));
        cut.exec();
    }
    merge.counts.keywords += db.exec(
        "INSERT INTO main.keywords(id, key, text, status, first_seen, last_seen, times_seen, source, parent, seed, level, "
        "answer, first_run, sources, best_rank) "
        "SELECT m.here, o.key, merge_keyword_text(o.text), o.status, o.first_seen, o.last_seen, o.times_seen, o.source, "
        "o.parent, o.seed, o.level, o.answer, r.here, o.sources, o.best_rank "
        "FROM temp.merge_keywords m JOIN other.keywords o ON o.id = m.other_id "
        "LEFT JOIN temp.merge_runs r ON r.other_id = o.first_run WHERE m.added ORDER BY m.other_id");
    // Held here: an earlier discovery brings its text, origin and answer; the times seen widen.
    db.exec("UPDATE main.keywords AS k SET "
            "text = iif(o.first_seen < k.first_seen, merge_keyword_text(o.text), k.text), "
            "source = iif(o.first_seen < k.first_seen, o.source, k.source), "
            "parent = iif(o.first_seen < k.first_seen, o.parent, k.parent), "
            "seed = iif(o.first_seen < k.first_seen, o.seed, k.seed), "
            "level = iif(o.first_seen < k.first_seen, o.level, k.level), "
            "answer = iif(o.first_seen < k.first_seen, o.answer, k.answer), "
            "first_run = iif(o.first_seen < k.first_seen, o.run, k.first_run), "
            "status = iif(o.status <> 'new' AND (k.status = 'new' OR (k.status = 'kept' AND o.status = 'excluded')), "
            "o.status, k.status), "
            "first_seen = min(k.first_seen, o.first_seen), last_seen = max(k.last_seen, o.last_seen) "
            "FROM (SELECT m.here, r.here AS run, ko.* FROM temp.merge_keywords m "
            "JOIN other.keywords ko ON ko.id = m.other_id LEFT JOIN temp.merge_runs r ON r.other_id = ko.first_run "
            "WHERE m.changed) AS o WHERE k.id = o.here");
    if (rekeyed == 0) return;

    SQLite::Statement rest(db,
                           "SELECT id, text, status, first_seen, last_seen, source, parent, seed, level, answer, "
                           "first_run, times_seen, sources, best_rank FROM other.keywords WHERE id >= ? ORDER BY id");
    rest.bind(1, static_cast<int64_t>(rekeyed));
    SQLite::Statement add(db,
                          "INSERT INTO temp.merge_keywords(other_id, here, added, alone, changed) VALUES (?, ?, ?, 1, 0)");
    while (rest.executeStep()) {
        std::int64_t id = 0;
        const bool added = MergeKeyword(merge, rest, id);
        if (id == 0) continue;
        if (added) ++merge.counts.keywords;
        add.reset();
        add.bind(1, rest.getColumn(0).getInt64());
        add.bind(2, static_cast<int64_t>(id));
        add.bind(3, added ? 1 : 0);
        add.exec();
    }
    // Two of the other file's keywords that met here: their sightings go one by one.
    db.exec("UPDATE temp.merge_keywords SET alone = 0 WHERE here IN "
            "(SELECT here FROM temp.merge_keywords GROUP BY here HAVING count(*) > 1)");
}

// The per-source counts of keywords this merge added, as the other file has them.
void MergeKeywordSources(Merge& merge)
{
    merge.db.exec("INSERT INTO main.keyword_sources(source, keyword_id, best_rank, times) "
                  "SELECT s.source, m.here, s.best_rank, s.times FROM other.keyword_sources s "
                  "JOIN temp.merge_keywords m ON m.other_id = s.keyword_id WHERE m.added");
}

// The lower of two positions, where NULL means none.
#define BEST_OF "coalesce(min(best_rank, excluded.best_rank), best_rank, excluded.best_rank)"

// Sightings: each run's share is added once; a share that grew adds what it gained. Those of a
// keyword this merge added are copied: its totals came with it.
void MergeSightings(Merge& merge)
{
    SQLite::Database& db = merge.db;
    merge.counts.updated += db.exec(
        "INSERT INTO main.sightings(run_id, keyword_id, source, best_rank, times, first_seen, last_seen) "
        "SELECT r.here, m.here, s.source, s.best_rank, s.times, s.first_seen, s.last_seen FROM other.sightings s "
        "JOIN temp.merge_runs r ON r.other_id = s.run_id JOIN temp.merge_keywords m ON m.other_id = s.keyword_id "
        "WHERE m.added");

    // Of a keyword held here, what each share changes: what it gained over the share here (all of
    // it when this library has none), a better position, an earlier or later sighting; and whether
    // the source had named the keyword here before.
    db.exec("CREATE TEMP TABLE merge_gained AS "
            "SELECT r.here AS run_id, m.here AS keyword_id, s.source AS source, "
            "iif(s.best_rank > 0, s.best_rank, NULL) AS best_rank, "
            "iif(l.times IS NULL, s.times, max(s.times - l.times, 0)) AS times, "
            "s.first_seen AS first_seen, s.last_seen AS last_seen, "
            "EXISTS (SELECT 1 FROM main.keyword_sources ks WHERE ks.source = s.source AND ks.keyword_id = m.here) AS known "
            "FROM other.sightings s JOIN temp.merge_runs r ON r.other_id = s.run_id "
            "JOIN temp.merge_keywords m ON m.other_id = s.keyword_id "
            "LEFT JOIN main.sightings l ON l.run_id = r.here AND l.keyword_id = m.here AND l.source = s.source "
            "WHERE NOT m.added AND m.alone AND (l.times IS NULL OR s.times > l.times OR "
            "(coalesce(s.best_rank, 0) > 0 AND (coalesce(l.best_rank, 0) = 0 OR s.best_rank < l.best_rank)) OR "
            "s.first_seen < l.first_seen OR s.last_seen > l.last_seen)");
    merge.counts.updated += db.execAndGet("SELECT count(*) FROM temp.merge_gained").getInt64();
    db.exec("INSERT INTO main.sightings(run_id, keyword_id, source, best_rank, times, first_seen, last_seen) "
            "SELECT run_id, keyword_id, source, best_rank, times, first_seen, last_seen FROM temp.merge_gained WHERE 1 "
            "ON CONFLICT (run_id, keyword_id, source) DO UPDATE SET best_rank = " BEST_OF ", "
            "times = times + excluded.times, first_seen = min(first_seen, excluded.first_seen), "
            "last_seen = max(last_seen, excluded.last_seen)");
    db.exec("UPDATE main.keywords AS k SET times_seen = k.times_seen + g.times, "
            "first_seen = min(k.first_seen, g.first_seen), last_seen = max(k.last_seen, g.last_seen), "
            "sources = k.sources + g.sources, best_rank = coalesce(min(k.best_rank, g.best_rank), k.best_rank, g.best_rank) "
            "FROM (SELECT keyword_id, sum(times) AS times, min(first_seen) AS first_seen, max(last_seen) AS last_seen, "
            "min(best_rank) AS best_rank, count(DISTINCT iif(known, NULL, source)) AS sources "
            "FROM temp.merge_gained GROUP BY keyword_id) AS g WHERE k.id = g.keyword_id");
    db.exec("INSERT INTO main.keyword_sources(source, keyword_id, best_rank, times) "
            "SELECT source, keyword_id, min(best_rank), sum(times) FROM temp.merge_gained WHERE 1 "
            "GROUP BY source, keyword_id ON CONFLICT (source, keyword_id) DO UPDATE SET best_rank = " BEST_OF ", "
            "times = times + excluded.times");

    // Those of a keyword another of the other file's keywords met here, one by one in order.
    SQLite::Statement other(db,
                            "SELECT r.here, m.here, s.source, s.best_rank, s.times, s.first_seen, s.last_seen "
                            "FROM other.sightings s JOIN temp.merge_runs r ON r.other_id = s.run_id "
                            "JOIN temp.merge_keywords m ON m.other_id = s.keyword_id "
                            "WHERE NOT m.added AND NOT m.alone ORDER BY s.run_id, s.keyword_id, s.source");
    SQLite::Statement local(db,
                            "SELECT times, best_rank, first_seen, last_seen FROM main.sightings "
                            "WHERE run_id = ? AND keyword_id = ? AND source = ?");
    while (other.executeStep()) {
        const std::int64_t run = other.getColumn(0).getInt64();
        const std::int64_t keyword = other.getColumn(1).getInt64();
        const std::string source = other.getColumn(2).getString();
        const int rank = static_cast<int>(Int64(other.getColumn(3)));
        const std::int64_t times = other.getColumn(4).getInt64();
        const std::int64_t first = other.getColumn(5).getInt64();
        const std::int64_t last = other.getColumn(6).getInt64();
        local.reset();
        local.bind(1, static_cast<int64_t>(run));
        local.bind(2, static_cast<int64_t>(keyword));
        local.bind(3, source);
        std::int64_t gained = times;
        bool changes = true;
        if (local.executeStep()) {
            const std::int64_t localTimes = local.getColumn(0).getInt64();
            const int localRank = static_cast<int>(Int64(local.getColumn(1)));
            gained = times > localTimes ? times - localTimes : 0;
            changes = gained > 0 || (rank > 0 && (localRank == 0 || rank < localRank)) ||
                      first < local.getColumn(2).getInt64() || last > local.getColumn(3).getInt64();
        }
        local.reset();
        if (!changes) continue;
        merge.store.AddSighting(run, keyword, source, rank, static_cast<long>(gained), first, last);
        ++merge.counts.updated;
    }
}

// Requests, by their run and place in it.
void MergeRequests(Merge& merge)
{
    merge.counts.requests += merge.db.exec(
        "INSERT OR IGNORE INTO main.requests(run_id, seq, source, query, query_text, page, time, outcome, items) "
        "SELECT r.here, q.seq, q.source, q.query, q.query_text, q.page, q.time, q.outcome, q.items "
        "FROM other.requests q JOIN temp.merge_runs r ON r.other_id = q.run_id ORDER BY q.id");
}

// Exclusions, each applied here too when it is new.
void MergeExclusions(Merge& merge)
{
    SQLite::Statement other(merge.db, "SELECT word, containing FROM other.exclusions");
    SQLite::Statement insert(merge.db, "INSERT OR IGNORE INTO main.exclusions(word, containing) VALUES (?, ?)");
    SQLite::Statement applyContaining(merge.db,
                                      "UPDATE main.keywords SET status = 'excluded' WHERE status <> 'excluded' AND "
                                      "instr(key, ?) > 0");
    while (other.executeStep()) {
        insert.reset();
        insert.bind(1, other.getColumn(0).getString());
        insert.bind(2, other.getColumn(1).getInt());
        if (insert.exec() > 0 && other.getColumn(1).getInt() == 1) {
            applyContaining.reset();
            applyContaining.bind(1, other.getColumn(0).getString());
            applyContaining.exec();
        }
    }
}

// Whether a failed statement failed on the other file's pages: every statement here reads both
// files, so the other one is checked.
bool OtherFileAtFault(SQLite::Database& db, const SQLite::Exception& error)
{
    const int code = error.getErrorCode() & 0xFF;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB && code != SQLITE_IOERR && code != SQLITE_CANTOPEN &&
        code != SQLITE_FORMAT)
        return false;
    try {
        return db.execAndGet("PRAGMA other.quick_check(1)").getString() != "ok";
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

bool CheckMergeSource(const std::string& otherPath, bool whole, LibraryProblem& problem)
{
    std::unique_ptr<Library> other = Library::Open(otherPath, Library::Access::Read, problem);
    return other && (!whole || other->CheckWhole(problem));
}

bool MergeLibrary(Library& library, const std::string& otherPath, MergeCounts& counts, LibraryProblem& problem,
                  bool fresh)
{
    // Opened first for its checks: a file that is no library of a version this program reads is
    // refused as it would be anywhere, before this one is touched.
    std::unique_ptr<Library> other = Library::Open(otherPath, Library::Access::Read, problem);
    if (!other) return false;
    SQLite::Database& db = LibraryAccess::Database(library);
    // SQLite attaches only outside a transaction: before the write begins, and detached after.
    // A library just made has no reader to keep a snapshot for: through a rollback journal its new
    // pages are written to the file once, not to the log first and copied over after. A kill
    // still rolls it back whole; the log comes back below (and at every open).
    bool journalled = false;
    if (fresh) try {
            journalled = db.execAndGet("PRAGMA main.journal_mode = DELETE").getString() == "delete";
        } catch (const SQLite::Exception&) {
            // Kept in the log: slower, no less sound.
        }
    struct Relog {
        SQLite::Database& db;
        bool on;
        ~Relog()
        {
            if (on) db.tryExec("PRAGMA main.journal_mode = WAL");
        }
    } relog{db, journalled};
    try {
        RegisterKeywordRule(db);
        // The temporary id tables are as large as the other file's keywords: on disk, not in memory.
        db.exec("PRAGMA temp_store = FILE");
        SQLite::Statement attach(db, "ATTACH ? AS other");
        attach.bind(1, LibraryAccess::ReadOnlyUri(*other));
        attach.exec();
    } catch (const std::exception& error) {
        problem = other->ProblemFrom(error);
        return false;
    }
    struct Detach {
        SQLite::Database& db;
        ~Detach() { db.tryExec("DETACH other"); }
    } detach{db};

    LibraryProblem otherProblem;
    const bool merged = library.Write(
        [&] {
            counts = {};
            otherProblem = {};
            try {
                for (const char* statement : MapTables)
                    db.exec(statement);
                Merge merge(db, counts);
                MergeRuns(merge);
                MergeKeywords(merge);
                MergeKeywordSources(merge);
                MergeSightings(merge);
                MergeRequests(merge);
                MergeExclusions(merge);
                ApplyContainingExclusions(db);
                counts.resultLists = library_results::Merge(db);
                db.exec("DROP TABLE temp.merge_gained");
                db.exec("DROP TABLE temp.merge_keywords");
                db.exec("DROP TABLE temp.merge_runs");
            } catch (const SQLite::Exception& error) {
                // Which file failed decides the message: the other one is only read. Thrown on so
                // that this file's transaction is rolled back whole.
                if (OtherFileAtFault(db, error)) otherProblem = other->ProblemFrom(error);
                throw;
            }
        },
        problem);
    if (!merged && otherProblem) problem = otherProblem;
    return merged;
}

}  // namespace karvelo
