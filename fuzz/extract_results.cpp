// ExtractResults over arbitrary pages on the in-memory window: one word-list line and one answer line per item.
#include <algorithm>
#include <cstdlib>

#include "surface/headless_surface.h"
#include "fuzz/fuzz_support.h"
#include "classic/harvest_run.h"
#include "classic/result_extraction.h"
#include "page/result_page.h"
#include "text/pattern_object.h"

using namespace karvelo;

namespace {
int CountLines(const Text& text)
{
    int lines = 0;
    for (std::size_t p = text.find("\r\n"); p != Text::npos; p = text.find("\r\n", p + 2))
        ++lines;
    return lines;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateDataFolder();
    InitHarvestState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const Text pageText = fuzz::RestAsText(input);
    HeadlessSurface surface;
    InstallWindowSurface(&surface);
    // Not the last page, so the cookie store is left alone.
    surface.SetControlText(Control::编辑框4, "2");
    HarvestState& state = TheHarvestState();
    state.resultOffset = 0;
    state.pageIndex = 1;
    state.pageText = pageText;
    const int titles = ExtractResults(state.pageText);
    const Text words = surface.ReadControlText(Control::编辑框1);
    const Text answers = surface.ReadControlText(Control::编辑框2);
    // Classic titles when the pattern finds any, capped; otherwise today's result blocks.
    const std::size_t expected = state.titleMatches.empty()
                                     ? ReadTodayItems(pageText).size()
                                     : std::min(state.titleMatches.size(), MaxItemsPerPage);
    if (titles < 0 || static_cast<std::size_t>(titles) != expected)
        std::abort();
    // The same page read as UTF-8, and judged for a refusal, never crashes.
    const Text converted = PageTextFromBody(TextToBytes(pageText), "text/html; charset=utf-8");
    IsRefusal(200, converted);
    // A title or answer may itself hold line breaks, so the lists hold at least one line per title.
    if (CountLines(words) < titles || CountLines(answers) < titles)
        std::abort();
    InstallWindowSurface(nullptr);
    return 0;
}
