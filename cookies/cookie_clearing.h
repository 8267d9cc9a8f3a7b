// Reading and expiring a site's cookies in the store that every fetch uses.
#pragma once

#include <vector>

#include "text/date_time.h"
#include "text/text.h"

namespace karvelo {

// Expires every cookie the store would send to url's host, one by one; a cookie that resists is
// left and the next one tried. Puts "http://" in front of url when it has no http or https
// scheme. True when none is left.
bool ClearSiteCookies(Text& url);
// The names of the cookies the store would still send to url's host.
std::vector<Text> RemainingSiteCookies(const Text& url);
// The cookie string of url's host, or the value of the cookie called name in it; empty when none.
Text ReadSiteCookies(const Text& url, const Text& name = {});
// The moment as a cookie expiry date: "Wed, 7-Jul-2010 10:16:39 GMT".
Text CookieExpiryText(DateTime moment);

}  // namespace karvelo
