// The exit status for a keyword library's fault, the same in every command that opens one.
#pragma once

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

}  // namespace karvelo
