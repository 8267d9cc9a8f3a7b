/*
 * Expires the cookies of a fixed address one name at a time, each set once for the host and once
 * with a domain attribute.
 */
#include "cookies/cookie_clearing.h"
#include "platform/net/cookie_store.h"
#include "app/window_surface.h"
namespace karvelo {
bool ClearSiteCookies(Text& url) {
  ProcessEvents(); ProcessEvents(); ProcessEvents();
  Text cookies; if (!ReadCookieString("http://www.zhidao.baidu.com", 7500, cookies)) cookies.clear();
  Text previous = cookies;
  while (!cookies.empty()) {
    auto p = cookies.find('='); if (p == Text::npos) return true;
    Text name = cookies.substr(0, p);
    Text data = name + "=deleted; expires=Wed, 7-Jul-2010 10:16:39 GMT; path=/";
    SetCookieForUrl(url, data);
    SetCookieForUrl(url, data + "; domain=baidu.com");
    if (!ReadCookieString("http://www.zhidao.baidu.com", 7500, cookies)) cookies.clear();
    // A cookie the expiry leaves in place ends the run with false, the store unsaved.
    if (cookies == previous) return false;
    previous = cookies;
  }
  SaveCookieStore();
  return true;
}
}
