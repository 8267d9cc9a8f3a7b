// karvelo-cli analyse: roots, groups, intents, heat and duplicates of keyword lists.
#pragma once

namespace karvelo {

// Runs `karvelo-cli analyse`. argv[0] is the subcommand's own name ("analyse"), the options and
// FILE operands follow, as main() passes them on. Returns the exit status.
int RunAnalyseCommand(int argc, char** argv);

}  // namespace karvelo
