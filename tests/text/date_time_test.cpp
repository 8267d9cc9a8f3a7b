// Date-times as days since 30 December 1899: calendar parts, weekdays, clamps and rounding.
#include <limits>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/date_time.h"

namespace karvelo {
namespace {

// Expected parts of a moment. The weekday counts 1 for Sunday through 7 for Saturday, as day 0 (7)
// and day 1 (1) show.
struct Calendar {
    int year, month, day, hour, minute, second, weekday;
};

struct MomentCase {
    const char* name;
    DateTime moment;
    Calendar expected;
};

class DatePartsTable : public testing::TestWithParam<MomentCase> {};

TEST_P(DatePartsTable, TakesTheCalendarApart)
{
    const DateTime m = GetParam().moment;
    const Calendar& e = GetParam().expected;
    EXPECT_EQ(YearOf(m), e.year);
    EXPECT_EQ(MonthOf(m), e.month);
    EXPECT_EQ(DayOfMonth(m), e.day);
    EXPECT_EQ(HourOf(m), e.hour);
    EXPECT_EQ(MinuteOf(m), e.minute);
    EXPECT_EQ(SecondOf(m), e.second);
    EXPECT_EQ(DayOfWeek(m), e.weekday);
}

// One second as a fraction of a day, 1/86400.
constexpr double oneSecond = 1.0 / 86400.0;

// Parts are rounded to the nearest second: 0.4 s before midnight of day 40000 becomes 00:00:00 of
// the next date, and 0.6 s becomes 23:59:59. For negative values the fraction counts forward from
// the whole day, so -1.25 is day -1 at 06:00. Values outside -657434 to 2958465, infinity
// included, read as the first or last representable day.
const MomentCase momentCases[] = {
    {"day_zero_is_a_saturday", 0.0, {1899, 12, 30, 0, 0, 0, 7}},
    {"day_one_is_a_sunday", 1.0, {1899, 12, 31, 0, 0, 0, 1}},
    {"noon_of_day_two", 2.5, {1900, 1, 1, 12, 0, 0, 2}},
    {"point_four_seconds_before_midnight_rounds_to_the_next_day", 40000.0 - 0.4 * oneSecond,
     {2009, 7, 6, 0, 0, 0, 2}},
    {"point_six_seconds_before_midnight_is_the_last_second", 40000.0 - 0.6 * oneSecond,
     {2009, 7, 5, 23, 59, 59, 1}},
    {"before_day_zero_the_fraction_runs_forward", -1.25, {1899, 12, 29, 6, 0, 0, 6}},
    {"first_representable_day", -657434.0, {100, 1, 1, 0, 0, 0, 6}},
    {"below_the_first_day_is_clamped", -1e9, {100, 1, 1, 0, 0, 0, 6}},
    {"last_representable_day", 2958465.0, {9999, 12, 31, 0, 0, 0, 6}},
    {"above_the_last_day_is_clamped", 1e12, {9999, 12, 31, 0, 0, 0, 6}},
    {"infinity_is_clamped", std::numeric_limits<double>::infinity(), {9999, 12, 31, 0, 0, 0, 6}},
    {"leap_day_of_2000", 36585.0, {2000, 2, 29, 0, 0, 0, 3}},
};

INSTANTIATE_TEST_SUITE_P(DateTime, DatePartsTable, testing::ValuesIn(momentCases), CaseName{});

struct MakeCase {
    const char* name;
    int year, month, day, hour, minute, second;
    Calendar expected;
};

class MakeTimeTable : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeTimeTable, ClampsAndRoundTrips)
{
    const MakeCase& c = GetParam();
    const DateTime m = MakeTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    const Calendar& e = c.expected;
    EXPECT_EQ(YearOf(m), e.year);
    EXPECT_EQ(MonthOf(m), e.month);
    EXPECT_EQ(DayOfMonth(m), e.day);
    EXPECT_EQ(HourOf(m), e.hour);
    EXPECT_EQ(MinuteOf(m), e.minute);
    EXPECT_EQ(SecondOf(m), e.second);
    EXPECT_EQ(DayOfWeek(m), e.weekday);
}

// MakeTime clamps each part to its own range rather than carrying it over: month 13 is December,
// day 31 of April is the 30th, hour 24 is 23 and negative parts are 0. In the last row each int
// extreme is clamped: year to 100, month to 12, day to 31, hour to 0, minute to 59, second to 0.
const MakeCase makeCases[] = {
    {"the_cookie_expiry_moment_is_a_wednesday", 2010, 7, 7, 10, 16, 39, {2010, 7, 7, 10, 16, 39, 4}},
    {"february_30_in_a_common_year", 2011, 2, 30, 0, 0, 0, {2011, 2, 28, 0, 0, 0, 2}},
    {"february_30_in_a_leap_year", 2012, 2, 30, 0, 0, 0, {2012, 2, 29, 0, 0, 0, 4}},
    {"february_29_in_a_century_year", 1900, 2, 29, 0, 0, 0, {1900, 2, 28, 0, 0, 0, 4}},
    {"february_29_in_a_fourth_century_year", 2000, 2, 29, 0, 0, 0, {2000, 2, 29, 0, 0, 0, 3}},
    {"month_thirteen_is_december", 2010, 13, 1, 0, 0, 0, {2010, 12, 1, 0, 0, 0, 4}},
    {"month_zero_is_january", 2010, 0, 1, 0, 0, 0, {2010, 1, 1, 0, 0, 0, 6}},
    {"year_fifty_is_year_one_hundred", 50, 1, 1, 0, 0, 0, {100, 1, 1, 0, 0, 0, 6}},
    {"year_beyond_9999_is_9999", 12000, 12, 31, 0, 0, 0, {9999, 12, 31, 0, 0, 0, 6}},
    {"day_zero_is_the_first", 2010, 7, 0, 0, 0, 0, {2010, 7, 1, 0, 0, 0, 5}},
    {"day_31_of_april_is_the_30th", 2010, 4, 31, 0, 0, 0, {2010, 4, 30, 0, 0, 0, 6}},
    {"day_99_is_the_month_end", 2010, 1, 99, 0, 0, 0, {2010, 1, 31, 0, 0, 0, 1}},
    {"hour_24_is_23", 2010, 7, 7, 24, 0, 0, {2010, 7, 7, 23, 0, 0, 4}},
    {"negative_parts_are_zero", 2010, 7, 7, -1, -1, -1, {2010, 7, 7, 0, 0, 0, 4}},
    {"minute_and_second_60_are_59", 2010, 7, 7, 0, 60, 60, {2010, 7, 7, 0, 59, 59, 4}},
    {"last_second_of_a_day_before_1899", 1800, 1, 1, 23, 59, 59, {1800, 1, 1, 23, 59, 59, 4}},
    {"extreme_integers_are_clamped", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
     std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
     std::numeric_limits<int>::min(), {100, 12, 31, 0, 59, 0, 6}},
};

INSTANTIATE_TEST_SUITE_P(DateTime, MakeTimeTable, testing::ValuesIn(makeCases), CaseName{});

TEST(MakeTime, CountsDaysSince30December1899)
{
    EXPECT_EQ(MakeTime(1899, 12, 30), 0.0);
    EXPECT_EQ(MakeTime(1900, 1, 1, 12), 2.5);
    EXPECT_EQ(MakeTime(100, 1, 1), -657434.0);
    EXPECT_EQ(MakeTime(9999, 12, 31), 2958465.0);
    // Before day zero the time adds to the magnitude: day -1 at 06:00 is -1 - 0.25 = -1.25, not
    // -0.75.
    EXPECT_EQ(MakeTime(1899, 12, 29, 6), -1.25);
}

TEST(MakeTime, OmittedPartsMeanTheFirstOfJanuaryAtMidnightClampedToYear100)
{
    // A call with no arguments lands on the first representable day, the same value as
    // MakeTime(100, 1, 1).
    EXPECT_EQ(MakeTime(), MakeTime(100, 1, 1, 0, 0, 0));
    EXPECT_EQ(MakeTime(2010), MakeTime(2010, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace karvelo
