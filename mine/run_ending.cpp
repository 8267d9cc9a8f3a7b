// How a mining run ended.
#include "mine/run_ending.h"

namespace karvelo {

const char* RunEnding(const MineReport& report, bool signalled)
{
    // The order sets priority: a store failure outranks a max stop, and a stop or signal outranks
    // setup problems, refusals and failures.
    if (report.storeFailed) return "unwritable";
    if (report.stoppedByMax) return "max";
    if (signalled || report.stopped) return "interrupted";
    if (!report.setupProblem.empty()) return "failed";
    if (report.refused > 0) return "refused";
    return report.failed > 0 ? "failed" : "finished";
}

}  // namespace karvelo
