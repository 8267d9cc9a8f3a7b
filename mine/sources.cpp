// Requests to the five sources and the reading of the four suggestion formats.
#include "mine/sources.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "page/search_url.h"
#include "mine/mine_limits.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

using Json = nlohmann::json;

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The end of the string literal that opens at `at` (one past its closing quote), or npos.
std::size_t StringEnd(const std::string& text, std::size_t at)
{
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    return std::string::npos;
}

// The end of the comment that opens at `at`, or at itself when none opens there.
std::size_t CommentEnd(const std::string& text, std::size_t at)
{
    if (text.compare(at, 2, "/*") == 0) {
        const std::size_t close = text.find("*/", at + 2);
        return close == std::string::npos ? text.size() : close + 2;
    }
    if (text.compare(at, 2, "//") == 0) {
        const std::size_t line = text.find('\n', at);
        return line == std::string::npos ? text.size() : line;
    }
    return at;
}

// Suggestion lists nest three or four levels deep; deeper brackets are refused before parsing.
constexpr int MaxNesting = 32;
// Raw bytes quoted in a message, at most.
constexpr std::size_t MaxQuotedBytes = 200;

// The first object or array outside string literals and comments, with its brackets; empty when
// there is none, with `tooDeep` set when its brackets nest deeper than any list of a source.
std::string FirstValue(const std::string& text, bool& tooDeep)
{
    std::size_t start = std::string::npos;
    int level = 0;
    tooDeep = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = StringEnd(text, i);
            if (end == std::string::npos) return {};
            i = end;
            continue;
        }
        if (c == '/') {
            const std::size_t end = CommentEnd(text, i);
            if (end != i) {
                i = end;
                continue;
            }
        }
        if (c == '{' || c == '[') {
            if (level++ == 0) start = i;
            if (level > MaxNesting) {
                tooDeep = true;
                return {};
            }
        } else if ((c == '}' || c == ']') && level > 0) {
            if (--level == 0) return text.substr(start, i + 1 - start);
        }
        ++i;
    }
    return {};
}

// A script literal as JSON: bare keys quoted, 'strings' double-quoted, comments dropped.
std::string LiteralAsJson(const std::string& literal)
{
    std::string json;
    json.reserve(literal.size() + 16);
    char lastSignificant = 0;
    for (std::size_t i = 0; i < literal.size();) {
        const char c = literal[i];
        if (c == '"') {
            const std::size_t end = StringEnd(literal, i);
            if (end == std::string::npos) return {};
            json.append(literal, i, end - i);
            i = end;
            lastSignificant = '"';
            continue;
        }
        if (c == '\'') {
            const std::size_t end = StringEnd(literal, i);
            if (end == std::string::npos) return {};
            json += '"';
            for (std::size_t k = i + 1; k + 1 < end; ++k) {
                if (literal[k] == '\\' && literal[k + 1] == '\'') {
                    json += '\'';
                    ++k;
                } else if (literal[k] == '\\') {
                    json += literal[k];
                    json += literal[++k];
                } else if (literal[k] == '"') {
                    json += "\\\"";
                } else {
                    json += literal[k];
                }
            }
            json += '"';
            i = end;
            lastSignificant = '"';
            continue;
        }
        if (c == '/') {
            const std::size_t end = CommentEnd(literal, i);
            if (end != i) {
                json += ' ';
                i = end;
                continue;
            }
        }
        if (IsIdentifierStart(c)) {
            std::size_t end = i;
            while (end < literal.size() && IsIdentifierPart(literal[end]))
                ++end;
            std::size_t next = end;
            while (next < literal.size() && IsAsciiBlank(literal[next]))
                ++next;
            const bool key = (lastSignificant == '{' || lastSignificant == ',') && next < literal.size() &&
                             literal[next] == ':';
            if (key)
                json += '"' + literal.substr(i, end - i) + '"';
            else
                json.append(literal, i, end - i);
            i = end;
            lastSignificant = 'a';
            continue;
        }
        json += c;
        if (!IsAsciiBlank(c)) lastSignificant = c;
        ++i;
    }
    return json;
}

bool SourceSpeaksGbk(const std::string& source) { return source == "baidu" || source == "sogou"; }

// The hosts whose requests carry the keyword's GBK bytes.
bool SourceWantsGbk(const std::string& source) { return source == "zhidao" || SourceSpeaksGbk(source); }

// The body as UTF-8, ready for the JSON reader.
std::string BodyAsUtf8(const std::string& source, const Bytes& body, const std::string& contentType)
{
    std::string raw(body.begin(), body.end());
    const std::string charset = CharsetFromContentType(contentType);
    bool gbk = SourceSpeaksGbk(source);
    if (charset == "utf-8" || charset == "utf8")
        gbk = false;
    else if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936")
        gbk = true;
    return gbk ? GbkToUtf8(GbkText{std::move(raw)}) : raw;
}

void AddTitle(SourceAnswer& answer, const Json& value)
{
    if (value.is_string()) answer.items.push_back({DropControlCharactersUtf8(value.get<std::string>()), {}});
}

