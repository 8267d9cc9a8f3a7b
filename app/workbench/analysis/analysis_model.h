// The workbench's analysis: a worker thread that analyses the mined rows, and the models that add
// its 分组, 意图 and 热度 columns to the table and filter it by group and intent.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include <QIdentityProxyModel>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "analysis/analyser.h"

namespace karvelo {

class MinedTableModel;

// What one analysis of the whole table gives: the cells of every row added so far (by table row)
// and the figures the panel draws.
struct AnalysisOutcome {
    quint64 generation = 0;
    QStringList groups;        // by table row
    QStringList intents;       // by table row, tags joined by 、
    std::vector<int> heats;    // by table row
    QList<QPair<QString, long>> groupCounts;   // biggest first
    QList<QPair<QString, long>> topRoots;      // the 20 heaviest
    QList<QPair<QString, long>> intentCounts;  // most first
    // What was wrong with the user's own files (a damaged intents table, user dictionary lines
    // left out), one line each; the analysis went on without them.
    QStringList notes;
};
using AnalysisOutcomePointer = std::shared_ptr<const AnalysisOutcome>;

// Lives on its own thread: loads the dictionary there on first use and keeps the analyser.
class AnalysisWorker : public QObject {
    Q_OBJECT

public slots:
    void Analyse(quint64 generation, const std::vector<karvelo::KeywordRow>& rows);

signals:
    void analysed(karvelo::AnalysisOutcomePointer outcome);
    void unavailable(const QString& problem);

private:
    bool Ready();
    AnalysisOutcomePointer Outcome(quint64 generation) const;

    bool tried = false;
    bool ready = false;
    quint64 current = 0;
    std::unique_ptr<Analyser> analyser;
    std::vector<std::string> rowKeywords;  // by table row
    QStringList notes;  // about the user's files, read again with each new run's analyser
};

// The source table plus 分组, 意图 and 热度 (a number, so it sorts 9 before 10).
class AnalysisColumnsModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    enum { groupOffset, intentOffset, heatOffset, extraColumns };
    using QIdentityProxyModel::QIdentityProxyModel;

    static QStringList Titles();
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int FirstExtraColumn() const;
    // The three cells of a table row, empty until analysed.
    QVariantList Cells(int sourceRow) const;
    // Takes a new outcome and tells the views a chunk of rows at a time, so that the sorting and
    // filtering models behind never hold the GUI thread long.
    void Apply(const AnalysisOutcomePointer& outcome);
    void Forget();
    // Whether rows are still being told about the latest outcome.
    bool Announcing() const { return announcing; }

private:
    void AnnounceChunk();

    AnalysisOutcomePointer outcome;
    int announcedRows = 0;
    bool announcing = false;
};

// Shows only rows of the chosen groups (all when none is chosen) and the chosen intent.
class AnalysisFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetGroups(const std::set<QString>& chosen);
    void SetIntent(const QString& chosen);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::set<QString> groups;
    QString intent;
};

// Feeds the table's rows to the worker at most twice a second and applies what comes back.
class AnalysisPipeline : public QObject {
    Q_OBJECT

public:
    AnalysisPipeline(MinedTableModel* table, QObject* parent);
    ~AnalysisPipeline() override;

    AnalysisColumnsModel* Columns() const { return columns; }
    AnalysisFilterModel* Filter() const { return filter; }
    const AnalysisOutcomePointer& Latest() const { return latest; }
    const QString& Problem() const { return problem; }
    // Whether every row of the table has been analysed.
    bool Settled() const;

signals:
    void updated();
    void failed(const QString& problem);
    void analyse(quint64 generation, const std::vector<karvelo::KeywordRow>& rows);

private:
    void SendPending();
    void Received(const AnalysisOutcomePointer& outcome);

    MinedTableModel* table;
    AnalysisColumnsModel* columns;
    AnalysisFilterModel* filter;
    QThread thread;
    AnalysisWorker* worker;
    QTimer timer;
    quint64 generation = 1;
    int sentRows = 0;
    bool busy = false;
    AnalysisOutcomePointer latest;
    QString problem;
};

}  // namespace karvelo
