// The workbench's results table: filter, count and copy (its exports: results_export.cpp).
#include "app/workbench/results_view.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_filter.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/fresh_filter.h"
#include "app/workbench/library/library_table_model.h"

namespace karvelo {

namespace {

// A tab or line break inside a cell would split the pasted row, so each becomes a space and every
// row stays one line of tab-separated fields.
QString SingleLine(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

// Builds the filter row, the count and the table. Each text change goes to libraryTable in direct
// mode or to the proxy otherwise, and then updates the count.
ResultsView::ResultsView(QWidget* parent) : QWidget(parent)
{
    auto* filterLabel = new QLabel(U(u"筛选"), this);
    filterBox = new QLineEdit(this);
    filterBox->setObjectName(QStringLiteral("filter"));
    filterBox->setPlaceholderText(U(u"只显示含此文字的行"));
    filterBox->setClearButtonEnabled(true);
    filterLabel->setBuddy(filterBox);
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("count"));
    BuildTable();

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filterBox, 1);
    filterRow->addWidget(countLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(filterRow);
    layout->addWidget(table, 1);

    connect(filterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (direct)
            libraryTable->SetFilter(text);
        else
            shown->setFilterFixedString(text);
        UpdateCount();
    });
    connect(libraryTable, &LibraryTableModel::selected, this, [this](bool first) {
        // An answer without a filter is the whole library: the newest count of it.
        const bool whole = !first && filterBox->text().isEmpty() && !shown->FreshOnly() &&
                           analysis->Filter()->Groups().empty() && analysis->Filter()->Intent().isEmpty();
        // An answer flagged `first`, or one given under any filter, leaves libraryTotal as it is,
        // for instance the keyword count passed to ShowLibraryDirectly.
        if (whole)
            libraryTotal = libraryTable->rowCount();
        UpdateCount();
        if (whole)
            emit totalChanged(libraryTotal);
    });
    connect(libraryTable, &LibraryTableModel::failed, this, [this](const QString& problem) { emit status(problem, true); });
    connect(libraryTable, &LibraryTableModel::analysisCounted, this, &ResultsView::ShowKeptAnalysis);
    // The groups and intent chosen in the panel narrow the table read directly the same way.
    connect(analysis->Filter(), &AnalysisFilterModel::choiceChanged, this, [this] {
        if (direct)
            libraryTable->SetAnalysisChoice(analysis->Filter()->Groups(), analysis->Filter()->Intent());
    });
    // A run commits every few requests: the library is asked again at most once a second.
    reselect = new QTimer(this);
    reselect->setSingleShot(true);
    reselect->setInterval(1000);
    // The timer is single-shot and Append starts it only when it is idle, so rows arriving within
    // a second lead to a single Reselect at its end.
    connect(reselect, &QTimer::timeout, this, [this] {
        if (direct)
            libraryTable->Reselect();
    });
    // The whole table's count, not the shown part's: with a filter, rows that do not match are found too.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        // Rows came in since the last full export, which is what `unexported` records.
        unexported = true;
        UpdateCount();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateCount(); });
    // The groups panel and the intent filter change what is shown too.
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(shown, change, this, [this] { UpdateCount(); });
    UpdateCount();
}

// Models are chained as MinedTableModel → AnalysisPipeline (its columns and filter) → FreshFilter
// (text filter and sorting) → table. libraryTable stands apart and replaces the chain on the table
// in direct mode.
void ResultsView::BuildTable()
{
    model = new MinedTableModel(this);
    libraryTable = new LibraryTableModel(this);
    shown = new FreshFilter(this);
    // The table, then its 分组/意图/热度 columns and their filter, then 只看本次, the text filter and sorting.
    analysis = new AnalysisPipeline(model, this);
    shown->setSourceModel(analysis->Filter());
    // Key column -1 makes the text filter match any column.
    shown->setFilterKeyColumn(-1);
    shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    shown->setSortCaseSensitivity(Qt::CaseInsensitive);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("results"));
    table->setModel(shown);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(true);
    // A clearable indicator lets a third click on a header return to the found order.
    header->setSortIndicatorClearable(true);
    // Rows appear in the order found until the person sorts by a column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    SetColumnWidths();

    auto* copyAction = new QAction(U(u"复制选中行"), table);
    copyAction->setObjectName(QStringLiteral("copyRows"));
    copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut context keeps Ctrl+C and Ctrl+A working only while the table or one of its
    // children has focus.
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, [this] { CopySelection(); });
    auto* selectAllAction = new QAction(U(u"全选"), table);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAllAction, &QAction::triggered, table, &QTableView::selectAll);
    table->addAction(copyAction);
    table->addAction(selectAllAction);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void ResultsView::SetColumnWidths()
{
    table->setColumnWidth(MinedTableModel::keywordColumn, 220);
    table->setColumnWidth(MinedTableModel::sourceColumn, 80);
    table->setColumnWidth(MinedTableModel::seedColumn, 110);
    table->setColumnWidth(MinedTableModel::parentColumn, 160);
    table->setColumnWidth(MinedTableModel::depthColumn, 50);
    table->setColumnWidth(MinedTableModel::answerColumn, 200);
    table->setColumnWidth(MinedTableModel::freshColumn, 36);
    table->setColumnWidth(MinedTableModel::firstSeenColumn, 120);
}

