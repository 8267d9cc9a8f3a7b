// Prints the analysis figures: dictionary load, one keyword, 100,000 (or KEYWORDS) keywords, peak memory.
// Usage: analysis_bench [KEYWORDS]   (default 100000; 1000000 for the large list)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/analyser.h"
#include "analysis/intents.h"
#include "analysis/segmenter.h"

using namespace karvelo;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock is used so that changes to the system clock cannot bend a timing.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keywords shaped like a depth-2 run's: a seed, one to three topic words, often a cue word, now
// and then a year; with the sources and positions a run records.
std::vector<KeywordRow> MadeUpKeywords(std::size_t count)
{
    // Each keyword is a seed, one to three topics, in one case of four a year, then a cue. One cue
    // in the sixteen is empty, so some keywords get no cue word.
    const std::vector<std::string> seeds = {"手机", "笔记本电脑", "咖啡", "考研", "减肥", "装修", "英语", "汽车",
                                            "护肤品", "猫咪", "股票", "旅游"};
    const std::vector<std::string> topics = {
        "品牌", "进口", "成分", "电池", "屏幕", "键盘", "配置", "内存", "学校", "专业", "分数线", "食谱", "运动",
        "瑜伽", "客厅", "卧室", "厨房", "地板", "瓷砖", "单词", "口语", "听力", "保险", "保养", "轮胎", "油耗",
        "面霜", "精华", "防晒", "猫粮", "疫苗", "绝育", "基金", "开户", "行情", "攻略", "门票", "酒店", "签证",
        "学生", "女生", "男士", "儿童", "老人", "新手", "入门", "高端", "平价", "国产", "二手", "官网", "维修"};
    const std::vector<std::string> cues = {"怎么", "如何", "多少钱", "哪个好", "推荐", "排行", "哪里", "下载",
                                           "是什么", "什么时候", "为什么", "教程", "价格", "对比", "附近", ""};
    // The fixed seed gives every run the same keywords, so the figures of different runs compare.
    std::mt19937 random(20261212);
    auto pick = [&random](const std::vector<std::string>& words) { return words[random() % words.size()]; };
    const char* sources[] = {"zhidao", "baidu", "so", "sogou", "bing"};
    std::vector<KeywordRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        KeywordRow row;
        row.seed = pick(seeds);
        row.keyword = row.seed;
        // random() % 3 gives 0 to 2, so each keyword gets 1 to 3 topic words.
        const int words = 1 + static_cast<int>(random() % 3);
        for (int w = 0; w < words; ++w)
            row.keyword += pick(topics);
        if (random() % 4 == 0)
            row.keyword += std::to_string(2020 + random() % 6);
        row.keyword += pick(cues);
        // Each row gets one sighting, and about a third get a second; a position runs from 1 to
        // 10.
        row.sightings.push_back({sources[random() % 5], static_cast<int>(1 + random() % 10)});
        if (random() % 3 == 0)
            row.sightings.push_back({sources[random() % 5], static_cast<int>(1 + random() % 10)});
        rows.push_back(std::move(row));
    }
    return rows;
}

// Processor time of this process: on a busy machine the wall clock says more about the neighbours.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time together, with the microsecond parts added before they are turned into
    // seconds.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is the peak over the
    // process's life and never falls.
    return usage.ru_maxrss / 1024.0;
}


// Analyses the rows as karvelo-cli analyse does: add them, then every row, the roots and the groups.
struct Timing {
    double wall = 0;
    double cpu = 0;
    std::size_t distinct = 0, roots = 0, groups = 0;
};

// The rows are taken by value and moved into the analyser. When add is given, it receives the
// seconds from the start up to the end of Add, including the analyser's construction.
Timing AnalyseAll(const WordSegmenter& segmenter, std::vector<KeywordRow> rows, double* add = nullptr)
{
    Timing timing;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    Analyser analyser(segmenter, IntentTable::Builtin(), 2, {});
    analyser.Add(std::move(rows));
    if (add)
        *add = SecondsSince(start);
    std::size_t bytes = 0;
    KeywordAnalysis keyword;
    // One KeywordAnalysis is reused for every row, so each call refills it.
    for (std::size_t i = 0; i < analyser.Size(); ++i) {
        analyser.Keyword(i, keyword);
        bytes += keyword.group.size();
    }
    timing.roots = analyser.Roots().size();
    timing.groups = analyser.Groups().size();
    timing.distinct = analyser.Size();
    if (bytes == 0)  // keeps the rows from being optimised away
        std::fputs("", stdout);
    timing.wall = SecondsSince(start);
    timing.cpu = CpuSeconds() - cpu;
    return timing;
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument makes strtoul return 0; count is then 0, and both row lists are
    // empty.
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    std::vector<KeywordRow> rows = MadeUpKeywords(count);
    // A copy of the first row, taken before rows is moved away, so the one-keyword figure analyses
    // a row from the same list.
    std::vector<KeywordRow> one(rows.begin(), rows.begin() + std::min<std::size_t>(1, rows.size()));

    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    // The segmenter is built inside the timed span, so its construction counts toward the load.
    WordSegmenter segmenter;
    if (!segmenter.Load({KARVELO_BENCH_DICT_DIR}, "", IntentTable::Builtin().Cues())) {
        std::fprintf(stderr, "analysis_bench: %s\n", segmenter.Problem().c_str());
        return 1;
    }
    const double load = SecondsSince(start);
    const double loadCpu = CpuSeconds() - cpu;
    // Taken before any analysis, so the dictionary's share of the memory peak is seen apart from
    // the analysis's.
    const double loadedPeak = PeakMiB();

    const Timing single = AnalyseAll(segmenter, std::move(one));
    double add = 0;
    const Timing all = AnalyseAll(segmenter, std::move(rows), &add);

    std::printf("dictionary_load_s %.3f wall, %.3f processor (target < 0.5)\n", load, loadCpu);
    std::printf("peak_after_load_mib %.1f\n", loadedPeak);
    std::printf("one_keyword_s %.3f wall, %.3f processor\n", single.wall, single.cpu);
    std::printf("keywords %zu (distinct %zu), roots %zu, groups %zu\n", count, all.distinct, all.roots, all.groups);
    std::printf("segment_and_add_s %.3f\n", add);
    std::printf("analyse_s %.3f wall, %.3f processor (add, then every row, the roots and the groups)\n", all.wall,
                all.cpu);
    std::printf("with_the_load_vs_one_keyword %.2f processor (target for 100,000: <= 2)\n",
                (loadCpu + all.cpu) / (loadCpu + single.cpu));
    std::printf("peak_mib %.1f (target for 1,000,000: <= 400)\n", PeakMiB());
    return 0;
}
