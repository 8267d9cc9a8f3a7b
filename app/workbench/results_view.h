// The workbench's results: the live table with its filter and count, copy, and export.
#pragma once

#include <vector>

#include <QWidget>

#include "app/common/export.h"
#include "app/workbench/mined_table.h"

class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace karvelo {

class AnalysisPipeline;
class FreshFilter;
class LibraryTableModel;
struct LibraryAnalysisCounts;

class ResultsView : public QWidget {
    Q_OBJECT

public:
    explicit ResultsView(QWidget* parent);

    MinedTableModel& Model() { return *model; }
    const MinedTableModel& Model() const { return *model; }
    QTableView* Table() const { return table; }
    QLineEdit* FilterBox() const { return filterBox; }
    AnalysisPipeline* Analysis() const { return analysis; }

    void Append(std::vector<MinedRow> rows);
    void Clear();
    // A library too big to hold: the table reads it where it lies, sorted and filtered by the
    // library, and a run's rows come from it as they are committed. False, with the problem,
    // when it cannot be read.
    bool ShowLibraryDirectly(const QString& path, long keywords, QString& problem);
    // Back to rows held by the table (a smaller library).
    void ShowHeldRows();
    // Shows no rows, and returns once nothing of the table reads the library it showed.
    void LetGoOfLibrary();
    bool ReadsLibraryDirectly() const { return direct; }
    // The run going now (0: none); the table read directly marks what it found 新.
    void SetRun(qint64 run);
    // The library gained or changed keywords: the table read directly asks it again.
    void LibraryChanged();
    // The keywords the table holds, or the library holds when read directly.
    long TotalRows() const;
    // 只看本次: only the rows the current run found.
    void SetFreshOnly(bool only);
    // Whether the table holds rows no export has written yet.
    bool HasUnexportedRows() const { return unexported; }

    // The rows as the table shows them, in the order it shows them.
    std::vector<MinedRow> ShownRows() const;
    // The selected rows as tab-separated lines, for the clipboard.
    QString SelectedRowsText() const;
    // The rows the table shows, with every column it shows, in its order and under its titles.
    ExportSheet ShownSheet() const;
    // Writes the rows the table shows, as ShownSheet has them; false with the reason otherwise.
    bool Export(const QString& path, ExportFormat format, QString& error);
    // Asks where and how, then exports; true once the file is written.
    bool ChooseExport();

signals:
    // A line for the window's status line.
    void status(const QString& text, bool problem);
    // The library read directly told its whole count anew.
    void totalChanged(long total);

private:
    void BuildTable();
    void SetColumnWidths();
    void CopySelection() const;
    void UpdateCount();
    // Export of the library read directly: read again a stretch at a time beside the window.
    bool ExportLibrary(const QString& path, ExportFormat format, QString& error);
    // The panel's note while the table reads a library directly, with what is said of its analysis.
    QString DirectNote(const QString& analysisPart) const;
    void ShowKeptAnalysis(const LibraryAnalysisCounts& counts, bool older);
    // The table's columns as shown, left to right (logical numbers).
    QList<int> ShownColumns() const;
    // The table row behind a row as shown.
    int SourceRow(int shownRow) const;

    // The table's model as it shows it: the sorting and filtering chain, or the library's own.
    QAbstractItemModel* Current() const;

    MinedTableModel* model = nullptr;
    LibraryTableModel* libraryTable = nullptr;
    bool direct = false;
    long libraryTotal = 0;
    QTimer* reselect = nullptr;
    AnalysisPipeline* analysis = nullptr;
    FreshFilter* shown = nullptr;
    QLineEdit* filterBox = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* table = nullptr;
    bool unexported = false;
    // The last export was stopped by its person, not failed.
    bool exportCancelled = false;
};

}  // namespace karvelo
