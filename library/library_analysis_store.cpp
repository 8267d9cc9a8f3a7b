// Reading a library's keywords for the analysis, and keeping its results.
#include "library/library_analysis_store.h"

#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"

namespace karvelo {

bool ForEachLibraryAnalysisKeyword(Library& library, const std::function<void(LibraryAnalysisKeyword&&)>& each,
                                   LibraryProblem& problem)
{
    return library.Read(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            // The sources first, by keyword: the keywords' own order is by id, theirs by source.
            std::unordered_map<std::int64_t, std::vector<std::pair<std::string, int>>> sources;
            SQLite::Statement bySource(db,
                                       "SELECT s.keyword_id, s.source, coalesce(s.best_rank, 0) FROM keyword_sources s "
                                       "JOIN keywords k ON k.id = s.keyword_id WHERE k.status <> 'excluded'");
            while (bySource.executeStep()) {
                const int rank = bySource.getColumn(2).getInt();
                sources[bySource.getColumn(0).getInt64()].emplace_back(bySource.getColumn(1).getString(),
                                                                       rank > 0 ? rank : 0);
            }
            SQLite::Statement keywords(db, "SELECT id, text, seed, status, key FROM keywords ORDER BY id");
            while (keywords.executeStep()) {
                LibraryAnalysisKeyword keyword;
                keyword.id = keywords.getColumn(0).getInt64();
                keyword.text = keywords.getColumn(1).getString();
                keyword.seed = keywords.getColumn(2).getString();
                keyword.excluded = keywords.getColumn(3).getString() == "excluded";
                keyword.key = keywords.getColumn(4).getString();
                if (auto found = sources.find(keyword.id); found != sources.end()) {
                    keyword.sources = std::move(found->second);
                    sources.erase(found);
                }
                each(std::move(keyword));
            }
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

bool ReplaceKeywordAnalysis(Library& library, const std::vector<StoredKeywordAnalysis>& rows, int minGroup,
                            LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    return library.Write(
        [&] {
            SQLite::Database& db = LibraryAccess::Database(library);
            db.exec("DELETE FROM keyword_analysis");
            SQLite::Statement insert(db,
                                     "INSERT OR REPLACE INTO keyword_analysis(keyword_id, group_name, intents, heat, words, "
                                     "duplicate_of, analysed, min_group, result_group, result_overlap) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const StoredKeywordAnalysis& row : rows) {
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
            }
        },
        problem);
}

}  // namespace karvelo
