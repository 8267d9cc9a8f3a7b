// The exit status for a keyword library's fault, the same in every command that opens one, and the
// two ways `karvelo-cli library` reports a problem.
#pragma once

#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "library/library.h"

namespace karvelo {

inline int LibraryExitStatus(LibraryFault fault)
{
    switch (fault) {
    case LibraryFault::Missing:
        return ExitNoInput;
    case LibraryFault::NotLibrary:
    case LibraryFault::Damaged:
    case LibraryFault::Newer:
        return ExitDataError;
    case LibraryFault::Busy:
        return ExitBusy;
    default:
        return ExitNotSaved;
    }
}

// A command line `library` cannot act on: the problem and where the actions are told.
inline int LibraryUsageError(const std::string& problem)
{
    std::fprintf(stderr, "karvelo-cli library: %s\nRun 'karvelo-cli library --help' for the actions.\n",
                 problem.c_str());
    return ExitUsage;
}

// A library's problem, said by `command` and turned into the exit status of its kind.
inline int LibraryFailure(const LibraryProblem& problem, const char* command = "library")
{
    std::fprintf(stderr, "karvelo-cli %s: %s\n", command, problem.message.c_str());
    return LibraryExitStatus(problem.fault);
}

}  // namespace karvelo
