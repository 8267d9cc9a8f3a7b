// The result-list fetch's worker thread: the same plan, store and engine options as the command line.
#include "app/workbench/results/results_fetcher.h"

#include <exception>

#include <QThread>

#include "library/library.h"
#include "library/library_results.h"
#include "library/library_results_fetch.h"

namespace karvelo {

ResultsFetcher::ResultsFetcher(QString libraryPath, double delaySeconds)
    : libraryPath(std::move(libraryPath)), delaySeconds(delaySeconds)
{
}

ResultsFetcher::~ResultsFetcher() = default;

// The flag is set first, so a Stop that comes before Fetch has stored the engine is still seen
// there under the mutex. The mutex also keeps the engine from being cleared, or going out of
// scope, while Stop is called on it.
void ResultsFetcher::Stop()
{
    stopAsked = true;
    const std::lock_guard lock(engineMutex);
    if (engine)
        engine->Stop();
}

// Registers the summary type so the queued `finished` signal can carry it across threads. It moves
// the fetcher before the thread starts and queues Run on the new thread's event loop. The caller
// deletes both the fetcher and the returned thread.
QThread* ResultsFetcher::StartOnThread(ResultsFetcher* fetcher)
{
    qRegisterMetaType<ResultsFetchSummary>();
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("result lists"));
    fetcher->moveToThread(thread);
    thread->start();
    QMetaObject::invokeMethod(fetcher, &ResultsFetcher::Run, Qt::QueuedConnection);
    return thread;
}

// quit comes before `finished` is emitted, so when the dialog handles Finish the thread is already
// leaving its loop and wait() there returns promptly.
void ResultsFetcher::Run()
{
    ResultsFetchSummary summary;
    try {
        summary = Fetch();
    } catch (const std::exception& error) {
        // Failures come back as values; this only keeps an escaped one from ending the program.
        summary.problem = QString::fromUtf8(error.what());
    }
    thread()->quit();
    emit finished(summary);
}

// If opening the library for writing or making the plan fails, the summary returned has only
// `problem` set and `asked` at 0, which the dialog reports as 无法获取搜索结果.
ResultsFetchSummary ResultsFetcher::Fetch()
{
    ResultsFetchSummary summary;
    LibraryProblem problem;
    const auto library = Library::Open(libraryPath.toStdString(), Library::Access::Write, problem);
    if (!library) {
        summary.problem = QString::fromStdString(problem.message);
        return summary;
    }
    ResultsFetchPlan plan;
    if (!PlanResultsFetch(*library, std::nullopt, MaxMineMax, plan, problem)) {
        summary.problem = QString::fromStdString(problem.message);
        return summary;
    }
    summary.waiting = plan.waiting;
    summary.asked = static_cast<long>(plan.keywords.size());
    emit planned(summary.asked, summary.waiting);
    // With nothing to ask, `planned` has still been emitted, so the dialog's bar gets a range
    // before Finish.
    if (plan.keywords.empty())
        return summary;

    LibraryResultsStore store(*library);
    MineEngine mineEngine(ResultsFetchOptions(std::move(plan.keywords), delaySeconds, store));
    const long total = summary.asked;
    // Runs on the worker thread, and the signal reaches the dialog queued. The kept count comes
    // from the store, not from the engine's state.
    mineEngine.onProgress = [this, &store, total](const MineProgress& state) {
        emit progress(state.requestsDone, total, store.Kept(), state.failures);
    };
    {
        const std::lock_guard lock(engineMutex);
        engine = &mineEngine;
        // Catches a Stop that set the flag before `engine` was stored here: the engine is stopped
        // before Run begins.
        if (stopAsked)
            mineEngine.Stop();
    }
    const MineReport report = mineEngine.Run();
    {
        const std::lock_guard lock(engineMutex);
        engine = nullptr;
    }
    summary.kept = store.Kept();
    summary.keptEmpty = store.KeptEmpty();
    // Requests are summed over every source the engine asked.
    for (const auto& [source, count] : report.requestsPerSource)
        summary.requests += count;
    summary.failed = report.failed;
    summary.refused = report.refused;
    summary.stopped = report.stopped;
    summary.refusedHosts = report.refusedHosts;
    summary.givenUpHosts = report.givenUpHosts;
    summary.failures = report.failures;
    if (report.storeFailed)
        summary.problem = QString::fromStdString(store.Problem().message);
    return summary;
}

}  // namespace karvelo
