// Reading a library for analysis and keeping the results in it.
#include "analysis/library_analysis.h"

#include "analysis/result_clustering.h"
#include "analysis/words.h"
#include "library/library_analysis_store.h"
#include "mine/keyword_key.h"

namespace karvelo {

// Both checks work on the KeywordKey form: an exact match against excludedKeys, then a substring
// search for each excluded word. With nothing excluded it returns early, before any key is built.
bool LibraryKeywordSet::Excludes(const std::string& keyword) const
{
    if (excludedKeys.empty() && excludedWords.empty()) return false;
    const std::string key = KeywordKey(keyword);
    if (excludedKeys.count(key) != 0) return true;
    for (const std::string& word : excludedWords)
        if (key.find(word) != std::string::npos) return true;
    return false;
}

bool ForEachLibraryKeywordRow(Library& library, const std::function<void(std::int64_t, KeywordRow&&)>& each,
                              std::unordered_set<std::string>* excluded, LibraryProblem& problem)
{
    return ForEachLibraryAnalysisKeyword(
        library,
        [&](LibraryAnalysisKeyword&& keyword) {
            // Excluded keywords never reach `each`. Only their key is kept, and only when a set
            // for them was given.
            if (keyword.excluded) {
                if (excluded) excluded->insert(std::move(keyword.key));
                return;
            }
            KeywordRow row;
            row.keyword = std::move(keyword.text);
            row.seed = std::move(keyword.seed);
            // Each source is merged as its own one-sighting list, so MergeSightings decides how a
            // source met more than once is kept.
            for (const auto& [source, rank] : keyword.sources)
                MergeSightings(row.sightings, {Sighting{source, rank}});
            each(keyword.id, std::move(row));
        },
        problem);
}

bool ReadLibraryKeywordSet(Library& library, LibraryKeywordSet& set, LibraryProblem& problem)
{
    // The set is reset first, so reading into a used set does not add to its earlier rows. If two
    // keywords share a text, emplace keeps the id of the first.
    set = {};
    const bool read = ForEachLibraryKeywordRow(
        library,
        [&](std::int64_t id, KeywordRow&& row) {
            set.ids.emplace(row.keyword, id);
            set.rows.push_back(std::move(row));
        },
        &set.excludedKeys, problem);
    // Word exclusions are read only when the keywords were read; a failure stops at the first
    // problem.
    return read && ReadContainingExclusions(library, set.excludedWords, problem);
}

bool ReadLibraryExclusions(Library& library, LibraryKeywordSet& set, LibraryProblem& problem)
{
    set.excludedKeys.clear();
    std::vector<std::string> keys;
    if (!ReadExcludedKeys(library, keys, problem)) return false;
    for (std::string& key : keys)
        set.excludedKeys.insert(std::move(key));
    return ReadContainingExclusions(library, set.excludedWords, problem);
}

// ReplaceKeywordAnalysis asks rowAt for each place up to analyser.Size(); rowAt returns false to
// leave that place out. The one `keyword` buffer is refilled for every place.
bool StoreLibraryAnalysis(Library& library, const Analyser& analyser, const std::vector<std::int64_t>& idOf,
                          int minGroup, long& stored, LibraryProblem& problem, const ResultGrouping* byResults)
{
    // Each row made as it is written: a million kept analyses are never held beside the analyser.
    KeywordAnalysis keyword;
    const auto rowAt = [&](std::size_t i, StoredKeywordAnalysis& row) {
        // From a list beside the library: printed, not kept.
        if (i >= idOf.size() || idOf[i] == 0) return false;
        analyser.Keyword(i, keyword);
        row = {idOf[i], keyword.group, Joined(keyword.intents, "|"), keyword.heat, Joined(keyword.words, " "),
               keyword.duplicateOf, {}, 0};
        // A result group is stored only when byResults covers this place and the keyword had a
        // list (overlap 0 or more). Otherwise the row keeps an empty group and an overlap of 0.
        if (byResults && i < byResults->overlap.size() && byResults->overlap[i] >= 0) {
            row.resultGroup = byResults->group[i];
            row.resultOverlap = byResults->overlap[i];
        }
        return true;
    };
    return ReplaceKeywordAnalysis(library, analyser.Size(), rowAt, minGroup, stored, problem);
}

}  // namespace karvelo
