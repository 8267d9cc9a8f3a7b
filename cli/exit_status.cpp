// The one table of exit statuses, and the help texts made from it.
#include "cli/exit_status.h"

#include <string_view>

namespace karvelo {

namespace {

// Stands in the table's status column for "ended by signal N". ExitStatusHelp prints it as 128+N,
// the same sum as ExitSignalBase plus the signal's number.
constexpr int SignalStatus = -1;
// The total width each help line is wrapped to, counting the status column.
constexpr std::size_t HelpWidth = 79;
// The width of the status column, with its two-space indent: "  64" is padded to nine characters,
// so every meaning starts at the same column.
constexpr std::size_t MeaningColumn = 9;

}  // namespace

// Built once, on the first call, as a function-local static that every later caller shares. Each
// help text lists one command's rows in the order they appear here.
const std::vector<ExitStatusMeaning>& ExitStatusTable()
{
    using enum CliCommand;
    static const std::vector<ExitStatusMeaning> table = {
        {Harvest, ExitOk, "every requested page arrived (also when a page had no results)"},
        {Harvest, ExitStoppedByMessage, "a message stopped the run before it started"},
        {Harvest, ExitRefused, "the site refused the run (it asks for a human check)"},
        {Harvest, ExitFailed, "a page could not be fetched, even after two more tries"},
        {Harvest, ExitNotSaved, "the word list could not be saved"},
        {Harvest, ExitUsage, "usage error"},
        {Harvest, ExitOutput, "the output could not be written"},
        {Harvest, SignalStatus, "ended by signal N"},

        {Mine, ExitOk, "every request answered (also when --max ended the run)"},
        {Mine, ExitRefused, "a host refused, or stopped answering and was given up (it is not asked again; the "
                            "others go on)"},
        {Mine, ExitFailed, "a request failed after its retries"},
        {Mine, ExitNotSaved, "the output, the state file or the library could not be written"},
        {Mine, ExitUsage, "usage error"},
        {Mine, ExitDataError, "the --library FILE is no library, is damaged or comes from a newer Karvelo (it is "
                              "left as it was)"},
        {Mine, ExitBusy, "another run holds the state file, or another program kept the library locked"},
        {Mine, SignalStatus, "ended by signal N (130 SIGINT, 143 SIGTERM); what was found is kept"},

        {Library, ExitOk, "done"},
        {Library, ExitRefused, "results: the question site refused (it asks for a human check); the lists "
                               "fetched before are kept"},
        {Library, ExitFailed, "results: a request failed after its retries, or its page showed results "
                              "without a readable question id"},
        {Library, ExitNotSaved, "the library could not be written (full disk, read-only)"},
        {Library, ExitUsage, "usage error"},
        {Library, ExitDataError, "FILE (or OTHER) is not a library, is damaged or comes from a newer Karvelo (it "
                                 "is left as it was)"},
        {Library, ExitNoInput, "no such library or word list, or a word list could not be read (nothing imported)"},
        {Library, ExitOutput, "the output could not be written"},
        {Library, ExitBusy, "another program kept the library locked"},
        {Library, SignalStatus, "results: ended by signal N (130 SIGINT, 143 SIGTERM); every list fetched is "
                                "kept"},

        {Analyse, ExitOk, "done"},
        {Analyse, ExitNotSaved, "the library could not be written (full disk, read-only)"},
        {Analyse, ExitUsage, "usage error"},
        {Analyse, ExitDataError, "an input is no text or holds no keyword, or the library is not a library, "
                                 "damaged or newer (left as it was)"},
        {Analyse, ExitNoInput, "an input or the library cannot be read"},
        {Analyse, ExitUnavailable, "the word dictionary is missing or damaged"},
        {Analyse, ExitOutput, "the output could not be written"},
        {Analyse, ExitBusy, "another program held the library"},
    };
    return table;
}

std::string ExitStatusHelp(CliCommand command)
{
    std::string text = "Exit status:\n";
    for (const ExitStatusMeaning& row : ExitStatusTable()) {
        if (row.command != command) continue;
        // The signal row prints "128+N" and every other row prints its number, both after a
        // two-space indent.
        std::string line = "  " + (row.status == SignalStatus ? std::string("128+N") : std::to_string(row.status));
        line.resize(MeaningColumn, ' ');
        // Words wrap under the meaning's first column, so the numbers stay alone at the left.
        std::string_view rest = row.meaning;
        // Each pass writes one line. With the nine-character column, 70 characters of meaning fit.
        // A 100-character meaning is cut at its last space at or before index 70, and the rest
        // goes on the next pass.
        while (!rest.empty()) {
            std::size_t room = HelpWidth - line.size();
            std::size_t cut = rest.size() <= room ? rest.size() : rest.rfind(' ', room);
            // This covers no space within the room (one word longer than 70 characters) or a space
            // right at the start. The cut then moves to the first space, or takes the whole rest.
            // The line runs past the width rather than splitting a word.
            if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ') == std::string_view::npos ? rest.size() : rest.find(' ');
            line += rest.substr(0, cut);
            rest.remove_prefix(cut);
            // Drops the one space the cut stopped at, so the next line does not begin with it.
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            text += line + "\n";
            // Following lines are blank up to the meaning's column, so the number stays alone at
            // the left.
            line.assign(MeaningColumn, ' ');
        }
    }
    return text;
}

}  // namespace karvelo
