// Date-times as days since 30 December 1899, with their calendar parts.
#pragma once

namespace karvelo {

using DateTime = double;

int YearOf(DateTime moment);
int MonthOf(DateTime moment);
int DayOfMonth(DateTime moment);
int HourOf(DateTime moment);
int MinuteOf(DateTime moment);
int SecondOf(DateTime moment);
// 1 for Sunday up to 7 for Saturday.
int DayOfWeek(DateTime moment);
DateTime MakeTime(int year = 1, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0);

}  // namespace karvelo
