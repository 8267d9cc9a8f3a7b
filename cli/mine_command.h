// karvelo-cli mine: keyword mining over many seeds and sources, for scripts and batch work.
#pragma once

namespace karvelo {

// Runs `karvelo-cli mine`. argv[0] is the subcommand's own name ("mine"), the options and SEED
// operands follow, as main() passes them on. Returns the exit status.
int RunMineCommand(int argc, char** argv);

}  // namespace karvelo
