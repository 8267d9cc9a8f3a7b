// The workbench's keyword library: which file it keeps, and one run's hold on it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include "app/workbench/mined_table.h"
#include "library/library.h"
#include "library/library_mine_store.h"
#include "library/library_run.h"
#include "mine/mine_engine.h"

namespace karvelo {

struct ProblemText;

// The library the workbench opened last; the default one when it never opened any.
QString LastLibraryPath();
// Remembers the library as the last one opened, first among the recent ones.
void RememberLibrary(const QString& path);
// The libraries opened before, most recent first.
QStringList RecentLibraries();

// The journal files beside a library file now; taken before the file is first looked at, so that
// the ones a refused file gains from being looked at can be told apart and removed.
QStringList JournalsBeside(const QString& path);

// Opens (making it when missing and `create`) the library at `path` just to check it is one; false,
// with a message naming the file, when it is not. `noLibrary` says then whether the file is no
// (usable) library at all, whose new journals are ours to remove once nothing reads it.
bool CheckLibrary(const QString& path, bool create, ProblemText& problem, bool& noLibrary);

// Removes the journals beside `path` that were not among `before`.
void RemoveJournalsSince(const QString& path, const QStringList& before);

// One run's hold on the library: its own connection, the run's record and the engine's store. It
// lives with the engine on the engine's thread.
class LibraryRunStore {
public:
    // Opens the library and begins the run's record; null, with the reason, when it cannot.
    static std::unique_ptr<LibraryRunStore> Begin(const QString& path, const MineOptions& options, QString& problem);
    ~LibraryRunStore();

    MineStore* Store() { return &*store; }
    std::int64_t RunId() const { return run->RunId(); }
    // Ends the run's record by how the run ended; false, with the reason, when it could not be kept.
    bool End(const MineReport& report, std::string& problem);

private:
    LibraryRunStore() = default;

    std::unique_ptr<Library> library;
    std::optional<LibraryRun> run;
    std::optional<LibraryMineStore> store;
};

// Reads a library's keywords on a thread of its own, so a large library never stops the window,
// and hands them over in chunks: `deliver` and at last `done` (with a problem, or empty) run on
// the thread of `context`. Destroying the loader stops the reading and waits for its thread.
class LibraryReader : public QObject {
    Q_OBJECT

public:
    using Deliver = std::function<void(std::vector<MinedRow>)>;
    using Done = std::function<void(QString)>;
    LibraryReader(QObject* context, Deliver deliver, Done done, std::shared_ptr<std::atomic<bool>> stop)
        : context(context), deliver(std::move(deliver)), done(std::move(done)), stop(std::move(stop))
    {
    }

    void Read(const QString& path, qint64 onlyRun);

private:
    QObject* context;
    Deliver deliver;
    Done done;
    std::shared_ptr<std::atomic<bool>> stop;
};

class LibraryLoader {
public:
    using Deliver = LibraryReader::Deliver;
    using Done = LibraryReader::Done;
    // With `onlyRun`, only the keywords that run of the library met, new or held before.
    LibraryLoader(const QString& path, QObject* context, Deliver deliver, Done done, std::int64_t onlyRun = 0);
    ~LibraryLoader();
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> stop;
    QThread thread;
};

}  // namespace karvelo
