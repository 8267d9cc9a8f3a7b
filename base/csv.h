// CSV cells and rows as spreadsheets read them: one writer and one reader for every CSV the program
// makes or takes back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

// One cell: quoted when it holds a comma, a quote or a line break, its quotes doubled. A cell
// that starts with = + - @, a tab or a carriage return (after any ' it starts with) gets a
// leading ' first, so a spreadsheet shows it as text instead of running it as a formula.
std::string CsvField(std::string_view utf8);

// The cells joined by ',' and ended by "\r\n".
std::string CsvRow(const std::vector<std::string>& fields);

// A cell as it was before CsvField guarded it against being taken for a formula.
std::string UnguardedCsvCell(std::string cell);

struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line = 1;    // the line it starts on, from 1
    std::size_t end = 0;     // the offset just past its line break
    bool complete = true;    // false for a last record that no line break ends (a cut file)
};

// The records of CSV text (RFC 4180; CRLF or LF; quoted cells may hold line breaks).
std::vector<CsvRecord> ReadCsvRecords(std::string_view text);

// The same records handed to `take` one at a time, as they are read, until it returns false: a
// million-row file is never held as cells all at once.
void ForEachCsvRecord(std::string_view text, const std::function<bool(CsvRecord&)>& take);

}  // namespace karvelo
