// Building the search URL and fetching one result page.
#include "harvest/search_request.h"

#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "surface/window_surface.h"
#include "harvest/harvest_run.h"
#include "harvest/result_extraction.h"
#include "harvest/result_page.h"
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

Text SearchUrl(const Text& encodedKeyword, int resultOffset)
{
    return ConcatText("http://", SearchHost, "/search?word=", encodedKeyword, "&lm=0&rn=10&sort=0&ie=gbk&pn=",
                      NumberToText(resultOffset));
}

namespace {

// A page that could not be fetched is asked for again after about one second, then two.
constexpr int RetryCount = 2;
double retryScale = 1.0;

// Lets the window work while we wait, and tells whether the run should go on.
bool KeepWaiting()
{
    ProcessEvents();
    return !SurfaceClosing();
}

// Waits about the given seconds, a little more or less so that clients do not retry in step.
void WaitBeforeRetry(double seconds)
{
    static std::minstd_rand spread(static_cast<unsigned>(std::random_device{}()));
    const double jitter = std::uniform_real_distribution<double>(0.8, 1.2)(spread);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds * jitter * retryScale));
    while (std::chrono::steady_clock::now() < until && KeepWaiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Connection refused, time-out, reset, a body cut short, or a server error: worth another try.
bool WorthRetrying(const FetchOutcome& outcome)
{
    // A page over the size we keep would only be cut again.
    if (!outcome.sent || outcome.capped || !outcome.stoppedRedirect.empty() || outcome.error == "stopped") return false;
    return !outcome.error.empty() || outcome.status >= 500;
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

FetchOutcome FetchWithRetries(const Text& url)
{
    FetchControl control;
    control.idle = KeepWaiting;
    // The site's human check is never fetched: it would only tell the site we are a program.
    control.stopRedirect = [](const std::string& location) { return IsVerificationUrl(location); };
    FetchOutcome outcome = HttpFetch(url, control);
    for (int retry = 1; retry <= RetryCount && WorthRetrying(outcome) && !SurfaceClosing(); ++retry) {
        WaitBeforeRetry(retry);
        if (SurfaceClosing()) break;
        outcome = HttpFetch(url, control);
    }
    return outcome;
}

}  // namespace

void SetRetryDelayScaleForTesting(double scale) { retryScale = scale > 0 ? scale : 1.0; }

void FetchResultPage()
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
    const FetchOutcome outcome = FetchWithRetries(SearchUrl(encoded, state.resultOffset));
    if (SurfaceClosing())
        return;
    state.pageText = PageTextFromBody(outcome.body, outcome.contentType);
    if (!outcome.stoppedRedirect.empty() || IsRefusal(outcome.status, state.pageText)) {
        report.refusedPage = PageProblem{page, RefusalReason(outcome)};
        return;
    }
    if (WorthRetrying(outcome) || !outcome.sent || outcome.capped)
        report.failedPages.push_back({page, FailureReason(outcome)});
    else
        ++report.pagesFetched;
    // Whatever the last answer carried is read like any page.
    ExtractResults(state.pageText);
}

}  // namespace karvelo
