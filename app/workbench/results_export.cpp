// The workbench's results table: its exports, of the rows it holds or of a library read directly.
#include "app/workbench/results_view.h"

#include <atomic>
#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTableView>
#include <QTimer>

#include "app/common/beside.h"
#include "app/common/qt_text.h"
#include "app/workbench/file_dialog.h"
#include "app/workbench/library/library_table_model.h"
#include "app/workbench/problem_text.h"
#include "app/workbench/workbench_form.h"

namespace karvelo {

// Copies the current model's rows into memory. Cells follow the header's visual order and leave
// hidden columns out, and each row's keyword is kept beside them.
ExportSheet ResultsView::ShownSheet() const
{
    ExportSheet sheet;
    const QAbstractItemModel* current = Current();
    const QList<int> columns = ShownColumns();
    for (const int column : columns)
        sheet.titles.append(current->headerData(column, Qt::Horizontal).toString());
    sheet.rows.reserve(std::size_t(current->rowCount()));
    for (int row = 0; row < current->rowCount(); ++row) {
        QVariantList cells;
        cells.reserve(columns.size());
        for (const int column : columns)
            cells.append(current->index(row, column).data());
        sheet.rows.push_back(std::move(cells));
        // The text formats write the keyword even with its column hidden.
        sheet.keywords.append(current->index(row, MinedTableModel::keywordColumn).data().toString());
    }
    return sheet;
}

bool ResultsView::ExportLibrary(const QString& path, ExportFormat format, QString& error)
{
    // The ids as the table has them now; the rows are read again a stretch at a time by a reader
    // of the export's own, so that a million keywords are never all in memory and the window
    // keeps answering while they are written.
    const QList<int> columns = ShownColumns();
    ExportRows rows;
    rows.many = true;
    for (const int column : columns)
        rows.titles.append(libraryTable->headerData(column, Qt::Horizontal).toString());
    const QString file = libraryTable->Path();
    // The path, ids and run are copied before writing, so the reader works from a fixed list even
    // if the table changes while the export runs.
    const std::vector<std::int64_t> ids = libraryTable->Ids();
    const qint64 run = libraryTable->Run();

    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> done{0};
    bool written = false;
    QString problem;
    const auto write = [&] {
        LibraryProblem opened;
        std::unique_ptr<Library> reader = Library::Open(file.toStdString(), Library::Access::Read, opened);
        if (!reader) {
            problem = LibraryProblemText(opened, file).summary;
        } else {
            constexpr std::size_t stretch = 500;
            std::size_t at = 0;
            std::size_t inPage = 0;
            LibraryTableModel::Page page;
            bool unreadable = false;
            // Each call hands over one row. It skips removed keywords, checks for cancel, and when
            // the page is used up reads the next stretch of up to 500 ids. For example, 1,200 ids
            // are read as pages of 500, 500 and 200, and `done` becomes 500, 1000 and 1200.
            rows.next = [&](QVariantList& cells, QString& keyword) {
                for (;;) {
                    // A keyword removed since the table was read is left out, not written empty.
                    if (inPage < page.size() && page[inPage].keyword.isEmpty()) {
                        ++inPage;
                        continue;
                    }
                    // Cancel is checked before every row and every page read, so a cancel takes
                    // effect at the next row.
                    if (cancel.load())
                        return ExportRows::Next::stop;
                    if (inPage < page.size())
                        break;
                    if (at >= ids.size())
                        return ExportRows::Next::end;
                    const std::vector<std::int64_t> wanted(ids.begin() + long(at),
                                                           ids.begin() + long(std::min(ids.size(), at + stretch)));
                    // A failed page read stops the writer. `unreadable` then replaces whatever
                    // problem ExportTableRows reported with one that names the library.
                    if (!LibraryTableModel::ReadPage(*reader, wanted, run, page)) {
                        unreadable = true;
                        return ExportRows::Next::stop;
                    }
                    at += wanted.size();
                    inPage = 0;
                    // `done` is atomic because the timer on the GUI thread reads it to move the
                    // bar.
                    done.store(at);
                }
                const LibraryTableModel::Row& row = page[inPage++];
                for (const int column : columns)
                    cells.append(LibraryTableModel::Cell(row, column));
                keyword = row.keyword;
                return ExportRows::Next::row;
            };
            written = ExportTableRows(path, format, rows, problem);
            if (unreadable)
                problem = U(u"读取词库 %1 失败").arg(QDir::toNativeSeparators(file));
        }
    };

    // The bar runs from 0 to 1000 as a share of the ids read: 1,000 of 4,000 ids shows 250. The
    // dialog appears only if the export takes longer than 400 ms.
    QProgressDialog progress(U(u"正在导出 %1 行…").arg(ids.size()), U(u"取消"), 0, 1000, this);
    progress.setWindowTitle(U(u"导出"));
    progress.setWindowModality(Qt::WindowModal);
    // Auto reset and auto close are off, so the bar reaching its maximum neither hides nor resets
    // the dialog before the write ends.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(400);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel.store(true); });
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
        if (!ids.empty())
            progress.setValue(int(done.load() * 1000 / ids.size()));
    });
    tick.start(100);
    // Once the dialog shows, modal, its 取消 is the only thing the person can click.
    WaitBeside(write, [&progress] { return progress.isVisible(); });
    tick.stop();
    progress.reset();
    // A cancel counts only when the file was not written. A 取消 pressed after the last row leaves
    // `written` true, so the export succeeds.
    exportCancelled = cancel.load() && !written;
    if (!written)
        error = exportCancelled ? U(u"已取消") : problem;
    return written;
}

