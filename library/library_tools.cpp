// Figures, export, import, merge and exclusion over a whole library.
#include "library/library_access.h"
#include "library/library_tools.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "library/keyword_store.h"
#include "library/library_run.h"
#include "base/csv.h"
#include "mine/keyword_key.h"
#include "mine/mine_limits.h"
#include "text/charset.h"

namespace karvelo {

namespace {

// A NULL, such as the end of a run that never ended, reads as 0.
std::int64_t Int64(const SQLite::Column& column) { return column.isNull() ? 0 : column.getInt64(); }

// The kept analysis came with schema 2 and its result groups with 3; an older library opened only
// to be read has neither.
bool HasTable(SQLite::Database& db, const char* name)
{
    // Lets a read of an older library skip the analysis rather than fail to prepare a statement on
    // a table it lacks.
    SQLite::Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep() && query.getColumn(0).getInt() > 0;
}

bool HasResultGroups(SQLite::Database& db)
{
    SQLite::Statement query(db,
                            "SELECT count(*) FROM pragma_table_info('keyword_analysis') WHERE name = 'result_group'");
    return query.executeStep() && query.getColumn(0).getInt() > 0;
}

}  // namespace

bool ReadLibraryStats(Library& library, LibraryStats& stats, LibraryProblem& problem)
{
    // Cleared first because the figures below are added to with +=.
    stats = {};
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // One pass over the keywords for both figures.
            SQLite::Statement statuses(db, "SELECT status, level, count(*) FROM keywords GROUP BY status, level");
            // Each row is one status and level pair, so its count goes to both its status and its
            // level, and all of them together give the keyword total.
            while (statuses.executeStep()) {
                const long count = statuses.getColumn(2).getInt64();
                stats.perStatus[statuses.getColumn(0).getString()] += count;
                stats.perLevel[statuses.getColumn(1).getInt()] += count;
                stats.keywords += count;
            }
            // A keyword seen in two sources counts once under each.
            SQLite::Statement sources(db, "SELECT source, count(*) FROM keyword_sources GROUP BY source");
            while (sources.executeStep())
                stats.perSource[sources.getColumn(0).getString()] = sources.getColumn(1).getInt64();
            stats.requests = db.execAndGet("SELECT count(*) FROM requests").getInt64();
            // Oldest run first; runs started in the same second fall in id order.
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

bool ReadKeptAnalysisState(Library& library, KeptAnalysisState& state, LibraryProblem& problem)
{
    // With no analysis table, or an empty one, held stays false and nothing else is filled.
    state = {};
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            if (!HasTable(db, "keyword_analysis")) return;
            SQLite::Statement kept(db, "SELECT count(*), max(analysed) FROM keyword_analysis");
            if (!kept.executeStep() || kept.getColumn(0).getInt64() == 0) return;
            state.held = true;
            state.analysed = Int64(kept.getColumn(1));
            // The column is checked before it is named, since selecting result_group from a
            // schema-2 table would fail to prepare.
            state.resultGroups =
                HasResultGroups(db) &&
                db.execAndGet("SELECT EXISTS (SELECT 1 FROM keyword_analysis WHERE result_group <> '')").getInt() == 1;
            // A run killed before its end still changed the keywords from its start on.
            SQLite::Statement last(db,
                                   "SELECT coalesce(ended, started), ended IS NOT NULL FROM runs "
                                   "ORDER BY coalesce(ended, started) DESC, id DESC LIMIT 1");
            // A library with no runs leaves lastRun at zero.
            if (last.executeStep()) {
                state.lastRun = Int64(last.getColumn(0));
                state.lastRunEnded = last.getColumn(1).getInt() == 1;
            }
        },
        problem);
}

