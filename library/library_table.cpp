// What a table over a library reads from it: ordered ids first, rows a stretch at a time.
#include "library/library_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/library_access.h"
#include "library/library_table_internal.h"
#include "library/library_table_sort.h"

namespace karvelo {

namespace table_detail {

bool HasTable(SQLite::Database& db, const char* name)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep();
}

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

int StopAsked(void* stop)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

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

}  // namespace table_detail

using namespace table_detail;

namespace {

// How many ids one statement asks for: SQLite's default limit on variables is far above it, and a
// screen of rows needs far fewer.
constexpr std::size_t idsPerStatement = 500;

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
    return !query.containing.empty() || !query.groups.empty() || !query.intent.empty() || query.sort == LibraryTableSort::Group ||
           query.sort == LibraryTableSort::Intents || (query.sort == LibraryTableSort::Heat && !query.heat);
}

using HeatRule = std::function<int(const std::vector<std::pair<std::string, int>>&)>;

// The column a sort done here reads for each keyword; the same values SortExpression orders by.
const char* KeyExpression(LibraryTableSort sort)
{
    switch (sort) {
    case LibraryTableSort::Keyword:
        return "k.text";
    case LibraryTableSort::Source:
        return "k.source";
    case LibraryTableSort::Seed:
        return "k.seed";
    case LibraryTableSort::Parent:
        return "k.parent";
    case LibraryTableSort::Level:
        return "k.level";
    case LibraryTableSort::FirstSeen:
        return "k.first_seen";
    case LibraryTableSort::Sources:
        return "k.sources";
    case LibraryTableSort::Group:
        return "coalesce(a.group_name, '')";
    case LibraryTableSort::Intents:
        return "coalesce(a.intents, '')";
    case LibraryTableSort::Heat:
        return "coalesce(a.heat, -1)";
    default:
        return "k.id";
    }
}

bool IsNumberSort(LibraryTableSort sort)
{
    return sort == LibraryTableSort::Level || sort == LibraryTableSort::FirstSeen ||
           sort == LibraryTableSort::Sources || sort == LibraryTableSort::Heat;
}

bool FoldsCase(LibraryTableSort sort)
{
    return sort == LibraryTableSort::Keyword || sort == LibraryTableSort::Seed || sort == LibraryTableSort::Parent;
}

// Each id's heat by the caller's rule, from every source's best position: one scan of the
// per-source table in its key's order (source, keyword), gathered by keyword with a counting
// pass, so each keyword's sources come in the order the rows of the table show them.
std::vector<std::pair<std::int64_t, std::int64_t>> HeatKeys(SQLite::Database& db, std::vector<std::int64_t>& ids,
                                                            const HeatRule& rule)
{
    std::sort(ids.begin(), ids.end());
    struct Seen {
        std::uint32_t index;
        std::uint32_t source;
        int rank;
    };
    // Where each id stands among those asked about, by id (ids are dense: a library numbers its
    // keywords from 1).
    constexpr std::uint32_t absent = UINT32_MAX;
    std::vector<std::uint32_t> indexOf(ids.empty() ? 0 : static_cast<std::size_t>(ids.back()) + 1, absent);
    for (std::size_t i = 0; i < ids.size(); ++i)
        indexOf[static_cast<std::size_t>(ids[i])] = static_cast<std::uint32_t>(i);
    const std::vector<std::string> sources = HeldSources(db);
    std::vector<Seen> seen;
    // One source at a time along the key (source, keyword): no text read a row.
    SQLite::Statement scan(db, "SELECT keyword_id, coalesce(best_rank, 0) FROM keyword_sources WHERE source = ?");
    for (std::size_t source = 0; source < sources.size(); ++source) {
        scan.reset();
        scan.bind(1, sources[source]);
        while (scan.executeStep()) {
            const std::int64_t id = scan.getColumn(0).getInt64();
            if (id <= 0 || static_cast<std::size_t>(id) >= indexOf.size() || indexOf[static_cast<std::size_t>(id)] == absent)
                continue;
            const int rank = scan.getColumn(1).getInt();
            seen.push_back({indexOf[static_cast<std::size_t>(id)], static_cast<std::uint32_t>(source), rank > 0 ? rank : 0});
        }
    }
    std::vector<std::uint32_t>().swap(indexOf);
    std::vector<std::uint32_t> start(ids.size() + 1, 0);
    for (const Seen& one : seen)
        ++start[one.index + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    std::vector<Seen> byKeyword(seen.size());
    for (const Seen& one : seen)
        byKeyword[next[one.index]++] = one;
    std::vector<Seen>().swap(seen);
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    keys.reserve(ids.size());
    std::vector<std::pair<std::string, int>> sightings;
    // Most keywords share their few sightings with many others (baidu, 3rd): the rule is asked once
    // for each such list, packed into a number where it fits.
    std::unordered_map<std::uint64_t, int> known;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint32_t count = start[i + 1] - start[i];
        std::uint64_t packed = count;
        bool packs = count <= 3;
        for (std::uint32_t at = start[i]; packs && at < start[i + 1]; ++at) {
            const Seen& one = byKeyword[at];
            packs = one.source < 16 && one.rank < 4096;
            packed |= (static_cast<std::uint64_t>(one.source) << 12 | static_cast<std::uint64_t>(one.rank))
                      << (4 + 16 * (at - start[i]));
        }
        if (packs) {
            const auto found = known.find(packed);
            if (found != known.end()) {
                keys.emplace_back(found->second, ids[i]);
                continue;
            }
        }
        sightings.clear();
        for (std::uint32_t at = start[i]; at < start[i + 1]; ++at)
            sightings.emplace_back(sources[byKeyword[at].source], byKeyword[at].rank);
        const int heat = rule(sightings);
        if (packs)
            known.emplace(packed, heat);
        keys.emplace_back(heat, ids[i]);
    }
    return keys;
}

