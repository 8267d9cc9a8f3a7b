// Building the search URL and fetching one result page.
#include "classic/search_request.h"

#include <string>
#include <string_view>

#include "surface/window_surface.h"
#include "classic/harvest_run.h"
#include "classic/result_extraction.h"
#include "page/result_page.h"
#include "platform/net/http_client.h"
#include "text/charset.h"

namespace karvelo {

Text UrlEncodeBytes(const Text& text, bool keepSafe)
{
    Text result;
    result.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool safe = (byte >= 0x2C && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5A) ||
                          (byte >= 0x61 && byte <= 0x7A);
        if (keepSafe && safe)
            result += text[i];
        else
            result += PercentEncodeAll(std::string_view(text).substr(i, 1));
        // The window stays responsive while a long keyword is encoded.
        ProcessEvents();
    }
    return result;
}

namespace {

// Lets the window work while we wait, and tells whether the run should go on.
bool KeepWaiting()
{
    ProcessEvents();
    return !SurfaceClosing();
}

// Refused before sending, cut at the cap, broken off, or a server error after its retries.
bool PageFailed(const FetchOutcome& outcome)
{
    if (!outcome.stoppedRedirect.empty()) return false;
    return !outcome.sent || outcome.capped || !outcome.error.empty() || outcome.status >= 500;
}

std::string FailureReason(const FetchOutcome& outcome)
{
    if (!outcome.sent) return "request not sent: " + outcome.error;
    if (outcome.capped) return "page too large, cut";
    if (!outcome.error.empty()) return outcome.error;
    return "HTTP " + std::to_string(outcome.status);
}

std::string RefusalReason(const FetchOutcome& outcome)
{
    if (!outcome.stoppedRedirect.empty()) return "HTTP " + std::to_string(outcome.status) + " -> " + outcome.stoppedRedirect;
    if (outcome.status == 403 || outcome.status == 429) return "HTTP " + std::to_string(outcome.status);
    return "HTTP " + std::to_string(outcome.status) + ", verification page";
}

FetchOutcome FetchPage(const Text& url, const FetchLimits& limits)
{
    FetchControl control;
    control.idle = KeepWaiting;
    // The site's human check is never fetched: it would only tell the site we are a program.
    control.stopRedirect = [](const std::string& location) { return IsVerificationUrl(location); };
    return HttpFetch(url, control, limits);
}

}  // namespace

void FetchResultPage(const FetchLimits& limits)
{
    HarvestState& state = TheHarvestState();
    HarvestReport& report = TheHarvestReport();
    const Text keyword = ReadControlText(Control::编辑框3);
    const Text encoded = UrlEncodeBytes(keyword);
    // The window may have been closed while it handled input during the encoding.
    if (SurfaceClosing())
        return;
    const int page = state.resultOffset / 10 + 1;
    ++report.pagesRequested;
    const FetchOutcome outcome = FetchPage(SearchUrl(encoded, state.resultOffset), limits);
    if (SurfaceClosing())
        return;
    state.pageText = PageTextFromBody(outcome.body, outcome.contentType);
    if (!outcome.stoppedRedirect.empty() || IsRefusal(outcome.status, state.pageText)) {
        report.refusedPage = PageProblem{page, RefusalReason(outcome)};
        return;
    }
    if (PageFailed(outcome))
        report.failedPages.push_back({page, FailureReason(outcome)});
    else
        ++report.pagesFetched;
    // Whatever the last answer carried is read like any page.
    ExtractResults(state.pageText);
}

}  // namespace karvelo
