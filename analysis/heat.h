// How hot a keyword is: which sources suggested it and how near the top.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

// One source's finding of a keyword: the source's id ("zhidao", "baidu", "so", ...) and the
// keyword's 1-based position in that source's list (on the question site, in its results counted
// over all pages); 0 when the position is not known.
struct Sighting {
    std::string source;
    int rank = 0;
    bool operator==(const Sighting&) const = default;
};

// 0..100. Each distinct suggestion source adds 18 (at most four count); the best position in any
// suggestion list adds 18 × (11 − min(position, 10)) / 10 (an unknown one counts as 10th); the
// question site adds 11 − min(page, 10) for the best result page it was found on (an unknown one
// counts as page 10). Rounded half up. Sources outside the mining sources ("import") add nothing.
int HeatScore(const std::vector<Sighting>& sightings);

// Merges `more` into `sightings`: one entry a source, with the best (lowest known) position.
void MergeSightings(std::vector<Sighting>& sightings, const std::vector<Sighting>& more);

}  // namespace karvelo
