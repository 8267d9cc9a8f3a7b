// CSV cells and rows as spreadsheets read them: one writer for every CSV the program makes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

// One cell: quoted when it holds a comma, a quote or a line break, its quotes doubled. A cell
// that starts with = + - @, a tab or a carriage return gets a leading ' first, so a spreadsheet
// shows it as text instead of running it as a formula.
std::string CsvField(std::string_view utf8);

// The cells joined by ',' and ended by "\r\n".
std::string CsvRow(const std::vector<std::string>& fields);

}  // namespace karvelo
