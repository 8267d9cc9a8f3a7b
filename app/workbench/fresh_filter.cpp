// The results table's filter.
#include "app/workbench/fresh_filter.h"

#include <QAbstractProxyModel>

#include "app/workbench/mined_table.h"

namespace karvelo {

void FreshFilter::SetFreshOnly(bool only)
{
    freshOnly = only;
    invalidateFilter();
}

bool FreshFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (freshOnly) {
        // Down through the proxies between this filter and the table (the analysis columns).
        QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
        const QAbstractItemModel* below = sourceModel();
        while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(below)) {
            index = proxy->mapToSource(index);
            below = proxy->sourceModel();
        }
        const auto* rows = qobject_cast<const MinedTableModel*>(below);
        if (rows && index.isValid() && !rows->Rows()[std::size_t(index.row())].fresh)
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

}  // namespace karvelo
