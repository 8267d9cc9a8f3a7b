// The workbench's keyword library.
#include "app/workbench/library/library_session.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "app/common/qt_text.h"

#include "app/workbench/workbench_form.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

const QString lastKey = QStringLiteral("library/last");
const QString recentKey = QStringLiteral("library/recent");
constexpr int recentCount = 8;

std::string RunSettingsJson(const MineOptions& options)
{
    nlohmann::ordered_json object = MineRunSettings(options);
    object["from"] = "workbench";
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* Ending(const MineReport& report)
{
    if (report.storeFailed)
        return "unwritable";
    if (report.stoppedByMax)
        return "max";
    if (report.stopped)
        return "interrupted";
    if (!report.setupProblem.empty())
        return "failed";
    return report.refused > 0 ? "refused" : report.failed > 0 ? "failed" : "finished";
}

// How many rows a chunk hands over: small enough for the window to stay quick between chunks.
constexpr std::size_t chunkRows = 2000;

MinedRow RowFromLibrary(SQLite::Statement& query)
{
    MinedRow row;
    row.keyword = QString::fromUtf8(query.getColumn(0).getText());
    row.source = QString::fromUtf8(query.getColumn(1).getText());
    row.seed = QString::fromUtf8(query.getColumn(2).getText());
    row.parent = QString::fromUtf8(query.getColumn(3).getText());
    row.depth = query.getColumn(4).getInt();
    row.answer = QString::fromUtf8(query.getColumn(5).getText());
    // The person's own clock: the library keeps UTC, the window shows local time.
    row.firstSeen = QDateTime::fromSecsSinceEpoch(query.getColumn(6).getInt64(), Qt::LocalTime)
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    row.sourceCount = query.getColumn(7).getInt();
    return row;
}

// Reads every kept keyword in the order found; an empty text, or the problem.
QString ReadRows(const QString& path, std::int64_t onlyRun, const std::atomic<bool>& stop,
                 const std::function<void(std::vector<MinedRow>)>& deliver)
{
    LibraryProblem problem;
    const std::unique_ptr<Library> library = Library::Open(path.toStdString(), Library::Access::Read, problem);
    if (!library)
        return QString::fromStdString(problem.message);
    std::vector<MinedRow> rows;
    const bool read = library->Read([&] {
        SQLite::Statement query(library->Database(),
                                std::string("SELECT text, source, seed, parent, level, answer, first_seen, sources FROM keywords"
                                            " WHERE status != 'excluded'") +
                                    (onlyRun > 0 ? " AND id IN (SELECT keyword_id FROM sightings WHERE run_id = ?)" : "") +
                                    " ORDER BY id");
        if (onlyRun > 0)
            query.bind(1, static_cast<std::int64_t>(onlyRun));
        while (!stop && query.executeStep()) {
            rows.push_back(RowFromLibrary(query));
            if (rows.size() >= chunkRows)
                deliver(std::exchange(rows, {}));
        }
    }, problem);
    if (!rows.empty())
        deliver(std::move(rows));
    return read ? QString() : QString::fromStdString(problem.message);
}

}  // namespace

LibraryLoader::LibraryLoader(const QString& path, QObject* context, Deliver deliver, Done done, std::int64_t onlyRun)
    : stop(std::make_shared<std::atomic<bool>>(false))
{
    thread = QThread::create([path, context, deliver, done, onlyRun, stop = stop] {
        const auto handOver = [&](std::vector<MinedRow> rows) {
            QMetaObject::invokeMethod(context, [deliver, rows = std::move(rows)]() mutable { deliver(std::move(rows)); },
                                      Qt::QueuedConnection);
        };
        const QString problem = ReadRows(path, onlyRun, *stop, handOver);
        if (!*stop)
            QMetaObject::invokeMethod(context, [done, problem] { done(problem); }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("library"));
    thread->start();
}

LibraryLoader::~LibraryLoader()
{
    *stop = true;
    thread->wait();
    delete thread;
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

bool CheckLibrary(const QString& path, bool create, QString& problem)
{
    // The default library's folder does not exist on a fresh system.
    if (create)
        QDir().mkpath(QFileInfo(path).absolutePath());
    LibraryProblem libraryProblem;
    const std::unique_ptr<Library> library =
        Library::Open(path.toStdString(), create ? Library::Access::Create : Library::Access::Write, libraryProblem);
    if (!library)
        problem = QString::fromStdString(libraryProblem.message);
    return library != nullptr;
}

std::unique_ptr<LibraryRunStore> LibraryRunStore::Begin(const QString& path, const MineOptions& options,
                                                        QString& problem)
{
    std::unique_ptr<LibraryRunStore> session(new LibraryRunStore);
    LibraryProblem libraryProblem;
    session->library = Library::Open(path.toStdString(), Library::Access::Create, libraryProblem);
    if (!session->library) {
        problem = QString::fromStdString(libraryProblem.message);
        return nullptr;
    }
    session->run.emplace(*session->library);
    if (!session->run->Begin(RunSettingsJson(options))) {
        problem = QString::fromStdString(session->run->Problem().message);
        return nullptr;
    }
    // Answers in the library stand however old they are, as a plain `mine --library` run has it.
    session->store.emplace(*session->run, -1);
    return session;
}

LibraryRunStore::~LibraryRunStore() = default;

bool LibraryRunStore::End(const MineReport& report, std::string& problem)
{
    if (run->End(Ending(report), report.knownSkipped))
        return true;
    problem = run->Problem().message;
    return false;
}

}  // namespace karvelo
