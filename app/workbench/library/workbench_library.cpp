// The workbench's library: which one is open, and its keywords in the table.
#include <QFileInfo>

#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/library/library_session.h"
#include "app/workbench/results_view.h"
#include "app/workbench/workbench_window.h"

namespace karvelo {

namespace {


}  // namespace

void WorkbenchWindow::OpenLastLibrary()
{
    QString problem;
    const QString path = LastLibraryPath();
    if (!OpenLibrary(path, true, problem)) {
        // The person still gets a window, and picks another library from 文件.
        ShowStatus(problem, true);
    }
}

bool WorkbenchWindow::OpenLibrary(const QString& path, bool create, QString& problem)
{
    if (runner) {
        problem = U(u"挖掘进行中，结束后才能换词库");
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!CheckLibrary(absolute, create, problem))
        return false;
    libraryPath = absolute;
    RememberLibrary(absolute);
    UpdateButtons();
    LoadLibraryRows();
    return true;
}

void WorkbenchWindow::RefreshRunRows(std::int64_t runId)
{
    refresher.reset();
    if (runId <= 0 || libraryPath.isEmpty())
        return;
    const int serial = librarySerial;
    const auto deliver = [this, serial](std::vector<MinedRow> rows) {
        if (serial == librarySerial)
            results->Model().Refresh(rows);
    };
    // A problem here is no news: the run has said how it ended, and the rows stay as they were.
    refresher = std::make_unique<LibraryLoader>(libraryPath, this, deliver, [](const QString&) {}, runId);
}

void WorkbenchWindow::LoadLibraryRows()
{
    loader.reset();
    refresher.reset();
    results->Analysis()->SetLibrary(libraryPath);
    results->Clear();
    const int serial = ++librarySerial;
    ShowStatus(U(u"正在读取词库…"), false);
    const auto deliver = [this, serial](std::vector<MinedRow> rows) {
        if (serial == librarySerial)
            results->Append(std::move(rows));
    };
    const auto done = [this, serial](const QString& problem) {
        if (serial != librarySerial || runner)
            return;
        if (!problem.isEmpty())
            ShowStatus(problem, true);
        else
            ShowStatus(U(u"词库中有 %1 个关键词；每行一个种子，选好来源后按“开始”或 Enter")
                           .arg(results->Model().rowCount()), false);
    };
    loader = std::make_unique<LibraryLoader>(libraryPath, this, deliver, done);
}

}  // namespace karvelo
