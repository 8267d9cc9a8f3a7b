// CSV cells and rows: quoting as RFC 4180 says, and no cell that a spreadsheet takes for a formula.
#include "base/csv.h"

#include <algorithm>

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
    // The cells' strings are kept from record to record (unless `take` moves them away), and plain
    // bytes are taken a run at a time: a million rows would otherwise allocate and append per byte.
    CsvRecord record;
    std::size_t used = 0;  // cells of `record` begun
    const auto nextField = [&record, &used]() -> std::string& {
        if (used < record.fields.size())
            record.fields[used].clear();
        else
            record.fields.emplace_back();
        return record.fields[used++];
    };
    std::string* field = &nextField();
    bool quoted = false;
    bool any = false;  // something was read since the last record ended
    std::size_t line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                *field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                const std::size_t end = std::min(text.find('"', i), text.size());
                const std::string_view run = text.substr(i, end - i);
                line += static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
                field->append(run);
                i = end - 1;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            field = &nextField();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else if (c == '\n') {
            record.fields.resize(used);
            record.end = i + 1;
            if (!take(record))
                return;
            record.line = ++line;
            record.end = 0;
            record.complete = true;
            used = 0;
            field = &nextField();
            any = false;
        } else if (c == '\r') {
            *field += c;
        } else {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"' && text[end] != ',' && text[end] != '\r' && text[end] != '\n')
                ++end;
            field->append(text.substr(i, end - i));
            i = end - 1;
        }
    }
    if (any) {
        record.fields.resize(used);
        record.end = text.size();
        record.complete = false;
        take(record);
    }
}

}  // namespace karvelo
