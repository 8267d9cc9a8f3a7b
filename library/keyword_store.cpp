// The keyword and sighting statements behind runs, imports and merges, and the keyword rule as SQL
// functions for merges.
#include "library/keyword_store.h"

#include <string_view>

#include <sqlite3.h>

#include "mine/keyword_key.h"

namespace karvelo {

namespace {

// The lower of two positions, where NULL means none.
const char BestOf[] = "coalesce(min(best_rank, excluded.best_rank), best_rank, excluded.best_rank)";

// A rank of zero or below binds NULL, meaning no position; BestOf and the totals' coalesce then
// let any real position win over it. For example, with best_rank NULL and a new rank 3, min(NULL,
// 3) is NULL, so coalesce falls through to 3.
void Bind(SQLite::Statement& statement, int index, int rank)
{
    if (rank > 0)
        statement.bind(index, rank);
    else
        statement.bind(index);
}

// Binds the first eleven columns of a new keyword row, as both insert statements take them.
void BindDiscovery(SQLite::Statement& statement, const std::string& key, const Discovery& discovery)
{
    // The statement is reset first so it can be bound and run again after its previous exec.
    statement.reset();
    statement.bind(1, key);
    statement.bind(2, discovery.text);
    statement.bind(3, discovery.status);
    statement.bind(4, static_cast<int64_t>(discovery.time));
    // With lastSeen 0 the row's last_seen equals first_seen, as for a keyword seen once.
    statement.bind(5, static_cast<int64_t>(discovery.lastSeen > 0 ? discovery.lastSeen : discovery.time));
    statement.bind(6, discovery.source);
    statement.bind(7, discovery.parent);
    statement.bind(8, discovery.seed);
    statement.bind(9, discovery.level);
    statement.bind(10, discovery.answer);
    // A runId of 0 or below leaves first_run NULL.
    if (discovery.runId > 0)
        statement.bind(11, static_cast<int64_t>(discovery.runId));
    else
        statement.bind(11);
}

// The rule behind merge_keyword_key and merge_keyword_text, holding the last keyword's text and
// key that the functions' results are copied from.
class KeywordRule {
public:
    // The rule is made once per connection and outlives this call; its deleter is handed only to
    // merge_keyword_key, so it is freed exactly once.
    static void Register(SQLite::Database& db)
    {
        auto* rule = new KeywordRule;
        // SQLITE_UTF8 makes sqlite3_value_text hand the callbacks UTF-8. SQLITE_DETERMINISTIC lets
        // SQLite treat equal arguments as giving equal results.
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        // The key function owns the rule and frees it when it is registered again or the
        // connection closes; the text function shares it.
        int result = sqlite3_create_function_v2(db.getHandle(), "merge_keyword_key", 1, flags, rule, &Key, nullptr, nullptr,
                                                [](void* data) { delete static_cast<KeywordRule*>(data); });
        // merge_keyword_text is registered only after merge_keyword_key succeeded; either failure
        // throws with the connection's error.
        if (result == SQLITE_OK)
            result = sqlite3_create_function_v2(db.getHandle(), "merge_keyword_text", 1, flags, rule, &Text, nullptr,
                                                nullptr, nullptr);
        if (result != SQLITE_OK) throw SQLite::Exception(db.getHandle(), result);
    }

private:
    // Whether the rule takes the keyword in; then `clean` is its text, and with `keyed` `key` is
    // its key, which must not be empty.
    bool Take(sqlite3_value* value, bool keyed)
    {
        // sqlite3_value_text is NULL for an SQL NULL argument, which the rule refuses, so both
        // functions then return NULL.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (!bytes) return false;
        // The length is read after sqlite3_value_text, the order SQLite asks for, so the byte
        // count matches the UTF-8 text just fetched.
        const std::string_view raw(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
        // AcceptKeyword fills `clean` with the kept text; any verdict other than Accepted refuses
        // the keyword.
        if (AcceptKeyword(raw, clean) != KeywordVerdict::Accepted) return false;
        if (!keyed) return true;
        // The key is computed only for merge_keyword_key; an empty key counts as refused, so that
        // function returns NULL.
        key = KeywordKey(clean);
        return !key.empty();
    }

    // The result is copied with SQLITE_TRANSIENT because `key` is overwritten by the next call on
    // this connection.
    static void Key(sqlite3_context* context, int, sqlite3_value** values)
    {
        auto* rule = static_cast<KeywordRule*>(sqlite3_user_data(context));
        if (rule->Take(values[0], true))
            sqlite3_result_text(context, rule->key.data(), static_cast<int>(rule->key.size()), SQLITE_TRANSIENT);
        else
            sqlite3_result_null(context);
    }

    // Likewise copies `clean`, which the next call overwrites.
    static void Text(sqlite3_context* context, int, sqlite3_value** values)
    {
        auto* rule = static_cast<KeywordRule*>(sqlite3_user_data(context));
        if (rule->Take(values[0], false))
            sqlite3_result_text(context, rule->clean.data(), static_cast<int>(rule->clean.size()), SQLITE_TRANSIENT);
        else
            sqlite3_result_null(context);
    }

    // Buffers reused from call to call; they hold only the latest keyword's values.
    std::string clean;
    std::string key;
};

}  // namespace

void RegisterKeywordRule(SQLite::Database& database) { KeywordRule::Register(database); }

// Any other text, the empty string included, reads as New.
KeywordStatus StatusFromText(const std::string& status)
{
    if (status == "excluded") return KeywordStatus::Excluded;
    if (status == "kept") return KeywordStatus::Kept;
    return KeywordStatus::New;
}

// Words are matched with instr against each keyword's key, not its text. The count is that of rows
// changed, so keywords already excluded add nothing.
long ApplyContainingExclusions(SQLite::Database& database)
{
    // One pass over the keywords, and none at all when nothing is excluded so.
    if (database.execAndGet("SELECT count(*) FROM exclusions WHERE containing = 1 AND word <> ''").getInt64() == 0) return 0;
    return database.exec(
        "UPDATE keywords SET status = 'excluded' WHERE status <> 'excluded' AND EXISTS (SELECT 1 FROM exclusions "
        "WHERE containing = 1 AND word <> '' AND instr(keywords.key, word) > 0)");
}

// Every statement is prepared once here and reused by reset and bind. Insert starts times_seen at
// 0 and leaves the counting to AddSighting; the two insertSeen forms start at one sighting and one
// source.
KeywordStore::KeywordStore(SQLite::Database& database)
    : database(database),
      find(database, "SELECT id, status, first_run FROM keywords WHERE key = ?"),
      insert(database,
             "INSERT INTO keywords(key, text, status, first_seen, last_seen, times_seen, source, parent, seed, level, "
             "answer, first_run) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)"),
      insertSeen(database,
                 "INSERT INTO keywords(key, text, status, first_seen, last_seen, times_seen, source, parent, seed, level, "
                 "answer, first_run, sources, best_rank) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1, ?)"),
      insertSeenIfNew(database,
                      "INSERT INTO keywords(key, text, status, first_seen, last_seen, times_seen, source, parent, seed, "
                      "level, answer, first_run, sources, best_rank) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1, ?) "
                      "ON CONFLICT (key) DO NOTHING"),
      firstSource(database, "INSERT INTO keyword_sources(source, keyword_id, best_rank, times) VALUES (?, ?, ?, 1)"),
      earlier(database,
              "UPDATE keywords SET text = ?2, source = ?3, parent = ?4, seed = ?5, level = ?6, answer = ?7, "
              "first_run = ?8, first_seen = ?9 WHERE id = ?1 AND first_seen > ?9"),
      raise(database,
            "UPDATE keywords SET status = ?2 WHERE id = ?1 AND (status = 'new' OR (status = 'kept' AND ?2 = 'excluded'))"),
      sighting(database,
               std::string("INSERT INTO sightings(run_id, keyword_id, source, best_rank, times, first_seen, last_seen) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id, keyword_id, source) DO UPDATE SET "
                           "best_rank = ") + BestOf + ", times = times + excluded.times, "
                           "first_seen = min(first_seen, excluded.first_seen), last_seen = max(last_seen, excluded.last_seen)"),
      sourceKnown(database, "SELECT 1 FROM keyword_sources WHERE source = ? AND keyword_id = ?"),
      source(database, std::string("INSERT INTO keyword_sources(source, keyword_id, best_rank, times) VALUES (?, ?, ?, ?) "
                                   "ON CONFLICT (source, keyword_id) DO UPDATE SET best_rank = ") +
                           BestOf + ", times = times + excluded.times"),
      totals(database,
             "UPDATE keywords SET times_seen = times_seen + ?2, first_seen = min(first_seen, ?3), "
             "last_seen = max(last_seen, ?4), sources = sources + ?5, "
             "best_rank = coalesce(min(best_rank, ?6), best_rank, ?6) WHERE id = ?1")
{
}

// On no match id and *firstRun are 0; a NULL first_run also reads as 0.
KeywordStatus KeywordStore::Find(const std::string& key, std::int64_t& id, std::int64_t* firstRun)
{
    find.reset();
    find.bind(1, key);
    id = 0;
    if (firstRun) *firstRun = 0;
    if (!find.executeStep()) return KeywordStatus::Unknown;
    id = find.getColumn(0).getInt64();
    if (firstRun && !find.getColumn(2).isNull()) *firstRun = find.getColumn(2).getInt64();
    const KeywordStatus status = StatusFromText(find.getColumn(1).getString());
    // Resetting after the read lets the statement stop holding the row it stepped onto.
    find.reset();
    return status;
}

// The row starts with no sighting and no source; the caller is expected to add them through
// AddSighting.
std::int64_t KeywordStore::Insert(const std::string& key, const Discovery& discovery)
{
    BindDiscovery(insert, key, discovery);
    insert.exec();
    return database.getLastInsertRowid();
}

// Writes the same counts that Insert followed by AddSighting with times 1 and first = last = time
// would.
std::int64_t KeywordStore::InsertSeen(const std::string& key, const Discovery& discovery, int rank)
{
    BindDiscovery(insertSeen, key, discovery);
    Bind(insertSeen, 12, rank);
    insertSeen.exec();
    return AddFirstSighting(database.getLastInsertRowid(), discovery, rank);
}

// On a key conflict DO NOTHING changes no row, exec reports 0 and no sighting is written.
std::int64_t KeywordStore::InsertSeenIfNew(const std::string& key, const Discovery& discovery, int rank)
{
    BindDiscovery(insertSeenIfNew, key, discovery);
    Bind(insertSeenIfNew, 12, rank);
    if (insertSeenIfNew.exec() == 0) return 0;
    return AddFirstSighting(database.getLastInsertRowid(), discovery, rank);
}

// The row already says one sighting and one source, so AddFirstSightings must supply them for
// these ids.
std::int64_t KeywordStore::InsertIfNewSeenLater(const std::string& key, const Discovery& discovery, int rank)
{
    BindDiscovery(insertSeenIfNew, key, discovery);
    Bind(insertSeenIfNew, 12, rank);
    if (insertSeenIfNew.exec() == 0) return 0;
    return database.getLastInsertRowid();
}

// Covers ids in (afterId, lastId]. For example, afterId 100 and lastId 103 give ids 101, 102 and
// 103, all with the same source, rank and time. Every row in the range is taken, so the range must
// hold only keywords just inserted by InsertIfNewSeenLater.
void KeywordStore::AddFirstSightings(std::int64_t afterId, std::int64_t lastId, const Discovery& discovery, int rank)
{
    // An empty range, as when every keyword was already held, writes nothing.
    if (lastId <= afterId) return;
    // As AddFirstSighting adds them one by one, in the order of the keywords.
    if (discovery.runId > 0) {
        // Prepared for each call, as it runs once per batch rather than once per keyword.
        SQLite::Statement sightings(database,
                                    "INSERT INTO sightings(run_id, keyword_id, source, best_rank, times, first_seen, "
                                    "last_seen) SELECT ?1, id, ?2, ?3, 1, ?4, ?4 FROM keywords WHERE id > ?5 AND id <= ?6 "
                                    "ORDER BY id");
        sightings.bind(1, static_cast<int64_t>(discovery.runId));
        sightings.bind(2, discovery.source);
        Bind(sightings, 3, rank);
        sightings.bind(4, static_cast<int64_t>(discovery.time));
        sightings.bind(5, static_cast<int64_t>(afterId));
        sightings.bind(6, static_cast<int64_t>(lastId));
        sightings.exec();
    }
    // A plain insert: (source, keyword_id) is unique, as the upsert in `source` relies on, so a
    // keyword in the range that already has this source's row makes the whole statement fail.
    SQLite::Statement sources(database,
                              "INSERT INTO keyword_sources(source, keyword_id, best_rank, times) "
                              "SELECT ?1, id, ?2, 1 FROM keywords WHERE id > ?3 AND id <= ?4 ORDER BY id");
    sources.bind(1, discovery.source);
    Bind(sources, 2, rank);
    sources.bind(3, static_cast<int64_t>(afterId));
    sources.bind(4, static_cast<int64_t>(lastId));
    sources.exec();
}

// keyword_sources takes a plain insert because a keyword just added has no source yet. The
// sighting is an upsert, times 1, with first and last both set to the discovery time.
std::int64_t KeywordStore::AddFirstSighting(std::int64_t id, const Discovery& discovery, int rank)
{
    if (discovery.runId > 0) {
        sighting.reset();
        sighting.bind(1, static_cast<int64_t>(discovery.runId));
        sighting.bind(2, static_cast<int64_t>(id));
        sighting.bind(3, discovery.source);
        Bind(sighting, 4, rank);
        sighting.bind(5, static_cast<int64_t>(1));
        sighting.bind(6, static_cast<int64_t>(discovery.time));
        sighting.bind(7, static_cast<int64_t>(discovery.time));
        sighting.exec();
    }
    firstSource.reset();
    firstSource.bind(1, discovery.source);
    firstSource.bind(2, static_cast<int64_t>(id));
    Bind(firstSource, 3, rank);
    firstSource.exec();
    return id;
}

// Only a strictly earlier time replaces the kept origin. With first_seen 500, a discovery at 400
// replaces text, origin, answer and first_run, while one at 500 changes nothing. Status and
// last_seen are never touched here.
void KeywordStore::TakeEarlierDiscovery(std::int64_t id, const Discovery& discovery)
{
    earlier.reset();
    earlier.bind(1, static_cast<int64_t>(id));
    earlier.bind(2, discovery.text);
    earlier.bind(3, discovery.source);
    earlier.bind(4, discovery.parent);
    earlier.bind(5, discovery.seed);
    earlier.bind(6, discovery.level);
    earlier.bind(7, discovery.answer);
    if (discovery.runId > 0)
        earlier.bind(8, static_cast<int64_t>(discovery.runId));
    else
        earlier.bind(8);
    earlier.bind(9, static_cast<int64_t>(discovery.time));
    earlier.exec();
}

void KeywordStore::RaiseStatus(std::int64_t id, const std::string& status)
{
    // "new" is the lowest status, so it never raises anything and no statement runs.
    if (status == "new") return;
    raise.reset();
    raise.bind(1, static_cast<int64_t>(id));
    raise.bind(2, status);
    // The SQL only moves new to kept or excluded, and kept to excluded; excluded never changes.
    raise.exec();
}

// With runId 0 or below no run share is written, but the source's and keyword's counts still grow.
void KeywordStore::AddSighting(std::int64_t runId, std::int64_t id, const std::string& sourceName, int rank, long times,
                               std::int64_t first, std::int64_t last)
{
    if (runId > 0) {
        sighting.reset();
        sighting.bind(1, static_cast<int64_t>(runId));
        sighting.bind(2, static_cast<int64_t>(id));
        sighting.bind(3, sourceName);
        Bind(sighting, 4, rank);
        sighting.bind(5, static_cast<int64_t>(times));
        sighting.bind(6, static_cast<int64_t>(first));
        sighting.bind(7, static_cast<int64_t>(last));
        sighting.exec();
    }
    sourceKnown.reset();
    sourceKnown.bind(1, sourceName);
    sourceKnown.bind(2, static_cast<int64_t>(id));
    // Checked before the upsert below, which always leaves the row in place; checked after it,
    // `sources` would never grow.
    const bool known = sourceKnown.executeStep();
    sourceKnown.reset();
    source.reset();
    source.bind(1, sourceName);
    source.bind(2, static_cast<int64_t>(id));
    Bind(source, 3, rank);
    source.bind(4, static_cast<int64_t>(times));
    source.exec();
    totals.reset();
    totals.bind(1, static_cast<int64_t>(id));
    totals.bind(2, static_cast<int64_t>(times));
    totals.bind(3, static_cast<int64_t>(first));
    totals.bind(4, static_cast<int64_t>(last));
    // A keyword's source count grows only when this source is new to it.
    totals.bind(5, known ? 0 : 1);
    // A NULL rank leaves best_rank as it was, while a first real rank fills a NULL one.
    Bind(totals, 6, rank);
    totals.exec();
}

}  // namespace karvelo
