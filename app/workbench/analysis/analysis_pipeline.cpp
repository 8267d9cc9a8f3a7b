// Feeding the workbench's rows to the analysis worker and bringing its results back.
#include "app/workbench/analysis/analysis_pipeline.h"

#include <deque>
#include <utility>

#include <QMetaType>

#include "app/workbench/mined_table.h"

namespace karvelo {

namespace {

// Twice a second at most: more often only redraws what nobody can read, and costs the table.
constexpr int refreshMilliseconds = 500;

}  // namespace

AnalysisPipeline::AnalysisPipeline(MinedTableModel* table, QObject* parent)
    : QObject(parent), table(table), columns(new AnalysisColumnsModel(this)), filter(new AnalysisFilterModel(this)),
      worker(new AnalysisWorker)
{
    qRegisterMetaType<std::vector<karvelo::KeywordRow>>();
    qRegisterMetaType<karvelo::AnalysisOutcomePointer>();
    columns->setSourceModel(table);
    filter->setSourceModel(columns);
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &AnalysisPipeline::analyse, worker, &AnalysisWorker::Analyse, Qt::QueuedConnection);
    connect(worker, &AnalysisWorker::analysed, this, &AnalysisPipeline::Received, Qt::QueuedConnection);
    connect(worker, &AnalysisWorker::unavailable, this, [this](const QString& why, const QString& detail) {
        problem = why;
        busy = false;
        timer.stop();
        emit failed(why, detail);
    }, Qt::QueuedConnection);
    thread.setObjectName(QStringLiteral("analysis"));
    thread.start(QThread::LowPriority);

    timer.setInterval(refreshMilliseconds);
    connect(&timer, &QTimer::timeout, this, &AnalysisPipeline::SendPending);
    connect(table, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!timer.isActive() && problem.isEmpty())
            timer.start();
    });
    connect(table, &QAbstractItemModel::modelReset, this, [this] {
        ++generation;
        endedRun = 0;
        sentRows = 0;
        latest.reset();
        columns->Forget();
        emit updated();
    });
}

AnalysisPipeline::~AnalysisPipeline()
{
    timer.stop();
    thread.quit();
    thread.wait();
}

void AnalysisPipeline::SetRun(qint64 id)
{
    if (run > 0 && id != run)
        endedRun = run;
    run = id;
    if (!timer.isActive() && problem.isEmpty())
        timer.start();
}

void AnalysisPipeline::SetDirectNote(const QString& note)
{
    directNote = note;
    if (note.isEmpty())
        directSummary.reset();
    emit updated();
}

void AnalysisPipeline::SetDirectSummary(AnalysisOutcomePointer summary)
{
    directSummary = std::move(summary);
    emit updated();
}

bool AnalysisPipeline::Settled() const
{
    return problem.isEmpty() && !busy && !columns->Announcing() && endedRun == 0 && sentRows == table->rowCount() &&
           (table->rowCount() == 0 || (latest && latest->groups.size() == table->rowCount()));
}

void AnalysisPipeline::SendPending()
{
    if (busy || !problem.isEmpty())
        return;
    const std::deque<MinedRow>& rows = table->Rows();
    // A run going on or just ended can change the heat of rows the table holds already.
    const qint64 sightingsOf = run > 0 ? run : endedRun;
    if (std::size_t(sentRows) >= rows.size() && sightingsOf == 0) {
        timer.stop();
        return;
    }
    if (run == 0)
        endedRun = 0;
    std::vector<KeywordRow> batch;
    batch.reserve(rows.size() - std::size_t(sentRows));
    for (std::size_t i = std::size_t(sentRows); i < rows.size(); ++i) {
        KeywordRow row{rows[i].keyword.toStdString(), rows[i].seed.toStdString(), {}};
        if (!rows[i].source.isEmpty())
            row.sightings.push_back({rows[i].source.toStdString(), rows[i].rank});
        batch.push_back(std::move(row));
    }
    sentRows = int(rows.size());
    busy = true;
    emit analyse(generation, batch, library, sightingsOf);
}

void AnalysisPipeline::Received(const AnalysisOutcomePointer& outcome)
{
    busy = false;
    // A run started since: its rows are analysed afresh.
    if (!outcome || outcome->generation != generation) {
        if (!timer.isActive() && (sentRows < table->rowCount() || run > 0 || endedRun > 0))
            timer.start();
        return;
    }
    AnalysisOutcomePointer previous = std::exchange(latest, outcome);
    columns->Apply(outcome);
    // The outcome replaced holds two strings a row, a hundredth of a second to free with a big
    // library: the worker's thread frees it, as its call's lambda goes there and ends there.
    if (previous)
        QMetaObject::invokeMethod(worker, [previous = std::move(previous)] {}, Qt::QueuedConnection);
    emit updated();
    if (!timer.isActive() && (sentRows < table->rowCount() || run > 0 || endedRun > 0))
        timer.start();
}

}  // namespace karvelo
