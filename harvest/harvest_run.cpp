// The page loop behind the start button, and the one harvest record.
#include "harvest/harvest_run.h"

#include <cstdint>

#include "surface/window_surface.h"
#include "harvest/page_count.h"
#include "harvest/search_request.h"

namespace karvelo {

namespace {

// Messages and status texts in GBK.
const Text NoKeyword = "\xC7\xEB\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6";  // 请输入关键字
const Text NoPageCount = "\xD2\xB3\xCA\xFD\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5";  // 页数不能为空
const Text OutOfRange = "\xB2\xC9\xBC\xAF\xCA\xFD\xC1\xBF\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";  // 采集数量超出范围

// Ten results to a page; the site lists no more than 760, so the loop stops there.
constexpr int ResultsPerPage = 10;
constexpr int ResultCap = 760;

HarvestState harvestState;
bool harvestRunning = false;

// Marks a run as active for as long as it lasts, however it ends.
class RunningMark {
public:
    RunningMark() { harvestRunning = true; }
    ~RunningMark() { harvestRunning = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

}  // namespace

HarvestState& TheHarvestState() { return harvestState; }

void InitHarvestState() { harvestState = HarvestState(); }

void ReleaseHarvestState()
{
    harvestState.pageText.clear();
    harvestState.pageText.shrink_to_fit();
    harvestState.answerMatches = MatchList();
    harvestState.titleMatches = MatchList();
}

void RunHarvest()
{
    // A click handled while a run waits on the window would reset the offset and lists under it.
    if (harvestRunning || SurfaceClosing())
        return;
    const RunningMark running;
    HarvestState& state = harvestState;

    state.resultOffset = 0;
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

    const std::int32_t pageCount = RequestedPageCount(ReadControlText(Control::编辑框4));

    for (int page = 1;; ++page) {
        state.pageIndex = page;
        if (page > pageCount || SurfaceClosing())
            break;
        FetchResultPage();
        state.resultOffset += ResultsPerPage;
        if (SurfaceClosing())
            break;
        if (state.resultOffset >= ResultCap) {
            ClearCanvas(Control::画板1);
            WriteCanvas(Control::画板1, OutOfRange);
            break;
        }
    }
}

}  // namespace karvelo
