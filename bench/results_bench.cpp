// Prints the figures of grouping by result overlap: 10,000 and 100,000 (or KEYWORDS) keywords
// with result lists, interned and clustered in both modes, and the peak memory.
// Usage: results_bench [KEYWORDS...]   (default 10000 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/result_clustering.h"

using namespace karvelo;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lists as a real library holds them: pages of 3 to 12 keywords sharing 3 to 7 of their ten
// questions, each keyword with its own others, a few questions (encyclopaedia-like answers) shown
// for thousands of keywords, ids as the site's 10 to 19 digit numbers.
std::vector<std::pair<std::string, std::vector<std::string>>> MadeUpLists(std::size_t count)
{
    std::mt19937_64 random(20261213);
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    lists.reserve(count);
    std::uint64_t nextId = 1000000000ULL;
    std::vector<std::string> popular;
    for (int i = 0; i < 50; ++i)
        popular.push_back(std::to_string(nextId++ * 7919));
    while (lists.size() < count) {
        const std::size_t pageSize = 3 + random() % 10;
        std::vector<std::string> core;
        for (int i = 0; i < 7; ++i)
            core.push_back(std::to_string(nextId++ * 7919));
        for (std::size_t k = 0; k < pageSize && lists.size() < count; ++k) {
            std::vector<std::string> ids;
            const std::size_t shared = 3 + random() % 5;
            for (std::size_t i = 0; i < shared; ++i)
                ids.push_back(core[(k + i) % core.size()]);
            if (random() % 3 == 0) ids.push_back(popular[random() % popular.size()]);
            while (ids.size() < 10)
                ids.push_back(std::to_string(nextId++ * 7919));
            lists.emplace_back("关键词" + std::to_string(lists.size()), std::move(ids));
        }
    }
    return lists;
}

void Measure(std::size_t count)
{
    auto lists = MadeUpLists(count);
    std::mt19937 random(7);
    for (ClusterMode mode : {ClusterMode::Soft, ClusterMode::Hard}) {
        const auto start = std::chrono::steady_clock::now();
        QuestionIdTable table;
        std::vector<ClusterKeyword> keywords;
        keywords.reserve(lists.size());
        for (const auto& [keyword, ids] : lists) {
            ClusterKeyword entry{keyword, static_cast<int>(random() % 101), {}};
            entry.ids.reserve(ids.size());
            for (const std::string& id : ids)
                entry.ids.push_back(table.Intern(id));
            keywords.push_back(std::move(entry));
        }
        const double interned = SecondsSince(start);
        const ResultClusters clusters = ClusterByResults(keywords, DefaultResultOverlap, mode);
        const double total = SecondsSince(start);
        std::printf("%zu keywords, %s: %.3f s (interning %.3f s, clustering %.3f s), %zu groups, %zu questions\n", count,
                    mode == ClusterMode::Soft ? "soft" : "hard", total, interned, total - interned,
                    clusters.leaders.size(), table.Size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
    if (counts.empty()) counts = {10000, 100000};
    for (std::size_t count : counts)
        Measure(count);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
