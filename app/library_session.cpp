// The workbench's keyword library.
#include "app/library_session.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "app/workbench_form.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

// These are the settings keys for the last library opened and the most-recent list.
const QString lastKey = QStringLiteral("library/last");
const QString recentKey = QStringLiteral("library/recent");
constexpr int recentCount = 8;

// ordered_json keeps the keys in the order they are written here. Seeds are turned from GBK to
// UTF-8. The dump is compact, leaves non-ASCII unescaped and replaces invalid UTF-8 instead of
// throwing.
std::string RunSettingsJson(const MineOptions& options)
{
    nlohmann::ordered_json object;
    object["seeds"] = nlohmann::json::array();
    for (const Text& seed : options.seeds)
        object["seeds"].push_back(GbkToUtf8(seed));
    object["sources"] = options.sources;
    object["pages"] = options.pages;
    object["letters"] = options.letters;
    object["depth"] = options.depth;
    object["max"] = options.max;
    object["delay"] = options.delaySeconds;
    object["from"] = "workbench";
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The checks run in priority order. A run both stopped and stopped by max gives "max". A finished
// run with 2 refused and 3 failed gives "refused".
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

}  // namespace

// When no library has been remembered, the default path is returned.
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

// The path moves to the front with its duplicates removed, and the list is cut to recentCount
// entries. sync writes the settings out now rather than later.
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

// The library is opened and then closed again as the pointer goes out of scope; this only tests
// access. Without create it needs write access to an existing library. problem is set only on
// failure.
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

// The library is opened, the run begun, then the store made, in that order, because each builds on
// the one before. A failure at any step sets problem and returns null, which destroys the partial
// session.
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

// The run is closed with the ending from Ending and the report's knownSkipped count. On failure,
// the run's message goes into problem.
bool LibraryRunStore::End(const MineReport& report, std::string& problem)
{
    if (run->End(Ending(report), report.knownSkipped))
        return true;
    problem = run->Problem().message;
    return false;
}

}  // namespace karvelo
