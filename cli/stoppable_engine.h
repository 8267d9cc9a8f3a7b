// A mining engine run that SIGINT and SIGTERM stop, for the commands that run one.
#pragma once

#include <csignal>

#include "mine/mine_engine.h"

namespace karvelo {

// Runs the engine with SIGINT and SIGTERM asking it to stop: it ends with what it found and every
// finished request kept. A second signal ends the program at once, for a run that waits on the
// network. The handlers before are put back afterwards.
MineReport RunStoppableEngine(MineEngine& engine);

// The signal that stopped the last run, or 0.
int EngineStopSignal();

}  // namespace karvelo
