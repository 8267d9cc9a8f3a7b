// What a sort of a table over a library reads: each sort's column, and each keyword's heat
// worked out from its sources.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_table_internal.h"

namespace karvelo::table_detail {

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
    case LibraryTableSort::Answer:
        return "k.answer";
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
    default:
        return "k.id";
    }
}

std::string SortExpression(LibraryTableSort sort)
{
    // Texts in SQLite's own order with ASCII letters folded; the rest as they are.
    const bool nocase = FoldsCase(sort) || sort == LibraryTableSort::Answer;
    return std::string(KeyExpression(sort)) + (nocase ? " COLLATE NOCASE" : "");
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

void FreshenMemo(SQLite::Database& db, const HeatRule& rule, LibraryTableMemo& memo)
{
    // Taken before the reading: a write meanwhile leaves the memo looking older than it is, never newer.
    const std::int64_t version = db.execAndGet("PRAGMA data_version").getInt64();
    if (memo.version == version)
        return;
    memo.version = -1;
    std::vector<std::int64_t> ids;
    SQLite::Statement every(db, "SELECT id FROM keywords");
    while (every.executeStep())
        ids.push_back(every.getColumn(0).getInt64());
    const auto keys = HeatKeys(db, ids, rule);
    std::vector<int> heat(ids.empty() ? 0 : static_cast<std::size_t>(ids.back()) + 1, rule({}));
    for (const auto& [value, id] : keys)
        heat[static_cast<std::size_t>(id)] = static_cast<int>(value);
    memo.heat = std::move(heat);
    memo.version = version;
}

std::vector<std::pair<std::int64_t, std::int64_t>> MemoHeatKeys(SQLite::Database& db, const std::vector<std::int64_t>& ids,
                                                                const HeatRule& rule, LibraryTableMemo& memo)
{
    FreshenMemo(db, rule, memo);
    const int none = rule({});
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    keys.reserve(ids.size());
    for (const std::int64_t id : ids)
        keys.emplace_back(static_cast<std::size_t>(id) < memo.heat.size() ? memo.heat[static_cast<std::size_t>(id)] : none,
                          id);
    return keys;
}

}  // namespace karvelo::table_detail
