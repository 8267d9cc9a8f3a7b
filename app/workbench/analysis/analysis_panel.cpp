// The workbench's analysis panel.
#include "app/workbench/analysis/analysis_panel.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QCursor>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "app/common/qt_text.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/results/result_groups.h"

namespace karvelo {

namespace {


// A chart's least height, and what its axis and margins take besides the bars.
constexpr int chartLeastHeight = 160;
constexpr int chartFrameHeight = 50;
const QString noBars = QString::fromUtf16(u"暂无数据：关键词还太少，或还没有分析");

QChartView* NewChartView(const QString& title, const QString& name, QWidget* parent)
{
    auto* chart = new QChart;
    // The page's tab names the chart; a title would only take a line from the bars.
    chart->setObjectName(title);
    chart->setTitle(noBars);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(chartLeastHeight);
    view->setToolTip(U(u"指向一根条可看它的名称和确切的关键词数"));
    return view;
}

}  // namespace

QString BarToolTip(const QString& label, long count)
{
    return U(u"%1：%2 个关键词").arg(label, QLocale::system().toString(qlonglong(count)));
}

long ChartTickStep(long most)
{
    // A step of 1, 2 or 5 times a power of ten, giving four or five ticks (two or three once the
    // numbers are five digits long, so that they do not run into each other): never a fraction.
    const long wanted = std::max(1L, most / (most >= 10000 ? 2 : 4));
    long power = 1;
    while (power * 10 <= wanted)
        power *= 10;
    for (const long factor : {1L, 2L, 5L, 10L})
        if (power * factor >= wanted)
            return power * factor;
    return power * 10;
}

long ChartAxisEnd(long most)
{
    // Room after the longest bar for its count.
    const long step = ChartTickStep(most);
    const long wanted = most + std::max(1L, most / 6);
    return (wanted + step - 1) / step * step;
}

namespace {

void SetScale(QValueAxis* numbers, long most)
{
    numbers->setLabelFormat(QStringLiteral("%d"));
    numbers->setTickType(QValueAxis::TicksDynamic);
    numbers->setTickAnchor(0);
    numbers->setTickInterval(double(ChartTickStep(most)));
    numbers->setRange(0, double(ChartAxisEnd(most)));
    numbers->setMinorTickCount(0);
}

// Gives the chart's bars new values in place when it has them already: new series and axes make
// the chart lay out and polish every label afresh, which holds the window up twice a second in a run.
bool UpdateBars(QChart* chart, const QList<double>& values, const QStringList& labels, long most)
{
    const QList<QAbstractSeries*> series = chart->series();
    auto* bars = series.size() == 1 ? qobject_cast<QHorizontalBarSeries*>(series.first()) : nullptr;
    if (!bars || bars->count() != 1)
        return false;
    const QList<QAbstractAxis*> categoryAxes = chart->axes(Qt::Vertical, bars);
    const QList<QAbstractAxis*> valueAxes = chart->axes(Qt::Horizontal, bars);
    auto* categories = categoryAxes.size() == 1 ? qobject_cast<QBarCategoryAxis*>(categoryAxes.first()) : nullptr;
    auto* numbers = valueAxes.size() == 1 ? qobject_cast<QValueAxis*>(valueAxes.first()) : nullptr;
    if (!categories || !numbers)
        return false;
    QBarSet* set = bars->barSets().first();
    if (categories->categories() != labels) {
        set->remove(0, set->count());
        categories->setCategories(labels);
        set->append(values);
    } else {
        for (qsizetype i = 0; i < values.size(); ++i)
            if (set->at(i) != values[i])
                set->replace(i, values[i]);
    }
    SetScale(numbers, most);
    return true;
}

// Shows the bars: one a label, the first on top, each with its count at its end (the smallest
// bar beside the biggest is a sliver) and its name and exact count in a tooltip.
void ShowBars(QChartView* view, const QList<QPair<QString, long>>& bars)
{
    QChart* chart = view->chart();
    QList<double> values;
    QStringList labels;
    long most = 1;
    // The axis runs from the bottom up, so the heaviest goes last.
    for (qsizetype i = bars.size() - 1; i >= 0; --i) {
        values << double(bars[i].second);
        labels << bars[i].first;
        most = std::max(most, bars[i].second);
    }
    // An empty page says so rather than look broken (a few keywords give no roots yet).
    chart->setTitle(bars.isEmpty() ? noBars : QString());
    // A line of label per bar, or the axis leaves every other name out; the page scrolls beyond.
    const int labelHeight = QFontMetrics(view->font()).height() + 3;
    view->setMinimumHeight(std::max(chartLeastHeight, int(bars.size()) * labelHeight + chartFrameHeight));
    if (!bars.isEmpty() && UpdateBars(chart, values, labels, most))
        return;
    chart->removeAllSeries();
    // The chart gives a removed axis back to its caller, so it is deleted here.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    if (bars.isEmpty())
        return;
    auto* set = new QBarSet(chart->objectName());
    set->append(values);
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    // Whole counts up to the millions, never "1e+06".
    series->setLabelsPrecision(15);
    series->setBarWidth(0.7);
    set->setLabelColor(Qt::black);
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(labels);
    // Names stay whole: the axis takes the room they need.
    categories->setTruncateLabels(false);
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    auto* numbers = new QValueAxis;
    SetScale(numbers, most);
    chart->addAxis(numbers, Qt::AlignBottom);
    series->attachAxis(numbers);
    QObject::connect(set, &QBarSet::hovered, view, [view, set, categories](bool inside, int index) {
        const QString tip = inside && index >= 0 && index < categories->count()
                                ? BarToolTip(categories->at(index), long(set->at(index)))
                                : QString();
        view->setProperty("barToolTip", tip);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), tip, view);
    });
}

