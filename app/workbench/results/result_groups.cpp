// The groups panel's result groups and its switch.
#include "app/workbench/results/result_groups.h"

#include <algorithm>
#include <exception>
#include <map>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/intents.h"
#include "analysis/library_analysis.h"
#include "analysis/segmenter.h"
#include "analysis/synonyms.h"
#include "app/common/qt_text.h"
#include "app/workbench/workbench_window.h"
#include "library/library.h"

namespace karvelo {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Opens the library read-only and loads its keywords into an analyser built with the shared
// segmenter, the intent table and the user's synonyms. It then groups them by their search results
// and turns the grouping into groups, each with a leader and members. Every failing step returns
// an outcome that carries only the problem text.
ResultGroupsOutcome Compute(const std::string& libraryPath, int overlap, ClusterMode mode)
{
    ResultGroupsOutcome outcome;
    LibraryProblem problem;
    const auto library = Library::Open(libraryPath, Library::Access::Read, problem);
    LibraryKeywordSet set;
    // Open and read both fill the same problem; a failed open leaves the set unread.
    if (!library || !ReadLibraryKeywordSet(*library, set, problem)) {
        outcome.problem = FromUtf8(problem.message);
        return outcome;
    }
    std::string why;
    if (!LoadSharedWordSegmenter(why)) {
        outcome.problem = FromUtf8(why);
        return outcome;
    }
    const std::string config = KarveloConfigFolder();
    std::string note;
    // With no config folder, the intent table is loaded from an empty path and not from
    // "/intents.tsv" at the root. The note it writes is not used here.
    Analyser analyser(SharedWordSegmenter(), LoadIntentTable(config.empty() ? config : config + "/intents.tsv", note),
                      2, UserSynonyms());
    analyser.Add(std::move(set.rows));
    ResultGrouping grouping;
    if (!GroupByResults(*library, analyser, overlap, mode, grouping, problem)) {
        outcome.problem = FromUtf8(problem.message);
        return outcome;
    }
    // The count comes from the analyser, so keywords the grouping leaves out are still in the
    // total that Show subtracts from.
    outcome.keywords = long(analyser.Size());
    outcome.overlap = overlap;
    outcome.withoutList = grouping.withoutList;
    outcome.emptyList = grouping.emptyList;

    // A keyword is its group's leader when the group bears its name; the others are members.
    std::map<std::string, ResultGroupsOutcome::Group> byLeader;
    // The grouping's vectors run parallel to the analyser's keyword indices.
    for (std::size_t i = 0; i < grouping.group.size(); ++i) {
        // Keywords with a negative overlap belong to no group and are left out.
        if (grouping.overlap[i] < 0)
            continue;
        const std::string keyword = analyser.Keyword(i).keyword;
        // The map keeps groups in order of their name, and the stable sort below preserves that
        // order among groups of the same size.
        ResultGroupsOutcome::Group& group = byLeader[grouping.group[i]];
        if (keyword == grouping.group[i]) {
            group.leader = FromUtf8(keyword);
            group.leaderResults = grouping.overlap[i];
        } else {
            group.members.push_back({FromUtf8(keyword), grouping.overlap[i]});
        }
    }
    for (auto& [leader, group] : byLeader) {
        // A group whose named keyword never came up as its own member still takes that name as
        // leader, with leaderResults left at its default.
        if (group.leader.isEmpty())
            group.leader = FromUtf8(leader);
        // Members with the highest overlap come first; equal overlaps keep the analyser's order.
        std::stable_sort(group.members.begin(), group.members.end(),
                         [](const auto& a, const auto& b) { return a.overlap > b.overlap; });
        outcome.groups.push_back(std::move(group));
    }
    // Largest groups come first. For example, groups of 5, 2 and 5 members end up as 5, 5, 2, with
    // the two fives in name order.
    std::stable_sort(outcome.groups.begin(), outcome.groups.end(),
                     [](const auto& a, const auto& b) { return a.members.size() > b.members.size(); });
    return outcome;
}

}  // namespace

