// The kept analysis counted over the keywords a table shows.
#include <algorithm>
#include <map>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/library_access.h"
#include "library/library_table.h"
#include "library/library_table_internal.h"

namespace karvelo {

using namespace table_detail;

// One scan over the analysed, kept keywords tallies each group and each distinct intents string.
// The strings are then split on '|' and their counts summed per intent. A missing analysis table
// leaves the counts empty and succeeds; a stop empties them and returns false.
bool ReadLibraryAnalysisCounts(Library& library, LibraryAnalysisCounts& counts, const std::atomic<bool>* stop,
                               LibraryProblem& problem)
{
    counts = {};
    SQLite::Database& db = LibraryAccess::Database(library);
    bool stopped = false;
    const bool read = library.Read(
        [&] {
            if (!HasTable(db, "keyword_analysis"))
                return;
            // Counted here rather than by GROUP BY: a million rows would be sorted twice for it.
            std::unordered_map<std::string, long> groups;
            std::unordered_map<std::string, long> intentSets;
            SQLite::Statement select(db, "SELECT a.group_name, a.intents FROM keyword_analysis a "
                                         "JOIN keywords k ON k.id = a.keyword_id WHERE " + KeptKeywords(db));
            try {
                const StopHandler stops(db, stop);
                while (select.executeStep()) {
                    ++groups[select.getColumn(0).getString()];
                    ++intentSets[select.getColumn(1).getString()];
                    ++counts.analysed;
                }
            } catch (const SQLite::Exception&) {
                if (!stop || !stop->load())
                    throw;
            }
            // A stop during the scan still runs the sorting below; its result is emptied after
            // Read.
            stopped = stop && stop->load();
            const std::string other = "其他";
            counts.groups.assign(groups.begin(), groups.end());
            // 其他 goes last whatever its count. Other groups go by count, descending, then by name:
            // {其他:9, b:3, a:3} orders a, b, 其他.
            std::sort(counts.groups.begin(), counts.groups.end(), [&other](const auto& a, const auto& b) {
                if ((a.first == other) != (b.first == other))
                    return b.first == other;
                if (a.second != b.second)
                    return a.second > b.second;
                return a.first < b.first;
            });
            std::map<std::string, long> intents;
            for (const auto& [set, count] : intentSets) {
                std::size_t from = 0;
                while (from < set.size()) {
                    // Splits on '|' and skips the empty pieces that leading, trailing or doubled
                    // bars leave, so "a||b" adds to a and to b.
                    const std::size_t bar = std::min(set.find('|', from), set.size());
                    if (bar > from)
                        intents[set.substr(from, bar - from)] += count;
                    from = bar + 1;
                }
            }
            counts.intents.assign(intents.begin(), intents.end());
            // A stable sort over the name-ordered map keeps intents with equal counts in name
            // order.
            std::stable_sort(counts.intents.begin(), counts.intents.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
        },
        problem);
    if (stopped) {
        counts = {};
        problem = {};
        return false;
    }
    return read;
}

}  // namespace karvelo
