// CSV and text exports written beside their target and renamed into place, Excel workbooks through libxlsxwriter.
#include "app/common/export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/common/qt_text.h"
#include "base/csv.h"
#include "base/files.h"

namespace karvelo {

namespace {

// Excel refuses a cell longer than this.
constexpr int cellLimit = 32767;

// What a failed write says: the full disk in words a person knows, else the system's own text.
QString WriteErrorText(int error)
{
    // A quota limit (EDQUOT) is reported the same way as a full disk.
    if (error == ENOSPC || error == EDQUOT)
        return QString::fromUtf16(u"磁盘空间不足");
    return QString::fromLocal8Bit(std::strerror(error));
}

// A temporary file beside the target, so the rename that completes a write stays on one file system.
struct TemporaryBeside {
    // The target's absolute path in file-system encoding.
    QByteArray target;
    // Starts as the mkstemp template; mkstemp rewrites the X's in place, so this becomes the
    // created file's name.
    QByteArray name;
    int fd = -1;

    explicit TemporaryBeside(const QString& path)
        : target(QFile::encodeName(QFileInfo(path).absoluteFilePath())),
          name(QFile::encodeName(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".karvelo-export-XXXXXX"))))
    {
        // On failure fd stays -1 with errno set, which every caller checks first.
        fd = ::mkstemp(name.data());
    }
    // Any return before a successful Commit closes and deletes the temporary, leaving the target
    // as it was.
    ~TemporaryBeside()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
    // Gives the file the mode a new file would have and puts it in the target's place.
    bool Commit(int& error)
    {
        // Closing first surfaces late write errors. The exchange sets fd to -1 even when close
        // fails, so the destructor never closes it twice.
        if (fd >= 0 && ::close(std::exchange(fd, -1)) != 0) {
            error = errno;
            return false;
        }
        // The mode is set before the rename, so the target never appears with mkstemp's private
        // mode. Since the temporary and the target share a directory, the rename replaces the
        // target in one step.
        if (::chmod(name.constData(), mode_t(ReplacementFileMode(target.toStdString()))) != 0 || ::rename(name.constData(), target.constData()) != 0) {
            error = errno;
            return false;
        }
        // An empty name tells the destructor the file is now the target and must not be unlinked.
        name.clear();
        return true;
    }
};

// Puts a written temporary in its target's place; false with the reason.
bool PutInPlace(TemporaryBeside& temporary, QString& error)
{
    int failure = 0;
    if (temporary.Commit(failure))
        return true;
    error = WriteErrorText(failure);
    return false;
}

// Replaces the file with the content; the old file stays whole when this fails.
bool WriteWhole(const QString& path, const QByteArray& content, QString& error)
{
    // The whole content goes to WriteFileBytes in one piece, with sync requested.
    const Bytes bytes(content.begin(), content.end());
    const std::string target = QFile::encodeName(path).toStdString();
    if (WriteFileBytes(target, {bytes}, FileWrite{.mode = ReplacementFileMode(target), .sync = true}))
        return true;
    // errno may be 0 when the failure came from no system call. EIO then gives a general
    // input/output text.
    error = WriteErrorText(errno != 0 ? errno : EIO);
    return false;
}

// One CSV line through the program's one CSV writer, which also keeps formulas from running.
QByteArray CsvLine(const QStringList& fields)
{
    // toStdString gives UTF-8, so the cells reach CsvRow as UTF-8.
    std::vector<std::string> cells;
    cells.reserve(std::size_t(fields.size()));
    for (const QString& field : fields)
        cells.push_back(field.toStdString());
    return QByteArray::fromStdString(CsvRow(cells));
}

// The UTF-8 byte order mark that makes Excel read a CSV as UTF-8 rather than the local code page.
const QByteArray byteOrderMark("\xEF\xBB\xBF");

// How wide a column must be for a text, in Excel's units of one digit: CJK characters take two.
int DisplayWidth(const QString& text)
{
    // A low surrogate is skipped and its high surrogate counts 2, so a character outside the BMP
    // also counts 2. For example, "关键词a" gives 3 × 2 + 1 = 7.
    int width = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            continue;
        width += c.unicode() >= 0x1100 ? 2 : 1;
    }
    return width;
}

