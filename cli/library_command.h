// karvelo-cli library: figures, export, import, merge and exclusion over a keyword library.
#pragma once

namespace karvelo {

// Runs `karvelo-cli library FILE ACTION ...`. argv[0] is the subcommand's own name ("library"),
// as main() passes it on. Returns the exit status.
int RunLibraryCommand(int argc, char** argv);

}  // namespace karvelo
