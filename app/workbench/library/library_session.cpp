// The workbench's keyword library.
#include "app/workbench/library/library_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QThread>

#include <nlohmann/json.hpp>

#include "app/common/qt_text.h"

#include "app/workbench/problem_text.h"
#include "app/workbench/workbench_form.h"
#include "library/library_tools.h"
#include "mine/run_ending.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

const QString lastKey = QStringLiteral("library/last");
const QString recentKey = QStringLiteral("library/recent");
// The recent list keeps at most this many paths; `RememberLibrary` drops the oldest beyond it.
constexpr int recentCount = 8;

std::string RunSettingsJson(const MineOptions& options)
{
    // The run's settings as the engine records them, plus a "from" entry.
    nlohmann::ordered_json object = MineRunSettings(options);
    object["from"] = "workbench";
    // An indent of -1 gives compact one-line JSON; invalid UTF-8 is replaced rather than making
    // the dump throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// How many rows a chunk hands over: small enough for the window to stay quick between chunks.
constexpr std::size_t chunkRows = 2000;

MinedRow RowFromLibrary(const LibraryKeyword& keyword)
{
    MinedRow row;
    row.keyword = QString::fromUtf8(keyword.text);
    row.source = QString::fromUtf8(keyword.source);
    row.seed = QString::fromUtf8(keyword.seed);
    row.parent = QString::fromUtf8(keyword.parent);
    row.depth = keyword.level;
    row.answer = QString::fromUtf8(keyword.answer);
    // The person's own clock: the library keeps UTC, the window shows local time.
    row.firstSeen = QDateTime::fromSecsSinceEpoch(keyword.firstSeen, Qt::LocalTime)
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The library's source count is narrowed to the row's `int`.
    row.sourceCount = static_cast<int>(keyword.sources);
    return row;
}

// Reads every kept keyword in the order found; an empty text, or the problem.
QString ReadRows(const QString& path, std::int64_t onlyRun, const std::atomic<bool>& stop,
                 const std::function<void(std::vector<MinedRow>)>& deliver)
{
    LibraryProblem problem;
    const std::unique_ptr<Library> library = Library::Open(path.toStdString(), Library::Access::Read, problem);
    if (!library)
        return LibraryProblemText(problem, path).summary;
    LibraryFilter filter;
    // A run id above zero limits the walk to that run's keywords; zero or less reads them all.
    if (onlyRun > 0)
        filter.run = onlyRun;
    std::vector<MinedRow> rows;
    const bool read = ForEachLibraryKeyword(
        *library, filter,
        [&](const LibraryKeyword& keyword) {
            rows.push_back(RowFromLibrary(keyword));
            // Hands over each full chunk and goes on with an empty vector: 4,500 keywords arrive
            // as 2,000, 2,000 and finally 500.
            if (rows.size() >= chunkRows)
                deliver(std::exchange(rows, {}));
            // Returning false ends the walk, so setting `stop` ends reading after the current
            // keyword.
            return !stop;
        },
        problem);
    // Sends what is left after the walk, even a walk that was stopped.
    if (!rows.empty())
        deliver(std::move(rows));
    // Empty when the walk finished, and also when it ended false without a problem set; otherwise
    // the problem's summary.
    return read || !problem ? QString() : LibraryProblemText(problem, path).summary;
}

}  // namespace

void LibraryReader::Read(const QString& path, qint64 onlyRun)
{
    // Runs on the reader's thread; each chunk is moved into a queued call, so `deliver` always
    // runs on `context`'s thread.
    const auto handOver = [&](std::vector<MinedRow> rows) {
        QMetaObject::invokeMethod(context, [deliver = deliver, rows = std::move(rows)]() mutable { deliver(std::move(rows)); },
                                  Qt::QueuedConnection);
    };
    const QString problem = ReadRows(path, onlyRun, *stop, handOver);
    // `done` is posted only when reading was not stopped, so a destroyed loader gets no final
    // call. Chunks that were already posted can still arrive.
    if (!*stop)
        QMetaObject::invokeMethod(context, [done = done, problem] { done(problem); }, Qt::QueuedConnection);
}

