// Writing mined keywords and the classic lists to CSV, plain text and Excel files.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "app/workbench/mined_table.h"

namespace karvelo {

enum class ExportFormat {
    csv,      // UTF-8 with a byte-order mark, RFC 4180 quoting, CRLF line ends, formulas kept as text
    txtGbk,   // one keyword a line, GBK
    txtUtf8,  // one keyword a line, UTF-8
    xlsx,     // one sheet, bold header row
};

// The format of a file named in a save dialog where a filter was chosen. A known suffix decides,
// so a name left at "karvelo.xlsx" under the CSV filter still gets a workbook (for .txt the
// filter's encoding counts, UTF-8 unless it says GBK); a name without one gets the filter's
// format and suffix added.
ExportFormat SavedFormat(QString& path, ExportFormat filter);

// Writes the rows with the table's column titles and source names (where the format has a header).
// The file is replaced only once it is complete, with the mode a new file gets under the umask
// (or the replaced file's); false with the reason in `error` otherwise (磁盘空间不足 when the disk is full).
// `moreTitles` and `moreCells` (one list a row) add columns after the table's own (CSV and Excel).
bool ExportRows(const QString& path, ExportFormat format, const std::vector<MinedRow>& rows, QString& error,
                const QStringList& moreTitles = {}, const std::vector<QVariantList>& moreCells = {});

// Writes the main window's lists side by side: line n of the word list with line n of the answer
// list (CSV header keyword,answer; text: keyword, tab, answer). Pairs of empty lines are left out.
bool ExportClassicLists(const QString& path, ExportFormat format, const QStringList& words, const QStringList& answers,
                        QString& error);

}  // namespace karvelo
