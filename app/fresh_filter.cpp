// The results table's filter.
#include "app/fresh_filter.h"

#include "app/mined_table.h"

namespace karvelo {

// invalidateFilter makes the proxy run filterAcceptsRow again over every row, so the view changes
// straight away.
void FreshFilter::SetFreshOnly(bool only)
{
    freshOnly = only;
    invalidateFilter();
}

// Only a MinedTableModel source can drop non-fresh rows; with any other source the flag has no
// effect. Rows that pass then go through the base class's own filtering.
bool FreshFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (freshOnly) {
        const auto* rows = qobject_cast<const MinedTableModel*>(sourceModel());
        if (rows && !rows->Rows()[std::size_t(sourceRow)].fresh)
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

}  // namespace karvelo
