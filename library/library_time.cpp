// The library's times (seconds since 1970, UTC) and where the default library lives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "base/user_folders.h"
#include "library/library.h"

namespace karvelo {

// Seconds since 1970 in UTC from the system clock, the unit every library time is kept and
// compared in.
std::int64_t LibraryNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string LibraryTimeText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime_r fails for a value the platform cannot break into calendar parts; the empty text
    // then stands in for the time.
    if (!gmtime_r(&time, &parts)) return {};
    char text[32];
    // Always twenty characters in UTC with a trailing Z, which the 32-byte buffer holds with its
    // terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Takes a bare date of ten characters (midnight), a date and time with seconds, or a
// sixteen-character one with minutes only; T or a space may part date from time, and only Z may
// follow.
bool ParseLibraryTime(std::string_view text, std::int64_t& seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char rest[8] = {};
    const std::string copy(text);
    int fields = 0;
    if (copy.size() == 10)
        fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3 ? 3 : 0;
    else if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%7s", &year, &month, &day, &hour, &minute, &second, rest) >= 6)
        fields = 6;
    else if (copy.size() == 16 && std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d", &year, &month, &day, &hour, &minute) == 5)
        fields = 5;
    if (fields == 0) return false;
    if (rest[0] != '\0' && std::string(rest) != "Z") return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the parts as UTC, where mktime would apply the local zone, and carries a second
    // of 60 into the next minute.
    seconds = static_cast<std::int64_t>(timegm(&parts));
    return true;
}

std::string DefaultLibraryPath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is passed over for the home folder's .local/share.
    std::string folder = data && *data == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    return folder + "/karvelo/library.sqlite";
}

}  // namespace karvelo
