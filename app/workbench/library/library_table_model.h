// A table model over a keyword library that holds only the ids of the rows it shows: the order and
// the filter are worked out by the library on a thread of its own, and the cells of the rows in
// view are read a page at a time, so a library of a million keywords opens as quickly as a small one.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include "library/library.h"
#include "library/library_table.h"

namespace karvelo {

class LibraryTableSelector;

class LibraryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        keywordColumn, sourceColumn, seedColumn, parentColumn, depthColumn, answerColumn, freshColumn,
        firstSeenColumn, sourcesColumn, groupColumn, intentColumn, heatColumn, columns
    };

    explicit LibraryTableModel(QObject* parent = nullptr);
    ~LibraryTableModel() override;

    // Shows the library at `path`, read only; its rows arrive with `selected`. False, with the
    // problem in Chinese, when it cannot be opened (the model is empty then).
    bool Open(const QString& path, QString& problem);
    void Close();
    // Closes, and returns once the model's own thread has let go of the file too.
    void Release();
    // The run going now (0: none): the keywords it found first are 新, and 只看本次 shows only them.
    void SetRun(qint64 run);
    void SetFreshOnly(bool only);
    // Rows any shown text of which holds `text`.
    void SetFilter(const QString& text);
    // Only rows the kept analysis put in one of these groups (a group of the first level with its
    // pages; none: all) and gave this intent (empty: any).
    void SetAnalysisChoice(const std::set<QString>& groups, const QString& intent);
    // Counts the kept analysis over what the table can show; the answer comes with `analysisCounted`.
    void CountAnalysis();
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Asks the library again, keeping the order and filter: a run has committed more keywords.
    void Reselect();
    // Whether a question to the library is still out.
    bool Selecting() const { return asked != answered; }
    // How long the last answer took, from the question to the rows in the model.
    qint64 LastSelectMs() const { return lastSelectMs; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The rows shown were replaced by the library's answer to the latest question (`first`: the
    // first screens of it, the rest still to come).
    void selected(bool first = false);
    // The library could not answer; in Chinese.
    void failed(const QString& problem);
    // The kept analysis counted (`older`: runs came after it).
    void analysisCounted(const karvelo::LibraryAnalysisCounts& counts, bool older);

public:
    // One row as the table shows it.
    struct Row {
        QString keyword, source, seed, parent, answer, firstSeen, group, intents;
        int depth = 0;
        int sources = 0;
        int heat = 0;
        bool fresh = false;
    };
    using Page = std::vector<Row>;
    // The rows of these ids as the table shows them (a keyword gone since leaves an empty row);
    // false when the library cannot be read. Safe on any thread with a reader of its own.
    static bool ReadPage(Library& library, const std::vector<std::int64_t>& ids, qint64 run, Page& rows);
    static QVariant Cell(const Row& row, int column);

    // What the table shows now, for a reader of its own (an export).
    const QString& Path() const { return path; }
    const std::vector<std::int64_t>& Ids() const { return ids; }
    qint64 Run() const { return run; }

private:

    void Ask();
    void Answered(quint64 generation, std::vector<std::int64_t> ids, const QString& problem, bool first);
    const Row* RowAt(int row) const;

    QString path;
    std::unique_ptr<Library> reader;  // reads the pages on this thread: a page is a few milliseconds
    QThread thread;
    LibraryTableSelector* selector = nullptr;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<quint64>> latest;
    quint64 asked = 0;
    quint64 answered = 0;
    QElapsedTimer askedAt;
    qint64 lastSelectMs = 0;

    LibraryTableQuery query;
    qint64 run = 0;
    bool freshOnly = false;
    std::vector<std::int64_t> ids;

    // The pages read last, most recent first; a screen needs one or two of them.
    mutable std::unordered_map<int, Page> pages;
    mutable std::list<int> recent;
};

// The library's side: answers the model's questions on the model's thread of its own.
class LibraryTableSelector : public QObject {
    Q_OBJECT

public:
    LibraryTableSelector(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<quint64>> latest)
        : stop(std::move(stop)), latest(std::move(latest))
    {
    }
    ~LibraryTableSelector() override;
    void Select(quint64 generation, const QString& path, const LibraryTableQuery& query);
    void Count(const QString& path);
    // Lets go of the library, so that nothing of this program holds a file the person closed.
    void Forget();


signals:
    // `first`: the first rows only, while the rest are still being read.
    void answered(quint64 generation, std::vector<std::int64_t> ids, const QString& problem, bool first);
    void counted(const QString& path, const karvelo::LibraryAnalysisCounts& counts, bool older);

private:
    bool OpenLibrary(const QString& path, LibraryProblem& problem);
    // Works out each keyword's heat with the second reader on a thread of its own.
    void StartWarm();
    // Ends that (where it is) and waits for its thread.
    void EndWarm();

    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<quint64>> latest;
    QString openPath;
    std::unique_ptr<Library> library;
    // Of the same file: the other half of a filter's scan, and the heat worked out with it. The
    // thread working it out and a question take `secondHeld` to use either.
    std::unique_ptr<Library> second;
    LibraryTableMemo memo;
    std::mutex secondHeld;
    std::thread warming;
    std::atomic<bool> warmStop{false};
};

}  // namespace karvelo
