// The mining workbench: many seeds and sources mined at once, a live results table, export.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QWidget>

#include "app/export.h"
#include "app/mined_table.h"

#ifndef Q_MOC_RUN
#include "mine/mine_engine.h"
#endif

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace karvelo {

class WorkbenchWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own; with a parent it closes with it, but never blocks it.
    explicit WorkbenchWindow(QWidget* parent = nullptr);
    ~WorkbenchWindow() override;

    // What 开始 does: reads the settings, clears the table and starts the engine off the GUI thread.
    // False, with the reason on the status line, when the settings do not allow a run.
    bool Start();
    // What 停止 does: the engine ends within a second and everything found stays.
    void Stop();
    bool IsRunning() const { return running; }

    // Writes the rows the table shows, in the order it shows them.
    bool Export(const QString& path, ExportFormat format, QString& error) const;
    // The rows as the table shows them.
    std::vector<MinedRow> ShownRows() const;
    // The selected rows as tab-separated lines, for the clipboard.
    QString SelectedRowsText() const;
    // The options a run with the current settings would get.
    std::optional<MineOptions> Options(QString& problem) const;
    // The last run's report, once it has ended.
    const std::optional<MineReport>& LastReport() const { return lastReport; }

    MinedTableModel& Model() { return *model; }

signals:
    // The engine has ended and the report is on screen.
    void RunFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void LoadSettings();
    void SaveSettings() const;
    void LoadSeedsFromFile();
    void ChooseKnownFile();
    void ChooseExport();
    void CopySelection() const;
    void ShowStatus(const QString& text, bool problem);
    void UpdateCount();
    void UpdateButtons();
    // Runs on the engine's thread: hands keywords and progress to the GUI thread in batches.
    void Queue(const MinedKeyword& keyword);
    void Queue(const MineProgress& progress);
    void PostFlush();
    // On the GUI thread: takes what the engine has handed over.
    void Flush();
    void ShowProgress(const MineProgress& progress);
    // Joins the engine's thread and shows the report; does nothing when no run is left to end.
    void FinishRun();

    MinedTableModel* model = nullptr;
    QSortFilterProxyModel* shown = nullptr;

    QPlainTextEdit* seedsBox = nullptr;
    QPushButton* loadSeedsButton = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> sourceBoxes;
    QSpinBox* pagesBox = nullptr;
    QCheckBox* lettersBox = nullptr;
    QSpinBox* depthBox = nullptr;
    QSpinBox* maxBox = nullptr;
    QLineEdit* includeBox = nullptr;
    QLineEdit* excludeBox = nullptr;
    QDoubleSpinBox* delayBox = nullptr;
    QLineEdit* knownFileBox = nullptr;
    QPushButton* knownFileButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* exportButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLine = nullptr;
    QLineEdit* filterBox = nullptr;
    QLabel* countLabel = nullptr;
    QTableView* table = nullptr;
    QPlainTextEdit* problemsBox = nullptr;

    std::unique_ptr<MineEngine> engine;
    std::thread worker;
    bool running = false;
    std::optional<MineReport> lastReport;
    MineProgress lastProgress;

    // Handed from the engine's thread to the GUI thread.
    std::mutex handOver;
    std::vector<MinedRow> pendingRows;
    std::optional<MineProgress> pendingProgress;
    std::optional<MineReport> pendingReport;
    bool flushPosted = false;
};

}  // namespace karvelo
