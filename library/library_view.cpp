// What a window showing a library reads from it.
#include "library/library_view.h"

#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"

namespace karvelo {

bool ForEachRunSighting(Library& library, std::int64_t runId, std::int64_t since,
                        const std::function<void(RunKeywordSightings&&)>& each, LibraryProblem& problem)
{
    return library.Read(
        [&] {
            // From the run's own sightings (by its key's prefix) to the library-wide best position of
            // the same source and keyword (by key): no table is scanned, however big the library.
            SQLite::Statement query(LibraryAccess::Database(library),
                                    "SELECT s.keyword_id, k.text, k.seed, s.source, coalesce(ks.best_rank, 0) "
                                    "FROM sightings s JOIN keywords k ON k.id = s.keyword_id "
                                    "JOIN keyword_sources ks ON ks.source = s.source AND ks.keyword_id = s.keyword_id "
                                    "WHERE s.run_id = ? AND s.last_seen >= ? AND k.status <> 'excluded' "
                                    "ORDER BY s.keyword_id");
            query.bind(1, static_cast<std::int64_t>(runId));
            query.bind(2, static_cast<std::int64_t>(since));
            std::int64_t current = 0;
            RunKeywordSightings keyword;
            while (query.executeStep()) {
                const std::int64_t id = query.getColumn(0).getInt64();
                if (id != current && current != 0)
                    each(std::exchange(keyword, {}));
                if (id != current) {
                    current = id;
                    keyword.text = query.getColumn(1).getString();
                    keyword.seed = query.getColumn(2).getString();
                }
                const int rank = query.getColumn(4).getInt();
                keyword.sources.emplace_back(query.getColumn(3).getString(), rank > 0 ? rank : 0);
            }
            if (current != 0)
                each(std::move(keyword));
        },
        problem);
}

}  // namespace karvelo
