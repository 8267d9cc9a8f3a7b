// Writing mined keywords and the classic lists to CSV, plain text and Excel files.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariantList>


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

// A table as a person sees it: its column titles and its rows of cells (QString, or a number that
// a workbook keeps as a number), and each row's keyword for the text formats, shown or not.
struct ExportSheet {
    QStringList titles;
    std::vector<QVariantList> rows;
    QStringList keywords;
};

// Writes the table: CSV and Excel with every column under its title, the text formats one keyword
// a line. The file is replaced only once it is complete, with the mode a new file gets under the
// umask (or the replaced file's); false with the reason in `error` otherwise (磁盘空间不足 when
// the disk is full).
bool ExportTable(const QString& path, ExportFormat format, const ExportSheet& table, QString& error);

// A table handed over a row at a time, so that one too big to hold is never held whole.
struct ExportRows {
    enum class Next { row, end, stop };
    QStringList titles;
    // Fills the next row's cells and keyword; `stop` abandons the export (the file stays as it was).
    std::function<Next(QVariantList& cells, QString& keyword)> next;
    // Too many rows to hold: a workbook writes each row as it comes (strings inline in the sheet,
    // which every spreadsheet reads) instead of keeping them all until the close.
    bool many = false;
};
// As ExportTable, from rows handed over one by one; a stopped export says 已取消 in `error`.
bool ExportTableRows(const QString& path, ExportFormat format, const ExportRows& rows, QString& error);

// Writes the main window's lists side by side: line n of the word list with line n of the answer
// list (CSV header keyword,answer; text: keyword, tab, answer). Pairs of empty lines are left out.
bool ExportClassicLists(const QString& path, ExportFormat format, const QStringList& words, const QStringList& answers,
                        QString& error);

}  // namespace karvelo
