// How hot a keyword is: which sources suggested it and how near the top.
#include "analysis/heat.h"

#include <algorithm>
#include <cmath>

#include "mine/sources.h"

namespace karvelo {

namespace {

// Scores a keyword's heat from 0 to 100 out of its sightings. Each distinct suggestion source adds
// points up to a cap, and the best position among those sources adds more. A question site adds a
// little by the result page it was found on. Imported sightings count for nothing. MergeSightings
// keeps one sighting per source, holding the better rank of the two.
constexpr int SuggestionSourcePoints = 18;
constexpr int CountedSuggestionSources = 4;
constexpr int PositionPoints = 18;
constexpr int LastCountedPosition = 10;
constexpr int ResultsPerPage = 10;

// Whether the id names a source that mining asks; an imported or hand-made list names none.
bool IsMiningSource(const std::string& source)
{
    return !source.empty() && source != "import";
}

// The better of two positions: the lower known one.
int BetterRank(int a, int b)
{
    // A rank of 0 or less is unknown, so the known one wins; the result is 0 only when both are
    // unknown.
    if (a <= 0)
        return b;
    if (b <= 0)
        return a;
    return std::min(a, b);
}

}  // namespace

int HeatScore(const std::vector<Sighting>& sightings)
{
    std::vector<std::string> suggesters;
    int bestSuggestion = 0;
    bool question = false;
    int bestResult = 0;
    for (const Sighting& sighting : sightings) {
        if (!IsMiningSource(sighting.source))
            continue;
        if (IsQuestionSite(sighting.source)) {
            question = true;
            bestResult = BetterRank(bestResult, sighting.rank);
            continue;
        }
        if (std::find(suggesters.begin(), suggesters.end(), sighting.source) == suggesters.end())
            suggesters.push_back(sighting.source);
        bestSuggestion = BetterRank(bestSuggestion, sighting.rank);
    }
    double heat = 0;
    if (!suggesters.empty()) {
        const int sources = std::min<int>(suggesters.size(), CountedSuggestionSources);
        // With a best position of 3, this adds 18 * (11 - 3) / 10 = 14.4. An unknown position
        // counts as 10, adding 1.8.
        const int position = bestSuggestion <= 0 ? LastCountedPosition : std::min(bestSuggestion, LastCountedPosition);
        heat += SuggestionSourcePoints * sources;
        heat += PositionPoints * (LastCountedPosition + 1 - position) / 10.0;
    }
    if (question) {
        // Result 23 falls on page (22 / 10) + 1 = 3, which adds 8. An unknown rank counts as page
        // 10, which adds 1.
        const int page = bestResult <= 0 ? LastCountedPosition
                                         : std::min((bestResult - 1) / ResultsPerPage + 1, LastCountedPosition);
        heat += LastCountedPosition + 1 - page;
    }
    // The most heat possible is 4 * 18 + 18 + 10 = 100; the sum is rounded half up before
    // clamping.
    return std::clamp(static_cast<int>(std::floor(heat + 0.5)), 0, 100);
}

void MergeSightings(std::vector<Sighting>& sightings, const std::vector<Sighting>& more)
{
    for (const Sighting& sighting : more) {
        auto known = std::find_if(sightings.begin(), sightings.end(),
                                  [&](const Sighting& s) { return s.source == sighting.source; });
        if (known == sightings.end())
            sightings.push_back(sighting);
        else
            known->rank = BetterRank(known->rank, sighting.rank);
    }
}

}  // namespace karvelo
