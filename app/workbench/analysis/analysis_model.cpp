// The workbench's analysis worker and the models that show its results.
#include "app/workbench/analysis/analysis_model.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "analysis/intents.h"
#include "analysis/segmenter.h"
#include "app/workbench/mined_table.h"

namespace karvelo {

namespace {

// At most this many roots are kept, in the order Roots() returns them.
constexpr int topRootCount = 20;
#ifdef __linux__
// A higher nice value means a lower scheduling priority.
constexpr int workerNice = 10;
#endif
// Rows told to the views at once when an outcome arrives.
constexpr int announcedChunkRows = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Tags are joined with 、, the separator the filter splits on, so tags a and b become "a、b".
QString JoinedIntents(const std::vector<std::string>& tags)
{
    QStringList names;
    for (const std::string& tag : tags)
        names.append(Q(tag));
    return names.join(QString::fromUtf16(u"、"));
}

// Each tag is counted once for each keyword carrying it. The list is sorted by count from high to
// low, ties by name, so a:3, b:5, c:3 comes out as b, a, c.
QList<QPair<QString, long>> IntentCounts(const std::vector<KeywordAnalysis>& keywords)
{
    std::unordered_map<std::string, long> counts;
    for (const KeywordAnalysis& keyword : keywords)
        for (const std::string& tag : keyword.intents)
            ++counts[tag];
    QList<QPair<QString, long>> sorted;
    for (const auto& [tag, count] : counts)
        sorted.append({Q(tag), count});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return sorted;
}

}  // namespace

// The first call does the set-up and keeps its result. Later calls return that result without
// retrying, so a failed load emits unavailable only once.
bool AnalysisWorker::Ready()
{
    if (tried)
        return ready;
    // The flag is set before loading, so a failure is remembered as well.
    tried = true;
#ifdef __linux__
    // Linux gives each thread its own nice value, and QThread::LowPriority means nothing to the
    // ordinary scheduler: without this the analysis takes the window's core on a busy machine.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), workerNice);
#endif
    std::string why;
    // Here, on the worker's thread: loading the dictionary takes long enough to freeze a window.
    ready = LoadSharedWordSegmenter(why);
    if (!ready)
        emit unavailable(Q(why));
    return ready;
}

// Rows arrive in batches under a generation number. A new generation, or the first call, builds a
// fresh analyser and clears the row texts and notes, so rows from earlier generations no longer
// count. Each batch is then added, and an outcome covering every row of the generation so far is
// emitted.
void AnalysisWorker::Analyse(quint64 generation, const std::vector<KeywordRow>& rows)
{
    if (!Ready())
        return;
    if (generation != current || !analyser) {
        current = generation;
        std::string note;
        const std::string config = KarveloConfigFolder();
        analyser = std::make_unique<Analyser>(
            SharedWordSegmenter(), LoadIntentTable(config.empty() ? config : config + "/intents.tsv", note));
        rowKeywords.clear();
        notes.clear();
        // The segmenter's notes come first, then the intent table's note, if any.
        for (const std::string& line : SharedWordSegmenter().Notes())
            notes.append(Q(line));
        if (!note.empty())
            notes.append(Q(note));
    }
    analyser->Add(rows);
    // Entry i of rowKeywords belongs to the i-th row sent in this generation. The outcome's
    // per-row lists keep that order.
    for (const KeywordRow& row : rows)
        rowKeywords.push_back(row.keyword);
    emit analysed(Outcome(generation));
}

// Each call builds a new object, so an outcome already emitted is not changed by later batches.
AnalysisOutcomePointer AnalysisWorker::Outcome(quint64 generation) const
{
    auto outcome = std::make_shared<AnalysisOutcome>();
    outcome->generation = generation;
    outcome->notes = notes;
    // The string_view keys below point into this copy, which lives until the function returns.
    const std::vector<KeywordAnalysis> keywords = analyser->Keywords();
    for (const GroupSummary& group : analyser->Groups(0))
        outcome->groupCounts.append({Q(group.group), group.keywords});
    for (const RootWeight& root : analyser->Roots()) {
        if (outcome->topRoots.size() >= topRootCount)
            break;
        outcome->topRoots.append({Q(root.root), root.keywords});
    }
    outcome->intentCounts = IntentCounts(keywords);
    // Rows are matched to keywords by text: the same keyword from two sources shares its cells.
    std::unordered_map<std::string_view, std::size_t> byText;
    for (std::size_t i = 0; i < keywords.size(); ++i)
        byText.emplace(keywords[i].keyword, i);
    outcome->heats.reserve(rowKeywords.size());
    // A row with no matching keyword gets an empty group, an empty intent and heat -1, which Cells
    // reads as not analysed.
    for (const std::string& text : rowKeywords) {
        const auto found = byText.find(text);
        const KeywordAnalysis* keyword = found == byText.end() ? nullptr : &keywords[found->second];
        outcome->groups.append(keyword ? Q(keyword->group) : QString());
        outcome->intents.append(keyword ? JoinedIntents(keyword->intents) : QString());
        outcome->heats.push_back(keyword ? keyword->heat : -1);
    }
    return outcome;
}

QStringList AnalysisColumnsModel::Titles()
{
    return {QString::fromUtf16(u"分组"), QString::fromUtf16(u"意图"), QString::fromUtf16(u"热度")};
}

int AnalysisColumnsModel::FirstExtraColumn() const
{
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

int AnalysisColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FirstExtraColumn() + extraColumns;
}

QModelIndex AnalysisColumnsModel::index(int row, int column, const QModelIndex& parent) const
{
    // Out-of-range rows or columns and any child index give an invalid index.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    if (column < FirstExtraColumn())
        return QIdentityProxyModel::index(row, column, parent);
    return createIndex(row, column);
}

QModelIndex AnalysisColumnsModel::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

QModelIndex AnalysisColumnsModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.column() >= FirstExtraColumn())
        return {};
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

