// The workbench's results table model.
#include "app/workbench/mined_table.h"

#include <QHash>

#include <iterator>

#include "mine/source_table.h"

namespace karvelo {

QString SourceTitle(const QString& source)
{
    // The engine's source table is searched by the UTF-8 name. A known source gives its title; an
    // unknown name other than import comes back unchanged.
    const MineSource* known = FindMineSource(source.toStdString());
    if (known)
        return QString::fromStdString(known->title);
    // Keywords `library import` added came from no engine source.
    if (source == QLatin1String("import"))
        return QString::fromUtf16(u"导入");
    return source;
}

int MinedTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and any valid parent has none.
    return parent.isValid() ? 0 : int(rows.size());
}

int MinedTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

QVariant MinedTableModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows get an empty value instead of a read past the deque.
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const MinedRow& row = rows[std::size_t(index.row())];
    // The tooltip shows the same text as the cell, so cut-off keywords and answers can be read in
    // full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case keywordColumn: return row.keyword;
        case sourceColumn: return SourceTitle(row.source);
        case seedColumn: return row.seed;
        case parentColumn: return row.parent;
        // A number, so the column sorts 2 before 10.
        case depthColumn: return row.depth;
        case answerColumn: return row.answer;
        case freshColumn: return row.fresh ? QString::fromUtf16(u"新") : QString();
        case firstSeenColumn: return row.firstSeen;
        case sourcesColumn: return row.sourceCount;
        }
    }
    // Only the three short columns (depth, fresh, source count) are centred; the rest keep the
    // view's default alignment.
    if (role == Qt::TextAlignmentRole && (index.column() == depthColumn || index.column() == freshColumn ||
                                          index.column() == sourcesColumn))
        return int(Qt::AlignCenter);
    return {};
}

QVariant MinedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == freshColumn)
        return QString::fromUtf16(u"新");
    if (section == firstSeenColumn)
        return QString::fromUtf16(u"首次发现");
    if (section == sourcesColumn)
        return QString::fromUtf16(u"来源数");
    // Titles holds only the first six columns; a section past them gets an empty value from
    // value().
    return Titles().value(section);
}

QStringList MinedTableModel::Titles()
{
    static const QStringList titles = {QString::fromUtf16(u"关键词"), QString::fromUtf16(u"来源"),
                                       QString::fromUtf16(u"种子"),   QString::fromUtf16(u"父词"),
                                       QString::fromUtf16(u"层级"),   QString::fromUtf16(u"答案")};
    return titles;
}

void MinedTableModel::Append(std::vector<MinedRow> more)
{
    if (more.empty())
        return;
    // The range is inclusive: 10 rows plus 3 more announces rows 10 to 12. The empty case returns
    // early because an empty range cannot be announced.
    beginInsertRows({}, int(rows.size()), int(rows.size() + more.size()) - 1);
    // Rows are moved, not copied, out of the vector taken by value.
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
}

void MinedTableModel::ClearFresh()
{
    for (MinedRow& row : rows)
        row.fresh = false;
    if (!rows.empty())
        emit dataChanged(index(0, freshColumn), index(int(rows.size()) - 1, freshColumn));
}

void MinedTableModel::Refresh(const std::vector<MinedRow>& latest)
{
    if (latest.empty() || rows.empty())
        return;
    QHash<QString, const MinedRow*> byKeyword;
    byKeyword.reserve(qsizetype(latest.size()));
    for (const MinedRow& row : latest)
        byKeyword.insert(row.keyword, &row);
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MinedRow* now = byKeyword.value(rows[i].keyword);
        // Rows the library does not mention, and rows whose two figures have not changed, are left
        // alone and not signalled.
        if (!now || (now->sourceCount == rows[i].sourceCount && now->firstSeen == rows[i].firstSeen))
            continue;
        rows[i].sourceCount = now->sourceCount;
        rows[i].firstSeen = now->firstSeen;
        first = first < 0 ? int(i) : first;
        last = int(i);
    }
    if (first >= 0)
        emit dataChanged(index(first, firstSeenColumn), index(last, sourcesColumn));
}

void MinedTableModel::Clear()
{
    // A reset is used rather than removeRows, so views drop every row at once.
    beginResetModel();
    rows.clear();
    endResetModel();
}

}  // namespace karvelo
