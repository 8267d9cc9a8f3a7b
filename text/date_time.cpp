// Date-times as days since 30 December 1899, with their calendar parts.
#include "text/date_time.h"

#include <algorithm>
#include <cmath>

namespace karvelo {

namespace {

constexpr double firstDay = -657434.0;  // 1 January 100
constexpr double lastDay = 2958465.0;   // 31 December 9999
constexpr long long daysFrom1970To1899 = 25569;  // 30 December 1899 lies this many days before 1 January 1970
constexpr int secondsPerDay = 86400;

struct CivilDate {
    long long year;
    int month;
    int day;
};

// Days since 1 January 1970 of a proleptic Gregorian date (Hinnant's days_from_civil).
long long DaysFromCivil(long long year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(long long days)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : lengths[month - 1];
}

struct Parts {
    long long days;  // since 30 December 1899
    int secondOfDay;
};

// Before 1899 the whole days count down while the fraction still runs forward through the day,
// so -1.25 is 29 December 1899 at 06:00: the day is the value cut toward zero.
Parts SplitMoment(DateTime moment)
{
    if (std::isnan(moment)) {
        moment = 0.0;
    }
    moment = std::clamp(moment, firstDay, lastDay);
    // Half a second away from zero, so the parts come out to the nearest second.
    const double halfSecond = 0.5 / secondsPerDay;
    moment += moment >= 0 ? halfSecond : -halfSecond;
    const double whole = std::trunc(moment);
    const double fraction = std::fabs(moment - whole);
    const int second = std::min(static_cast<int>(fraction * secondsPerDay), secondsPerDay - 1);
    return {static_cast<long long>(whole), second};
}

CivilDate DateOf(DateTime moment)
{
    return CivilFromDays(SplitMoment(moment).days - daysFrom1970To1899);
}

}  // namespace

int YearOf(DateTime moment)
{
    return static_cast<int>(DateOf(moment).year);
}

int MonthOf(DateTime moment)
{
    return DateOf(moment).month;
}

int DayOfMonth(DateTime moment)
{
    return DateOf(moment).day;
}

int HourOf(DateTime moment)
{
    return SplitMoment(moment).secondOfDay / 3600;
}

int MinuteOf(DateTime moment)
{
    return SplitMoment(moment).secondOfDay / 60 % 60;
}

int SecondOf(DateTime moment)
{
    return SplitMoment(moment).secondOfDay % 60;
}

int DayOfWeek(DateTime moment)
{
    // Day 0 was a Saturday, weekday 7.
    const long long days = SplitMoment(moment).days;
    return static_cast<int>(((days % 7 + 7) % 7 + 6) % 7) + 1;
}

DateTime MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    year = std::clamp(year, 100, 9999);
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    day = std::min(day, DaysInMonth(year, month));
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);
    second = std::clamp(second, 0, 59);
    const long long days = DaysFromCivil(year, month, day) + daysFrom1970To1899;
    const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / secondsPerDay;
    // Before day 0 the time of day still adds to the distance from zero.
    return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

}  // namespace karvelo