bool WriteXlsx(const QString& path, const ExportRows& rows, QString& error)
{
    // libxlsxwriter writes the whole file at close; a temporary beside the target keeps an old
    // file intact when that fails.
    TemporaryBeside temporary(path);
    if (temporary.fd < 0) {
        error = WriteErrorText(errno);
        return false;
    }
    // libxlsxwriter opens this name itself and writes it at close. The open fd only keeps the file
    // reserved.
    const QByteArray temporaryName = temporary.name;

    lxw_workbook_options options{};
    // In constant-memory mode each row goes out as it is finished, which fits this loop since rows
    // are written strictly in order.
    options.constant_memory = rows.many ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(temporaryName.constData(), &options);
    if (!workbook) {
        // The destructor of `temporary` removes the empty file.
        error = QStringLiteral("cannot start the workbook");
        return false;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    std::vector<int> widths;
    lxw_error failed = LXW_NO_ERROR;
    // Tracks each column's widest text. Only the first write error is kept; later cells are still
    // written.
    auto put = [&](lxw_row_t row, lxw_col_t column, const QVariant& value, lxw_format* format) {
        if (widths.size() <= column)
            widths.resize(column + 1, 0);
        lxw_error result;
        // Only integer types become numbers. Everything else, doubles included, is written as
        // text.
        const int type = value.typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Long ||
            type == QMetaType::UInt || type == QMetaType::ULongLong) {
            result = worksheet_write_number(worksheet, row, column, value.toDouble(), format);
            widths[column] = std::max(widths[column], DisplayWidth(value.toString()));
        } else {
            // Cut to 32767 UTF-16 units.
            const QString text = value.toString().left(cellLimit);
            result = worksheet_write_string(worksheet, row, column, text.toUtf8().constData(), format);
            widths[column] = std::max(widths[column], DisplayWidth(text));
        }
        if (failed == LXW_NO_ERROR)
            failed = result;
    };
    // Row 0 holds the titles in bold.
    for (int column = 0; column < rows.titles.size(); ++column)
        put(0, lxw_col_t(column), rows.titles[column], bold);
    QVariantList cells;
    QString keyword;
    // The row number starts at 1, below the titles. rows.next fills `cells` and `keyword` and
    // returns row, end or stop.
    for (lxw_row_t row = 1;; ++row) {
        cells.clear();
        const ExportRows::Next next = rows.next(cells, keyword);
        // Cancelled: the workbook is closed into the temporary, which the destructor then deletes,
        // so any old target survives.
        if (next == ExportRows::Next::stop) {
            workbook_close(workbook);
            error = QString::fromUtf16(u"已取消");
            return false;
        }
        if (next == ExportRows::Next::end)
            break;
        // A sheet ends at Excel's last row; cutting the rest off silently would lose keywords.
        if (row >= LXW_ROW_MAX) {
            workbook_close(workbook);
            error = QString::fromUtf16(u"Excel 工作表最多容纳 %1 行，这里的行更多：请导出为 CSV 或文本文件")
                        .arg(LXW_ROW_MAX - 1);
            return false;
        }
        // A row shorter than the titles gets an invalid QVariant for the missing cells, which goes
        // through the text branch as an empty string.
        for (qsizetype column = 0; column < rows.titles.size(); ++column)
            put(row, lxw_col_t(column), cells.value(column), nullptr);
    }
    // Width is the widest text plus 2, kept within 6 to 80. Three CJK characters give 8, and a
    // 100-character text gives 80.
    for (std::size_t column = 0; column < widths.size(); ++column)
        worksheet_set_column(worksheet, lxw_col_t(column), lxw_col_t(column),
                             std::clamp(widths[column] + 2, 6, 80), nullptr);
    // The title row stays in view while scrolling.
    worksheet_freeze_panes(worksheet, 1, 0);

    // Cleared so that any errno seen after close comes from the close itself.
    errno = 0;
    const lxw_error closed = workbook_close(workbook);
    // The zip writer's own words ("ZIP_ERRNO") say nothing to a person; the system's do.
    const int closeErrno = errno;
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        // The system's text is used only when the close failed and set errno. Otherwise
        // libxlsxwriter's text for the first error is used.
        error = closeErrno != 0 && closed != LXW_NO_ERROR ? WriteErrorText(closeErrno)
                                                          : QString::fromUtf8(lxw_strerror(failed));
        return false;
    }
    // Only a fully closed workbook is renamed into the target's place.
    return PutInPlace(temporary, error);
}