// With held rows, the new rows join the model. In direct mode they are already in the library, so
// only a delayed Reselect is scheduled.
void ResultsView::Append(std::vector<MinedRow> rows)
{
    if (!direct) {
        model->Append(std::move(rows));
        return;
    }
    // The rows are in the library already: the table reads them from there.
    unexported = true;
    if (!reselect->isActive())
        reselect->start();
}

// Returns false and goes back to held rows if the library cannot be opened. The table's model and
// header are changed only on the first switch; opening again while already direct keeps them.
// `keywords` is the total shown until an unfiltered answer replaces it.
bool ResultsView::ShowLibraryDirectly(const QString& path, long keywords, QString& problem)
{
    // The filter and 只看本次 set while no library is open, so opening asks the library once.
    libraryTable->Close();
    libraryTable->SetFreshOnly(shown->FreshOnly());
    libraryTable->SetFilter(filterBox->text());
    libraryTable->SetAnalysisChoice(analysis->Filter()->Groups(), analysis->Filter()->Intent());
    if (!libraryTable->Open(path, problem)) {
        ShowHeldRows();
        return false;
    }
    libraryTotal = keywords;
    if (!direct) {
        direct = true;
        table->setModel(libraryTable);
        table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        SetColumnWidths();
    }
    unexported = false;
    UpdateCount();
    // The note says the analysis is being read until CountAnalysis answers through
    // ShowKeptAnalysis.
    analysis->SetDirectNote(DirectNote(U(u"正在读取上次保存的分析…")));
    libraryTable->CountAnalysis();
    return true;
}

QString ResultsView::DirectNote(const QString& analysisPart) const
{
    return U(u"词库有 %1 个关键词，表格直接读取词库，热度按词库中的来源和排名计算。\n").arg(libraryTotal) + analysisPart;
}

// Builds a summary from the counts kept in the library: every group goes into groupCounts, and
// roots are the text before " › ". For example, "手机 › 价格" with 40 and "手机 › 维修" with 25 make the
// root 手机 with 65. 其他 is left out of the roots only.
void ResultsView::ShowKeptAnalysis(const LibraryAnalysisCounts& counts, bool older)
{
    if (!direct)
        return;
    if (counts.analysed == 0) {
        analysis->SetDirectNote(DirectNote(U(u"词库还没有保存的分析：在命令行运行“karvelo-cli analyse --library 词库文件”后，"
                                             u"这里显示它的分组和意图（窗口不分析这么大的词库）。")));
        analysis->SetDirectSummary(nullptr);
        return;
    }
    QString part = U(u"分组和意图取自上次“karvelo-cli analyse --library”保存的结果（%1 个关键词）").arg(counts.analysed);
    part += older ? U(u"；之后又有挖掘，新词还没有分析，重新运行该命令即可。") : U(u"。");
    analysis->SetDirectNote(DirectNote(part));
    auto summary = std::make_shared<AnalysisOutcome>();
    // A group of the first level is named by its root: the 词根 page shows them with every page's
    // keywords summed, as many as the analysis's own shows.
    const QString other = U(u"其他");
    QList<QPair<QString, long>> roots;
    for (const auto& [group, keywords] : counts.groups) {
        const QString name = QString::fromStdString(group);
        summary->groupCounts.append({name, keywords});
        const QString root = name.section(QStringLiteral(" › "), 0, 0);
        if (root == other)
            continue;
        auto held = std::find_if(roots.begin(), roots.end(), [&](const auto& bar) { return bar.first == root; });
        if (held == roots.end())
            roots.append({root, keywords});
        else
            held->second += keywords;
    }
    // The stable sort keeps roots with equal counts in the order they were first met, before the
    // first topRootCount are taken.
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    summary->topRoots = roots.mid(0, topRootCount);
    for (const auto& [intent, keywords] : counts.intents)
        summary->intentCounts.append({QString::fromStdString(intent), keywords});
    analysis->SetDirectSummary(std::move(summary));
}

// Leaves direct mode: the proxy goes back on the table, the library table is closed and the total
// drops to 0.
void ResultsView::ShowHeldRows()
{
    if (!direct)
        return;
    direct = false;
    table->setModel(shown);
    SetColumnWidths();
    libraryTable->Close();
    libraryTotal = 0;
    UpdateCount();
}

