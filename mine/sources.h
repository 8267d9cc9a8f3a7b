// The mining sources: the request each one is asked with and how its answer is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "page/result_page.h"
#include "text/charset.h"

namespace karvelo {

// Whether the source is the question site (result pages) rather than a suggestion list.
bool IsQuestionSite(const std::string& source);

// The URL that asks the source about a UTF-8 keyword, percent-encoded in the charset the host
// wants (GBK for the question site, Baidu and Sogou); pn is the result offset of the question site.
// Empty when the host wants GBK and the keyword holds a character GBK cannot.
std::string MineRequestUrl(const std::string& source, const std::string& keyword, int pn);

// What an answer of a source holds, in UTF-8. A suggestion answer yields titles only.
struct SourceAnswer {
    bool readable = false;
    std::string problem;  // why it could not be read
    std::vector<PageItem> items;
};

// Reads the body of a suggestion source's answer (not the question site). The Content-Type's
// charset wins over the source's own. An answer over 1 MiB, nested deeper than any list, cut off,
// or without what the source always sends is unreadable, with the reason: a failed request.
SourceAnswer ReadSuggestions(const std::string& source, const Bytes& body, const std::string& contentType);

// Bytes for a message: printable ASCII as it is, every other byte as \xNN, at most `limit` bytes
// of the input, "..." when there were more.
std::string QuotedBytes(std::string_view bytes, std::size_t limit);

// The JSON value inside a script answer: the first object or array, Baidu's bare keys quoted,
// single-quoted strings and comments turned into JSON. Empty when there is none.
std::string ScriptPayloadAsJson(const std::string& script);

}  // namespace karvelo
