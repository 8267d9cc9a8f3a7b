// What went wrong, said in Chinese for the workbench: the file, what is wrong with it and what to
// do. The core's own English (and SQLite's) stays as the detail, shown only under 详细信息.
#pragma once

#include <string>

#include <QString>

#include "analysis/segmenter.h"
#include "library/library.h"
#include "text/charset.h"

class QWidget;

namespace karvelo {

struct ProblemText {
    QString summary;  // Chinese: the file, what is wrong, what to do
    QString detail;   // the core's own words, for 详细信息
};

ProblemText LibraryProblemText(const LibraryProblem& problem, const QString& path);
ProblemText SeedsFileProblemText(TextFileFault fault, const std::string& detail, const QString& path);
ProblemText DictionaryProblemText(DictionaryFault fault, const std::string& detail, const QString& folder);

// A warning box with the summary, and the detail behind its 详细信息 button.
void ShowProblemBox(QWidget* parent, const QString& title, const ProblemText& problem);

}  // namespace karvelo
