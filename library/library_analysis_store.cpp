// Reading a library's keywords for the analysis, and keeping its results.
#include "library/library_analysis_store.h"

#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"
#include "library/library_table_internal.h"

namespace karvelo {

// Joins two sorted reads: keywords in id order, and one cursor per held source over its
// keyword_sources rows in keyword_id order. Each cursor only moves forward, so only the current
// keyword's sources are held in memory.
bool ForEachLibraryAnalysisKeyword(Library& library, const std::function<void(LibraryAnalysisKeyword&&)>& each,
                                   LibraryProblem& problem)
{
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // Each source's entries in keyword order (its key is source, keyword), read alongside
            // the keywords: no keyword's sources are held longer than its own turn.
            struct SourceCursor {
                std::string source;
                std::unique_ptr<SQLite::Statement> entries;
                bool more = false;
                // `more` turns false once the statement has no more rows; after that, Id and the
                // rank column must not be read.
                void Next() { more = entries->executeStep(); }
                std::int64_t Id() const { return entries->getColumn(0).getInt64(); }
            };
            std::vector<SourceCursor> cursors;
            for (std::string& source : table_detail::HeldSources(db)) {
                SourceCursor cursor;
                cursor.entries = std::make_unique<SQLite::Statement>(
                    db, "SELECT keyword_id, coalesce(best_rank, 0) FROM keyword_sources WHERE source = ? ORDER BY keyword_id");
                cursor.entries->bind(1, source);
                cursor.source = std::move(source);
                cursor.Next();
                cursors.push_back(std::move(cursor));
            }
            SQLite::Statement keywords(db, "SELECT id, text, seed, status, key FROM keywords ORDER BY id");
            while (keywords.executeStep()) {
                LibraryAnalysisKeyword keyword;
                keyword.id = keywords.getColumn(0).getInt64();
                keyword.text = keywords.getColumn(1).getString();
                keyword.seed = keywords.getColumn(2).getString();
                keyword.excluded = keywords.getColumn(3).getString() == "excluded";
                keyword.key = keywords.getColumn(4).getString();
                for (SourceCursor& cursor : cursors) {
                    // Passes entries whose keyword id is not in keywords. For example, a cursor at
                    // ids 3 and 5 steps past both for keyword 7 and stops on the first id at or
                    // after 7.
                    while (cursor.more && cursor.Id() < keyword.id)
                        cursor.Next();
                    if (cursor.more && cursor.Id() == keyword.id) {
                        // An excluded keyword's sources play no part.
                        if (!keyword.excluded) {
                            // coalesce turns a null best_rank into 0, and a negative rank is also
                            // stored as 0, so every source carries a positive position or 0 for
                            // unknown.
                            const int rank = cursor.entries->getColumn(1).getInt();
                            keyword.sources.emplace_back(cursor.source, rank > 0 ? rank : 0);
                        }
                        // The entry is stepped past even for an excluded keyword, so the cursor
                        // stays level with the keywords.
                        cursor.Next();
                    }
                }
                // `each` runs inside the read while every statement is still open, and it receives
                // the keyword by move.
                each(std::move(keyword));
            }
        },
        problem);
}

bool ReadExcludedKeys(Library& library, std::vector<std::string>& keys, LibraryProblem& problem)
{
    // Cleared first so that a read failing before the query leaves no earlier contents.
    keys.clear();
    return library.Read(
        [&] {
            // Cleared again inside the work so each run of it starts from an empty list.
            keys.clear();
            SQLite::Statement query(LibraryAccess::Database(library), "SELECT key FROM keywords WHERE status = 'excluded'");
            while (query.executeStep())
                keys.push_back(query.getColumn(0).getString());
        },
        problem);
}

bool ReadContainingExclusions(Library& library, std::vector<std::string>& words, LibraryProblem& problem)
{
    words.clear();
    return library.Read(
        [&] {
            SQLite::Statement query(LibraryAccess::Database(library),
                                    "SELECT word FROM exclusions WHERE containing = 1 ORDER BY word");
            while (query.executeStep())
                words.push_back(query.getColumn(0).getString());
        },
        problem);
}

// Adapts the vector to the row-at-a-time form by copying row i for place i; the count of stored
// rows is dropped.
bool ReplaceKeywordAnalysis(Library& library, const std::vector<StoredKeywordAnalysis>& rows, int minGroup,
                            LibraryProblem& problem)
{
    long stored = 0;
    return ReplaceKeywordAnalysis(
        library, rows.size(),
        [&rows](std::size_t i, StoredKeywordAnalysis& row) {
            row = rows[i];
            return true;
        },
        minGroup, stored, problem);
}

bool ReplaceKeywordAnalysis(Library& library, std::size_t count,
                            const std::function<bool(std::size_t, StoredKeywordAnalysis&)>& rowAt, int minGroup,
                            long& stored, LibraryProblem& problem)
{
    // Taken once, before the transaction, so every row gets the same analysed time, even when the
    // work runs again.
    const std::int64_t now = LibraryNow();
    stored = 0;
    const bool written = library.Write(
        [&] {
            // Counted afresh: a write waited for and tried again starts from the first row.
            stored = 0;
            SQLite::Database& db = LibraryAccess::Database(library);
            // The table is emptied first, so a keyword given no row loses any analysis it had
            // before.
            db.exec("DELETE FROM keyword_analysis");
            // With OR REPLACE, two rows for the same keyword id leave only the later one, though
            // `stored` counts both.
            SQLite::Statement insert(db,
                                     "INSERT OR REPLACE INTO keyword_analysis(keyword_id, group_name, intents, heat, words, "
                                     "duplicate_of, analysed, min_group, result_group, result_overlap) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            StoredKeywordAnalysis row;
            for (std::size_t i = 0; i < count; ++i) {
                // Reset so that fields rowAt leaves unset are not carried over from the previous
                // row.
                row = {};
                // A place with no row writes nothing and is not counted.
                if (!rowAt(i, row))
                    continue;
                // Reset lets one prepared statement serve every row.
                insert.reset();
                insert.bind(1, row.keywordId);
                insert.bind(2, row.group);
                insert.bind(3, row.intents);
                insert.bind(4, row.heat);
                insert.bind(5, row.words);
                insert.bind(6, row.duplicateOf);
                insert.bind(7, static_cast<std::int64_t>(now));
                insert.bind(8, minGroup);
                insert.bind(9, row.resultGroup);
                insert.bind(10, row.resultOverlap);
                insert.exec();
                ++stored;
            }
        },
        problem);
    // A write that was not committed kept no rows, so the count from the work is dropped.
    if (!written)
        stored = 0;
    return written;
}

}  // namespace karvelo
