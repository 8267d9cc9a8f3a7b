// Writing mined keywords and the classic lists to CSV, plain text and Excel files.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "app/mined_table.h"

namespace karvelo {

enum class ExportFormat {
    csv,      // UTF-8 with a byte-order mark, RFC 4180 quoting, CRLF line ends
    txtGbk,   // one keyword a line, GBK
    txtUtf8,  // one keyword a line, UTF-8
    xlsx,     // one sheet, bold header row
};

// The format of a file named in a save dialog where a filter was chosen. A known suffix decides,
// so a name left at "karvelo.xlsx" under the CSV filter still gets a workbook (for .txt the
// filter's encoding counts, UTF-8 unless it says GBK); a name without one gets the filter's
// format and suffix added.
ExportFormat SavedFormat(QString& path, ExportFormat filter);

// One CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
QString CsvField(const QString& field);

// Writes the rows (header keyword,source,seed,depth,answer where the format has one). The file
// is replaced only once it is complete; false with the reason in `error` otherwise.
bool ExportRows(const QString& path, ExportFormat format, const std::vector<MinedRow>& rows, QString& error);

// Writes the main window's lists side by side: line n of the word list with line n of the answer
// list (CSV header keyword,answer; text: keyword, tab, answer). Pairs of empty lines are left out.
bool ExportClassicLists(const QString& path, ExportFormat format, const QStringList& words, const QStringList& answers,
                        QString& error);

}  // namespace karvelo
