// The workbench's run: starting the engine on its thread, stopping it, its progress and its report.
#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QThread>

#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/library/library_session.h"
#include "app/workbench/mine_report_text.h"
#include "app/workbench/mine_runner.h"
#include "app/workbench/results_view.h"
#include "app/workbench/seeds_loader.h"
#include "app/workbench/workbench_form.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {

// How long closing the window waits for the engine's last word before it goes without it.
constexpr int endWaitMs = 2000;

}  // namespace

bool WorkbenchWindow::Start()
{
    // Seeds still coming from a file would be cut short.
    if (runner || starting || seedsLoader->IsBusy())
        return false;
    QString problem;
    std::optional<MineOptions> options = form->Options(problem);
    if (!options) {
        ShowStatus(problem, true);
        return false;
    }
    if (libraryPath.isEmpty()) {
        ShowStatus(U(u"未开始：没有打开词库"), true);
        return false;
    }
    // Opening a big library for writing checks it first (most of a second at a million keywords):
    // beside the window, which keeps painting meanwhile.
    std::unique_ptr<LibraryRunStore> library;
    starting = true;
    Beside([&] { library = LibraryRunStore::Begin(libraryPath, *options, problem); });
    starting = false;
    if (!library) {
        ShowStatus(problem, true);
        return false;
    }
    SaveSettings();
    results->Model().ClearFresh();
    ShowProblems(QString());
    lastReport.reset();
    endTotalPending = false;
    lastProgress = {};
    shownPermille = 0;
    stopAsked = false;
    progressBar->setValue(0);

    runDepth = options->depth;
    libraryRunId = library->RunId();
    results->Analysis()->SetRun(libraryRunId);
    results->SetRun(libraryRunId);
    runner = new MineRunner(std::move(*options), std::move(library));
    const int serial = ++runSerial;
    connect(runner, &MineRunner::rowsFound, this, [this, serial](const std::vector<MinedRow>& rows) {
        if (serial == runSerial)
            results->Append(rows);
    });
    connect(runner, &MineRunner::progress, this, [this, serial](const MineProgress& progress) {
        if (serial == runSerial)
            ShowProgress(progress);
    });
    connect(runner, &MineRunner::finished, this, [this, serial](const MineReport& report) {
        if (serial == runSerial)
            FinishRun(report);
    });
    runThread = MineRunner::StartOnThread(runner);
    ShowStatus(U(u"正在挖掘…"), false);
    UpdateButtons();
    return true;
}

void WorkbenchWindow::Stop()
{
    if (!runner) {
        seedsLoader->Cancel();
        return;
    }
    runner->Stop();
    stopAsked = true;
    stopButton->setEnabled(false);
    ShowStatus(U(u"正在停止…"), false);
}

void WorkbenchWindow::EndRunNow(bool deliver)
{
    runner->Stop();
    if (runThread->wait(QDeadlineTimer(endWaitMs))) {
        // The thread has ended: what it handed over waits in this window's queue.
        if (deliver)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (runner)
            MineRunner::Release(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
        return;
    }
    // The engine did not answer in time: it ends by itself, and its thread cleans up after it.
    ++runSerial;
    MineRunner::Abandon(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
    if (deliver) {
        MineReport report;
        report.stopped = true;
        FinishRun(report);
    }
}

void WorkbenchWindow::FinishRun(const MineReport& report)
{
    if (runner)
        MineRunner::Release(std::exchange(runner, nullptr), std::exchange(runThread, nullptr));
    lastReport = report;
    results->Analysis()->SetRun(0);
    const QString problems = RunProblemsText(report);
    // Refusals and failures stay in their tab with their reasons until the next run.
    ShowProblems(problems);
    ShowRunEnd(report, results->TotalRows());
    // Read directly, the library's total is known once the table has asked it again.
    endTotalPending = results->ReadsLibraryDirectly();
    // A stopped run keeps the share it had done; one that ended by itself is done.
    if (!report.stopped)
        progressBar->setValue(progressBar->maximum());
    UpdateButtons();
    RefreshRunRows(std::exchange(libraryRunId, 0));
    emit RunFinished();
}

void WorkbenchWindow::ShowRunEnd(const MineReport& report, long total)
{
    const bool problems = !RunProblemsText(report).isEmpty();
    QString status = RunEndText(report, total);
    if (problems)
        status += U(u" · 原因见“问题”页");
    ShowStatus(status, problems);
}

void WorkbenchWindow::ShowProblems(const QString& problems)
{
    problemsBox->setPlainText(problems);
    const int tab = resultTabs->indexOf(problemsBox);
    // The report lists each host or failure indented under its heading; the tab counts those.
    int items = 0;
    int lines = 0;
    for (const QString& line : problems.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++lines;
        items += line.startsWith(QStringLiteral("  ")) ? 1 : 0;
    }
    resultTabs->setTabText(tab, lines > 0 ? U(u"问题（%1）").arg(items > 0 ? items : lines) : U(u"问题"));
    resultTabs->setTabEnabled(tab, lines > 0);
    if (lines == 0)
        resultTabs->setCurrentWidget(results);
}

void WorkbenchWindow::ShowProgress(const MineProgress& progress)
{
    lastProgress = progress;
    shownPermille = std::max(shownPermille, ProgressPermille(progress, runDepth));
    progressBar->setValue(shownPermille);
    if (!stopAsked)
        ShowStatus(RunProgressText(progress), ProgressHasProblems(progress));
}

}  // namespace karvelo
