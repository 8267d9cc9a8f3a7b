// The one cookie store behind every fetch, kept between runs in a Netscape cookie file.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

namespace karvelo {

// Puts the cookie string that applies to url ("name=value" joined by "; ", HttpOnly cookies
// left out) into cookies. False, leaving cookies alone, when none applies or when the string
// with its terminating NUL needs more than capacity bytes.
bool ReadCookieString(const Text& url, int capacity, Text& cookies);

// Stores one cookie for url from Set-Cookie data such as "k=v; expires=...; path=/; domain=d".
// An expiry in the past removes the cookie of the same domain, host-only flag, path and name.
// False when the url or the data cannot be used.
bool SetCookieForUrl(const Text& url, const Text& data);

// One cookie of the store, as much as it takes to name it exactly.
struct StoredCookie {
    std::string name;
    std::string domain;  // lower-case, without a leading dot
    std::string path;
    bool hostOnly = true;
    bool httpOnly = false;
};

// Every cookie the store would send with a request to url, HttpOnly ones included, however long
// their cookie string would be.
std::vector<StoredCookie> CookiesForUrl(const Text& url);
// Removes exactly that cookie; true when the store no longer holds it.
bool RemoveCookie(const StoredCookie& cookie);

// Replaces the cookie file with the store's lasting cookies; true when the new file is in place.
bool SaveCookieStore();

// $XDG_DATA_HOME/karvelo/cookies.txt, or ~/.local/share/karvelo/cookies.txt; empty when
// neither can be told.
Text CookieStorePath();

// Tests only: forgets the store in memory without saving, so the next use loads it afresh.
void ResetCookieStoreForTesting();

}  // namespace karvelo
