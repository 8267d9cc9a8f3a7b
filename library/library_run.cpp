// A mining run in the library: its row, its requests with their answers, and what they found.
#include "library/library_access.h"
#include "library/library_run.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "library/keyword_store.h"
#include "library/library_results.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// Each item becomes [title] when its answer is empty and [title, answer] otherwise; dump replaces
// invalid UTF-8 instead of throwing, so a bad byte in an answer cannot abort the request's
// transaction.
std::string ItemsJson(const std::vector<LibraryItem>& items)
{
    nlohmann::json array = nlohmann::json::array();
    for (const LibraryItem& item : items)
        array.push_back(item.answer.empty() ? nlohmann::json::array({item.title}) : nlohmann::json::array({item.title, item.answer}));
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads back what ItemsJson wrote, without exceptions: text that is not a JSON array gives an
// empty list, entries without a string title are skipped, and a missing or non-string answer stays
// empty.
std::vector<LibraryItem> ItemsFromJson(const std::string& text)
{
    std::vector<LibraryItem> items;
    const nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
    if (!array.is_array()) return items;
    for (const nlohmann::json& entry : array) {
        if (!entry.is_array() || entry.empty() || !entry[0].is_string()) continue;
        LibraryItem item{entry[0].get<std::string>(), {}};
        if (entry.size() > 1 && entry[1].is_string()) item.answer = entry[1].get<std::string>();
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// Prepared once at the end of Begin and reused for every request with reset(); countRun binds by
// number (?1 run, ?2 failed, ?3 new keywords), and done returns only the newest ok answer for a
// source, query key and page.
struct LibraryRun::Statements {
    explicit Statements(SQLite::Database& database)
        : keywords(database),
          insertRequest(database,
                        "INSERT INTO requests(run_id, seq, source, query, query_text, page, time, outcome, items) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          countRun(database,
                   "UPDATE runs SET requests = requests + 1, failed = failed + ?2, new_keywords = new_keywords + ?3 "
                   "WHERE id = ?1"),
          done(database,
               "SELECT time, items FROM requests WHERE source = ? AND query = ? AND page = ? AND outcome = 'ok' "
               "ORDER BY time DESC LIMIT 1")
    {
    }

    KeywordStore keywords;
    SQLite::Statement insertRequest;
    SQLite::Statement countRun;
    SQLite::Statement done;
};

LibraryRun::LibraryRun(Library& library) : library(library) {}

LibraryRun::~LibraryRun() = default;

// The run row, the containing words and the adopted runs are read in one write, and the reused
// statements are prepared only after that write succeeds; until then RequestDone, Status and
// RecordRequest treat the run as not begun.
bool LibraryRun::Begin(const std::string& settingsJson, const std::string& kind)
{
    const std::string uuid = Library::NewUuid();
    std::vector<std::string> words;
    const bool begun = library.Write(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            SQLite::Statement insert(db, "INSERT INTO runs(uuid, kind, started, settings) VALUES (?, ?, ?, ?)");
            insert.bind(1, uuid);
            insert.bind(2, kind);
            insert.bind(3, static_cast<int64_t>(LibraryNow()));
            // Empty settings are stored as "{}", so the settings column always holds a JSON
            // object.
            insert.bind(4, settingsJson.empty() ? std::string("{}") : settingsJson);
            insert.exec();
            runId = db.getLastInsertRowid();
            words.clear();
            // Empty words are left out because find("") matches at position 0, which would exclude
            // every keyword.
            SQLite::Statement exclusions(db, "SELECT word FROM exclusions WHERE containing = 1 AND word <> ''");
            while (exclusions.executeStep())
                words.push_back(exclusions.getColumn(0).getString());
            adopted.clear();
            const nlohmann::json settings = nlohmann::json::parse(settingsJson, nullptr, false);
            // Adoption needs a non-empty string "state"; settings that are invalid JSON or lack it
            // adopt nothing.
            if (settings.is_object() && settings.contains("state") && settings["state"].is_string() &&
                !settings["state"].get<std::string>().empty()) {
                // Any other unended run of the same kind whose settings carry an equal state is
                // adopted.
                SQLite::Statement unended(db, "SELECT id, settings FROM runs WHERE ended IS NULL AND id <> ? AND kind = ?");
                unended.bind(1, static_cast<int64_t>(runId));
                unended.bind(2, kind);
                while (unended.executeStep()) {
                    const nlohmann::json earlier = nlohmann::json::parse(unended.getColumn(1).getString(), nullptr, false);
                    if (earlier.is_object() && earlier.contains("state") && earlier["state"] == settings["state"])
                        adopted.push_back(unended.getColumn(0).getInt64());
                }
            }
        },
        problem);
    if (!begun) return false;
    // containing is replaced only once the write has committed, so a failed Begin leaves the old
    // words in place.
    containing = std::move(words);
    return library.Read([&] { statements = std::make_unique<Statements>(LibraryAccess::Database(library)); }, problem);
}

bool LibraryRun::RequestDone(const std::string& source, const std::string& query, int page, int refreshDays,
                             std::vector<LibraryItem>* items)
{
    // A run that was not begun reports every request as not done.
    if (!statements) return false;
    bool found = false;
    const bool read = library.Read(
        [&] {
            SQLite::Statement& done = statements->done;
            done.reset();
            done.bind(1, source);
            // The query is matched by its KeywordKey, as RecordRequest stores it, so spellings
            // that share a key count as the same request.
            done.bind(2, KeywordKey(query));
            done.bind(3, page);
            if (!done.executeStep()) return;
            const std::int64_t time = done.getColumn(0).getInt64();
            // refreshDays 3 rejects an answer older than now − 259200 seconds; a negative value
            // accepts any age. reset() before each return leaves the reused statement finished.
            if (refreshDays >= 0 && time < LibraryNow() - refreshDays * SecondsPerDay) {
                done.reset();
                return;
            }
            found = true;
            if (items) *items = ItemsFromJson(done.getColumn(1).getString());
            done.reset();
        },
        problem);
    return read && found;
}

KeywordStatus LibraryRun::Adopting(KeywordStatus status, std::int64_t firstRun) const
{
    // A keyword still New whose first run is one of the adopted unended runs reads as Unknown, so
    // this run counts it as new again; firstRun 0 means no run is recorded.
    if (status != KeywordStatus::New || firstRun == 0) return status;
    for (std::int64_t run : adopted)
        if (run == firstRun) return KeywordStatus::Unknown;
    return status;
}

KeywordStatus LibraryRun::Status(const std::string& keyword)
{
    const std::string key = KeywordKey(keyword);
    // The containing words are checked as substrings of the key before any read, so an excluded
    // keyword costs no lookup.
    for (const std::string& word : containing)
        if (key.find(word) != std::string::npos) return KeywordStatus::Excluded;
    if (!statements) return KeywordStatus::Unknown;
    KeywordStatus status = KeywordStatus::Unknown;
    std::int64_t id = 0;
    std::int64_t firstRun = 0;
    // If the read fails, status stays Unknown and the fault is left in problem.
    library.Read([&] { status = statements->keywords.Find(key, id, &firstRun); }, problem);
    return Adopting(status, firstRun);
}

bool LibraryRun::RecordRequest(const LibraryRequest& request, std::vector<FoundKeyword>& found)
{
    if (!statements) {
        problem = {LibraryFault::Unwritable, "the run was not begun"};
        return false;
    }
    // A time of 0 or less means now; the same time stamps the request row, its result list and
    // every sighting.
    const std::int64_t time = request.time > 0 ? request.time : LibraryNow();
    const std::string queryKey = KeywordKey(request.query);
    const std::string items = ItemsJson(request.items);
    long added = 0;
    const bool kept = library.Write(
        [&] {
            added = 0;
            Statements& s = *statements;
            s.insertRequest.reset();
            s.insertRequest.bind(1, static_cast<int64_t>(runId));
            s.insertRequest.bind(2, static_cast<int64_t>(nextSeq));
            s.insertRequest.bind(3, request.source);
            s.insertRequest.bind(4, queryKey);
            s.insertRequest.bind(5, request.query);
            s.insertRequest.bind(6, request.page);
            s.insertRequest.bind(7, static_cast<int64_t>(time));
            s.insertRequest.bind(8, request.outcome);
            s.insertRequest.bind(9, items);
            s.insertRequest.exec();
            // A result list is kept only for an ok answer that carries question ids, inside the
            // same transaction as the request row.
            if (request.questionIds && request.outcome == "ok")
                library_results::Keep(LibraryAccess::Database(library), request.query, *request.questionIds, time);
            // One Discovery is shared by every found keyword; only its text and answer change for
            // each new one.
            Discovery discovery{{}, request.source, request.parent, request.seed, {}, request.level, time, runId, "new"};
            for (FoundKeyword& keyword : found) {
                const std::string key = KeywordKey(keyword.text);
                keyword.before = KeywordStatus::Unknown;
                // A keyword with an empty key is skipped and keeps before = Unknown.
                if (key.empty()) continue;
                bool contained = false;
                for (const std::string& word : containing)
                    contained = contained || key.find(word) != std::string::npos;
                if (contained) {
                    keyword.before = KeywordStatus::Excluded;
                    continue;
                }
                std::int64_t id = 0;
                std::int64_t firstRun = 0;
                const KeywordStatus held = s.keywords.Find(key, id, &firstRun);
                keyword.before = Adopting(held, firstRun);
                // Branching uses the stored status, not the adopted one, so a keyword from an
                // adopted run gets a sighting rather than a second insert.
                if (held == KeywordStatus::Excluded) continue;
                // Unknown keywords are inserted with this request's discovery and counted in
                // added.
                if (held == KeywordStatus::Unknown) {
                    discovery.text = keyword.text;
                    discovery.answer = keyword.answer;
                    s.keywords.InsertSeen(key, discovery, keyword.rank);
                    ++added;
                    continue;
                }
                // Keywords already held get a sighting of this run with times 1 and first and last
                // seen both at this request's time.
                s.keywords.AddSighting(runId, id, request.source, keyword.rank, 1, time, time);
            }
            s.countRun.reset();
            s.countRun.bind(1, static_cast<int64_t>(runId));
            // Any outcome other than ok counts as a failed request.
            s.countRun.bind(2, request.outcome == "ok" ? 0 : 1);
            s.countRun.bind(3, static_cast<int64_t>(added));
            s.countRun.exec();
        },
        problem);
    // The counters move only after the commit, so a failed write leaves nextSeq unchanged and the
    // next request reuses it.
    if (!kept) return false;
    ++nextSeq;
    ++requests;
    newKeywords += added;
    return true;
}

bool LibraryRun::End(const std::string& ending, long knownKeywords)
{
    // A run never begun has no row to end.
    if (runId == 0) return false;
    return library.Write(
        [&] {
            SQLite::Statement end(LibraryAccess::Database(library), "UPDATE runs SET ended = ?, ending = ?, known_keywords = ? WHERE id = ?");
            end.bind(1, static_cast<int64_t>(LibraryNow()));
            end.bind(2, ending);
            end.bind(3, static_cast<int64_t>(knownKeywords));
            end.bind(4, static_cast<int64_t>(runId));
            end.exec();
        },
        problem);
}

}  // namespace karvelo