// Clears exportCancelled first, so ChooseExport reads this export's outcome. Direct mode streams
// rows from the library; otherwise the rows from ShownSheet are written.
bool ResultsView::Export(const QString& path, ExportFormat format, QString& error)
{
    exportCancelled = false;
    if (direct ? !ExportLibrary(path, format, error) : !ExportTable(path, format, ShownSheet(), error))
        return false;
    // A filtered export leaves rows that no file holds.
    if (Current()->rowCount() == TotalRows())
        unexported = false;
    return true;
}

// Asks for a file and a format, remembers the folder, exports, and reports the result through
// `status`. Returns true only when the file was written; dismissing the file dialog returns false
// with no message.
bool ResultsView::ChooseExport()
{
    const QString xlsxFilter = U(u"Excel 工作簿 (*.xlsx)");
    const QString csvFilter = U(u"CSV 文件，UTF-8 (*.csv)");
    const QString gbkFilter = U(u"文本文件，GBK (*.txt)");
    const QString utf8Filter = U(u"文本文件，UTF-8 (*.txt)");
    WorkbenchSettings settings;
    const QString folder = settings.value(QStringLiteral("exportFolder"), QDir::homePath()).toString();
    QString chosen = xlsxFilter;
    QString path = AskFileName(this, QFileDialog::AcceptSave, U(u"导出"),
                               QDir(folder).filePath(QStringLiteral("karvelo.xlsx")),
                               QStringList{xlsxFilter, csvFilter, gbkFilter, utf8Filter}.join(QStringLiteral(";;")),
                               &chosen);
    if (path.isEmpty())
        return false;
    ExportFormat filter = ExportFormat::xlsx;
    if (chosen == csvFilter)
        filter = ExportFormat::csv;
    else if (chosen == gbkFilter)
        filter = ExportFormat::txtGbk;
    else if (chosen == utf8Filter)
        filter = ExportFormat::txtUtf8;
    // The chosen filter is only passed in; the format actually used is whatever SavedFormat
    // returns for the filter and path.
    const ExportFormat format = SavedFormat(path, filter);
    settings.setValue(QStringLiteral("exportFolder"), QFileInfo(path).absolutePath());
    QString error;
    if (!Export(path, format, error)) {
        if (exportCancelled) {
            emit status(U(u"导出已取消：%1 未改动").arg(QDir::toNativeSeparators(path)), false);
            return false;
        }
        emit status(U(u"导出失败：%1").arg(error), true);
        QMessageBox::warning(this, U(u"导出"), U(u"无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    emit status(U(u"已导出 %1 行到 %2").arg(Current()->rowCount()).arg(QDir::toNativeSeparators(path)), false);
    return true;
}

}  // namespace karvelo
