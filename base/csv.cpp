// CSV cells and rows: quoting as RFC 4180 says, and no cell that a spreadsheet takes for a formula.
#include "base/csv.h"

namespace karvelo {

namespace {

// Whether a cell is one a spreadsheet would run, behind any quotes it starts with: a cell that
// starts so gets one quote more, so that taking one off always gives back the text, even "'=x".
bool NeedsGuard(std::string_view cell)
{
    const std::size_t first = cell.find_first_not_of('\'');
    return first != std::string_view::npos && std::string_view("=+-@\t\r").find(cell[first]) != std::string_view::npos;
}

// Appends one cell; a byte at a time, as find_first_of with a set of four scans each byte four times.
void AppendCsvField(std::string& row, std::string_view utf8)
{
    bool quote = false;
    for (char c : utf8)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (quote)
        row += '"';
    if (NeedsGuard(utf8))
        row += '\'';
    if (!quote) {
        row += utf8;
        return;
    }
    for (char c : utf8) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

}  // namespace

std::string CsvField(std::string_view utf8)
{
    std::string cell;
    cell.reserve(utf8.size() + 3);
    AppendCsvField(cell, utf8);
    return cell;
}

std::string CsvRow(const std::vector<std::string>& fields)
{
    std::size_t size = 2;
    for (const std::string& field : fields)
        size += field.size() + 4;
    std::string row;
    row.reserve(size);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        AppendCsvField(row, fields[i]);
    }
    row += "\r\n";
    return row;
}

std::string UnguardedCsvCell(std::string cell)
{
    if (cell.size() >= 2 && cell[0] == '\'' && NeedsGuard(std::string_view(cell).substr(1))) cell.erase(0, 1);
    return cell;
}

std::vector<CsvRecord> ReadCsvRecords(std::string_view text)
{
    std::vector<CsvRecord> records;
    ForEachCsvRecord(text, [&records](CsvRecord& record) {
        records.push_back(std::move(record));
        return true;
    });
    return records;
}

void ForEachCsvRecord(std::string_view text, const std::function<bool(CsvRecord&)>& take)
{
    CsvRecord record;
    std::string field;
    bool quoted = false;
    bool any = false;  // something was read since the last record ended
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else if (c == '\n') {
            record.fields.push_back(std::move(field));
            field.clear();
            record.end = i + 1;
            if (!take(record))
                return;
            record = CsvRecord();
            record.line = ++line;
            any = false;
        } else {
            field += c;
        }
    }
    if (any) {
        record.fields.push_back(std::move(field));
        record.end = text.size();
        record.complete = false;
        take(record);
    }
}

}  // namespace karvelo