// Whether the text holds the needle, byte for byte, or with ASCII letters in either case when
// `folded` (the needle then in lower case): what LIKE '%needle%' finds, without its pattern matching.
bool Holds(const char* text, std::size_t textBytes, const char* needle, std::size_t needleBytes, bool folded)
{
    if (textBytes < needleBytes) return false;
    if (!folded) return memmem(text, textBytes, needle, needleBytes) != nullptr;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + needleBytes <= textBytes; ++at) {
        std::size_t same = 0;
        while (same < needleBytes && lower(text[at + same]) == needle[same])
            ++same;
        if (same == needleBytes) return true;
    }
    return false;
}

// karvelo_holds_text(needle, folded, text...): whether any text holds the needle (see Holds). A
// filter over a million keywords asks it once a row, where instr() or LIKE was asked once a column,
// and memmem finds a text far faster than instr(), which steps a character at a time.
void HoldsText(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const int needleBytes = sqlite3_value_bytes(values[0]);
    const bool folded = sqlite3_value_int(values[1]) != 0;
    if (needle && needleBytes > 0)
        for (int i = 2; i < count; ++i) {
            if (sqlite3_value_type(values[i]) == SQLITE_NULL) continue;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
            const int textBytes = sqlite3_value_bytes(values[i]);
            if (text && Holds(text, static_cast<std::size_t>(textBytes), needle, static_cast<std::size_t>(needleBytes),
                              folded)) {
                sqlite3_result_int(context, 1);
                return;
            }
        }
    sqlite3_result_int(context, 0);
}