// One group of the first level and the pages under it ("过户 › 费用"), with their keywords.
struct GroupBranch {
    QString name;
    long keywords = 0;
    QList<QPair<QString, long>> pages;
};

// The groups as a tree of two levels: biggest first, 其他 last, as the analysis orders them.
std::vector<GroupBranch> GroupTree(const QList<QPair<QString, long>>& groupCounts)
{
    const QString separator = QStringLiteral(" › ");
    std::vector<GroupBranch> branches;
    std::map<QString, std::size_t> byName;
    for (const auto& [group, count] : groupCounts) {
        const qsizetype cut = group.indexOf(separator);
        const QString top = cut < 0 ? group : group.left(cut);
        auto [found, added] = byName.emplace(top, branches.size());
        if (added) branches.push_back({top, 0, {}});
        GroupBranch& branch = branches[found->second];
        branch.keywords += count;
        if (cut >= 0) branch.pages.append({group, count});
    }
    const QString other = U(u"其他");
    std::stable_sort(branches.begin(), branches.end(), [&](const GroupBranch& a, const GroupBranch& b) {
        if ((a.name == other) != (b.name == other)) return b.name == other;
        return a.keywords > b.keywords;
    });
    return branches;
}

}  // namespace

AnalysisPanel::AnalysisPanel(AnalysisPipeline* pipeline, QWidget* parent) : QWidget(parent), pipeline(pipeline)
{
    note = new QLabel(U(u"分析会在挖到关键词后开始。"), this);
    note->setObjectName(QStringLiteral("analysisNote"));
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    intents = new QComboBox(this);
    intents->setObjectName(QStringLiteral("intentFilter"));
    intents->addItem(U(u"全部意图"), QString());
    groups = new QTreeWidget(this);
    groups->setObjectName(QStringLiteral("groups"));
    groups->setHeaderHidden(true);
    groups->setColumnCount(1);
    // Ctrl-click chooses several groups; none chosen shows every row.
    groups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groups->setToolTip(U(u"单击只显示该分组（含其下的小组），Ctrl+单击可选多个"));
    // A dozen groups in view at once, whatever the screen.
    groups->setMinimumHeight(12 * (groups->fontMetrics().height() + 4) + 8);
    rootChart = NewChartView(U(u"词根"), QStringLiteral("rootChart"), this);
    intentChart = NewChartView(U(u"意图"), QStringLiteral("intentChart"), this);

    // The groups and each chart get the panel's whole height in turn: stacked, each was too short
    // for its labels on a laptop's screen.
    auto* groupsPage = new QWidget(this);
    auto* groupsLayout = new QVBoxLayout(groupsPage);
    groupsLayout->setContentsMargins(0, 4, 0, 0);
    // The switch shares the intent filter's row: on a small screen every row counts.
    auto* groupsSwitch = new GroupsSwitch(groups, this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(intents, 1);
    filterRow->addWidget(groupsSwitch);
    groupsLayout->addLayout(filterRow);
    groupsLayout->addWidget(groups, 1);
    groupsLayout->addWidget(groupsSwitch->ResultGroups(), 1);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("analysisPages"));
    pages->setDocumentMode(true);
    pages->addTab(groupsPage, U(u"分组"));
    for (QChartView* chart : {rootChart, intentChart}) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(chart);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pages->addTab(scroll, chart == rootChart ? U(u"词根") : U(u"意图"));
    }
    // Wide enough for the roots' names beside their bars.
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note);
    layout->addWidget(pages, 1);

    connect(groups, &QTreeWidget::itemSelectionChanged, this, &AnalysisPanel::ChosenGroupsChanged);
    connect(intents, &QComboBox::currentIndexChanged, this,
            [this] { this->pipeline->Filter()->SetIntent(intents->currentData().toString()); });
    connect(pipeline, &AnalysisPipeline::updated, this, &AnalysisPanel::Refresh);
    connect(pipeline, &AnalysisPipeline::failed, this, [this](const QString& problem, const QString& detail) {
        note->setText(U(u"没有分组、意图和热度：%1").arg(problem));
        // The dictionary loader's own words, for a report, behind the Chinese.
        note->setToolTip(U(u"详细信息：%1").arg(detail));
    });
}

