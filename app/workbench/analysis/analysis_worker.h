// The workbench's analysis worker: on a thread of its own, it analyses the mined rows and hands
// back the cells and figures of each analysis.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include "analysis/analyser.h"
#include "library/library.h"

namespace karvelo {

// The 词根 chart's bars: the heaviest roots, as many as a panel shows readably.
constexpr int topRootCount = 20;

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
    // Adds the table's new rows. The keyword's heat is what the library says: at a new generation the
    // whole `library` is read as `analyse --library` reads it, and with a `run` going the sources
    // that run saw since the last call join the keywords they saw.
    void Analyse(quint64 generation, const std::vector<karvelo::KeywordRow>& rows, const QString& library,
                 qint64 run);

signals:
    void analysed(karvelo::AnalysisOutcomePointer outcome);
    // No dictionary: what is wrong in Chinese, and the segmenter's own words.
    void unavailable(const QString& problem, const QString& detail);

private:
    bool Ready();
    void Begin(quint64 generation, const QString& library);
    // Whether any sighting was read.
    bool ReadRunSightings(qint64 run);
    AnalysisOutcomePointer Outcome(quint64 generation) const;

    bool tried = false;
    bool ready = false;
    quint64 current = 0;
    std::unique_ptr<Analyser> analyser;
    std::vector<std::string> rowKeywords;  // by table row
    QStringList notes;  // about the user's files, read again with each new run's analyser
    std::unique_ptr<Library> library;  // the generation's library, read only
    qint64 sightingsRun = 0;           // the run whose sightings were read last
    qint64 sightingsSince = 0;         // and from when the next read takes them
    quint64 lastOutcome = 0;           // the generation of the last outcome sent
};

}  // namespace karvelo
