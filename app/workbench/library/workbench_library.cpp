// The workbench's library: which one is open, and its keywords in the table.
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/library/library_session.h"
#include "app/workbench/problem_text.h"
#include "app/workbench/results_view.h"
#include "app/workbench/workbench_form.h"
#include "app/workbench/workbench_window.h"
#include "library/library_table.h"

namespace karvelo {

namespace {

// From this many keywords on, the table reads the library where it lies instead of holding it:
// held, each row and its analysis cost the window about 4 KB.
constexpr long directFromDefault = 200000;

long DirectFrom()
{
    WorkbenchSettings settings;
    bool ok = false;
    const long from = settings.value(QStringLiteral("table/directFrom")).toLongLong(&ok);
    return ok && from > 0 ? from : directFromDefault;
}

// How many keywords the library holds; -1 when it cannot be read (the loader says why).
long CountKeywords(const QString& path)
{
    LibraryProblem problem;
    const std::unique_ptr<Library> library = Library::Open(path.toStdString(), Library::Access::Read, problem);
    long count = 0;
    if (!library || !CountLibraryKeywords(*library, count, problem))
        return -1;
    return count;
}

}  // namespace

void WorkbenchWindow::OpenLastLibrary()
{
    QString problem;
    QString detail;
    const QString path = LastLibraryPath();
    if (!OpenLibrary(path, true, problem, &detail)) {
        // The person still gets a window, and picks another library from 文件; the library's own
        // words wait in the status line's tooltip.
        ShowStatus(problem, true);
        statusLine->setToolTip(detail.isEmpty() ? QString() : U(u"详细信息：%1").arg(detail));
    }
}

bool WorkbenchWindow::OpenLibrary(const QString& path, bool create, QString& problem, QString* detail)
{
    if (runner || starting) {
        problem = U(u"挖掘进行中，结束后才能换词库");
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A library that is there already is shown while it is checked, which takes most of a second
    // for a big one; should it be refused, the one shown before comes back.
    const bool shownFirst = QFileInfo(absolute).isFile();
    const QStringList journals = JournalsBeside(absolute);
    const QString previous = libraryPath;
    if (shownFirst) {
        libraryPath = absolute;
        LoadLibraryRows();
    }
    ProblemText refused;
    bool usable = false;
    bool noLibrary = false;
    // Beside the window, which keeps painting.
    starting = true;
    Beside([&] { usable = CheckLibrary(absolute, create, refused, noLibrary); });
    starting = false;
    if (!usable) {
        if (shownFirst) {
            ++librarySerial;
            loader.reset();
            refresher.reset();
            results->LetGoOfLibrary();
            libraryPath = previous;
        }
        if (noLibrary)
            RemoveJournalsSince(absolute, journals);
        if (shownFirst) {
            if (!previous.isEmpty())
                LoadLibraryRows();
            UpdateButtons();
        }
        problem = refused.summary;
        if (detail)
            *detail = refused.detail;
        return false;
    }
    libraryPath = absolute;
    RememberLibrary(absolute);
    // The last run's bar and report were about the library left behind.
    shownPermille = 0;
    progressBar->setValue(0);
    ShowProblems(QString());
    UpdateButtons();
    if (!shownFirst)
        LoadLibraryRows();
    return true;
}

void WorkbenchWindow::RefreshRunRows(std::int64_t runId)
{
    refresher.reset();
    if (runId <= 0 || libraryPath.isEmpty())
        return;
    if (results->ReadsLibraryDirectly()) {
        results->LibraryChanged();
        return;
    }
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
    const long keywords = CountKeywords(libraryPath);
    if (keywords >= DirectFrom()) {
        QString problem;
        if (!results->ShowLibraryDirectly(libraryPath, keywords, problem)) {
            ShowStatus(problem, true);
            return;
        }
        ShowStatus(U(u"词库中有 %1 个关键词；每行一个种子，选好来源后按“开始”或 Enter").arg(keywords), false);
        return;
    }
    results->ShowHeldRows();
    results->Analysis()->SetDirectNote(QString());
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
                           .arg(results->TotalRows()), false);
    };
    loader = std::make_unique<LibraryLoader>(libraryPath, this, deliver, done);
}

}  // namespace karvelo