void AnalysisPanel::Refresh()
{
    const AnalysisOutcomePointer& outcome = pipeline->Shown();
    const long rows = outcome ? long(outcome->groups.size()) : 0;
    QString text = rows ? U(u"已分析 %1 行").arg(rows) : U(u"分析会在挖到关键词后开始。");
    // A damaged file of the user's is named until it is mended, or nobody learns why it did nothing.
    if (outcome)
        for (const QString& line : outcome->notes)
            text += U(u"\n注意：") + line;
    if (!pipeline->DirectNote().isEmpty())
        text = pipeline->DirectNote();
    note->setText(text);
    RefreshGroups();
    RefreshIntents();
    ShowBars(rootChart, outcome ? outcome->topRoots : QList<QPair<QString, long>>{});
    ShowBars(intentChart, outcome ? outcome->intentCounts : QList<QPair<QString, long>>{});
}

void AnalysisPanel::RefreshGroups()
{
    const AnalysisOutcomePointer& outcome = pipeline->Shown();
    std::set<QString> chosen;
    for (const QTreeWidgetItem* item : groups->selectedItems())
        chosen.insert(item->data(0, Qt::UserRole).toString());
    std::set<QString> expanded;
    for (int i = 0; i < groups->topLevelItemCount(); ++i)
        if (groups->topLevelItem(i)->isExpanded())
            expanded.insert(groups->topLevelItem(i)->data(0, Qt::UserRole).toString());
    {
        // The choice stays as the tree is rebuilt; the filter has it already.
        const QSignalBlocker quiet(groups);
        groups->clear();
        for (const GroupBranch& branch : GroupTree(outcome ? outcome->groupCounts : QList<QPair<QString, long>>{})) {
            auto* top = new QTreeWidgetItem(groups, {QStringLiteral("%1（%2）").arg(branch.name).arg(branch.keywords)});
            top->setData(0, Qt::UserRole, branch.name);
            top->setSelected(chosen.count(branch.name) > 0);
            for (const auto& [name, count] : branch.pages) {
                auto* page = new QTreeWidgetItem(top, {QStringLiteral("%1（%2）").arg(name.mid(branch.name.size() + 3)).arg(count)});
                page->setData(0, Qt::UserRole, name);
                page->setSelected(chosen.count(name) > 0);
            }
            top->setExpanded(expanded.count(branch.name) > 0);
        }
    }
    // A group gone (a new run) no longer hides rows.
    if (long(groups->selectedItems().size()) != long(chosen.size()))
        ChosenGroupsChanged();
}

void AnalysisPanel::RefreshIntents()
{
    const AnalysisOutcomePointer& outcome = pipeline->Shown();
    const QString current = intents->currentData().toString();
    const QSignalBlocker quiet(intents);
    intents->clear();
    intents->addItem(U(u"全部意图"), QString());
    if (outcome)
        for (const auto& [tag, count] : outcome->intentCounts)
            intents->addItem(QStringLiteral("%1（%2）").arg(tag).arg(count), tag);
    const int kept = intents->findData(current);
    intents->setCurrentIndex(kept < 0 ? 0 : kept);
    if (kept < 0 && !current.isEmpty())
        pipeline->Filter()->SetIntent(QString());
}

void AnalysisPanel::ChosenGroupsChanged()
{
    // A top-level group stands for itself and every page under it.
    std::set<QString> chosen;
    for (const QTreeWidgetItem* item : groups->selectedItems()) {
        chosen.insert(item->data(0, Qt::UserRole).toString());
        for (int i = 0; i < item->childCount(); ++i)
            chosen.insert(item->child(i)->data(0, Qt::UserRole).toString());
    }
    pipeline->Filter()->SetGroups(chosen);
}

}  // namespace karvelo
