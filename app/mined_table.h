// The workbench's results: one row per mined keyword, in the order found, for a table view.
#pragma once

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
    Text keywordBytes;  // the engine's own bytes, so a GBK export loses nothing
};

// The Chinese name a person sees for a source; the engine's name when it is not known.
QString SourceTitle(const QString& source);

class MinedTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { keywordColumn, sourceColumn, seedColumn, parentColumn, depthColumn, answerColumn, columns };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The column titles as the table shows them, for exports.
    static QStringList Titles();
    // One row's cells as the table shows them (the level as a number).
    static QVariantList Cells(const MinedRow& row);

    void Append(std::vector<MinedRow> rows);
    void Clear();
    const std::vector<MinedRow>& Rows() const { return rows; }

private:
    std::vector<MinedRow> rows;
};

}  // namespace karvelo
