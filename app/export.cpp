// CSV and text exports through QSaveFile, Excel workbooks through libxlsxwriter.
#include "app/export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "app/qt_surface.h"

namespace karvelo {

namespace {

// Excel refuses a cell longer than this.
constexpr int cellLimit = 32767;

// QSaveFile writes to a temporary file and only commit puts it in place. A short write cancels, so
// the target file is left untouched on every failure path.
bool WriteWhole(const QString& path, const QByteArray& content, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(content) != content.size()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// For example, the fields a,b and x"y give "a,b","x""y" followed by CRLF, encoded as UTF-8.
QByteArray CsvLine(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields)
        quoted.append(CsvField(field));
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// The UTF-8 byte-order mark is written before each CSV header.
const QByteArray byteOrderMark("\xEF\xBB\xBF");

// How wide a column must be for a text, in Excel's units of one digit: CJK characters take two.
int DisplayWidth(const QString& text)
{
    int width = 0;
    // A low surrogate is skipped, so a surrogate pair counts once, as 2, through its high
    // surrogate. Every code unit from U+1100 up counts 2: "ab中" gives 4.
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            continue;
        width += c.unicode() >= 0x1100 ? 2 : 1;
    }
    return width;
}

// A header row plus data rows. A cell holding an Int is written as a number and anything else as a
// string.
struct Sheet {
    QStringList header;
    std::vector<std::vector<QVariant>> cells;  // QString or int
};

bool WriteXlsx(const QString& path, const Sheet& sheet, QString& error)
{
    // libxlsxwriter writes the whole file at close; a temporary beside the target keeps an old
    // file intact when that fails.
    const QFileInfo target(path);
    // Placing the temporary in the target's own folder keeps the final rename within one
    // directory.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".karvelo-export-XXXXXX.xlsx")));
    if (!temporary.open()) {
        error = temporary.errorString();
        return false;
    }
    // The name is taken and the handle closed so libxlsxwriter can open the path itself.
    // QTemporaryFile still deletes that file on destruction, so every early return cleans up.
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    temporary.close();

    lxw_workbook* workbook = workbook_new(temporaryName.constData());
    if (!workbook) {
        error = QStringLiteral("cannot start the workbook");
        return false;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    std::vector<int> widths;
    lxw_error failed = LXW_NO_ERROR;
    // put keeps writing after a failure, but failed keeps only the first error. Each column's
    // width grows to its widest cell.
    auto put = [&](lxw_row_t row, lxw_col_t column, const QVariant& value, lxw_format* format) {
        if (widths.size() <= column)
            widths.resize(column + 1, 0);
        lxw_error result;
        // Only a QMetaType::Int goes in as a number; other numeric types fall to the string
        // branch.
        if (value.typeId() == QMetaType::Int) {
            result = worksheet_write_number(worksheet, row, column, value.toInt(), format);
            widths[column] = std::max(widths[column], DisplayWidth(value.toString()));
        } else {
            // Text is cut to cellLimit UTF-16 units before being converted to UTF-8.
            const QString text = value.toString().left(cellLimit);
            result = worksheet_write_string(worksheet, row, column, text.toUtf8().constData(), format);
            widths[column] = std::max(widths[column], DisplayWidth(text));
        }
        if (failed == LXW_NO_ERROR)
            failed = result;
    };
    for (int column = 0; column < sheet.header.size(); ++column)
        put(0, lxw_col_t(column), sheet.header[column], bold);
    for (std::size_t row = 0; row < sheet.cells.size(); ++row)
        for (std::size_t column = 0; column < sheet.cells[row].size(); ++column)
            put(lxw_row_t(row + 1), lxw_col_t(column), sheet.cells[row][column], nullptr);
    // Two digits of margin are added and the result is kept between 6 and 80. A widest cell of 10
    // gives 12, and one of 100 gives 80.
    for (std::size_t column = 0; column < widths.size(); ++column)
        worksheet_set_column(worksheet, lxw_col_t(column), lxw_col_t(column),
                             std::clamp(widths[column] + 2, 6, 80), nullptr);
    // Freezing the first row keeps the header in view while scrolling.
    worksheet_freeze_panes(worksheet, 1, 0);

    // The close is always attempted. Its error is reported only when no write failed before it.
    const lxw_error closed = workbook_close(workbook);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        error = QString::fromUtf8(lxw_strerror(failed));
        return false;
    }
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    if (std::rename(temporaryName.constData(), finalName.constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Once renamed, the file must not be removed by the temporary's destructor.
    temporary.setAutoRemove(false);
    return true;
}

// Every line, the last included, ends in CRLF. An empty list gives an empty file.
QByteArray Lines(const QStringList& lines, bool gbk)
{
    QByteArray content;
    for (const QString& line : lines) {
        content += gbk ? QByteArray::fromStdString(EncodeGbk(line)) : line.toUtf8();
        content += "\r\n";
    }
    return content;
}

}  // namespace

// For example, "list.XLSX" under the CSV filter stays as it is and gives xlsx. "list" under GBK
// text becomes "list.txt". "a.doc" under CSV becomes "a.doc.csv", because only the three known
// suffixes decide.
ExportFormat SavedFormat(QString& path, ExportFormat filter)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return ExportFormat::xlsx;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::csv;
    if (suffix == QLatin1String("txt"))
        return filter == ExportFormat::txtGbk ? ExportFormat::txtGbk : ExportFormat::txtUtf8;
    switch (filter) {
    case ExportFormat::xlsx: path += QStringLiteral(".xlsx"); break;
    case ExportFormat::csv: path += QStringLiteral(".csv"); break;
    case ExportFormat::txtGbk:
    case ExportFormat::txtUtf8: path += QStringLiteral(".txt"); break;
    }
    return filter;
}

// A field with no comma, quote, CR or LF is returned unchanged. For example, say "hi" becomes "say
// ""hi""".
QString CsvField(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')) &&
        !field.contains(QLatin1Char('\r')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Only CSV and xlsx get the header. depth is text in CSV, but a number cell in the workbook
// because it goes in as an int.
bool ExportRows(const QString& path, ExportFormat format, const std::vector<MinedRow>& rows, QString& error)
{
    switch (format) {
    case ExportFormat::csv: {
        QByteArray content = byteOrderMark;
        content += CsvLine({QStringLiteral("keyword"), QStringLiteral("source"), QStringLiteral("seed"),
                            QStringLiteral("depth"), QStringLiteral("answer")});
        for (const MinedRow& row : rows)
            content += CsvLine({row.keyword, row.source, row.seed, QString::number(row.depth), row.answer});
        return WriteWhole(path, content, error);
    }
    case ExportFormat::txtGbk: {
        QByteArray content;
        for (const MinedRow& row : rows) {
            // The engine's own bytes: they may hold GB18030 characters that a round trip would lose.
            content += row.keywordBytes.empty() ? QByteArray::fromStdString(EncodeGbk(row.keyword))
                                                : QByteArray::fromStdString(row.keywordBytes);
            content += "\r\n";
        }
        return WriteWhole(path, content, error);
    }
    case ExportFormat::txtUtf8: {
        QStringList keywords;
        for (const MinedRow& row : rows)
            keywords.append(row.keyword);
        return WriteWhole(path, Lines(keywords, false), error);
    }
    case ExportFormat::xlsx: {
        Sheet sheet;
        sheet.header = {QStringLiteral("keyword"), QStringLiteral("source"), QStringLiteral("seed"),
                        QStringLiteral("depth"), QStringLiteral("answer")};
        sheet.cells.reserve(rows.size());
        for (const MinedRow& row : rows)
            sheet.cells.push_back({row.keyword, row.source, row.seed, row.depth, row.answer});
        return WriteXlsx(path, sheet, error);
    }
    }
    // This is reached only for a value outside the enum, and it leaves error unset.
    return false;
}

bool ExportClassicLists(const QString& path, ExportFormat format, const QStringList& words, const QStringList& answers,
                        QString& error)
{
    // The shorter list is padded with empty strings. With words {a,"",c} and answers {x,""}, the
    // pairs are (a,x) and (c,""), and the middle line is dropped.
    const qsizetype count = std::max(words.size(), answers.size());
    QList<QStringList> pairs;
    for (qsizetype i = 0; i < count; ++i) {
        const QString word = i < words.size() ? words[i] : QString();
        const QString answer = i < answers.size() ? answers[i] : QString();
        if (!word.isEmpty() || !answer.isEmpty())
            pairs.append({word, answer});
    }
    switch (format) {
    case ExportFormat::csv: {
        QByteArray content = byteOrderMark + CsvLine({QStringLiteral("keyword"), QStringLiteral("answer")});
        for (const QStringList& pair : pairs)
            content += CsvLine(pair);
        return WriteWhole(path, content, error);
    }
    case ExportFormat::txtGbk:
    case ExportFormat::txtUtf8: {
        QStringList lines;
        for (const QStringList& pair : pairs)
            lines.append(pair.join(QLatin1Char('\t')));
        return WriteWhole(path, Lines(lines, format == ExportFormat::txtGbk), error);
    }
    case ExportFormat::xlsx: {
        Sheet sheet;
        sheet.header = {QStringLiteral("keyword"), QStringLiteral("answer")};
        for (const QStringList& pair : pairs)
            sheet.cells.push_back({pair[0], pair[1]});
        return WriteXlsx(path, sheet, error);
    }
    }
    return false;
}

}  // namespace karvelo
