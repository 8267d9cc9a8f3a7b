// The limits and defaults of a mining run, shared by the engine, the command line and the window.
#pragma once

#include <cstddef>

namespace karvelo {

// Question-site result pages asked per keyword; the site shows no more than 76 pages of ten.
constexpr int MinMinePages = 1;
constexpr int MaxMinePages = 76;
constexpr int DefaultMinePages = 1;
// Levels of expansion, breadth first: 1 mines the seeds only.
constexpr int MinMineDepth = 1;
constexpr int MaxMineDepth = 5;
constexpr int DefaultMineDepth = 1;
// Seconds between two requests to the same host.
constexpr double DefaultMineDelaySeconds = 1.0;
constexpr double MaxMineDelaySeconds = 86400;
// Keywords output before a run stops by itself.
constexpr long DefaultMineMax = 10000;
constexpr long MaxMineMax = 1000000000;
// A keyword longer than this (UTF-8 bytes) is no search phrase: dropped, never output, never asked.
constexpr std::size_t MaxKeywordBytes = 1000;
// A suggestion answer larger than this is a failed request.
constexpr std::size_t MaxSuggestionAnswerBytes = 1 << 20;
// A host whose requests failed this many times in a row, after their retries, is given up for the
// rest of the run; no request, retries included, may take longer than MineRequestSeconds.
constexpr int MineHostFailureLimit = 3;
constexpr long MineRequestSeconds = 60;
// Results on one question-site page: the step of its page offset.
constexpr int QuestionResultsPerPage = 10;

}  // namespace karvelo
