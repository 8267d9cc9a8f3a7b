// The analysis's columns beside the workbench's table.
#include "app/workbench/analysis/analysis_columns.h"

#include <algorithm>

#include <QTimer>

namespace karvelo {

namespace {

// Rows told to the views at once when an outcome arrives.
constexpr int announcedChunkRows = 1000;

}  // namespace

// The order matches groupOffset, intentOffset and heatOffset.
QStringList AnalysisColumnsModel::Titles()
{
    return {QString::fromUtf16(u"分组"), QString::fromUtf16(u"意图"), QString::fromUtf16(u"热度")};
}

// The added columns start right after the source's own columns. With no source model set, they
// start at 0.
int AnalysisColumnsModel::FirstExtraColumn() const
{
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

int AnalysisColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FirstExtraColumn() + extraColumns;
}

// Source columns go through the identity proxy. The added columns have no source cell, so they get
// an index made here. With 6 source columns, column 6 is the group, 7 the intent and 8 the heat.
QModelIndex AnalysisColumnsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    if (column < FirstExtraColumn())
        return QIdentityProxyModel::index(row, column, parent);
    return createIndex(row, column);
}

// Going through index() gives a sibling in an added column the index made here, instead of a
// lookup in the source.
QModelIndex AnalysisColumnsModel::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

// Indexes in the added columns map to an invalid source index, because the source has no cell
// there.
QModelIndex AnalysisColumnsModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.column() >= FirstExtraColumn())
        return {};
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

// Added cells can be selected but never edited.
Qt::ItemFlags AnalysisColumnsModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() >= FirstExtraColumn())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return QIdentityProxyModel::flags(index);
}

// Three blanks are returned when there is no outcome, when the row lies beyond the outcome, or
// when the heat is -1, meaning the analysis found no keyword for that row.
QVariantList AnalysisColumnsModel::Cells(int sourceRow) const
{
    if (!outcome || sourceRow < 0 || sourceRow >= outcome->groups.size() || outcome->heats[std::size_t(sourceRow)] < 0)
        return {QString(), QString(), QVariant()};
    return {outcome->groups[sourceRow], outcome->intents[sourceRow], outcome->heats[std::size_t(sourceRow)]};
}

QVariant AnalysisColumnsModel::data(const QModelIndex& index, int role) const
{
    // Invalid indexes and source columns give -1 and go to the identity proxy. Otherwise extra is
    // 0, 1 or 2.
    const int extra = index.isValid() ? index.column() - FirstExtraColumn() : -1;
    if (extra < 0)
        return QIdentityProxyModel::data(index, role);
    if (role == Qt::TextAlignmentRole && extra == heatOffset)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // value() gives an empty QVariant if extra is past the list.
    return Cells(index.row()).value(extra);
}

QVariant AnalysisColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int extra = section - FirstExtraColumn();
    if (orientation == Qt::Horizontal && extra >= 0) {
        if (role == Qt::DisplayRole)
            return Titles().value(extra);
        return {};
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

// A new outcome restarts the count at row 0. If a chain of chunks is already queued, it carries on
// from the reset count instead of a second chain being started.
void AnalysisColumnsModel::Apply(const AnalysisOutcomePointer& next)
{
    outcome = next;
    announcedRows = 0;
    if (!announcing) {
        announcing = true;
        QTimer::singleShot(0, this, &AnalysisColumnsModel::AnnounceChunk);
    }
}

// Each call reports at most 1000 rows across the added columns and queues the next call on the
// event loop. 2500 rows go out as 0–999, 1000–1999 and 2000–2499 over three turns.
void AnalysisColumnsModel::AnnounceChunk()
{
    const int rows = rowCount();
    const int end = std::min(rows, announcedRows + announcedChunkRows);
    if (announcedRows < end)
        emit dataChanged(index(announcedRows, FirstExtraColumn()), index(end - 1, columnCount() - 1));
    announcedRows = end;
    announcing = announcedRows < rows;
    if (announcing)
        QTimer::singleShot(0, this, &AnalysisColumnsModel::AnnounceChunk);
}

// Setting the count to the row total makes a queued chunk emit nothing and end the chain.
void AnalysisColumnsModel::Forget()
{
    outcome.reset();
    announcedRows = rowCount();
}

}  // namespace karvelo
