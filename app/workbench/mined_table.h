// The workbench's results: one row per mined keyword, in the order found, for a table view.
#pragma once

#include <deque>
#include <vector>

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "base/types.h"

namespace karvelo {

struct MinedRow {
    QString keyword;
    QString source;  // the engine's name: zhidao, baidu, so, sogou, bing
    QString seed;    // the seed the person typed
    QString parent;  // the keyword it was expanded from; at the first level the seed itself
    int depth = 1;
    QString answer;
    int rank = 0;       // its place in the answer that found it, for the heat
    QString firstSeen;    // when the library first had it, "2026-12-12 21:55"
    int sourceCount = 1;  // how many sources named it
    bool fresh = false;   // found by the run going now (or the last one)
};

// The Chinese name a person sees for a source; the engine's name when it is not known.
QString SourceTitle(const QString& source);

class MinedTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        keywordColumn, sourceColumn, seedColumn, parentColumn, depthColumn, answerColumn,
        freshColumn, firstSeenColumn, sourcesColumn, columns
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The titles of the columns up to 答案.
    static QStringList Titles();

    void Append(std::vector<MinedRow> rows);
    void Clear();
    // The rows found so far are no longer the current run's.
    void ClearFresh();
    // Takes the library's figures (来源数, 首次发现) of rows the table holds, by keyword; rows it
    // does not hold are left out.
    void Refresh(const std::vector<MinedRow>& latest);
    const std::deque<MinedRow>& Rows() const { return rows; }

private:
    // A deque: a vector moves every row when it grows, which holds a window with a big library up
    // for a tenth of a second in the middle of a run.
    std::deque<MinedRow> rows;
};

}  // namespace karvelo