// CSV and the text formats, written a block at a time beside the target and put in its place
// once whole.
bool WriteText(const QString& path, ExportFormat format, const ExportRows& rows, QString& error)
{
    TemporaryBeside temporary(path);
    if (temporary.fd < 0) {
        error = WriteErrorText(errno);
        return false;
    }
    QByteArray block;
    // Writes the whole block, retrying after EINTR. A zero-byte write counts as EIO so the loop
    // cannot spin. The block is emptied only on success.
    auto flush = [&] {
        for (qsizetype done = 0; done < block.size();) {
            const ssize_t wrote = ::write(temporary.fd, block.constData() + done, std::size_t(block.size() - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                error = WriteErrorText(wrote < 0 ? errno : EIO);
                return false;
            }
            done += wrote;
        }
        block.clear();
        return true;
    };
    const bool csv = format == ExportFormat::csv;
    // Only CSV gets the byte order mark and a title line. The text formats write one keyword per
    // line and nothing else.
    if (csv)
        block = byteOrderMark + CsvLine(rows.titles);
    QVariantList cells;
    QString keyword;
    QStringList fields;
    for (;;) {
        cells.clear();
        const ExportRows::Next next = rows.next(cells, keyword);
        if (next == ExportRows::Next::stop) {
            error = QString::fromUtf16(u"已取消");
            return false;
        }
        if (next == ExportRows::Next::end)
            break;
        // One field per title: missing cells are empty and cells beyond the titles are dropped.
        if (csv) {
            fields.clear();
            for (qsizetype column = 0; column < rows.titles.size(); ++column)
                fields.append(cells.value(column).toString());
            block += CsvLine(fields);
        } else {
            block += format == ExportFormat::txtGbk ? QByteArray::fromStdString(EncodeGbk(keyword)) : keyword.toUtf8();
            block += "\r\n";
        }
        // Blocks are flushed at 1 MiB (1,048,576 bytes), so memory stays bounded however many rows
        // come.
        if (block.size() >= (1 << 20) && !flush())
            return false;
    }
    // The remainder is flushed and synced to disk before the rename, so the renamed file is
    // complete.
    if (!flush())
        return false;
    if (::fsync(temporary.fd) != 0) {
        error = WriteErrorText(errno);
        return false;
    }
    return PutInPlace(temporary, error);
}

// Every line, the last too, ends in "\r\n". An empty list gives empty content.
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

// The suffix is compared without case and a known one beats the filter. For ".txt" the filter
// picks only the encoding: GBK for the GBK filter, UTF-8 otherwise, even under the CSV filter. An
// unknown or missing suffix gets the filter's suffix appended, so "list.dat" under CSV becomes
// "list.dat.csv".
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

bool ExportTableRows(const QString& path, ExportFormat format, const ExportRows& rows, QString& error)
{
    return format == ExportFormat::xlsx ? WriteXlsx(path, rows, error) : WriteText(path, format, rows, error);
}

// Turns a whole sheet into the pull interface. `at` is captured by reference and carries the
// position across calls.
bool ExportTable(const QString& path, ExportFormat format, const ExportSheet& table, QString& error)
{
    std::size_t at = 0;
    ExportRows rows;
    rows.titles = table.titles;
    rows.next = [&](QVariantList& cells, QString& keyword) {
        // The text formats may be given keywords alone.
        const std::size_t count = std::max(table.rows.size(), std::size_t(table.keywords.size()));
        // The count is the longer of rows and keywords. With 2 rows and 5 keywords, rows 3 to 5
        // have no cells; with fewer keywords, the later rows get an empty keyword.
        if (at >= count)
            return ExportRows::Next::end;
        if (at < table.rows.size())
            cells = table.rows[at];
        keyword = table.keywords.value(qsizetype(at));
        ++at;
        return ExportRows::Next::row;
    };
    return ExportTableRows(path, format, rows, error);
}

bool ExportClassicLists(const QString& path, ExportFormat format, const QStringList& words, const QStringList& answers,
                        QString& error)
{
    // Line i of each list forms a pair, and the shorter list is padded with empty strings. A pair
    // with both sides empty is dropped, so words "a", "", "b" with answers "x" give ("a", "x") and
    // ("b", "").
    const qsizetype count = std::max(words.size(), answers.size());
    QList<QStringList> pairs;
    for (qsizetype i = 0; i < count; ++i) {
        const QString word = i < words.size() ? words[i] : QString();
        const QString answer = i < answers.size() ? answers[i] : QString();
        if (!word.isEmpty() || !answer.isEmpty())
            pairs.append({word, answer});
    }
    // CSV and text are built whole in memory and written through WriteWhole. A workbook goes
    // through ExportTable with no keywords.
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
        ExportSheet sheet;
        sheet.titles = {QStringLiteral("keyword"), QStringLiteral("answer")};
        for (const QStringList& pair : pairs)
            sheet.rows.push_back({pair[0], pair[1]});
        return ExportTable(path, format, sheet, error);
    }
    }
    // Reached only for a value outside the enumerators.
    return false;
}

}  // namespace karvelo