LibraryLoader::LibraryLoader(const QString& path, QObject* context, Deliver deliver, Done done, std::int64_t onlyRun)
    : stop(std::make_shared<std::atomic<bool>>(false))
{
    // The reader has no parent, so it can move to the new thread; the thread's `finished` signal
    // deletes it there.
    auto* reader = new LibraryReader(context, std::move(deliver), std::move(done), stop);
    reader->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("library"));
    thread.start();
    // Queued to the reader, so `Read` runs on the new thread and not in the constructor.
    QMetaObject::invokeMethod(reader, [reader, path, onlyRun] { reader->Read(path, onlyRun); }, Qt::QueuedConnection);
}

LibraryLoader::~LibraryLoader()
{
    *stop = true;
    thread.quit();
    // Once `Read` returns, the thread's event loop quits, `finished` deletes the reader, and only
    // then does this return.
    thread.wait();
}

QString LastLibraryPath()
{
    WorkbenchSettings settings;
    const QString last = settings.value(lastKey).toString();
    return last.isEmpty() ? QString::fromStdString(DefaultLibraryPath()) : last;
}

QStringList RecentLibraries()
{
    WorkbenchSettings settings;
    return settings.value(recentKey).toStringList();
}

// Moves the path to the front without duplicates: a recent list a, b, c with b opened becomes b,
// a, c. It is trimmed to eight, and `sync` writes it at once.
void RememberLibrary(const QString& path)
{
    QStringList recent = RecentLibraries();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > recentCount)
        recent.removeLast();
    WorkbenchSettings settings;
    settings.setValue(lastKey, path);
    settings.setValue(recentKey, recent);
    settings.sync();
}

QStringList JournalsBeside(const QString& path)
{
    QStringList journals;
    // The same three journal suffixes that `MoveAside` carries along with a moved library.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            journals.append(path + QLatin1String(suffix));
    return journals;
}

bool CheckLibrary(const QString& path, bool create, ProblemText& problem, bool& noLibrary)
{
    noLibrary = false;
    // The default library's folder does not exist on a fresh system.
    if (create)
        QDir().mkpath(QFileInfo(path).absolutePath());
    LibraryProblem libraryProblem;
    const std::unique_ptr<Library> library =
        Library::Open(path.toStdString(), create ? Library::Access::Create : Library::Access::Write, libraryProblem);
    if (library)
        return true;
    problem = LibraryProblemText(libraryProblem, path);
    // Beside a busy or read-only library the journals are another program's, with its changes in them.
    noLibrary = libraryProblem.fault == LibraryFault::NotLibrary || libraryProblem.fault == LibraryFault::Damaged;
    return false;
}

void RemoveJournalsSince(const QString& path, const QStringList& before)
{
    // A refused file is left as it was: no journal files of ours beside it.
    for (const QString& journal : JournalsBeside(path))
        if (!before.contains(journal) && QFileInfo(journal).isFile())
            QFile::remove(journal);
}

std::unique_ptr<LibraryRunStore> LibraryRunStore::Begin(const QString& path, const MineOptions& options,
                                                        QString& problem)
{
    // Each step needs the one before: the run needs the open library, and the store needs the run.
    // On any failure the partial session is destroyed and null is returned.
    std::unique_ptr<LibraryRunStore> session(new LibraryRunStore);
    LibraryProblem libraryProblem;
    session->library = Library::Open(path.toStdString(), Library::Access::Create, libraryProblem);
    if (!session->library) {
        problem = LibraryProblemText(libraryProblem, path).summary;
        return nullptr;
    }
    session->run.emplace(*session->library);
    if (!session->run->Begin(RunSettingsJson(options))) {
        problem = LibraryProblemText(session->run->Problem(), path).summary;
        return nullptr;
    }
    // Answers in the library stand however old they are, as a plain `mine --library` run has it.
    session->store.emplace(*session->run, -1);
    return session;
}

// Members are destroyed in reverse order, store, then run, then library, so nothing outlives what
// it refers to.
LibraryRunStore::~LibraryRunStore() = default;

bool LibraryRunStore::End(const MineReport& report, std::string& problem)
{
    // The run's record counts as skipped both the known keywords that were skipped and the ones
    // held from before.
    if (run->End(RunEnding(report), report.knownSkipped + report.heldBefore))
        return true;
    problem = run->Problem().message;
    return false;
}

}  // namespace karvelo
