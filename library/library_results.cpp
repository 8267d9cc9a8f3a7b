// Keeping, reading, choosing and merging result lists.
#include "library/library_results.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"
#include "mine/keyword_key.h"

namespace karvelo {

namespace library_results {

// Both table names are counted and only 2 passes: a file holding result_lists alone gives 1 and
// reads as having no lists.
bool HasTables(SQLite::Database& db)
{
    // A library of an older schema opened only to be read has none yet.
    return db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                         "('result_lists', 'result_list_items')")
               .getInt() == 2;
}

namespace {

// The old items go first because replacing the result_lists row leaves its items behind; without
// this, a new list of 2 after an old one of 5 would keep ranks 3 to 5.
void Replace(SQLite::Database& db, const std::string& key, const std::string& keyword,
             const std::vector<std::string>& questionIds, std::int64_t fetched)
{
    SQLite::Statement dropItems(db, "DELETE FROM result_list_items WHERE key = ?");
    dropItems.bind(1, key);
    dropItems.exec();
    SQLite::Statement list(db, "INSERT OR REPLACE INTO result_lists(key, keyword, fetched) VALUES (?, ?, ?)");
    list.bind(1, key);
    list.bind(2, keyword);
    list.bind(3, static_cast<int64_t>(fetched));
    list.exec();
    SQLite::Statement item(db, "INSERT OR IGNORE INTO result_list_items(key, rank, question_id) VALUES (?, ?, ?)");
    // Ranks are 1-based positions in questionIds: {"a", "b"} are stored as ranks 1 and 2.
    for (std::size_t i = 0; i < questionIds.size(); ++i) {
        item.reset();
        item.bind(1, key);
        item.bind(2, static_cast<int>(i + 1));
        item.bind(3, questionIds[i]);
        item.exec();
    }
}

}  // namespace

// Lists are stored under the same key keywords are held under, so a list finds its keyword by key;
// a keyword whose key is empty stores nothing.
void Keep(SQLite::Database& db, const std::string& keyword, const std::vector<std::string>& questionIds,
          std::int64_t fetched)
{
    const std::string key = KeywordKey(keyword);
    if (key.empty()) return;
    Replace(db, key, keyword, questionIds, fetched);
}

// Runs with the other library attached as `other` and returns how many of its lists were taken.
long Merge(SQLite::Database& db)
{
    // A library of an older schema, only read, has none.
    if (db.execAndGet("SELECT count(*) FROM other.sqlite_master WHERE type = 'table' AND name IN "
                      "('result_lists', 'result_list_items')")
            .getInt() != 2)
        return 0;
    db.exec("DROP TABLE IF EXISTS temp.merge_lists");
    // A list of the other file is taken only when this library has none under its key or has an
    // older one: with fetched 100 here, an other copy at 100 is left out and one at 101 is taken.
    db.exec("CREATE TEMP TABLE merge_lists AS SELECT o.key AS key, o.keyword AS keyword, o.fetched AS fetched "
            "FROM other.result_lists o WHERE NOT EXISTS (SELECT 1 FROM main.result_lists l WHERE l.key = o.key AND "
            "l.fetched >= o.fetched) ORDER BY o.key");
    const long merged = db.execAndGet("SELECT count(*) FROM temp.merge_lists").getInt64();
    if (merged > 0) {
        // A taken list replaces this library's list whole, so that list's items are removed before
        // the other file's items are copied.
        db.exec("DELETE FROM main.result_list_items WHERE key IN (SELECT key FROM temp.merge_lists)");
        db.exec("INSERT OR REPLACE INTO main.result_lists(key, keyword, fetched) "
                "SELECT key, keyword, fetched FROM temp.merge_lists");
        // Ranks are renumbered from 1 within each key in the other file's rank order, so gaps
        // close: ranks 2 and 5 there become 1 and 2 here.
        db.exec("INSERT OR IGNORE INTO main.result_list_items(key, rank, question_id) "
                "SELECT i.key, row_number() OVER (PARTITION BY i.key ORDER BY i.rank), i.question_id "
                "FROM other.result_list_items i JOIN temp.merge_lists t ON t.key = i.key");
    }
    db.exec("DROP TABLE temp.merge_lists");
    return merged;
}

}  // namespace library_results

