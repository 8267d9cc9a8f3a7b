// The mining engine on a thread of its own, speaking to the window through queued signals.
#pragma once

#include <memory>
#include <vector>

#include <QObject>

#include "app/workbench/mined_table.h"

#include "mine/mine_engine.h"

class QThread;

namespace karvelo {

class LibraryRunStore;

// Lives on its worker thread; Run blocks there until the engine ends. Rows found during one
// request are handed over together, right before that request's progress.
class MineRunner : public QObject {
    Q_OBJECT

public:
    // With a library, the engine keeps everything in it and the run's record is ended there.
    explicit MineRunner(MineOptions options, std::unique_ptr<LibraryRunStore> library = nullptr);
    ~MineRunner() override;

    // From any thread: the engine ends within a second, keeping what it found.
    void Stop();

    // Starts the runner on a new thread, which quits once the run has ended.
    static QThread* StartOnThread(MineRunner* runner);
    // After finished: waits the moment the thread needs to end, and deletes both.
    static void Release(MineRunner* runner, QThread* thread);
    // For a run nobody waits for any longer: both delete themselves once the thread has ended.
    static void Abandon(MineRunner* runner, QThread* thread);

signals:
    void rowsFound(const std::vector<karvelo::MinedRow>& rows);
    void progress(const karvelo::MineProgress& progress);
    // The last signal of a run.
    void finished(const karvelo::MineReport& report);

private:
    void Run();
    void Take(const MinedKeyword& keyword);
    void HandOver(const MineProgress& progress);

    std::unique_ptr<LibraryRunStore> library;  // outlives the engine that uses it
    std::unique_ptr<MineEngine> engine;
    std::vector<MinedRow> batch;
};

// A row as the table shows it, from the engine's keyword.
MinedRow RowFromKeyword(const MinedKeyword& keyword);

}  // namespace karvelo

Q_DECLARE_METATYPE(karvelo::MineProgress)
Q_DECLARE_METATYPE(karvelo::MineReport)