ResultGroupsOutcome ComputeResultGroups(const std::string& libraryPath, int overlap, ClusterMode mode)
{
    try {
        return Compute(libraryPath, overlap, mode);
    } catch (const std::exception& error) {
        // Failures come back as values; this only keeps an escaped one from ending the program.
        ResultGroupsOutcome outcome;
        outcome.problem = FromUtf8(error.what());
        return outcome;
    }
}

void ResultGroupsReader::Read(const QString& libraryPath, int overlap, bool hard, int serial)
{
    // Runs on the reader's thread. The serial is passed through untouched so Show can tell which
    // request the outcome answers.
    emit read(ComputeResultGroups(libraryPath.toStdString(), overlap, hard ? ClusterMode::Hard : ClusterMode::Soft),
              serial);
}

ResultGroupsView::ResultGroupsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resultGroups"));
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("resultGroupsNote"));
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    overlapBox = new QSpinBox(this);
    overlapBox->setObjectName(QStringLiteral("resultOverlap"));
    // Range and default come from the grouping's constants; each change of value starts a new
    // reading through Refresh.
    overlapBox->setRange(MinResultOverlap, MaxResultOverlap);
    overlapBox->setValue(DefaultResultOverlap);
    overlapBox->setPrefix(U(u"至少重合 "));
    overlapBox->setSuffix(U(u" 条"));
    hardBox = new QCheckBox(U(u"与组内每个词都重合"), this);
    hardBox->setObjectName(QStringLiteral("resultHard"));
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("resultGroupTree"));
    tree->setColumnCount(2);
    tree->setHeaderLabels({U(u"关键词"), U(u"重合")});
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree->setToolTip(U(u"每组以最热的关键词为首；“重合”是与组首前 10 条搜索结果中相同的条数"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->addWidget(overlapBox);
    settingsRow->addWidget(hardBox);
    settingsRow->addStretch(1);
    layout->addLayout(settingsRow);
    layout->addWidget(note);
    layout->addWidget(tree, 1);
    // Both settings trigger a new reading at once; there is no apply step.
    connect(overlapBox, &QSpinBox::valueChanged, this, &ResultGroupsView::Refresh);
    connect(hardBox, &QCheckBox::toggled, this, &ResultGroupsView::Refresh);

    // The outcome crosses threads in a queued signal, so its type must be registered before the
    // first reading.
    qRegisterMetaType<ResultGroupsOutcome>();
    reader = new ResultGroupsReader;
    // The reader has no parent so that it can be moved; it is deleted with deleteLater once the
    // thread has finished.
    reader->moveToThread(&thread);
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    // The reader lives on another thread, so this connection is queued and Show runs on this
    // widget's thread.
    connect(reader, &ResultGroupsReader::read, this, &ResultGroupsView::Show);
    thread.setObjectName(QStringLiteral("result groups"));
    thread.start(QThread::LowPriority);
}

ResultGroupsView::~ResultGroupsView()
{
    // Raising the serial makes any reading still on its way count as stale. Quit and wait let a
    // reading in progress finish before the widget goes.
    ++serial;
    thread.quit();
    thread.wait();
}

void ResultGroupsView::Refresh()
{
    // The library path comes from the window the view sits in. Outside a workbench window it is
    // empty, and the view shows 没有打开词库.
    const auto* workbench = qobject_cast<WorkbenchWindow*>(window());
    const QString path = workbench ? workbench->LibraryPath() : QString();
    // The serial goes up even when no library is open, so a reading still under way for the last
    // library is not shown afterwards.
    const int asked = ++serial;
    if (path.isEmpty()) {
        tree->clear();
        note->setText(U(u"没有打开词库"));
        return;
    }
    note->setText(U(u"正在按搜索结果分组…"));
    const int overlap = overlapBox->value();
    const bool hard = hardBox->isChecked();
    // The lambda has reader as its context, so it runs on the reader's thread. The settings are
    // captured as copies so the widgets are not read from that thread.
    QMetaObject::invokeMethod(
        reader, [reader = reader, path, overlap, hard, asked] { reader->Read(path, overlap, hard, asked); },
        Qt::QueuedConnection);
}

void ResultGroupsView::Show(const ResultGroupsOutcome& outcome, int asked)
{
    // Only the last reading counts: an earlier one may be of another library.
    if (asked != serial)
        return;
    // The tree is cleared before either outcome is shown, so an error leaves no old groups behind.
    tree->clear();
    if (!outcome.problem.isEmpty()) {
        note->setText(U(u"无法按搜索结果分组：%1").arg(outcome.problem));
        emit refreshed();
        return;
    }
    for (const ResultGroupsOutcome::Group& group : outcome.groups) {
        auto* leader = new QTreeWidgetItem(
            tree, {U(u"%1（%2）").arg(group.leader).arg(group.members.size() + 1), U(u"组首")});
        QFont bold = leader->font(0);
        bold.setBold(true);
        leader->setFont(0, bold);
        // UserRole holds the bare keyword, without the count that the text adds.
        leader->setData(0, Qt::UserRole, group.leader);
        for (const ResultGroupsOutcome::Member& member : group.members) {
            auto* row = new QTreeWidgetItem(leader, {member.keyword, U(u"重合 %1").arg(member.overlap)});
            row->setData(0, Qt::UserRole, member.keyword);
            row->setData(1, Qt::UserRole, member.overlap);
        }
    }
    tree->expandAll();
    // Keywords without a result list or with an empty one are taken from the total: 120 keywords,
    // 15 without a list and 5 with an empty one reads as 100 grouped.
    const long grouped = outcome.keywords - outcome.withoutList - outcome.emptyList;
    QString text = U(u"%1 个关键词分成 %2 组（重合至少 %3 条）").arg(grouped).arg(outcome.groups.size()).arg(outcome.overlap);
    if (outcome.withoutList > 0)
        text += U(u"；%1 个还没有搜索结果（文件 › 获取搜索结果）").arg(outcome.withoutList);
    if (outcome.emptyList > 0)
        text += U(u"；%1 个搜索无结果").arg(outcome.emptyList);
    note->setText(text);
    // refreshed is sent after both a problem and a success, once per shown reading; stale readings
    // send nothing.
    emit refreshed();
}

GroupsSwitch::GroupsSwitch(QWidget* wordGroups, QWidget* parent) : QWidget(parent), wordGroups(wordGroups)
{
    setObjectName(QStringLiteral("groupsSwitch"));
    byWords = new QRadioButton(U(u"按词根"), this);
    byWords->setObjectName(QStringLiteral("groupByWords"));
    byResults = new QRadioButton(U(u"按搜索结果"), this);
    byResults->setObjectName(QStringLiteral("groupByResults"));
    byWords->setChecked(true);
    // The result groups are a child of the switch's parent, not of the switch, and start hidden
    // while 按词根 is chosen.
    resultGroups = new ResultGroupsView(parent);
    resultGroups->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(byWords);
    layout->addWidget(byResults);
    // The two buttons share this widget as parent, so Qt keeps only one checked. Choosing 按词根
    // unchecks byResults, which calls Choose with false.
    connect(byResults, &QRadioButton::toggled, this, &GroupsSwitch::Choose);
    // A mining run adds keywords: the groups shown are read again.
    if (auto* workbench = qobject_cast<WorkbenchWindow*>(parent ? parent->window() : nullptr))
        connect(workbench, &WorkbenchWindow::RunFinished, resultGroups, [this] {
            // Only a panel shown within its parent is read again after a run; a hidden one is read
            // when it is next chosen.
            if (resultGroups->isVisibleTo(resultGroups->parentWidget()))
                resultGroups->Refresh();
        });
}

void GroupsSwitch::Choose(bool results)
{
    // Switching back to word groups leaves the last result groups in the tree; they are read again
    // only when results are chosen.
    wordGroups->setVisible(!results);
    resultGroups->setVisible(results);
    if (results)
        resultGroups->Refresh();
}

}  // namespace karvelo
