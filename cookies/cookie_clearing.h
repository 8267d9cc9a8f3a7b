// Reading and expiring a site's cookies in the store that every fetch uses.
#pragma once

#include "text/date_time.h"
#include "text/text.h"

namespace karvelo {

// Expires the cookies of url's host one by one until none is left. Puts "http://" in front of
// url when it has no http or https scheme. False when an expiry changed nothing.
bool ClearSiteCookies(Text& url);
// The cookie string of url's host, or the value of the cookie called name in it; empty when none.
Text ReadSiteCookies(const Text& url, const Text& name = {});
// The moment as a cookie expiry date: "Wed, 7-Jul-2010 10:16:39 GMT".
Text CookieExpiryText(DateTime moment);

}  // namespace karvelo
