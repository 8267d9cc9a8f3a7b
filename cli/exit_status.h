// The exit statuses of karvelo-cli and its commands (mine, library, analyse): one table, from
// which every command's help text is made.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

constexpr int ExitOk = 0;
constexpr int ExitStoppedByMessage = 2;  // a message stopped the classic run before it started
constexpr int ExitRefused = 3;           // a host refused (asks for a human check)
constexpr int ExitFailed = 4;            // a page or request failed after its retries
constexpr int ExitNotSaved = 5;          // the output, the word list or the state file could not be written
constexpr int ExitUsage = 64;            // EX_USAGE
constexpr int ExitDataError = 65;        // EX_DATAERR: not a library, damaged, newer; input that is no text
constexpr int ExitNoInput = 66;          // EX_NOINPUT: a file to read does not exist or cannot be opened
constexpr int ExitUnavailable = 69;      // EX_UNAVAILABLE: the word dictionary is missing or damaged
constexpr int ExitOutput = 74;           // EX_IOERR: stdout could not be written
constexpr int ExitBusy = 75;             // EX_TEMPFAIL: another run holds the state file
constexpr int ExitSignalBase = 128;      // 128 + the signal's number

enum class CliCommand { Harvest, Mine, Library, Analyse };

// What one status means for one command. `status` is -1 for 128+N.
struct ExitStatusMeaning {
    CliCommand command;
    int status;
    const char* meaning;
};

// Every command's statuses, in the order each help text lists them.
const std::vector<ExitStatusMeaning>& ExitStatusTable();

// "Exit status:" and one line (or a wrapped paragraph) a status, for the command's help.
std::string ExitStatusHelp(CliCommand command);

}  // namespace karvelo
