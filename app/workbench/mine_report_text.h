// What the workbench says about a run: its status line, progress and problems, as plain text.
#pragma once

#include <QString>

#include "mine/mine_engine.h"

namespace karvelo {

// The status line once a run has ended: how it ended, then this run's own figures (new keywords,
// those met again, requests per source, failures, refusing hosts, hosts given up with the reason,
// known-list words left out), then the library's total `rows` apart.
QString RunEndText(const MineReport& report, long rows);

// Refused hosts, hosts given up with the reason, failed requests and the state file's trouble, one
// a line; empty when none. A refused or given-up host's requests are not listed again as failures.
QString RunProblemsText(const MineReport& report);

// The status line while the run goes: the level with its own requests, then the whole run's.
QString RunProgressText(const MineProgress& progress);

// How far the run is, in thousandths, for a run of `depth` levels: never less than at an earlier
// report of the same run.
int ProgressPermille(const MineProgress& progress, int depth);

// Whether the status line of a progress report should look like a problem.
bool ProgressHasProblems(const MineProgress& progress);

}  // namespace karvelo
