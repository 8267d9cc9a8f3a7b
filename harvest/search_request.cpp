// Building the search URL and fetching one result page.
#include "harvest/search_request.h"

#include "surface/window_surface.h"
#include "harvest/harvest_run.h"
#include "harvest/result_extraction.h"
#include "platform/net/http_client.h"

namespace karvelo {

Text UrlEncodeBytes(const Text& text, bool keepSafe)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    Text result;
    result.reserve(text.size() * 3);
    for (unsigned char byte : text) {
        const bool safe = (byte >= 0x2C && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5A) ||
                          (byte >= 0x61 && byte <= 0x7A);
        if (keepSafe && safe) {
            result += static_cast<char>(byte);
        } else {
            result += '%';
            result += hexDigits[byte >> 4];
            result += hexDigits[byte & 0x0F];
        }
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

void FetchResultPage()
{
    HarvestState& state = TheHarvestState();
    const Text keyword = ReadControlText(Control::编辑框3);
    const Text encoded = UrlEncodeBytes(keyword);
    // The window may have been closed while it handled input during the encoding.
    if (SurfaceClosing())
        return;
    const Bytes body = HttpGet(SearchUrl(encoded, state.resultOffset));
    state.pageText = BytesToText(body);
    ExtractResults(state.pageText);
}

}  // namespace karvelo
