// Fetching the library's missing result lists on a thread of its own, as karvelo-cli library FILE
// results does, speaking to the window through queued signals.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "mine/mine_engine.h"

class QThread;

namespace karvelo {

// How a fetch ended, for its summary.
struct ResultsFetchSummary {
    long waiting = 0;   // keywords that wanted a list when it began
    long asked = 0;     // of them, asked this time
    long kept = 0;      // lists kept
    long keptEmpty = 0; // of them, searches that showed no result
    long requests = 0;
    long failed = 0;
    long refused = 0;
    bool stopped = false;
    std::vector<std::string> refusedHosts;
    std::vector<std::string> givenUpHosts;  // among refusedHosts: those that stopped answering
    std::vector<std::string> failures;
    QString problem;  // the library could not be opened, read or written
};

// Lives on its worker thread; Run blocks there until the engine ends.
class ResultsFetcher : public QObject {
    Q_OBJECT

public:
    ResultsFetcher(QString libraryPath, double delaySeconds);
    ~ResultsFetcher() override;

    // From any thread, also before the engine began: the fetch ends within a second, keeping
    // every list it finished.
    void Stop();

    // Starts the fetcher on a new thread, which quits once the fetch has ended.
    static QThread* StartOnThread(ResultsFetcher* fetcher);

signals:
    // The keywords to ask, known before the first request.
    void planned(long asked, long waiting);
    void progress(long done, long total, long kept, long failures);
    // The last signal of a fetch.
    void finished(const karvelo::ResultsFetchSummary& summary);

private:
    void Run();
    ResultsFetchSummary Fetch();

    QString libraryPath;
    double delaySeconds;
    std::mutex engineMutex;
    MineEngine* engine = nullptr;  // set while the engine runs
    std::atomic<bool> stopAsked{false};
};

}  // namespace karvelo

Q_DECLARE_METATYPE(karvelo::ResultsFetchSummary)
