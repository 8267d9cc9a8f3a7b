// The mining engine's worker thread.
#include "app/workbench/mine_runner.h"

#include <exception>

#include <QDateTime>
#include <QThread>

#include "app/workbench/library/library_session.h"
#include "app/common/qt_text.h"

namespace karvelo {

MineRunner::MineRunner(MineOptions options, std::unique_ptr<LibraryRunStore> library) : library(std::move(library))
{
    // The store has to be set before the engine is built, because the options are moved into it.
    // Without a library, the options keep their own store.
    if (this->library)
        options.store = this->library->Store();
    engine = std::make_unique<MineEngine>(std::move(options));
    // The engine calls these callbacks while Run is going. Keywords collect in the batch, and each
    // progress report sends the batch ahead of itself.
    engine->onKeyword = [this](const MinedKeyword& keyword) { Take(keyword); };
    engine->onProgress = [this](const MineProgress& progress) { HandOver(progress); };
}

MineRunner::~MineRunner() = default;

void MineRunner::Stop()
{
    engine->Stop();
}

QThread* MineRunner::StartOnThread(MineRunner* runner)
{
    // Queued signals across threads copy their arguments, so these types have to be registered
    // before the first one is sent.
    qRegisterMetaType<std::vector<MinedRow>>();
    qRegisterMetaType<MineProgress>();
    qRegisterMetaType<MineReport>();
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("mining"));
    runner->moveToThread(thread);
    thread->start();
    // Queued, so Run starts from the new thread's event loop and not on the caller's thread.
    QMetaObject::invokeMethod(runner, &MineRunner::Run, Qt::QueuedConnection);
    return thread;
}

void MineRunner::Run()
{
    MineReport report;
    try {
        report = engine->Run();
    } catch (const std::exception& error) {
        // The engine reports failures as values; this only keeps an escaped one from ending the program.
        report.failed += 1;
        report.failures.push_back(std::string("engine: ") + error.what());
    } catch (...) {
        report.failed += 1;
        report.failures.push_back("engine: unknown error");
    }
    std::string libraryProblem;
    // The library's own problem is added only when the report has not already marked a store
    // failure, so one failure is not listed twice.
    if (library && !library->End(report, libraryProblem) && !report.storeFailed) {
        report.storeFailed = true;
        report.failures.push_back(libraryProblem);
    }
    // Rows found after the last progress report still reach the window, and they arrive before
    // finished, the run's last signal.
    if (!batch.empty())
        emit rowsFound(std::exchange(batch, {}));
    // Quit is asked for before finished is sent, so the thread is already on its way out when the
    // window handles finished and calls Release.
    thread()->quit();
    emit finished(report);
}

void MineRunner::Abandon(MineRunner* runner, QThread* thread)
{
    QObject::connect(thread, &QThread::finished, runner, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A thread that has already finished sends finished no more, so the two connections above
    // would never fire. The runner is deleted here at once instead.
    if (thread->isFinished()) {
        delete runner;
        thread->deleteLater();
    }
}

void MineRunner::Release(MineRunner* runner, QThread* thread)
{
    thread->wait();
    delete runner;
    delete thread;
}

void MineRunner::Take(const MinedKeyword& keyword)
{
    // Keywords are only collected here; HandOver and the end of Run send them on.
    batch.push_back(RowFromKeyword(keyword));
}

void MineRunner::HandOver(const MineProgress& progress)
{
    // std::exchange sends the collected rows and leaves the batch empty for the next request.
    if (!batch.empty())
        emit rowsFound(std::exchange(batch, {}));
    emit this->progress(progress);
}

namespace {

// Passing the size reads exactly the string's bytes, embedded zero bytes included.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

MinedRow RowFromKeyword(const MinedKeyword& keyword)
{
    MinedRow row;
    row.keyword = FromUtf8(keyword.keyword);
    row.source = FromUtf8(keyword.source);
    row.seed = FromUtf8(keyword.seed);
    row.parent = FromUtf8(keyword.parent);
    row.depth = keyword.depth;
    row.answer = FromUtf8(keyword.answer);
    row.rank = keyword.rank;
    // The time of conversion by this machine's local clock, not a time the engine supplies.
    row.firstSeen = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    row.fresh = true;
    return row;
}

}  // namespace karvelo
