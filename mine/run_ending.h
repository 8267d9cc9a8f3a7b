// How a mining run ended, in the one word the library keeps for it.
#pragma once

#include "mine/mine_engine.h"

namespace karvelo {

// "unwritable", "max", "interrupted", "failed", "refused" or "finished", the first that applies.
// `signalled`: a signal ended the run, which the engine sees only as a stop.
const char* RunEnding(const MineReport& report, bool signalled = false);

}  // namespace karvelo