// Reads the payload into answer.items; false when its shape is not the source's.
bool ReadPayload(const std::string& source, const Json& payload, SourceAnswer& answer)
{
    if (source == "baidu") {
        if (!payload.is_object()) return false;
        if (payload.contains("s")) {
            if (!payload["s"].is_array()) return false;
            for (const Json& item : payload["s"])
                AddTitle(answer, item);
        }
        // Newer answers list their suggestions as objects under "g".
        if (payload.contains("g") && answer.items.empty()) {
            if (!payload["g"].is_array()) return false;
            for (const Json& item : payload["g"])
                if (item.is_object() && item.contains("q")) AddTitle(answer, item["q"]);
        }
        return true;
    }
    if (source == "so") {
        // 360 always sends its list, empty when it has nothing.
        if (!payload.is_object() || !payload.contains("result") || !payload["result"].is_array()) return false;
        for (const Json& item : payload["result"])
            if (item.is_object() && item.contains("word")) AddTitle(answer, item["word"]);
        return true;
    }
    if (source == "sogou") {
        if (!payload.is_array()) return false;
        if (payload.size() < 2) return true;
        if (!payload[1].is_array()) return false;
        for (const Json& item : payload[1])
            AddTitle(answer, item);
        return true;
    }
    if (source == "bing") {
        // Bing always sends "AS" with the query or the results; "Results" only when it has some.
        if (!payload.is_object() || !payload.contains("AS")) return false;
        const Json& as = payload["AS"];
        if (!as.is_object() || (!as.contains("Query") && !as.contains("Results"))) return false;
        if (!as.contains("Results")) {
            const bool saysNone = !as.contains("FullResults") || (as["FullResults"].is_number() && as["FullResults"] == 0);
            return saysNone;
        }
        if (!as["Results"].is_array()) return false;
        for (const Json& result : as["Results"]) {
            if (!result.is_object() || !result.contains("Suggests") || !result["Suggests"].is_array()) continue;
            for (const Json& suggest : result["Suggests"])
                if (suggest.is_object() && suggest.contains("Txt")) AddTitle(answer, suggest["Txt"]);
        }
        return true;
    }
    return false;
}

}  // namespace

bool IsQuestionSite(const std::string& source) { return source == "zhidao"; }

std::string MineRequestUrl(const std::string& source, const std::string& keyword, int pn)
{
    // The one place a keyword meets a host's charset: GBK bytes where the host wants GBK. A keyword
    // GBK cannot hold is not asked there (a '?' in its place would ask something else).
    if (SourceWantsGbk(source) && !HasGbkForm(keyword)) return {};
    const auto gbk = [&] { return PercentEncodeAll(Utf8ToGbk(keyword).bytes); };
    if (source == "zhidao") return SearchUrl(gbk(), pn);
    if (source == "baidu") return "http://suggestion.baidu.com/su?wd=" + gbk() + "&p=3&cb=window.baidu.sug";
    if (source == "so")
        return "http://sug.so.360.cn/suggest?word=" + PercentEncodeAll(keyword) + "&encodein=utf-8&encodeout=utf-8&format=json";
    if (source == "sogou") return "http://w.sugg.sogou.com/sugg/ajaj_json.jsp?key=" + gbk() + "&type=web";
    if (source == "bing") return "http://api.bing.com/qsonhs.aspx?type=cb&q=" + PercentEncodeAll(keyword) + "&cb=callback";
    return {};
}

std::string ScriptPayloadAsJson(const std::string& script)
{
    bool tooDeep = false;
    const std::string value = FirstValue(script, tooDeep);
    return value.empty() ? std::string() : LiteralAsJson(value);
}

std::string QuotedBytes(std::string_view bytes, std::size_t limit)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string quoted;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            quoted += static_cast<char>(c);
        } else {
            quoted += "\\x";
            quoted += hexDigits[c >> 4];
            quoted += hexDigits[c & 0x0F];
        }
    }
    if (bytes.size() > limit) quoted += "...";
    return quoted;
}

SourceAnswer ReadSuggestions(const std::string& source, const Bytes& body, const std::string& contentType)
{
    SourceAnswer answer;
    if (body.size() > MaxSuggestionAnswerBytes) {
        answer.problem = "answer too large (" + std::to_string(body.size()) + " bytes)";
        return answer;
    }
    bool tooDeep = false;
    const std::string value = FirstValue(BodyAsUtf8(source, body, contentType), tooDeep);
    const std::string json = value.empty() ? std::string() : LiteralAsJson(value);
    if (json.empty()) {
        answer.problem = tooDeep      ? "unreadable answer: brackets nested too deeply"
                         : body.empty() ? "empty answer"
                                        : "no suggestion list in the answer";
        return answer;
    }
    try {
        const Json payload = Json::parse(json);
        if (!ReadPayload(source, payload, answer)) {
            answer.items.clear();
            answer.problem = "the answer is not in the source's format";
            return answer;
        }
    } catch (const std::exception& error) {
        answer.items.clear();
        // The parser quotes what it read: bytes from the network, shown escaped and short.
        answer.problem = "unreadable answer: " + QuotedBytes(error.what(), MaxQuotedBytes);
        return answer;
    }
    answer.readable = true;
    return answer;
}

}  // namespace karvelo
