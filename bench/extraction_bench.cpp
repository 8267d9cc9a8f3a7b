// Extraction throughput over result pages of about 100 KB and 10 MB, and the cost of saving the
// word-list file after every item of a 760-item run. Prints "name value" lines for bench/run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "surface/headless_surface.h"
#include "classic/harvest_run.h"
#include "classic/result_extraction.h"
#include "page/page_patterns.h"
#include "classic/word_list.h"
#include "text/pattern_object.h"

using namespace karvelo;
using Clock = std::chrono::steady_clock;

namespace {

// Ten results, as the site lists them, spread through markup that matches neither pattern.
Text ResultPage(std::size_t bytes)
{
    const Text filler = "<div class=\"widget\"><span class=\"f-aid\">\xCF\xE0\xB9\xD8\xCE\xCA\xCC\xE2</span>"
                        "<a href=\"/question/1.html\" class=\"ti\">\xCB\xD1\xCB\xF7</a></div>\n";
    Text page = "<html><head><title>\xB0\xD9\xB6\xC8\xD6\xAA\xB5\xC0</title></head><body>\n";
    const std::size_t share = bytes / 10;
    for (int i = 1; i <= 10; ++i) {
        const std::size_t until = page.size() + share;
        while (page.size() + filler.size() < until)
            page += filler;
        const Text n = std::to_string(i);
        page += "<dl><dt><a href=\"http://zhidao.baidu.com/question/" + n +
                ".html\" class=\"ti\" data-log=\"fr:search,pos:" + n + ",st:0\"><em>ab</em>\xCE\xCA\xCC\xE2" + n +
                "</a></dt>\n<dd class=\"dd answer\"><i class=\"i-answer-text\">\xB4\xF0\xA3\xBA<em>ab</em>"
                "\xBB\xD8\xB4\xF0" + n + "...</i></dd></dl>\n";
    }
    return page + "</body></html>\n";
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Seconds for one ExtractResults over the page, median of runs. The runs are consecutive pages of one
// harvest: the word list grows from page to page and its file is saved after every item, as in a run.
double ExtractionSeconds(const Text& page, int runs, bool patternsOnly)
{
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    surface.SetControlText(Control::编辑框4, "1000");
    TheHarvestState().pageIndex = 1;
    // The first page of a run replaces the file whole; the pages after it are the common case.
    if (!patternsOnly)
        ExtractResults(page);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        if (patternsOnly) {
            const auto answers = FindAllMatches(*CompilePagePattern(AnswerPattern), page);
            const auto titles = FindAllMatches(*CompilePagePattern(TitlePattern), page);
            if (answers.size() != 10 || titles.size() != 10) std::fprintf(stderr, "unexpected match count\n");
        } else if (ExtractResults(page) != 10) {
            std::fprintf(stderr, "unexpected title count\n");
        }
        times.push_back(Seconds(start));
    }
    InstallWindowSurface(nullptr);
    return Median(times);
}

}  // namespace

int main()
{
    InitHarvestState();
    for (const auto& [name, bytes, runs] : {std::tuple<const char*, std::size_t, int>{"100k", 100u << 10, 51},
                                            std::tuple<const char*, std::size_t, int>{"10m", 10u << 20, 5}}) {
        const Text page = ResultPage(bytes);
        const double mb = page.size() / 1e6;
        std::printf("page_%s_bytes %zu\n", name, page.size());
        std::printf("extract_%s_mb_per_s %.1f\n", name, mb / ExtractionSeconds(page, runs, false));
        std::printf("patterns_%s_mb_per_s %.1f\n", name, mb / ExtractionSeconds(page, runs, true));
    }

    // 760 items, the file saved after each, against replacing the file whole once with the final list.
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    const auto start = Clock::now();
    for (int n = 1; n <= 760; ++n) {
        AppendControlText(Control::编辑框1, "ab\xCE\xCA\xCC\xE2" + std::to_string(n) + "\r\n");
        if (!SaveWordList()) std::fprintf(stderr, "save failed\n");
    }
    const double all = Seconds(start);
    Text words = ReadControlText(Control::编辑框1);
    const Text cleaned = RemoveBlankLines(words);
    const auto once = Clock::now();
    if (!WriteFileBytes(WordListPath(), {TextToBytes(cleaned)})) std::fprintf(stderr, "write failed\n");
    const double single = Seconds(once);
    std::printf("save_760_total_ms %.1f\n", all * 1e3);
    std::printf("save_per_item_us %.1f\n", all * 1e6 / 760);
    std::printf("replace_final_once_us %.1f\n", single * 1e6);
    InstallWindowSurface(nullptr);
    ReleaseHarvestState();
    return 0;
}
