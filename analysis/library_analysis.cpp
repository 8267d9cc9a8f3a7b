// Reading a library for analysis and keeping the results in it.
#include "analysis/library_analysis.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "analysis/words.h"

namespace karvelo {

bool LibraryKeywordSet::Excludes(const std::string& keyword) const
{
    if (excludedKeys.empty() && excludedWords.empty()) return false;
    const std::string key = LibraryKey(keyword);
    if (excludedKeys.count(key) != 0) return true;
    for (const std::string& word : excludedWords)
        if (key.find(word) != std::string::npos) return true;
    return false;
}

bool ReadLibraryKeywordSet(Library& library, LibraryKeywordSet& set, LibraryProblem& problem)
{
    return library.Read(
        [&] {
            set = {};
            SQLite::Database& db = library.Database();
            // The sources first, by keyword: the keywords' own order is by id, theirs by source.
            std::unordered_map<std::int64_t, std::vector<Sighting>> sightings;
            SQLite::Statement sources(db,
                                      "SELECT s.keyword_id, s.source, coalesce(s.best_rank, 0) FROM keyword_sources s "
                                      "JOIN keywords k ON k.id = s.keyword_id WHERE k.status <> 'excluded'");
            while (sources.executeStep()) {
                const int rank = sources.getColumn(2).getInt();
                MergeSightings(sightings[sources.getColumn(0).getInt64()],
                               {Sighting{sources.getColumn(1).getString(), rank > 0 ? rank : 0}});
            }
            SQLite::Statement keywords(db, "SELECT id, text, seed, status, key FROM keywords ORDER BY id");
            while (keywords.executeStep()) {
                const std::int64_t id = keywords.getColumn(0).getInt64();
                std::string text = keywords.getColumn(1).getString();
                if (keywords.getColumn(3).getString() == "excluded") {
                    set.excludedKeys.insert(keywords.getColumn(4).getString());
                    continue;
                }
                KeywordRow row;
                row.keyword = text;
                row.seed = keywords.getColumn(2).getString();
                if (auto found = sightings.find(id); found != sightings.end()) {
                    row.sightings = std::move(found->second);
                    sightings.erase(found);
                }
                set.ids.emplace(std::move(text), id);
                set.rows.push_back(std::move(row));
            }
            SQLite::Statement words(db, "SELECT word FROM exclusions WHERE containing = 1 ORDER BY word");
            while (words.executeStep())
                set.excludedWords.push_back(words.getColumn(0).getString());
        },
        problem);
}

bool StoreLibraryAnalysis(Library& library, const Analyser& analyser,
                          const std::unordered_map<std::string, std::int64_t>& ids, int minGroup, long& stored,
                          LibraryProblem& problem)
{
    const std::int64_t now = LibraryNow();
    return library.Write(
        [&] {
            stored = 0;
            SQLite::Database& db = library.Database();
            db.exec("DELETE FROM keyword_analysis");
            SQLite::Statement insert(db,
                                     "INSERT OR REPLACE INTO keyword_analysis(keyword_id, group_name, intents, heat, words, "
                                     "duplicate_of, analysed, min_group) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            for (std::size_t i = 0; i < analyser.Size(); ++i) {
                const KeywordAnalysis keyword = analyser.Keyword(i);
                const auto id = ids.find(keyword.keyword);
                if (id == ids.end()) continue;  // from a list beside the library: printed, not kept
                insert.reset();
                insert.bind(1, id->second);
                insert.bind(2, keyword.group);
                insert.bind(3, Joined(keyword.intents, "|"));
                insert.bind(4, keyword.heat);
                insert.bind(5, Joined(keyword.words, " "));
                insert.bind(6, keyword.duplicateOf);
                insert.bind(7, static_cast<std::int64_t>(now));
                insert.bind(8, minGroup);
                insert.exec();
                ++stored;
            }
        },
        problem);
}

}  // namespace karvelo