// Returns false both when the read fails and when `each` asks to stop; `written` tells the second
// apart.
bool ForEachLibraryKeyword(Library& library, const LibraryFilter& filter,
                           const std::function<bool(const LibraryKeyword&)>& each, LibraryProblem& problem)
{
    bool written = true;
    const bool read = library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // Analysis columns come only when asked for and held; a missing result_group column is
            // selected as '' so columns 11 to 15 keep their places.
            const bool analysis = filter.withAnalysis && HasTable(db, "keyword_analysis");
            const bool resultGroups = analysis && HasResultGroups(db);
            std::string sql =
                "SELECT text, source, seed, parent, level, answer, first_seen, last_seen, sources, best_rank, status";
            if (analysis)
                sql += std::string(", a.keyword_id IS NOT NULL, a.group_name, a.intents, a.heat, ") +
                       (resultGroups ? "a.result_group" : "''");
            sql += " FROM keywords";
            if (analysis) sql += " LEFT JOIN keyword_analysis a ON a.keyword_id = keywords.id";
            // "WHERE 1" lets every condition below begin with AND whichever of them are added.
            sql += " WHERE 1";
            // A keyword holding a word excluded with --containing is left out even if its row was never
            // marked (a library written before that rule reached every way in).
            if (!filter.withExcluded)
                sql += " AND status <> 'excluded' AND NOT EXISTS (SELECT 1 FROM exclusions WHERE containing = 1 "
                       "AND word <> '' AND instr(keywords.key, word) > 0)";
            if (filter.run) sql += " AND id IN (SELECT keyword_id FROM sightings WHERE run_id = :run)";
            if (filter.since) sql += " AND first_seen >= :since";
            if (!filter.source.empty())
                sql += " AND id IN (SELECT keyword_id FROM keyword_sources WHERE source = :source)";
            sql += " ORDER BY keywords.id";
            SQLite::Statement select(db, sql);
            // Each parameter is bound only when its condition was added, since binding a name the
            // statement lacks throws.
            if (filter.run) select.bind(":run", static_cast<int64_t>(*filter.run));
            if (filter.since) select.bind(":since", static_cast<int64_t>(*filter.since));
            if (!filter.source.empty()) select.bind(":source", filter.source);
            // One keyword reused for every row; without the analysis its analysis fields keep
            // whatever they held before.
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
                if (analysis) {
                    keyword.analysed = select.getColumn(11).getInt() == 1;
                    keyword.group = select.getColumn(12).getString();
                    keyword.intents = select.getColumn(13).getString();
                    keyword.heat = select.getColumn(14).getInt();
                    keyword.resultGroup = select.getColumn(15).getString();
                }
                // Returning from the lambda ends the read early without an exception, so the read
                // itself still succeeds.
                if (!each(keyword)) {
                    written = false;
                    return;
                }
            }
        },
        problem);
    return read && written;
}

namespace {

// What the import's next keyword is: one, the end, or a list that could not be read on.
enum class NextKeyword { Keyword, End, Failed };

// The lists read, decoded and cleaned on a thread of their own while this one puts the keywords
// into the library: the two take about as long, so an import takes the time of the slower one.
// A few batches wait at most, so memory stays small whatever the lists' size.
class KeywordFeed {
public:
    // The reading thread starts here and runs `read` until the lists end, fail or the feed is
    // destroyed.
    explicit KeywordFeed(std::function<NextKeyword(std::string&, std::string&)> read)
        : read(std::move(read)), reader([this] { Run(); })
    {
    }
    // Wakes a reader blocked waiting for room so it sees `stopped` and returns; join waits for any
    // `read` call it is in to finish before the members go.
    ~KeywordFeed()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        reader.join();
    }
    KeywordFeed(const KeywordFeed&) = delete;
    KeywordFeed& operator=(const KeywordFeed&) = delete;

    // Called only from the consuming thread, which alone touches `current` and `at`; once the
    // reader has finished and every batch is taken, each call returns the ending it left (End or
    // Failed).
    NextKeyword Next(std::string& text, std::string& key)
    {
        if (at == current.size()) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !ready.empty() || finished; });
            if (ready.empty()) return ending;
            current = std::move(ready.front());
            ready.pop_front();
            at = 0;
            lock.unlock();
            // Tells a reader waiting for room that a batch has been taken.
            changed.notify_all();
        }
        // Moved out, so each keyword is handed over once.
        text = std::move(current[at].first);
        key = std::move(current[at].second);
        ++at;
        return NextKeyword::Keyword;
    }

private:
    static constexpr std::size_t BatchSize = 4096;
    static constexpr std::size_t WaitingBatches = 8;

    // Gathers up to BatchSize keywords before taking the lock, so the lock is taken once per 4096;
    // at the end or a failure the partial batch goes first. For example, 10000 keywords go as
    // 4096, 4096 and 1808.
    void Run()
    {
        Batch batch;
        batch.reserve(BatchSize);
        for (;;) {
            std::string text;
            std::string key;
            const NextKeyword got = read(text, key);
            if (got == NextKeyword::Keyword) {
                batch.emplace_back(std::move(text), std::move(key));
                if (batch.size() < BatchSize) continue;
            }
            std::unique_lock<std::mutex> lock(mutex);
            // Blocks while eight batches wait, so at most those, the one being filled and the one
            // being put in are held at once.
            changed.wait(lock, [this] { return ready.size() < WaitingBatches || stopped; });
            if (stopped) return;
            // std::exchange leaves `batch` empty, which is why it is reserved again below.
            if (!batch.empty()) ready.push_back(std::exchange(batch, {}));
            if (got != NextKeyword::Keyword) {
                finished = true;
                ending = got;
            }
            lock.unlock();
            changed.notify_all();
            if (got != NextKeyword::Keyword) return;
            batch.reserve(BatchSize);
        }
    }

    using Batch = std::vector<std::pair<std::string, std::string>>;  // text, key
    std::function<NextKeyword(std::string&, std::string&)> read;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> ready;  // guarded by mutex, as are the three below
    bool finished = false;
    bool stopped = false;
    NextKeyword ending = NextKeyword::End;
    Batch current;  // this thread's own
    std::size_t at = 0;
    std::thread reader;  // last: it starts once the rest is made
};

