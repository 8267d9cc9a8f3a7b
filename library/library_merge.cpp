// Uniting another library into this one, table by table, inside one write transaction.
#include "library/library_tools.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/keyword_store.h"
#include "library/library_access.h"
#include "library/library_results.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace {

// A read of the other file failed: the problem names that file, not this one.
struct OtherFileFault : std::runtime_error {
    explicit OtherFileFault(LibraryProblem problem) : std::runtime_error(problem.message), problem(std::move(problem)) {}
    LibraryProblem problem;
};

std::int64_t Int64(const SQLite::Column& column) { return column.isNull() ? 0 : column.getInt64(); }

// The next row of a statement on the other file; its failure is that file's.
bool StepOther(Library& other, SQLite::Statement& statement)
{
    try {
        return statement.executeStep();
    } catch (const std::exception& error) {
        throw OtherFileFault{other.ProblemFrom(error)};
    }
}

// Binds a value read from one database as a parameter of a statement on the other, type and all.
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

// The ids the other file's keywords have here, added in the order of the other ids: a sorted
// array of pairs, a third of what a hash map of a million keywords takes.
class IdMap {
public:
    // `added`: the keyword is new here, made by this merge.
    void Add(std::int64_t other, std::int64_t here, bool added)
    {
        sorted = sorted && (pairs.empty() || pairs.back().first < other);
        pairs.emplace_back(other, added ? -here : here);
    }
    // 0 when the other id has none here.
    std::int64_t Find(std::int64_t other, bool& added)
    {
        const std::int64_t here = Look(other);
        added = here < 0;
        return here < 0 ? -here : here;
    }

private:
    std::int64_t Look(std::int64_t other)
    {
        if (!sorted) {
            std::sort(pairs.begin(), pairs.end());
            sorted = true;
        }
        const auto found = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(other, std::int64_t{0}),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        return found != pairs.end() && found->first == other ? found->second : 0;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    bool sorted = true;
};

// What the tables' merges share: both databases, the keyword statements, and the ids that the
// other file's runs and keywords have here.
struct Merge {
    Library& other;
    SQLite::Database& from;
    SQLite::Database& into;
    KeywordStore store;
    MergeCounts& counts;
    std::unordered_map<std::int64_t, std::int64_t> runs;
    IdMap keywords;
};

// Runs, by their identity. A run held here already takes the other copy's figures when that copy
// went further (it was merged while still running).
void MergeRuns(Merge& merge)
{
    // Columns 1 to 10 in the order of the insert's parameters; the update takes 4 to 9 and 10.
    SQLite::Statement other(merge.from,
                            "SELECT id, uuid, kind, started, settings, ended, new_keywords, known_keywords, requests, "
                            "failed, ending FROM runs");
    SQLite::Statement find(merge.into, "SELECT id, requests, ended FROM runs WHERE uuid = ?");
    SQLite::Statement insert(merge.into,
                             "INSERT INTO runs(uuid, kind, started, settings, ended, new_keywords, known_keywords, "
                             "requests, failed, ending) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement update(merge.into,
                             "UPDATE runs SET ended = ?, new_keywords = ?, known_keywords = ?, requests = ?, failed = ?, "
                             "ending = ? WHERE id = ?");
    while (StepOther(merge.other, other)) {
        const std::int64_t otherId = other.getColumn(0).getInt64();
        find.reset();
        find.bind(1, other.getColumn(1).getString());
        if (find.executeStep()) {
            const std::int64_t localId = find.getColumn(0).getInt64();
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
            merge.runs[otherId] = localId;
            continue;
        }
        find.reset();
        insert.reset();
        for (int i = 1; i <= 10; ++i)
            BindCopy(insert, i, other.getColumn(i));
        insert.exec();
        merge.runs[otherId] = merge.into.getLastInsertRowid();
        ++merge.counts.runs;
    }
}

// Keywords, by their key: the earlier discovery wins, the stronger status wins.
void MergeKeywords(Merge& merge)
{
    SQLite::Statement other(merge.from,
                            "SELECT id, key, text, status, first_seen, last_seen, source, parent, seed, level, answer, "
                            "first_run, times_seen, sources, best_rank FROM keywords ORDER BY id");
    // A keyword new here comes whole, with the other file's totals; its sightings and per-source
    // counts follow as they are (MergeSightings, MergeKeywordSources) instead of being added up
    // again one by one.
    // Into a library that held no keywords, nearly every keyword is new: trying the insert first
    // (it does nothing when the key is held) spares a look-up of the key a keyword, and only a
    // key held already is looked up after.
    const bool fresh = merge.into.execAndGet("SELECT NOT EXISTS (SELECT 1 FROM keywords)").getInt() != 0;
    SQLite::Statement whole(merge.into,
                            std::string("INSERT INTO keywords(key, text, status, first_seen, last_seen, times_seen, "
                                        "source, parent, seed, level, answer, first_run, sources, best_rank) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
                                (fresh ? " ON CONFLICT (key) DO NOTHING" : ""));
    SQLite::Statement widen(merge.into,
                            "UPDATE keywords SET first_seen = min(first_seen, ?2), last_seen = max(last_seen, ?3) "
                            "WHERE id = ?1");
    while (StepOther(merge.other, other)) {
        // The other file's keywords pass the rule every keyword passes on its way in; one it
        // refuses (written by a program that let it through) stays out, and so do its sightings.
        Discovery discovery;
        if (AcceptKeyword(other.getColumn(2).getString(), discovery.text) != KeywordVerdict::Accepted) continue;
        const std::string key = KeywordKey(discovery.text);
        if (key.empty()) continue;
        discovery.status = other.getColumn(3).getString();
        discovery.time = other.getColumn(4).getInt64();
        discovery.source = other.getColumn(6).getString();
        discovery.parent = other.getColumn(7).getString();
        discovery.seed = other.getColumn(8).getString();
        discovery.level = other.getColumn(9).getInt();
        discovery.answer = other.getColumn(10).getString();
        const auto run = merge.runs.find(Int64(other.getColumn(11)));
        discovery.runId = run == merge.runs.end() ? 0 : run->second;
        std::int64_t id = 0;
        bool added = false;
        if (fresh || merge.store.Find(key, id) == KeywordStatus::Unknown) {
            whole.reset();
            whole.bind(1, key);
            whole.bind(2, discovery.text);
            whole.bind(3, discovery.status);
            whole.bind(4, static_cast<int64_t>(discovery.time));
            whole.bind(5, other.getColumn(5).getInt64());
            BindCopy(whole, 6, other.getColumn(12));
            whole.bind(7, discovery.source);
            whole.bind(8, discovery.parent);
            whole.bind(9, discovery.seed);
            whole.bind(10, discovery.level);
            whole.bind(11, discovery.answer);
            if (discovery.runId > 0)
                whole.bind(12, static_cast<int64_t>(discovery.runId));
            else
                whole.bind(12);
            BindCopy(whole, 13, other.getColumn(13));
            BindCopy(whole, 14, other.getColumn(14));
            added = whole.exec() > 0;
            // Held already (only a fresh merge tries the insert first): widened below.
            if (!added) merge.store.Find(key, id);
        }
        if (added) {
            id = merge.into.getLastInsertRowid();
            ++merge.counts.keywords;
            merge.keywords.Add(other.getColumn(0).getInt64(), id, true);
            continue;
        }
        merge.store.TakeEarlierDiscovery(id, discovery);
        merge.store.RaiseStatus(id, discovery.status);
        widen.reset();
        widen.bind(1, static_cast<int64_t>(id));
        widen.bind(2, static_cast<int64_t>(discovery.time));
        widen.bind(3, other.getColumn(5).getInt64());
        widen.exec();
        merge.keywords.Add(other.getColumn(0).getInt64(), id, false);
    }
}

// The per-source counts of keywords this merge added, as the other file has them.
void MergeKeywordSources(Merge& merge)
{
    SQLite::Statement other(merge.from, "SELECT source, keyword_id, best_rank, times FROM keyword_sources");
    SQLite::Statement insert(merge.into, "INSERT INTO keyword_sources(source, keyword_id, best_rank, times) VALUES (?, ?, ?, ?)");
    while (StepOther(merge.other, other)) {
        bool added = false;
        const std::int64_t keyword = merge.keywords.Find(other.getColumn(1).getInt64(), added);
        if (keyword == 0 || !added) continue;
        insert.reset();
        BindCopy(insert, 1, other.getColumn(0));
        insert.bind(2, static_cast<int64_t>(keyword));
        BindCopy(insert, 3, other.getColumn(2));
        BindCopy(insert, 4, other.getColumn(3));
        insert.exec();
    }
}

// Sightings: each run's share is added once; a share that grew adds what it gained. Those of a
// keyword this merge added are copied: its totals came with it.
void MergeSightings(Merge& merge)
{
    SQLite::Statement other(merge.from,
                            "SELECT run_id, keyword_id, source, best_rank, times, first_seen, last_seen FROM sightings "
                            "ORDER BY run_id, keyword_id, source");
    SQLite::Statement local(merge.into,
                            "SELECT times, best_rank, first_seen, last_seen FROM sightings "
                            "WHERE run_id = ? AND keyword_id = ? AND source = ?");
    SQLite::Statement copy(merge.into,
                           "INSERT INTO sightings(run_id, keyword_id, source, best_rank, times, first_seen, last_seen) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)");
    while (StepOther(merge.other, other)) {
        const auto run = merge.runs.find(other.getColumn(0).getInt64());
        bool added = false;
        const std::int64_t keyword = merge.keywords.Find(other.getColumn(1).getInt64(), added);
        if (run == merge.runs.end() || keyword == 0) continue;
        if (added) {
            copy.reset();
            copy.bind(1, static_cast<int64_t>(run->second));
            copy.bind(2, static_cast<int64_t>(keyword));
            for (int i = 2; i <= 6; ++i)
                BindCopy(copy, i + 1, other.getColumn(i));
            copy.exec();
            ++merge.counts.updated;
            continue;
        }
        const std::string source = other.getColumn(2).getString();
        const int rank = static_cast<int>(Int64(other.getColumn(3)));
        const std::int64_t times = other.getColumn(4).getInt64();
        const std::int64_t first = other.getColumn(5).getInt64();
        const std::int64_t last = other.getColumn(6).getInt64();
        local.reset();
        local.bind(1, static_cast<int64_t>(run->second));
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
        merge.store.AddSighting(run->second, keyword, source, rank, static_cast<long>(gained), first, last);
        ++merge.counts.updated;
    }
}

// Requests, by their run and place in it.
void MergeRequests(Merge& merge)
{
    // Column 0 is the run; 1 to 8 are the insert's parameters 2 to 9.
    SQLite::Statement other(merge.from,
                            "SELECT run_id, seq, source, query, query_text, page, time, outcome, items FROM requests");
    SQLite::Statement insert(merge.into,
                             "INSERT OR IGNORE INTO requests(run_id, seq, source, query, query_text, page, time, outcome, "
                             "items) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    while (StepOther(merge.other, other)) {
        const auto run = merge.runs.find(other.getColumn(0).getInt64());
        if (run == merge.runs.end()) continue;
        insert.reset();
        insert.bind(1, static_cast<int64_t>(run->second));
        for (int i = 1; i <= 8; ++i)
            BindCopy(insert, i + 1, other.getColumn(i));
        merge.counts.requests += insert.exec();
    }
}

// Exclusions, each applied here too when it is new.
void MergeExclusions(Merge& merge)
{
    SQLite::Statement other(merge.from, "SELECT word, containing FROM exclusions");
    SQLite::Statement insert(merge.into, "INSERT OR IGNORE INTO exclusions(word, containing) VALUES (?, ?)");
    SQLite::Statement applyContaining(merge.into,
                                      "UPDATE keywords SET status = 'excluded' WHERE status <> 'excluded' AND "
                                      "instr(key, ?) > 0");
    while (StepOther(merge.other, other)) {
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

}  // namespace

bool CheckMergeSource(const std::string& otherPath, bool whole, LibraryProblem& problem)
{
    std::unique_ptr<Library> other = Library::Open(otherPath, Library::Access::Read, problem);
    return other && (!whole || other->CheckWhole(problem));
}

bool MergeLibrary(Library& library, const std::string& otherPath, MergeCounts& counts, LibraryProblem& problem)
{
    std::unique_ptr<Library> other = Library::Open(otherPath, Library::Access::Read, problem);
    if (!other) return false;
    SQLite::Database& from = LibraryAccess::Database(*other);
    SQLite::Database& into = LibraryAccess::Database(library);
    LibraryProblem otherProblem;
    const bool merged = library.Write(
        [&] {
            counts = {};
            otherProblem = {};
            try {
                try {
                    from.exec("BEGIN");  // one snapshot of the other file throughout
                } catch (const std::exception& error) {
                    throw OtherFileFault{other->ProblemFrom(error)};
                }
                struct EndRead {
                    SQLite::Database& db;
                    ~EndRead() { db.tryExec("COMMIT"); }
                } endRead{from};
                Merge merge{*other, from, into, KeywordStore(into), counts, {}, {}};
                MergeRuns(merge);
                MergeKeywords(merge);
                MergeKeywordSources(merge);
                MergeSightings(merge);
                MergeRequests(merge);
                MergeExclusions(merge);
                ApplyContainingExclusions(into);
                try {
                    counts.resultLists = library_results::Merge(from, into);
                } catch (const SQLite::Exception& error) {
                    // Only the other file is read here: a fault of its own is named as its.
                    if (from.getErrorCode() != SQLITE_OK && into.getErrorCode() == SQLITE_OK)
                        throw OtherFileFault{other->ProblemFrom(error)};
                    throw;
                }
            } catch (const OtherFileFault& fault) {
                // Which file failed decides the message: the other one is only read. Thrown on so
                // that this file's transaction is rolled back whole.
                otherProblem = fault.problem;
                throw;
            }
        },
        problem);
    if (!merged && otherProblem) problem = otherProblem;
    return merged;
}

}  // namespace karvelo
