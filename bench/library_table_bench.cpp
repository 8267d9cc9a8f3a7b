// Prints what a table over a big library costs: the ordered ids for each sort and a few filters,
// and screens of rows read at random places, with the slowest screen and the peak memory.
// Usage: library_table_bench LIBRARY   (library_bench FOLDER leaves a 1,000,000-keyword one there)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/heat.h"
#include "library/library.h"
#include "library/library_table.h"

using namespace karvelo;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Usage: library_table_bench LIBRARY\n", stderr);
        return 64;
    }
    LibraryProblem problem;
    const auto opening = Clock::now();
    auto library = Library::Open(argv[1], Library::Access::Read, problem);
    if (!library) {
        std::fprintf(stderr, "library_table_bench: %s\n", problem.message.c_str());
        return 1;
    }
    // A second reader of the same file, as the window keeps for a filter's other half.
    auto second = Library::Open(argv[1], Library::Access::Read, problem);
    std::vector<std::int64_t> ids;
    LibraryTableQuery query;
    if (!SelectLibraryTable(*library, query, ids, nullptr, problem)) {
        std::fprintf(stderr, "library_table_bench: %s\n", problem.message.c_str());
        return 1;
    }
    std::vector<LibraryTableRow> rows;
    std::vector<std::int64_t> first(ids.begin(), ids.begin() + std::min<std::size_t>(ids.size(), 50));
    ReadLibraryTableRows(*library, first, 0, rows, problem);
    std::printf("open, every id in the order found and the first 50 rows: %.3f s, %zu keywords\n", Seconds(opening),
                ids.size());

    const struct {
        const char* name;
        LibraryTableSort sort;
        bool descending;
    } sorts[] = {
        {"keyword", LibraryTableSort::Keyword, false}, {"keyword, descending", LibraryTableSort::Keyword, true},
        {"source", LibraryTableSort::Source, false},   {"sources", LibraryTableSort::Sources, true},
        {"first seen", LibraryTableSort::FirstSeen, true}, {"heat", LibraryTableSort::Heat, true},
        {"group", LibraryTableSort::Group, false},
    };
    for (const auto& sort : sorts) {
        query = {};
        query.sort = sort.sort;
        query.descending = sort.descending;
        const auto start = Clock::now();
        SelectLibraryTable(*library, query, ids, nullptr, problem);
        std::printf("sort by %-20s %.3f s (target <= 0.5 s)\n", sort.name, Seconds(start));
    }
    // 热度 as the window works it out from the sources: once without the reader's memo, then the
    // memo worked out (as the window does beside a library just opened) and sorted with.
    query = {};
    query.sort = LibraryTableSort::Heat;
    query.descending = true;
    query.heat = [](const std::vector<std::pair<std::string, int>>& seen) {
        std::vector<Sighting> sightings;
        for (const auto& [source, rank] : seen)
            sightings.push_back({source, rank});
        return HeatScore(sightings);
    };
    auto start = Clock::now();
    SelectLibraryTable(*library, query, ids, nullptr, problem);
    std::printf("sort by heat worked out   %.3f s (target <= 0.5 s)\n", Seconds(start));
    LibraryTableMemo memo;
    start = Clock::now();
    WarmLibraryTableMemo(*library, query.heat, memo, nullptr, problem);
    std::printf("its memo worked out       %.3f s, beside the window\n", Seconds(start));
    start = Clock::now();
    SelectLibraryTable(*library, query, ids, nullptr, problem, &memo);
    std::printf("sort by heat from memo    %.3f s (target <= 0.5 s)\n", Seconds(start));
    query.containing = "挖掘";
    start = Clock::now();
    SelectLibraryTable(*library, query, ids, nullptr, problem, &memo, second.get());
    std::printf("filter \"挖掘\" by heat in two halves: %.3f s, %zu rows (target <= 0.5 s)\n", Seconds(start), ids.size());

    // A filter alone, then read in two halves at once through a second reader, as the window does.
    for (Library* helper : {static_cast<Library*>(nullptr), second.get()})
        for (const char* text : {"第123456个", "挖掘", "no such text"}) {
            query = {};
            query.containing = text;
            const auto start = Clock::now();
            SelectLibraryTable(*library, query, ids, nullptr, problem, nullptr, helper);
            std::printf("filter \"%s\"%s: %.3f s, %zu rows (target <= 0.5 s)\n", text, helper ? " in two halves" : "",
                        Seconds(start), ids.size());
        }

    query = {};
    SelectLibraryTable(*library, query, ids, nullptr, problem);
    std::mt19937 random(7);
    double slowest = 0;
    double total = 0;
    constexpr int screens = 200;
    for (int i = 0; i < screens && !ids.empty(); ++i) {
        const std::size_t at = random() % ids.size();
        std::vector<std::int64_t> screen(ids.begin() + long(at), ids.begin() + long(std::min(ids.size(), at + 40)));
        const auto start = Clock::now();
        ReadLibraryTableRows(*library, screen, 1, rows, problem);
        const double seconds = Seconds(start);
        slowest = std::max(slowest, seconds);
        total += seconds;
    }
    std::printf("a screen of 40 rows at a random place: %.1f ms on average, %.1f ms at most (target <= 50 ms)\n",
                total / screens * 1000, slowest * 1000);
    std::printf("peak memory: %ld KiB\n", PeakKiB());
    return 0;
}