bool StoreResultList(Library& library, const std::string& keyword, const std::vector<std::string>& questionIds,
                     std::int64_t fetched, LibraryProblem& problem)
{
    return library.Write([&] { library_results::Keep(LibraryAccess::Database(library), keyword, questionIds, fetched); },
                         problem);
}

bool LibraryResultsStore::Keep(const Request& request, const std::vector<PageItem>&, std::vector<Finding>&)
{
    // Failed and refused requests leave no list: the keyword is asked again next time.
    if (request.outcome != "ok" || !request.questionIds) return true;
    if (!StoreResultList(library, request.query, *request.questionIds, LibraryNow(), problem)) return false;
    ++kept;
    if (request.questionIds->empty()) ++keptEmpty;
    return true;
}

bool ForEachResultList(Library& library, const std::function<bool(const StoredResultList&)>& each,
                       LibraryProblem& problem)
{
    bool going = true;
    const bool read = library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            if (!library_results::HasTables(db)) return;
            // Both tables in key order, walked side by side: one pass each, however many lists.
            // What the user excluded stays out, as it does of every export.
            SQLite::Statement lists(db, "SELECT key, keyword, fetched FROM result_lists WHERE key NOT IN "
                                        "(SELECT key FROM keywords WHERE status = 'excluded') ORDER BY key");
            SQLite::Statement items(db, "SELECT key, question_id FROM result_list_items ORDER BY key, rank");
            // Both statements are in key order. Items are read while their key is at most the
            // list's key, and any item with no list of its own is passed over. With lists a and c
            // and items a, b, c: a takes its item and stops at b; c skips b and takes c.
            bool itemAhead = items.executeStep();
            StoredResultList list;
            while (lists.executeStep()) {
                list.key = lists.getColumn(0).getString();
                list.keyword = lists.getColumn(1).getString();
                list.fetched = lists.getColumn(2).getInt64();
                list.questionIds.clear();
                while (itemAhead) {
                    const std::string key = items.getColumn(0).getString();
                    if (key > list.key) break;
                    if (key == list.key) list.questionIds.push_back(items.getColumn(1).getString());
                    itemAhead = items.executeStep();
                }
                // A false from each stops the walk, and the call then returns false even though
                // the read succeeded.
                if (!each(list)) {
                    going = false;
                    return;
                }
            }
        },
        problem);
    return read && going;
}

// Gives the texts of keywords that have no result list, or whose list was fetched at or before
// fetchedBefore, most promising first.
bool ReadKeywordsWantingResults(Library& library, std::int64_t fetchedBefore, std::vector<std::string>& keywords,
                                LibraryProblem& problem)
{
    keywords.clear();
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            std::vector<std::string> containing;
            SQLite::Statement words(db, "SELECT word FROM exclusions WHERE containing = 1");
            while (words.executeStep())
                containing.push_back(words.getColumn(0).getString());
            // The tables are looked for first so that an older library lacking them can still be
            // read: with no result_lists every kept keyword qualifies, and with no
            // keyword_analysis heat plays no part in the order.
            const bool lists = library_results::HasTables(db);
            const bool analysed = db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                "name = 'keyword_analysis'").getInt() == 1;
            std::string sql = "SELECT k.text, k.key FROM keywords k";
            if (analysed) sql += " LEFT JOIN keyword_analysis a ON a.keyword_id = k.id";
            if (lists) sql += " LEFT JOIN result_lists r ON r.key = k.key";
            sql += " WHERE k.status <> 'excluded'";
            if (lists) sql += " AND (r.key IS NULL OR r.fetched <= :before)";
            sql += " ORDER BY ";
            if (analysed) sql += "coalesce(a.heat, 0) DESC, ";
            // A keyword with no best rank sorts as 1000000, after every ranked one; the id breaks
            // the remaining ties so the order is fixed.
            sql += "k.sources DESC, k.times_seen DESC, coalesce(k.best_rank, 1000000), k.id";
            SQLite::Statement select(db, sql);
            if (lists) select.bind(":before", static_cast<int64_t>(fetchedBefore));
            while (select.executeStep()) {
                const std::string key = select.getColumn(1).getString();
                bool excluded = false;
                for (const std::string& word : containing)
                    excluded = excluded || key.find(word) != std::string::npos;
                if (!excluded) keywords.push_back(select.getColumn(0).getString());
            }
        },
        problem);
}

}  // namespace karvelo
