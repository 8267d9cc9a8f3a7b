// The exit statuses' one table against what a person reads: the manual page and each help text.
#include "cli/exit_status.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace karvelo {
namespace {

const char* CommandName(CliCommand command)
{
    switch (command) {
    case CliCommand::Harvest: return "harvest";
    case CliCommand::Mine: return "mine";
    case CliCommand::Library: return "library";
    case CliCommand::Analyse: return "analyse";
    }
    return "?";
}

// Returns the text from the ".SH EXIT STATUS" heading up to, but not including, the newline before
// the next ".SH " heading, or to the end of the file when none follows. If the file cannot be
// opened or has no such heading, the result is empty, which the test below reports as its own
// failure.
std::string ManualExitSection()
{
    std::ifstream file(KARVELO_MANUAL_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string whole = text.str();
    const std::size_t start = whole.find(".SH EXIT STATUS");
    if (start == std::string::npos) return {};
    // The leading "\n" in the pattern means only a heading at the start of a line ends the
    // section, not ".SH " quoted inside a line.
    const std::size_t end = whole.find("\n.SH ", start + 1);
    return whole.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each parameter is one row of ExitStatusTable(), so the manual page and the help texts are both
// checked against every row.
class ExitStatusRow : public testing::TestWithParam<ExitStatusMeaning> {};

TEST_P(ExitStatusRow, IsListedInTheManualPage)
{
    const ExitStatusMeaning& row = GetParam();
    const std::string section = ManualExitSection();
    ASSERT_FALSE(section.empty()) << "no EXIT STATUS section in " << KARVELO_MANUAL_PATH;
    // A negative status is the signal row, which the manual writes as ".BR 128+ N". Any other
    // status must be a ".B" line ending at the number, so status 5 looks for ".B 5\n" and is not
    // matched by ".B 50".
    const std::string entry = row.status < 0 ? ".BR 128+ N" : ".B " + std::to_string(row.status) + "\n";
    EXPECT_NE(section.find(entry), std::string::npos) << "status " << row.status << " of " << CommandName(row.command);
}

TEST_P(ExitStatusRow, IsListedInItsCommandsHelp)
{
    const ExitStatusMeaning& row = GetParam();
    const std::string help = ExitStatusHelp(row.command);
    const std::string number = row.status < 0 ? "128+N" : std::to_string(row.status);
    // Each status sits at the start of a line indented by two spaces and followed by a space, e.g.
    // "\n  5 ", so 5 does not match inside 15.
    EXPECT_NE(help.find("\n  " + number + " "), std::string::npos) << help;
    // Only the first 20 characters of the meaning are sought, so the help text may wrap the rest
    // over later lines.
    EXPECT_NE(help.find(std::string(row.meaning).substr(0, 20)), std::string::npos) << help;
}

// Test names come out as, e.g., "mine_5" or "harvest_signal". Two rows with the same command and
// status would give the same name.
INSTANTIATE_TEST_SUITE_P(Table, ExitStatusRow, testing::ValuesIn(ExitStatusTable()),
                         [](const testing::TestParamInfo<ExitStatusMeaning>& info) {
                             const int status = info.param.status;
                             return std::string(CommandName(info.param.command)) + "_" +
                                    (status < 0 ? std::string("signal") : std::to_string(status));
                         });

TEST(ExitStatusHelp, NoLineIsWiderThanATerminal)
{
    // Lines of up to 79 characters fit an 80-column terminal without wrapping.
    for (CliCommand command : {CliCommand::Harvest, CliCommand::Mine, CliCommand::Library, CliCommand::Analyse}) {
        std::istringstream lines(ExitStatusHelp(command));
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79u) << line;
    }
}

}  // namespace
}  // namespace karvelo
