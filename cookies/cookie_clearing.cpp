// Expires a site's cookies in the shared store and reads them back.
#include "cookies/cookie_clearing.h"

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

bool ClearSiteCookies(Text& url)
{
    // The domain comes from the url as given, before any scheme is put in front.
    const Text domain = CookieDomain(url);
    Text cookies = ReadSiteCookies(url);
    if (TextLeft(url, 7) != "http://" && TextLeft(url, 8) != "https://") url = ConcatText("http://", url);
    // A fixed moment in the past: the store drops a cookie that expires then.
    const Text expiry = CookieExpiryText(MakeTime(2010, 7, 7, 10, 16, 39));
    Text previous = cookies;
    bool touched = false;
    bool result = true;
    while (!cookies.empty()) {
        const int p = FindText(cookies, "=", 1);
        if (p < 1) break;
        const Text name = TextLeft(cookies, p - 1);
        // Once for a cookie of the host alone, once for one of the whole domain.
        Text data = ConcatText(name, "=deleted; expires=", expiry, "; path=/");
        SetCookieForUrl(url, data);
        data = ConcatText(data, "; domain=", domain);
        SetCookieForUrl(url, data);
        touched = true;
        cookies = ReadSiteCookies(url);
        // Nothing went: trying the same cookie again would never end.
        if (cookies == previous) {
            result = false;
            break;
        }
        previous = cookies;
    }
    if (touched) SaveCookieStore();
    return result;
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
