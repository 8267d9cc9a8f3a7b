// Splitting a URL with libcurl's parser.
#include "platform/net/url_parts.h"

#include <memory>

#include <curl/curl.h>

namespace karvelo {

std::optional<UrlParts> SplitUrl(const Text& url, bool pathAsIs)
{
    // c_str() would end the text at an embedded NUL, so libcurl would parse a shorter URL than the
    // caller gave.
    if (url.find('\0') != Text::npos) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    // CURLU_NON_SUPPORT_SCHEME lets a scheme that libcurl cannot fetch still parse.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (pathAsIs ? CURLU_PATH_AS_IS : 0u);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return std::nullopt;
    // A part libcurl lacks, such as an absent query, comes back empty. libcurl's allocated copy is
    // freed once it has been copied.
    auto part = [&](CURLUPart which) -> std::string {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || !text) return {};
        std::string result(text);
        curl_free(text);
        return result;
    };
    UrlParts parts{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PATH), part(CURLUPART_QUERY)};
    if (parts.host.empty()) return std::nullopt;
    return parts;
}

}  // namespace karvelo
