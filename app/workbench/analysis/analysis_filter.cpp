// The workbench's table filtered by group and intent.
#include "app/workbench/analysis/analysis_filter.h"

#include "app/workbench/analysis/analysis_columns.h"

namespace karvelo {

void AnalysisFilterModel::SetGroups(const std::set<QString>& chosen)
{
    groups = chosen;
    invalidateRowsFilter();
    emit choiceChanged();
}

void AnalysisFilterModel::SetIntent(const QString& chosen)
{
    intent = chosen;
    invalidateRowsFilter();
    emit choiceChanged();
}

bool AnalysisFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (groups.empty() && intent.isEmpty())
        return true;
    const auto* columns = qobject_cast<const AnalysisColumnsModel*>(sourceModel());
    if (!columns)
        return true;
    const QVariantList cells = columns->Cells(sourceRow);
    if (!groups.empty()) {
        // A chosen group holds the pages under it too, those a later analysis makes as well.
        const QString group = cells[AnalysisColumnsModel::groupOffset].toString();
        const qsizetype cut = group.indexOf(QStringLiteral(" › "));
        if (!groups.count(group) && (cut < 0 || !groups.count(group.left(cut))))
            return false;
    }
    const QString intents = cells[AnalysisColumnsModel::intentOffset].toString();
    return intent.isEmpty() || intents.split(QString::fromUtf16(u"、")).contains(intent);
}

}  // namespace karvelo
