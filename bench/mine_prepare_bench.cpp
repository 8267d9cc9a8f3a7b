// How long a mining run takes from Run() to its first request, by the number of seeds and known
// keywords, and how soon Stop() acts meanwhile. No request is sent: the run is stopped the moment
// its first level is ready.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "mine/mine_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

karvelo::MineOptions Options(int seeds, int known)
{
    karvelo::MineOptions options;
    options.sources = {"zhidao", "baidu", "so", "sogou", "bing"};
    options.pages = karvelo::MaxMinePages;
    options.letters = true;
    for (int i = 0; i < seeds; ++i)
        options.seeds.push_back("seed " + std::to_string(i % (seeds - seeds / 10)));  // a tenth repeated
    for (int i = 0; i < known; ++i)
        options.known.push_back("known " + std::to_string(i));
    return options;
}

// Milliseconds from Run() until the first level is ready to be asked.
double TimeToFirstLevel(int seeds, int known)
{
    karvelo::MineEngine engine(Options(seeds, known));
    Clock::time_point ready{};
    engine.onProgress = [&](const karvelo::MineProgress&) {
        if (ready == Clock::time_point{}) ready = Clock::now();
        engine.Stop();
    };
    const auto start = Clock::now();
    engine.Run();
    return Milliseconds(ready - start);
}

// Milliseconds from Stop() to Run() returning, Stop() called afterMs into the preparation.
double StopLatency(int seeds, int known, int afterMs)
{
    karvelo::MineEngine engine(Options(seeds, known));
    engine.onProgress = [&](const karvelo::MineProgress&) { engine.Stop(); };
    Clock::time_point stopped{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        stopped = Clock::now();
        engine.Stop();
    });
    engine.Run();
    const auto returned = Clock::now();
    stopper.join();
    return returned > stopped ? Milliseconds(returned - stopped) : 0.0;
}

}  // namespace

int main()
{
    std::printf("%-28s %12s\n", "seeds (known)", "to 1st level");
    for (int seeds : {10000, 20000, 40000, 100000})
        std::printf("%-28s %9.1f ms\n", (std::to_string(seeds) + " (0)").c_str(), TimeToFirstLevel(seeds, 0));
    std::printf("%-28s %9.1f ms\n", "100000 (100000)", TimeToFirstLevel(100000, 100000));
    std::printf("\n%-28s %12s\n", "Stop() during preparation", "to return");
    for (int after : {0, 20, 50, 100})
        std::printf("%-28s %9.1f ms\n", ("after " + std::to_string(after) + " ms").c_str(), StopLatency(100000, 100000, after));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
