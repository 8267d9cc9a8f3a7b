// The analysis's 分组, 意图 and 热度 columns beside the workbench's table.
#pragma once

#include <QIdentityProxyModel>
#include <QStringList>

#include "app/workbench/analysis/analysis_worker.h"

namespace karvelo {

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

}  // namespace karvelo