// Thrown out of the transaction when a list could not be read on: nothing is kept.
struct InputFailed : std::runtime_error {
    InputFailed() : std::runtime_error("a word list could not be read") {}
};

// `next` gives each keyword with its key.
bool ImportKeywords(Library& library, const std::string& settingsJson,
                    const std::function<NextKeyword(std::string&, std::string&)>& next,
                    ImportCounts& counts, LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    const std::string uuid = Library::NewUuid();
    return library.WriteOnce(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // The run ends in the transaction that began it: no unfinished import is ever seen.
            SQLite::Statement begin(db, "INSERT INTO runs(uuid, kind, started, settings) VALUES (?, 'import', ?, ?)");
            begin.bind(1, uuid);
            begin.bind(2, static_cast<int64_t>(now));
            // An empty settings text is stored as "{}".
            begin.bind(3, settingsJson.empty() ? std::string("{}") : settingsJson);
            begin.exec();
            // The run's id, which every sighting of this import carries.
            const std::int64_t runId = db.getLastInsertRowid();
            std::vector<std::string> containing;
            // Read once for the whole import; a key holding any of these words anywhere is never
            // added and counts as excluded.
            SQLite::Statement words(db, "SELECT word FROM exclusions WHERE containing = 1 AND word <> ''");
            while (words.executeStep())
                containing.push_back(words.getColumn(0).getString());

            KeywordStore store(db);
            Discovery discovery{{}, "import", {}, {}, {}, 0, now, runId, "kept"};
            // A new keyword goes in alone; its first sighting and per-source count follow for all
            // of them at once, and before a keyword added since the last time is seen again.
            std::int64_t sighted = db.execAndGet("SELECT coalesce(max(id), 0) FROM keywords").getInt64();
            std::int64_t last = sighted;
            std::string text;
            std::string key;
            for (;;) {
                const NextKeyword got = next(text, key);
                if (got == NextKeyword::Failed) throw InputFailed();
                if (got == NextKeyword::End) break;
                // A text that cleans to an empty key is dropped without a count.
                if (key.empty()) continue;
                bool contained = false;
                for (const std::string& word : containing)
                    contained = contained || key.find(word) != std::string::npos;
                if (!contained) {
                    discovery.text = text;
                    // A nonzero id means the key was new and has just been added; otherwise it
                    // already exists.
                    if (const std::int64_t added = store.InsertIfNewSeenLater(key, discovery, 0)) {
                        last = added;
                        ++counts.added;
                        continue;
                    }
                }
                std::int64_t id = 0;
                // The id is found only for a key that was not contained, since a contained one
                // goes no further.
                const KeywordStatus status = contained ? KeywordStatus::Excluded : store.Find(key, id);
                // An excluded keyword stays excluded, whichever way it comes back.
                if (status == KeywordStatus::Excluded) {
                    ++counts.excluded;
                    continue;
                }
                // A keyword already held is counted once for each time the lists name it.
                store.RaiseStatus(id, "kept");
                ++counts.already;
                if (id > sighted) {
                    store.AddFirstSightings(sighted, last, discovery, 0);
                    sighted = last;
                }
                store.AddSighting(runId, id, "import", 0, 1, now, now);
            }
            // New keywords met after the last repeat still need their first sightings here.
            store.AddFirstSightings(sighted, last, discovery, 0);
            SQLite::Statement end(db,
                                  "UPDATE runs SET ended = ?, ending = 'finished', new_keywords = ?, known_keywords = ? "
                                  "WHERE id = ?");
            // The end time is read afresh, unlike `now`, so the run shows how long it took.
            end.bind(1, static_cast<int64_t>(LibraryNow()));
            end.bind(2, static_cast<int64_t>(counts.added));
            end.bind(3, static_cast<int64_t>(counts.already));
            end.bind(4, static_cast<int64_t>(runId));
            end.exec();
        },
        problem);
}

}  // namespace

