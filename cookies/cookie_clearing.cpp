// Expires a site's cookies in the shared store and reads them back.
#include "cookies/cookie_clearing.h"

#include <algorithm>
#include <optional>
#include <set>

#include "cookies/site.h"
#include "platform/net/cookie_store.h"

namespace karvelo {

namespace {

// What the store is asked to fill: a longer cookie string reads as none.
constexpr int CookieBufferSize = 7500;

const Text WeekDays[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
const Text Months[] = {"Jan-", "Feb-", "Mar-", "Apr-", "May-", "Jun-",
                       "Jul-", "Aug-", "Sep-", "Oct-", "Nov-", "Dec-"};

}  // namespace

namespace {

// The name of the first cookie in a cookie string that is not among the skipped ones; nothing when
// every cookie is skipped or the string holds no "=".
std::optional<Text> FirstCookieName(const Text& cookies, const std::set<Text>& skipped)
{
    std::size_t from = 0;
    while (from < cookies.size()) {
        std::size_t end = cookies.find("; ", from);
        if (end == Text::npos) end = cookies.size();
        const Text entry = cookies.substr(from, end - from);
        const int p = FindText(entry, "=", 1);
        if (p < 1) return std::nullopt;
        Text name = TextLeft(entry, p - 1);
        if (!skipped.count(name)) return name;
        from = end + 2;
    }
    return std::nullopt;
}

}  // namespace

bool ClearSiteCookies(Text& url)
{
    // The domain comes from the url as given, before any scheme is put in front.
    const Text domain = CookieDomain(url);
    Text cookies = ReadSiteCookies(url);
    if (TextLeft(url, 7) != "http://" && TextLeft(url, 8) != "https://") url = ConcatText("http://", url);
    const Text address = ConcatText("http://", SiteHost(url));
    // A fixed moment in the past: the store drops a cookie that expires then.
    const Text expiry = CookieExpiryText(MakeTime(2010, 7, 7, 10, 16, 39));
    Text previous = cookies;
    std::set<Text> skipped;
    bool touched = false;
    while (!cookies.empty()) {
        const std::optional<Text> name = FirstCookieName(cookies, skipped);
        if (!name) break;
        // Once for a cookie of the host alone, once for one of the whole domain.
        Text data = ConcatText(*name, "=deleted; expires=", expiry, "; path=/");
        SetCookieForUrl(url, data);
        data = ConcatText(data, "; domain=", domain);
        SetCookieForUrl(url, data);
        touched = true;
        cookies = ReadSiteCookies(url);
        if (cookies == previous) {
            // Neither expiry fitted (another path, or a domain between the host and the site's):
            // remove it by the domain and path it was stored with, and if even that fails, leave
            // it and go on with the next one rather than stop.
            for (const StoredCookie& stored : CookiesForUrl(address))
                if (stored.name == *name) RemoveCookie(stored);
            cookies = ReadSiteCookies(url);
            if (cookies == previous) skipped.insert(*name);
        }
        previous = cookies;
    }
    // What the cookie string never shows: cookies past its 7,500 bytes, and HttpOnly ones.
    for (const StoredCookie& stored : CookiesForUrl(address)) {
        RemoveCookie(stored);
        touched = true;
    }
    if (touched) SaveCookieStore();
    return CookiesForUrl(address).empty();
}

std::vector<Text> RemainingSiteCookies(const Text& url)
{
    std::vector<Text> names;
    const Text address = ConcatText("http://", SiteHost(url));
    for (const StoredCookie& stored : CookiesForUrl(address))
        if (std::find(names.begin(), names.end(), stored.name) == names.end()) names.push_back(stored.name);
    return names;
}

Text ReadSiteCookies(const Text& url, const Text& name)
{
    // Read through the http address of the host, whatever the url's scheme.
    const Text address = ConcatText("http://", SiteHost(url));
    Text buffer = BlankText(CookieBufferSize);
    if (!ReadCookieString(address, CookieBufferSize, buffer)) return {};
    if (name.empty()) return buffer;
    // Found as plain text anywhere, and the byte after it taken for its "=".
    const int a = FindText(buffer, name, 1, true);
    if (a == -1) return {};
    const int b = FindText(buffer, ";", a, true);
    if (b > 0) return TextMid(buffer, a + TextLength(name) + 1, b - a - TextLength(name) - 1);
    return TextRight(buffer, TextLength(buffer) - a - TextLength(name));
}

Text CookieExpiryText(DateTime moment)
{
    const int day = DayOfWeek(moment);
    const int month = MonthOf(moment);
    const Text weekDay = day >= 1 && day <= 7 ? WeekDays[day - 1] : Text();
    const Text monthText = month >= 1 && month <= 12 ? Months[month - 1] : Text();
    return ConcatText(weekDay, NumberToText(DayOfMonth(moment)), "-", monthText, NumberToText(YearOf(moment)), " ",
                      NumberToText(HourOf(moment)), ":", NumberToText(MinuteOf(moment)), ":",
                      NumberToText(SecondOf(moment)), " GMT");
}

}  // namespace karvelo
