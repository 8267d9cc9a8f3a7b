// What the analysis tests share: one dictionary load for the whole suite and a quick analysis.
#pragma once

#include <string>
#include <vector>

#include "analysis/analyser.h"
#include "analysis/synonyms.h"
#include "analysis/words.h"

namespace karvelo {

// The segmenter loaded once, as the program loads it: cue words included.
const WordSegmenter& Segmenter();

// Words or tags joined by "|".
inline std::string Joined(const std::vector<std::string>& parts) { return Joined(parts, "|"); }

// The keywords analysed as one list, every one with `seed`.
std::vector<KeywordAnalysis> Analyse(const std::vector<std::string>& keywords, int minGroup = 2,
                                     const std::string& seed = "", const SynonymSets& synonyms = {});

}  // namespace karvelo
