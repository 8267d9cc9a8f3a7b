// What `karvelo-cli mine` shows on stderr: the progress line on a terminal and the summary at the end.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "mine/mine_engine.h"

namespace karvelo {

// One line on a terminal, rewritten in place; nothing on a pipe or file.
class ProgressLine {
public:
    // Set once from whether stderr is a terminal, so a pipe or log file never gets the carriage
    // returns and escape codes below, only the summary.
    ProgressLine() : shown(isatty(STDERR_FILENO) == 1) {}

    void Update(const MineProgress& progress)
    {
        if (!shown) return;
        const auto now = std::chrono::steady_clock::now();
        // At most ten a second, but a new level is shown at once.
        if (progress.level == level && now - last < std::chrono::milliseconds(100)) return;
        // `last` starts at the steady clock's epoch and `level` at 0, so the first update is drawn
        // at once; after that, a call within 100 ms of the last drawing is dropped unless its
        // level differs.
        last = now;
        level = progress.level;
        // "\r\x1b[K" goes back to the start of the line and erases it, so a shorter line never
        // leaves the tail of a longer one before it.
        std::fprintf(stderr, "\r\x1b[Kmine: level %d: %ld of %ld requests; %ld done in all, %ld queued; %ld keywords; %ld failures",
                     progress.level, progress.levelDone, progress.levelTotal, progress.requestsDone, progress.requestsQueued, progress.keywords,
                     progress.failures);
        std::fflush(stderr);
        // Remembered so that Clear erases only a line that was really drawn; a run that drew
        // nothing leaves stderr untouched.
        drawn = true;
    }

    // Called before the summary is printed, so the summary starts on an empty line instead of
    // after the progress text.
    void Clear()
    {
        if (drawn) std::fputs("\r\x1b[K", stderr);
        drawn = false;
    }

private:
    bool shown;
    bool drawn = false;
    int level = 0;
    std::chrono::steady_clock::time_point last{};
};

// A line of the summary as the terminal should get it: control bytes escaped, and a line over a
// few hundred bytes (a 300 KB URL) cut.
inline std::string Shown(const std::string& line)
{
    // The limit is checked before each input byte, so an escape can carry `shown` up to three
    // bytes past 400.
    constexpr std::size_t limit = 400;
    std::string shown;
    for (std::size_t i = 0; i < line.size() && shown.size() < limit; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Control bytes and DEL become \x and two hex digits (a tab, 0x09, becomes "\x09"), so
        // text from a response cannot move the cursor; bytes from 0x80 up pass through, which
        // keeps UTF-8 text readable.
        if (c < 0x20 || c == 0x7F) {
            static constexpr char hexDigits[] = "0123456789abcdef";
            shown += "\\x";
            shown += hexDigits[c >> 4];
            shown += hexDigits[c & 0x0F];
        } else {
            shown += static_cast<char>(c);
        }
    }
    // For a 1000-byte line of plain text, the loop stops at 400 bytes, and since 400 < 1000 the
    // line ends in "... (1000 bytes)", giving the full length.
    if (shown.size() >= limit && shown.size() < line.size()) {
        // Cut at a character's start, never inside one.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        // Once the trailing continuation bytes are gone, the lead byte they belonged to is removed
        // as well, so the cut text ends in whole characters.
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
        shown += "... (" + std::to_string(line.size()) + " bytes)";
    }
    return shown;
}

inline void PrintSummary(const MineReport& report, const std::string& outputProblem)
{
    std::string requests;
    // Sources follow the order of MineSourceNames, and one without an entry in requestsPerSource
    // is left out; a count kept under a name not in that list is never shown.
    for (const std::string& source : MineSourceNames) {
        const auto found = report.requestsPerSource.find(source);
        if (found == report.requestsPerSource.end()) continue;
        requests += (requests.empty() ? "" : ", ") + source + " " + std::to_string(found->second);
    }
    if (requests.empty()) requests = "none";
    std::string line = "mine: " + std::to_string(report.keywords) + " keywords; requests: " + requests;
    if (report.replayed) line += " (" + std::to_string(report.replayed) + " more read back from the state file)";
    line += "; failed " + std::to_string(report.failed) + ", refused " + std::to_string(report.refused);
    if (report.skipped) line += "; " + std::to_string(report.skipped) + " not sent";
    if (report.knownSkipped) line += "; " + std::to_string(report.knownSkipped) + " left out as already known";
    if (report.excludedSeeds) line += "; " + std::to_string(report.excludedSeeds) + " excluded seeds not mined";
    if (report.droppedLong)
        line += "; " + std::to_string(report.droppedLong) + " over " + std::to_string(MaxKeywordBytes) + " bytes dropped";
    if (report.stoppedByMax)
        line += "; --max reached";
    else if (report.stopped)
        line += "; interrupted";
    std::fprintf(stderr, "%s\n", line.c_str());
    // With 23 failures, the first 20 are printed and then "... and 3 more".
    constexpr std::size_t shownFailures = 20;
    for (std::size_t i = 0; i < report.failures.size() && i < shownFailures; ++i)
        std::fprintf(stderr, "mine: %s\n", Shown(report.failures[i]).c_str());
    if (report.failures.size() > shownFailures)
        std::fprintf(stderr, "mine: ... and %zu more\n", report.failures.size() - shownFailures);
    for (const MineReport::GivenUp& host : report.givenUp)
        std::fprintf(stderr,
                     "mine: %s was given up (%ld failed requests in a row, the last: %s) and not asked again: it "
                     "did not answer, which is no refusal. Run again later (with --state, the run goes on where "
                     "it stopped).\n",
                     host.host.c_str(), host.failures, Shown(host.last).c_str());
    for (const std::string& host : report.refusedHosts) {
        // A host that is also in givenUpHosts is skipped here, so it gets no refusal message as
        // well.
        if (std::find(report.givenUpHosts.begin(), report.givenUpHosts.end(), host) != report.givenUpHosts.end())
            continue;
        std::fprintf(stderr,
                     "mine: %s refused the run and was not asked again; it asks for a human check. Wait a while, "
                     "or complete the check in a browser, then run again (with --state, the run goes on where it "
                     "stopped).\n",
                     host.c_str());
    }
    if (report.stateFileFailed) std::fputs("mine: the state file could not be kept up to date\n", stderr);
    if (report.outputFailed)
        std::fprintf(stderr, "mine: a keyword could not be written (%s); the run stopped\n", outputProblem.c_str());
}

}  // namespace karvelo
