// The workbench's table filtered by the groups and the intent chosen in the analysis panel.
#pragma once

#include <set>

#include <QSortFilterProxyModel>
#include <QString>

namespace karvelo {

// Shows only rows of the chosen groups (all when none is chosen; a group of the first level with
// every page under it) and the chosen intent.
class AnalysisFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetGroups(const std::set<QString>& chosen);
    void SetIntent(const QString& chosen);
    const std::set<QString>& Groups() const { return groups; }
    const QString& Intent() const { return intent; }

signals:
    // The groups or the intent chosen changed: a table read elsewhere narrows itself the same way.
    void choiceChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::set<QString> groups;
    QString intent;
};

}  // namespace karvelo
