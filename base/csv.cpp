// CSV cells and rows: quoting as RFC 4180 says, and no cell that a spreadsheet takes for a formula.
#include "base/csv.h"

namespace karvelo {

std::string CsvField(std::string_view utf8)
{
    std::string cell;
    cell.reserve(utf8.size() + 3);
    if (!utf8.empty()) {
        const char first = utf8.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r') cell += '\'';
    }
    cell += utf8;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    quoted.reserve(cell.size() + 8);
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += CsvField(fields[i]);
    }
    return row + "\r\n";
}

}  // namespace karvelo
