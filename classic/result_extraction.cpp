// Listing a result page's items into the window, item by item, with the word list kept after each.
#include "classic/result_extraction.h"

#include <cmath>
#include <vector>

#include "classic/harvest_run.h"
#include "classic/word_list.h"
#include "cookies/cookie_clearing.h"
#include "page/page_patterns.h"
#include "page/search_url.h"
#include "page/today_markup.h"
#include "surface/window_surface.h"

namespace karvelo {

namespace {

// Status texts in GBK.
const Text MinedPrefix = "\xD2\xD1\xCD\xDA\xBE\xF2";        // 已挖掘
const Text MinedSuffix = "\xB8\xF6\xB4\xCA";                // 个词
const Text CookiesCleared = "Cookie\xC7\xE5\xB3\xFD\xCD\xEA\xB1\xCF";  // Cookie清除完毕
const Text CookiesLeft = "Cookie\xCE\xB4\xC7\xE5\xB3\xFD\xA3\xBA";  // Cookie未清除：

}  // namespace

int ExtractResults(const Text& pageText)
{
    HarvestState& state = TheHarvestState();
    HarvestReport& report = TheHarvestReport();
    const BytePattern* answerPattern = AnswerPagePattern();
    const BytePattern* titlePattern = TitlePagePattern();
    // The matches hold positions only; those found in a leading part of the page are positions in the page.
    state.answerMatches = answerPattern ? FindPageMatches(*answerPattern, pageText, "</dd>") : MatchList();
    state.titleMatches = titlePattern ? FindPageMatches(*titlePattern, pageText, "</a>") : MatchList();
    // Today's pages carry their titles in result blocks the classic pattern does not know.
    const std::vector<PageItem> items = state.titleMatches.empty()
                                            ? ReadTodayItems(pageText)
                                            : ItemsFromMatches(state.titleMatches, state.answerMatches, pageText);

    for (const PageItem& item : items) {
        // Once the window is gone, none of its controls may be touched.
        if (SurfaceClosing())
            break;
        AppendControlText(Control::编辑框1, item.title + "\r\n");
        AppendControlText(Control::编辑框2, item.answer + "\r\n");
        ++report.keywords;
        if (!SaveWordList())
            report.wordListSaveFailed = true;

        ClearCanvas(Control::画板1);
        WriteCanvas(Control::画板1, ConcatText(MinedPrefix, NumberToText(state.resultOffset + 10.0), MinedSuffix));

        // The box is read again at every item: the last-page test follows what it holds now.
        const double pages = TextToNumber(ReadControlText(Control::编辑框4));
        if (std::fabs(pages - state.pageIndex) <= 1e-7) {
            Text url = SiteWwwUrl;
            const bool cleared = ClearSiteCookies(url);
            if (SurfaceClosing())
                break;
            report.cookiesLeft = cleared ? std::vector<Text>() : RemainingSiteCookies(SiteWwwUrl);
            Text names;
            for (const Text& name : report.cookiesLeft)
                names += (names.empty() ? "" : ",") + name;
            ClearCanvas(Control::画板2);
            WriteCanvas(Control::画板2, cleared ? CookiesCleared : ConcatText(CookiesLeft, names));
        }
        // A close or a stop request takes effect between items, however many a page holds.
        ProcessEvents();
    }
    return static_cast<int>(items.size());
}

}  // namespace karvelo
