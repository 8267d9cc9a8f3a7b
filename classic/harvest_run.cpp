// The page loop behind the start button, and the one harvest record.
#include "classic/harvest_run.h"

#include <cstdint>

#include "surface/window_surface.h"
#include "classic/page_count.h"
#include "classic/search_request.h"
#include "classic/word_list.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

// Messages and status texts in GBK.
const Text NoKeyword = "\xC7\xEB\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6";  // 请输入关键字
const Text NoPageCount = "\xD2\xB3\xCA\xFD\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 页数不能为空
const Text OutOfRange = "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";  // 采集数量超出范围

const Text RunIncomplete = "\xB1\xBE\xB4\xCE\xB2\xC9\xBC\xAF\xC3\xBB\xD3\xD0\xC8\xAB\xB2\xBF\xCD\xEA\xB3\xC9\xA3\xBA";  // 本次采集没有全部完成：
const Text PagePrefix = "\xB5\xDA";  // 第
const Text RefusedMiddle = "\xD2\xB3\xB1\xBB\xCD\xF8\xD5\xBE\xBE\xDC\xBE\xF8\xA3\xA8";  // 页被网站拒绝（
// ）：网站怀疑是机器访问，要求人工验证。请等一段时间再试，或先在浏览器中打开百度知道完成验证。
const Text RefusedEnd =
    "\xA3\xA9\xA3\xBA\xCD\xF8\xD5\xBE\xBB\xB3\xD2\xC9\xCA\xC7\xBB\xFA\xC6\xF7\xB7\xC3\xCE\xCA\xA3\xAC\xD2\xAA\xC7\xF3"
    "\xC8\xCB\xB9\xA4\xD1\xE9\xD6\xA4\xA1\xA3\xC7\xEB\xB5\xC8\xD2\xBB\xB6\xCE\xCA\xB1\xBC\xE4\xD4\xD9\xCA\xD4\xA3\xAC"
    "\xBB\xF2\xCF\xC8\xD4\xDA\xE4\xAF\xC0\xC0\xC6\xF7\xD6\xD0\xB4\xF2\xBF\xAA\xB0\xD9\xB6\xC8\xD6\xAA\xB5\xC0\xCD\xEA"
    "\xB3\xC9\xD1\xE9\xD6\xA4\xA1\xA3";
const Text FailedMiddle = "\xD2\xB3\xCE\xB4\xC4\xDC\xBB\xF1\xC8\xA1\xA3\xA8";  // 页未能获取（
const Text FailedEnd = "\xA3\xA9";  // ）
const Text SaveFailed = "\xB4\xCA\xB1\xED\xCE\xC4\xBC\xFE\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6\xA3\xBA";  // 词表文件未能保存：

// Ten results to a page; the site lists no more than 760, so the loop stops there.
constexpr int ResultsPerPage = 10;
constexpr int ResultCap = 760;

HarvestState harvestState;
HarvestReport harvestReport;
bool harvestRunning = false;

// Marks a run as active for as long as it lasts, however it ends.
class RunningMark {
public:
    RunningMark() { harvestRunning = true; }
    ~RunningMark() { harvestRunning = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

// The one message at the end of a run that did not get everything; empty when it did.
Text ProblemsMessage(const HarvestReport& report)
{
    Text lines;
    auto line = [&lines](const Text& text) {
        if (!lines.empty()) lines += "\r\n";
        lines += text;
    };
    if (report.refusedPage)
        line(ConcatText(PagePrefix, NumberToText(report.refusedPage->page), RefusedMiddle, report.refusedPage->reason,
                        RefusedEnd));
    for (const PageProblem& failed : report.failedPages)
        line(ConcatText(PagePrefix, NumberToText(failed.page), FailedMiddle, failed.reason, FailedEnd));
    // File names are UTF-8 on this system.
    if (report.wordListSaveFailed) line(ConcatText(SaveFailed, Utf8ToGbk(WordListPath()).bytes));
    return lines.empty() ? lines : ConcatText(RunIncomplete, "\r\n", lines);
}

}  // namespace

HarvestState& TheHarvestState() { return harvestState; }

HarvestReport& TheHarvestReport() { return harvestReport; }

void InitHarvestState() { harvestState = HarvestState(); }

void ReleaseHarvestState()
{
    harvestState.pageText.clear();
    harvestState.pageText.shrink_to_fit();
    harvestState.answerMatches = MatchList();
    harvestState.titleMatches = MatchList();
}

void RunHarvest(const FetchLimits& limits)
{
    // A click handled while a run waits on the window would reset the offset and lists under it.
    if (harvestRunning || SurfaceClosing())
        return;
    const RunningMark running;
    HarvestState& state = harvestState;

    state.resultOffset = 0;
    harvestReport = HarvestReport();
    if (ReadControlText(Control::编辑框3).empty()) {
        ShowMessage(NoKeyword);
        return;
    }
    if (ReadControlText(Control::编辑框4).empty()) {
        ShowMessage(NoPageCount);
        return;
    }
    SetControlText(Control::编辑框1, {});
    SetControlText(Control::编辑框2, {});
    harvestReport.started = true;

    const std::int32_t pageCount = RequestedPageCount(ReadControlText(Control::编辑框4));

    for (int page = 1;; ++page) {
        state.pageIndex = page;
        if (page > pageCount || SurfaceClosing())
            break;
        FetchResultPage(limits);
        state.resultOffset += ResultsPerPage;
        // The site asks for a human: any further request would only confirm the suspicion.
        if (SurfaceClosing() || harvestReport.refusedPage)
            break;
        if (state.resultOffset >= ResultCap) {
            ClearCanvas(Control::画板1);
            WriteCanvas(Control::画板1, OutOfRange);
            break;
        }
    }
    if (!SurfaceClosing()) {
        const Text problems = ProblemsMessage(harvestReport);
        if (!problems.empty())
            ShowMessage(problems);
    }
}

}  // namespace karvelo
