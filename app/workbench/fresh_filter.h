// The results table's filter: the text filter over every column, and 只看本次 (only the rows the
// current run found).
#pragma once

#include <QSortFilterProxyModel>

namespace karvelo {

class FreshFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetFreshOnly(bool only);
    bool FreshOnly() const { return freshOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool freshOnly = false;
};

}  // namespace karvelo