bool ImportWordLists(Library& library, std::vector<WordListReader>& lists, const std::string& settingsJson,
                     ImportCounts& counts, const ImportRefusal& refused, LibraryProblem& problem,
                     std::string& inputProblem)
{
    counts = {};
    inputProblem.clear();
    std::size_t list = 0;
    WordListEntry entry;
    // Runs on the feed's thread: lists are read in turn, and `inputProblem` is written there,
    // which is why it is read only after the feed ends.
    const auto next = [&](std::string& text, std::string& key) {
        while (list < lists.size()) {
            // Next answers false at a list's end with no problem, or at a failure with one; only
            // the failure stops the import.
            if (!lists[list].Next(entry, inputProblem)) {
                if (!inputProblem.empty()) return NextKeyword::Failed;
                ++list;
                continue;
            }
            // A refusal the reader gave stands; otherwise the verdict drops an empty text silently
            // and refuses one too long with a reason.
            std::string why = entry.refused;
            if (why.empty()) {
                const KeywordVerdict verdict = AcceptKeyword(entry.text, text);
                if (verdict == KeywordVerdict::Empty) continue;
                if (verdict == KeywordVerdict::TooLong)
                    why = "is longer than " + std::to_string(MaxKeywordBytes) + " bytes";
            }
            if (why.empty()) {
                key = KeywordKey(text);
                return NextKeyword::Keyword;
            }
            ++counts.refused;
            // Called on the reading thread, once for each refused line, with its list's path.
            if (refused) refused(lists[list].Path(), entry.line, why);
        }
        return NextKeyword::End;
    };
    bool kept = false;
    {
        // The scope ends the feed, and with it the reading thread, before `inputProblem` is read.
        KeywordFeed feed(next);
        kept = ImportKeywords(
            library, settingsJson, [&feed](std::string& text, std::string& key) { return feed.Next(text, key); },
            counts, problem);
    }
    // Read only once the reading thread has ended.
    if (!kept && !inputProblem.empty()) problem = {};
    return kept;
}

// Keywords given in memory, put in on this thread without a feed; empty ones are dropped and
// too-long ones only counted as refused.
bool ImportLibraryKeywords(Library& library, const std::vector<std::string>& keywords, const std::string& settingsJson,
                           ImportCounts& counts, LibraryProblem& problem)
{
    counts = {};
    std::size_t at = 0;
    const auto next = [&](std::string& text, std::string& key) {
        while (at < keywords.size()) {
            const KeywordVerdict verdict = AcceptKeyword(keywords[at++], text);
            if (verdict == KeywordVerdict::Accepted) {
                key = KeywordKey(text);
                return NextKeyword::Keyword;
            }
            if (verdict == KeywordVerdict::TooLong) ++counts.refused;
        }
        return NextKeyword::End;
    };
    return ImportKeywords(library, settingsJson, next, counts, problem);
}

// `marked` counts keywords newly excluded: each row a containing word changes, or one for each
// exact word not already excluded.
bool ExcludeLibraryKeywords(Library& library, const std::vector<std::string>& words, bool containing, long& marked,
                            LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    return library.Write(
        [&] {
            marked = 0;
            SQLite::Database& db = LibraryAccess::Database(library);
            KeywordStore store(db);
            // Remembered so that later imports and exports, which read this table, keep such
            // keywords out as well.
            SQLite::Statement remember(db, "INSERT OR IGNORE INTO exclusions(word, containing) VALUES (?, ?)");
            SQLite::Statement containingWord(db,
                                             "UPDATE keywords SET status = 'excluded' WHERE status <> 'excluded' AND "
                                             "instr(key, ?) > 0");
            for (const std::string& word : words) {
                // Cleaned as every keyword is on its way in, so the word meets the keys it means.
                const std::string clean = CleanKeyword(word);
                const std::string key = KeywordKey(clean);
                // A word that cleans to an empty key is passed over without being remembered.
                if (key.empty()) continue;
                remember.reset();
                remember.bind(1, key);
                remember.bind(2, containing ? 1 : 0);
                remember.exec();
                // A containing word marks each key holding it; no keyword is added for the word
                // itself.
                if (containing) {
                    containingWord.reset();
                    containingWord.bind(1, key);
                    marked += containingWord.exec();
                    continue;
                }
                std::int64_t id = 0;
                const KeywordStatus status = store.Find(key, id);
                if (status == KeywordStatus::Excluded) continue;
                // An unknown exact word is put in already excluded, so an import that meets it
                // later counts it as excluded.
                if (status == KeywordStatus::Unknown)
                    store.Insert(key, Discovery{clean, {}, {}, {}, {}, 0, now, 0, "excluded"});
                else
                    store.RaiseStatus(id, "excluded");
                ++marked;
            }
        },
        problem);
}

}  // namespace karvelo
