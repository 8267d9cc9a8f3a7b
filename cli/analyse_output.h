// What karvelo-cli analyse prints, and how.
#pragma once

#include <string>

#include "analysis/analyser.h"

namespace karvelo {

struct ResultGrouping;

struct AnalysisOutput {
    std::string format;  // txt, csv or jsonl
    bool roots = false;  // the roots instead of the keywords
    bool groups = false; // the groups instead of the keywords (after the roots, with both)
};

// Prints the rows (grouped by results when `byResults` is given), the roots or the groups, and the
// summary line on stderr (`stored`: rows kept in the library, when one was analysed); the exit status.
int PrintAnalysis(const AnalysisOutput& output, const Analyser& analyser, bool library, long stored,
                  const ResultGrouping* byResults);

}  // namespace karvelo
