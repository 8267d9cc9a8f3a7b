// The window of a result-list fetch: its progress, 停止, and at the end what it kept and why the
// rest is still missing.
#pragma once

#include <QDialog>

#include "app/workbench/results/results_fetcher.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace karvelo {

class ResultsFetchDialog : public QDialog {
    Q_OBJECT

public:
    // Begins fetching the missing lists of the library at `libraryPath` at once.
    ResultsFetchDialog(const QString& libraryPath, double delaySeconds, QWidget* parent);
    ~ResultsFetchDialog() override;

    bool IsRunning() const { return fetcher != nullptr; }
    // What 停止 does: the fetch ends within a second, keeping every list it finished.
    void Stop();
    // The last fetch's summary, once it has ended.
    const ResultsFetchSummary& Summary() const { return summary; }

signals:
    // The fetch has ended and its summary is on screen.
    void fetchFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Finish(const ResultsFetchSummary& ended);
    // Stops the fetch and waits a moment for its end; a thread that does not end in time is left
    // to end by itself. `deliver`: its summary, when it came in time, is shown.
    void EndNow(bool deliver);

    QLabel* statusLine = nullptr;
    QProgressBar* progressBar = nullptr;
    QPlainTextEdit* problemsBox = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;
    ResultsFetcher* fetcher = nullptr;  // set while a fetch goes
    QThread* thread = nullptr;
    ResultsFetchSummary summary;
    bool stopAsked = false;
};

// The summary as the dialog's status line says it, and its problems, one a line (empty when none).
QString ResultsFetchEndText(const ResultsFetchSummary& summary);
QString ResultsFetchProblemsText(const ResultsFetchSummary& summary);

}  // namespace karvelo

namespace karvelo {

class WorkbenchWindow;

// What the library menu's 获取搜索结果 does: fetches the open library's missing lists with the
// form's pause between requests, in a dialog of its own; one that runs already is brought forward.
// Nothing starts, with a message, without a library or while a mining run goes. The dialog, or null.
ResultsFetchDialog* StartResultsFetch(WorkbenchWindow& window);

}  // namespace karvelo