void RegisterHoldsText(SQLite::Database& db)
{
    // Registering again replaces the same function: cheap, and a reader opened anywhere has it.
    sqlite3_create_function_v2(db.getHandle(), "karvelo_holds_text", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &HoldsText, nullptr, nullptr, nullptr);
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

// The text with ASCII letters in lower case, as Holds compares a folded needle.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HasAsciiLetter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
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
            // Found is the table's own order; answers may be long, so they are left to SQLite's sorter
            // rather than copied; every other column is sorted here from one scan.
            const bool inMemory = query.sort != LibraryTableSort::Found && query.sort != LibraryTableSort::Answer &&
                                  (query.sort != LibraryTableSort::Heat || heatWorkedOut);
            std::string sql = "SELECT k.id";
            if (inMemory && !heatWorkedOut && query.sort != LibraryTableSort::Keyword)
                sql += std::string(", ") + KeyExpression(query.sort);
            sql += " FROM keywords k";
            if (analysis)
                sql += " LEFT JOIN keyword_analysis a ON a.keyword_id = k.id";
            // The same keywords an export writes: none excluded, none holding an excluded word.
            sql += " WHERE " + KeptKeywords(db);
            if (query.onlyRun > 0)
                sql += " AND k.id IN (SELECT keyword_id FROM sightings WHERE run_id = :run)";
            if (query.foundByRun != 0)
                sql += " AND k.first_run = :found";
            const bool folded = HasAsciiLetter(query.containing);
            if (!query.containing.empty()) {
                // ASCII letters in either case, as LIKE has them; a needle without them byte for byte.
                std::vector<std::string> columns = {"k.text", "k.seed", "k.parent", "k.answer", "k.source"};
                if (analysis) {
                    columns.push_back("a.group_name");
                    columns.push_back("a.intents");
                }
                RegisterHoldsText(db);
                std::string holds = folded ? "karvelo_holds_text(:text, 1" : "karvelo_holds_text(:text, 0";
                for (const std::string& column : columns)
                    holds += ", " + column;
                holds += ")";
                sql += " AND (" + holds;
                for (std::size_t i = 0; i < query.sourcesMatching.size(); ++i)
                    sql += " OR k.source = :source" + std::to_string(i);
                sql += ")";
            }
            // Without a kept analysis no keyword is in a group or has an intent.
            if ((!query.groups.empty() || !query.intent.empty()) && !analysis)
                sql += " AND 0";
            if (!query.groups.empty() && analysis) {
                sql += " AND (0";
                for (std::size_t i = 0; i < query.groups.size(); ++i)
                    sql += " OR a.group_name = :group" + std::to_string(i) + " OR a.group_name LIKE :pages" +
                           std::to_string(i) + " ESCAPE '\\'";
                sql += ")";
            }
            if (!query.intent.empty() && analysis)
                sql += " AND instr('|' || a.intents || '|', :intent) > 0";
            if (!inMemory) {
                sql += std::string(" ORDER BY ") + SortExpression(query.sort) + (query.descending ? " DESC" : "");
                // Ties stay in the order found whichever way the column goes, as a stable sort leaves them.
                if (query.sort != LibraryTableSort::Found)
                    sql += ", k.id";
                if (query.limit > 0)
                    sql += " LIMIT " + std::to_string(query.limit);
            }
            SQLite::Statement select(db, sql);
            if (query.onlyRun > 0)
                select.bind(":run", static_cast<std::int64_t>(query.onlyRun));
            if (query.foundByRun != 0)
                select.bind(":found", static_cast<std::int64_t>(query.foundByRun));
            if (!query.containing.empty()) {
                select.bind(":text", folded ? AsciiLower(query.containing) : query.containing);
                for (std::size_t i = 0; i < query.sourcesMatching.size(); ++i)
                    select.bind(":source" + std::to_string(i), query.sourcesMatching[i]);
            }
            if (analysis) {
                for (std::size_t i = 0; i < query.groups.size(); ++i) {
                    select.bind(":group" + std::to_string(i), query.groups[i]);
                    const std::string pages = LikePattern(query.groups[i] + " › ");
                    select.bind(":pages" + std::to_string(i), pages.substr(1));  // starts with, not holds
                }
                if (!query.intent.empty())
                    select.bind(":intent", "|" + query.intent + "|");
            }
            // A sort or filter of a million rows happens before the first step: the handler lets a
            // newer question end it there.
            if (stop)
                sqlite3_progress_handler(db.getHandle(), 10000, StopAsked, const_cast<std::atomic<bool>*>(stop));
            try {
                if (query.sort == LibraryTableSort::Keyword) {
                    // The key's own index is the keyword's order (letters of either case and width
                    // together): the ids the filter leaves are marked, then read off along it.
                    std::vector<bool> left;
                    while (select.executeStep()) {
                        const auto id = static_cast<std::size_t>(select.getColumn(0).getInt64());
                        if (id >= left.size())
                            left.resize(std::max(id + 1, left.size() * 2));
                        left[id] = true;
                    }
                    SQLite::Statement along(db, std::string("SELECT id FROM keywords ORDER BY key") +
                                                    (query.descending ? " DESC" : ""));
                    while (along.executeStep()) {
                        const auto id = static_cast<std::size_t>(along.getColumn(0).getInt64());
                        if (id < left.size() && left[id])
                            ids.push_back(static_cast<std::int64_t>(id));
                    }
                } else if (!inMemory || heatWorkedOut) {
                    while (select.executeStep()) {
                        ids.push_back(select.getColumn(0).getInt64());
                        if (stop && (ids.size() & 0xFFFF) == 0 && stop->load())
                            break;
                    }
                    if (heatWorkedOut && !(stop && stop->load())) {
                        auto keys = HeatKeys(db, ids, query.heat);
                        ids = SortedByNumber(keys, query.descending);
                    }
                } else if (IsNumberSort(query.sort)) {
                    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
                    while (select.executeStep()) {
                        keys.emplace_back(select.getColumn(1).getInt64(), select.getColumn(0).getInt64());
                        if (stop && (keys.size() & 0xFFFF) == 0 && stop->load())
                            break;
                    }
                    if (!(stop && stop->load()))
                        ids = SortedByNumber(keys, query.descending);
                } else {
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
            } catch (const SQLite::Exception& error) {
                if (!stop || !stop->load()) {
                    sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
                    throw;
                }
            }
            if (stop)
                sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
            if (inMemory && query.limit > 0 && ids.size() > query.limit)
                ids.resize(query.limit);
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
