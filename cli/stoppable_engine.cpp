/*
 * Runs a mining engine with SIGINT and SIGTERM asking it to stop, reaching it through an atomic
 * pointer set only for the run, and keeps the signal for EngineStopSignal.
 */
#include "cli/stoppable_engine.h"

#include <atomic>

namespace karvelo {

namespace {

std::atomic<MineEngine*> runningEngine{nullptr};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void StopEngineOnSignal(int signal)
{
    // Only lock-free stores: the engine sees the stop within its next wait.
    stopSignal = signal;
    if (MineEngine* engine = runningEngine.load()) engine->Stop();
}

}  // namespace

MineReport RunStoppableEngine(MineEngine& engine)
{
    runningEngine = &engine;
    struct sigaction action {};
    action.sa_handler = StopEngineOnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts the default action back after the first signal, so a second one ends the
    // program at once.
    action.sa_flags = SA_RESETHAND;
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    MineReport report = engine.Run();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    runningEngine = nullptr;
    return report;
}

int EngineStopSignal() { return stopSignal; }

}  // namespace karvelo