// After closing, Release is also called on the library table, and the held rows are emptied too.
void ResultsView::LetGoOfLibrary()
{
    ShowHeldRows();
    libraryTable->Release();
    Clear();
}

void ResultsView::SetRun(qint64 run)
{
    libraryTable->SetRun(run);
}

void ResultsView::LibraryChanged()
{
    if (!direct)
        return;
    // Read the library's rows again for the current run.
    libraryTable->Reselect();
    // Whether the kept analysis is older than the run now.
    libraryTable->CountAnalysis();
}

// In direct mode the total is the library's keyword count, not the rows loaded; otherwise it is
// every held row, filtered or not.
long ResultsView::TotalRows() const
{
    return direct ? libraryTotal : long(model->rowCount());
}

QAbstractItemModel* ResultsView::Current() const
{
    return direct ? static_cast<QAbstractItemModel*>(libraryTable) : static_cast<QAbstractItemModel*>(shown);
}

void ResultsView::Clear()
{
    model->Clear();
    unexported = false;
}

void ResultsView::SetFreshOnly(bool only)
{
    shown->SetFreshOnly(only);
    if (direct)
        libraryTable->SetFreshOnly(only);
    UpdateCount();
}

void ResultsView::UpdateCount()
{
    // An empty table keeps no scrolled-away columns: 关键词 stays in sight for the next rows.
    const int rows = Current()->rowCount();
    if (rows == 0)
        table->horizontalScrollBar()->setValue(0);
    // For example, a filter that leaves 12 of 340 rows shows 显示 12 / 共 340.
    countLabel->setText(U(u"显示 %1 / 共 %2").arg(rows).arg(TotalRows()));
}

// Maps a row of the table back to a row of `model`, through FreshFilter, then the analysis filter,
// then the pipeline's columns. ShownRows uses it to index model->Rows().
int ResultsView::SourceRow(int shownRow) const
{
    const QModelIndex passed = analysis->Filter()->mapToSource(shown->mapToSource(shown->index(shownRow, 0)));
    return analysis->Columns()->mapToSource(passed).row();
}

std::vector<MinedRow> ResultsView::ShownRows() const
{
    // In direct mode a MinedRow is rebuilt from the cells of each row the library table holds.
    // `fresh` is true when the fresh column's text is not empty.
    if (direct) {
        std::vector<MinedRow> rows;
        rows.reserve(std::size_t(libraryTable->rowCount()));
        for (int row = 0; row < libraryTable->rowCount(); ++row) {
            const auto cell = [&](int column) { return libraryTable->index(row, column).data(); };
            MinedRow one;
            one.keyword = cell(LibraryTableModel::keywordColumn).toString();
            one.source = cell(LibraryTableModel::sourceColumn).toString();
            one.seed = cell(LibraryTableModel::seedColumn).toString();
            one.parent = cell(LibraryTableModel::parentColumn).toString();
            one.depth = cell(LibraryTableModel::depthColumn).toInt();
            one.answer = cell(LibraryTableModel::answerColumn).toString();
            one.firstSeen = cell(LibraryTableModel::firstSeenColumn).toString();
            one.sourceCount = cell(LibraryTableModel::sourcesColumn).toInt();
            one.fresh = !cell(LibraryTableModel::freshColumn).toString().isEmpty();
            rows.push_back(std::move(one));
        }
        return rows;
    }
    std::vector<MinedRow> rows;
    rows.reserve(std::size_t(shown->rowCount()));
    for (int row = 0; row < shown->rowCount(); ++row)
        rows.push_back(model->Rows()[std::size_t(SourceRow(row))]);
    return rows;
}

QList<int> ResultsView::ShownColumns() const
{
    // The columns as the header shows them: moved ones where they were moved to, hidden ones left out.
    const QHeaderView* header = table->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // A visual position with no logical column gives -1, which is skipped along with hidden
        // sections.
        if (logical >= 0 && !header->isSectionHidden(logical))
            columns.append(logical);
    }
    return columns;
}

QString ResultsView::SelectedRowsText() const
{
    QModelIndexList selected = table->selectionModel()->selectedRows();
    // The rows are sorted by their row number, so a paste follows the table's order rather than
    // the order in which rows were clicked.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The columns an export holds, in its order, so a paste lines up with an exported sheet.
    const QList<int> columns = ShownColumns();
    QString text;
    for (const QModelIndex& index : selected) {
        QStringList fields;
        for (const int column : columns)
            fields.append(SingleLine(Current()->index(index.row(), column).data().toString()));
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void ResultsView::CopySelection() const
{
    const QString text = SelectedRowsText();
    // With nothing selected, the clipboard is left as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

}  // namespace karvelo
