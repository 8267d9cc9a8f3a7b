// Inside the net library only: one cookie as a line of a Netscape cookie file, the format of the
// store's file and of libcurl's cookie list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvelo {

struct CookieLine {
    bool httpOnly = false;
    std::string domain;  // lower-case, without a leading dot
    bool tailMatch = false;
    std::string path;
    bool secure = false;
    std::int64_t expires = 0;  // 0: a session cookie
    std::string name;
    std::string value;
};

// Nothing for a comment, a blank line or anything that is not a well-formed cookie line.
std::optional<CookieLine> ParseNetscapeLine(std::string line);
std::string NetscapeLine(const CookieLine& cookie);

// A cookie that outlives the session and has not expired by now.
bool Lasting(const CookieLine& cookie, std::int64_t now);

// Control bytes other than (with allowTab) the tab: they would split or spoil a line.
bool HasControlBytes(const std::string& text, bool allowTab);

// A decimal of at most 18 characters, optionally negative; nothing for anything else.
std::optional<std::int64_t> ParseCookieInteger(const std::string& text);

}  // namespace karvelo
