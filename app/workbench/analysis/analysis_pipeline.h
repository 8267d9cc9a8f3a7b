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
    // Whether every row of the table has been analysed, and a run that ended read to its end.
    bool Settled() const;
    // The library the table shows: its keywords' sources give the heat. Set before the table is
    // cleared for it.
    void SetLibrary(const QString& path) { library = path; }
    // The run adding to the library (0: none). While it goes its sightings are read at each
    // refresh, once more after it ends.
    void SetRun(qint64 run);
    // Said in place of the analysis's own figures while the table reads a big library directly
    // (empty: none).
    void SetDirectNote(const QString& note);
    const QString& DirectNote() const { return directNote; }
    // The counts of the kept analysis of a library read directly, shown in place of the analysis's
    // own until the note is taken away.
    void SetDirectSummary(AnalysisOutcomePointer summary);
    // What the panel shows: the kept analysis's counts while the table reads a library directly,
    // the analysis's own otherwise.
    const AnalysisOutcomePointer& Shown() const { return directNote.isEmpty() ? latest : directSummary; }

signals:
    void updated();
    void failed(const QString& problem, const QString& detail);
    void analyse(quint64 generation, const std::vector<karvelo::KeywordRow>& rows, const QString& library,
                 qint64 run);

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
    QString library;
    QString directNote;
    AnalysisOutcomePointer directSummary;
    qint64 run = 0;
    qint64 endedRun = 0;  // a run that ended, whose last sightings are still to be read
};

}  // namespace karvelo
