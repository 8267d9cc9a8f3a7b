// The workbench's results table model.
#include "app/mined_table.h"

#include <iterator>

namespace karvelo {

namespace {

struct SourceName {
    const char* name;
    const char16_t* title;
};

// Only these engine names get a Chinese title. Any other name is passed through as it stands.
const SourceName sourceNames[] = {
    {"zhidao", u"百度知道"}, {"baidu", u"百度下拉"}, {"so", u"360下拉"}, {"sogou", u"搜狗下拉"}, {"bing", u"必应下拉"},
};

}  // namespace

QString SourceTitle(const QString& source)
{
    // The comparison is exact: "Baidu" matches no entry and comes back unchanged.
    for (const SourceName& known : sourceNames)
        if (source == QLatin1String(known.name))
            return QString::fromUtf16(known.title);
    return source;
}

int MinedTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(rows.size());
}

int MinedTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

QVariant MinedTableModel::data(const QModelIndex& index, int role) const
{
    // A row past the end gives an empty QVariant instead of indexing outside the vector.
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const MinedRow& row = rows[std::size_t(index.row())];
    // The tooltip repeats the cell's text, so a long answer can be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case keywordColumn: return row.keyword;
        case sourceColumn: return SourceTitle(row.source);
        case seedColumn: return row.seed;
        // A number, so the column sorts 2 before 10.
        case depthColumn: return row.depth;
        case answerColumn: return row.answer;
        }
    }
    // Only the level column is centred; the others keep the view's default alignment.
    if (role == Qt::TextAlignmentRole && index.column() == depthColumn)
        return int(Qt::AlignCenter);
    return {};
}

QVariant MinedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char16_t* const titles[] = {u"关键词", u"来源", u"种子", u"层级", u"答案"};
    // A section outside the titles list gives an empty header.
    if (section < 0 || section >= int(std::size(titles)))
        return {};
    return QString::fromUtf16(titles[section]);
}

void MinedTableModel::Append(std::vector<MinedRow> more)
{
    // An empty batch returns early, since it would announce a range whose last row comes before
    // its first.
    if (more.empty())
        return;
    // The views are told the range before the vector grows. For example, 10 rows plus 3 more
    // announces rows 10 to 12.
    beginInsertRows({}, int(rows.size()), int(rows.size() + more.size()) - 1);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
}

void MinedTableModel::Clear()
{
    // Clearing is a reset rather than a removal of rows, so each view and proxy rebuilds once.
    beginResetModel();
    rows.clear();
    endResetModel();
}

}  // namespace karvelo