Qt::ItemFlags AnalysisColumnsModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && index.column() >= FirstExtraColumn())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return QIdentityProxyModel::flags(index);
}

QVariantList AnalysisColumnsModel::Cells(int sourceRow) const
{
    // Rows without an outcome, beyond it, or with heat -1 read as three blanks.
    if (!outcome || sourceRow < 0 || sourceRow >= outcome->groups.size() || outcome->heats[std::size_t(sourceRow)] < 0)
        return {QString(), QString(), QVariant()};
    return {outcome->groups[sourceRow], outcome->intents[sourceRow], outcome->heats[std::size_t(sourceRow)]};
}

QVariant AnalysisColumnsModel::data(const QModelIndex& index, int role) const
{
    const int extra = index.isValid() ? index.column() - FirstExtraColumn() : -1;
    if (extra < 0)
        return QIdentityProxyModel::data(index, role);
    if (role == Qt::TextAlignmentRole && extra == heatOffset)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // A role other than display or tooltip gives nothing for the added cells.
    return Cells(index.row()).value(extra);
}

QVariant AnalysisColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int extra = section - FirstExtraColumn();
    if (orientation == Qt::Horizontal && extra >= 0) {
        if (role == Qt::DisplayRole)
            return Titles().value(extra);
        return {};
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

void AnalysisColumnsModel::Apply(const AnalysisOutcomePointer& next)
{
    outcome = next;
    announcedRows = 0;
    // If a chunk is already queued, the reset count is picked up by that chain.
    if (!announcing) {
        announcing = true;
        QTimer::singleShot(0, this, &AnalysisColumnsModel::AnnounceChunk);
    }
}

void AnalysisColumnsModel::AnnounceChunk()
{
    const int rows = rowCount();
    // With 2500 rows, the calls report rows 0–999, 1000–1999 and 2000–2499.
    const int end = std::min(rows, announcedRows + announcedChunkRows);
    if (announcedRows < end)
        emit dataChanged(index(announcedRows, FirstExtraColumn()), index(end - 1, columnCount() - 1));
    announcedRows = end;
    announcing = announcedRows < rows;
    if (announcing)
        QTimer::singleShot(0, this, &AnalysisColumnsModel::AnnounceChunk);
}

void AnalysisColumnsModel::Forget()
{
    outcome.reset();
    // A queued chunk then finds nothing left and stops.
    announcedRows = rowCount();
}

void AnalysisFilterModel::SetGroups(const std::set<QString>& chosen)
{
    groups = chosen;
    // invalidateRowsFilter runs filterAcceptsRow again over the source rows.
    invalidateRowsFilter();
}

void AnalysisFilterModel::SetIntent(const QString& chosen)
{
    intent = chosen;
    invalidateRowsFilter();
}

// With no group and no intent chosen, every row passes. Here the group must match exactly. The
// intent must be one of the 、-separated names, so "a、b" passes for a but "ab" does not.
bool AnalysisFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (groups.empty() && intent.isEmpty())
        return true;
    const auto* columns = qobject_cast<const AnalysisColumnsModel*>(sourceModel());
    // When the source is not the analysis columns model, no row is filtered out.
    if (!columns)
        return true;
    // An unanalysed row gives an empty group and intent, so it is dropped as soon as a group or an
    // intent is chosen.
    const QVariantList cells = columns->Cells(sourceRow);
    if (!groups.empty() && !groups.count(cells[AnalysisColumnsModel::groupOffset].toString()))
        return false;
    const QString intents = cells[AnalysisColumnsModel::intentOffset].toString();
    return intent.isEmpty() || intents.split(QString::fromUtf16(u"、")).contains(intent);
}

}  // namespace karvelo
