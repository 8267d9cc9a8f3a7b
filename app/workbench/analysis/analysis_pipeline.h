// Feeding the workbench's rows to the analysis worker at most twice a second, and applying what
// comes back to the columns and the filter.
#pragma once

#include <vector>

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include "app/workbench/analysis/analysis_columns.h"
#include "app/workbench/analysis/analysis_filter.h"
#include "app/workbench/analysis/analysis_worker.h"

namespace karvelo {

class MinedTableModel;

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
    void failed(const QString& problem, const QString& detail);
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
