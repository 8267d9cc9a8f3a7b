// The mining workbench: many seeds and sources mined at once, a live results table, export.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "app/common/export.h"
#include "app/workbench/mined_table.h"

#include "mine/mine_engine.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QThread;
class QToolButton;

namespace karvelo {

class LibraryLoader;
class MineRunner;
class ResultsView;
class SeedsLoader;
class WorkbenchForm;

class WorkbenchWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own; with a parent it closes with it, but never blocks it.
    explicit WorkbenchWindow(QWidget* parent = nullptr);
    ~WorkbenchWindow() override;

    // What 开始 does: reads the settings and starts the engine off the GUI thread, adding to the
    // library; nothing in the table or the library is wiped. False, with the reason on the status line,
    // when the settings do not allow a run or the person chose not to.
    bool Start();
    // What 停止 does: the engine ends within a second and everything found stays.
    void Stop();
    bool IsRunning() const { return runner != nullptr; }

    // Makes the library at `path` the one runs add to (made when missing and `create`). A file that
    // is no library, a damaged or a newer one is refused with a message naming it, left as it was,
    // and the library open before stays open. False then, or while a run goes; `problem` says it in
    // Chinese, `detail` in the library's own words.
    bool OpenLibrary(const QString& path, bool create, QString& problem, QString* detail = nullptr);
    // The library runs add to; empty when none could be opened.
    const QString& LibraryPath() const { return libraryPath; }

    // Writes the rows the table shows, in the order it shows them.
    bool Export(const QString& path, ExportFormat format, QString& error);
    // The rows as the table shows them.
    std::vector<MinedRow> ShownRows() const;
    // The selected rows as tab-separated lines, for the clipboard.
    QString SelectedRowsText() const;
    // The options a run with the current settings would get.
    std::optional<MineOptions> Options(QString& problem) const;
    // The last run's report, once it has ended.
    const std::optional<MineReport>& LastReport() const { return lastReport; }

    MinedTableModel& Model();

signals:
    // The engine has ended and the report is on screen.
    void RunFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    // Shows or folds away the settings above the results.
    void ShowForm(bool shown);
    void SyncFormToggle();
    // A first start's size and place: the whole window on the screen it opens on.
    void FitOnScreen();
    bool OnScreen() const;
    void ShowProblems(const QString& problems);
    void LoadSeedsFromFile();
    void ConnectKeys();
    void SaveSettings() const;
    void OpenLastLibrary();
    void LoadLibraryRows();
    // Brings the rows a run met up to date with the library (a keyword held before, seen again by
    // another source, counts it), on the library reader's thread.
    void RefreshRunRows(std::int64_t runId);
    void ShowStatus(const QString& text, bool problem);
    void UpdateButtons();
    void ShowProgress(const MineProgress& progress);
    void FinishRun(const MineReport& report);
    // The status line at a run's end: how it ended, its figures, the library's `total`.
    void ShowRunEnd(const MineReport& report, long total);
    // Stops the run and waits a moment for its last word (shown when `deliver`); a thread that does
    // not end in time is left to end by itself, and the run counts as stopped.
    void EndRunNow(bool deliver);

    WorkbenchForm* form = nullptr;
    ResultsView* results = nullptr;
    SeedsLoader* seedsLoader = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* exportButton = nullptr;
    QCheckBox* freshOnlyBox = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLine = nullptr;
    QPlainTextEdit* problemsBox = nullptr;
    QTabWidget* resultTabs = nullptr;
    QScrollArea* formArea = nullptr;
    QSplitter* split = nullptr;
    QToolButton* formToggle = nullptr;

    QString libraryPath;
    std::unique_ptr<LibraryLoader> loader;  // reads the library into the table
    int librarySerial = 0;  // tells the open library's rows from those of one opened before
    std::unique_ptr<LibraryLoader> refresher;  // reads what the last run changed
    std::int64_t libraryRunId = 0;  // the running run's record in the library
    MineRunner* runner = nullptr;  // owned by its thread; set while a run goes
    QThread* runThread = nullptr;
    int runSerial = 0;  // tells a run's late signals from the current run's
    bool stopAsked = false;
    // A library is being checked for a run or for opening, beside the window.
    bool starting = false;
    bool closeAsked = false;  // the window was closed while it was starting
    // Runs slow library work beside the window once it is on screen; before, at once.
    void Beside(const std::function<void()>& work);
    std::optional<MineReport> lastReport;
    MineProgress lastProgress;
    int runDepth = 1;
    int shownPermille = 0;  // the bar's value, which only grows during a run
    bool endTotalPending = false;  // the run-end line waits for the library's new total
};

}  // namespace karvelo
