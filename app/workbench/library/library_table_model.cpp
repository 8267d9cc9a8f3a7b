// The table model over a keyword library: ids in the model, cells read a page at a time.
#include "app/workbench/library/library_table_model.h"

#include <algorithm>

#include <sys/resource.h>

#include <QDateTime>

#include "analysis/heat.h"
#include "library/library_tools.h"
#include "app/workbench/mined_table.h"
#include "app/workbench/problem_text.h"
#include "mine/source_table.h"

namespace karvelo {

namespace {

// Rows read together: a screen or two of them.
constexpr int pageRows = 100;
// Pages kept: a few screens either way of the one shown, a small part of any big library.
constexpr std::size_t keptPages = 40;
// What a first answer holds: more than any screen shows.
constexpr std::size_t firstRows = 500;

LibraryTableSort SortOf(int column)
{
    switch (column) {
    case LibraryTableModel::keywordColumn:
        return LibraryTableSort::Keyword;
    case LibraryTableModel::sourceColumn:
        return LibraryTableSort::Source;
    case LibraryTableModel::seedColumn:
        return LibraryTableSort::Seed;
    case LibraryTableModel::parentColumn:
        return LibraryTableSort::Parent;
    case LibraryTableModel::depthColumn:
        return LibraryTableSort::Level;
    case LibraryTableModel::answerColumn:
        return LibraryTableSort::Answer;
    case LibraryTableModel::firstSeenColumn:
        return LibraryTableSort::FirstSeen;
    case LibraryTableModel::sourcesColumn:
        return LibraryTableSort::Sources;
    case LibraryTableModel::groupColumn:
        return LibraryTableSort::Group;
    case LibraryTableModel::intentColumn:
        return LibraryTableSort::Intents;
    case LibraryTableModel::heatColumn:
        return LibraryTableSort::Heat;
    default:
        return LibraryTableSort::Found;
    }
}

// 热度 as the table shows it, from each source's best position.
int TableHeat(const std::vector<std::pair<std::string, int>>& seen)
{
    std::vector<Sighting> sightings;
    sightings.reserve(seen.size());
    for (const auto& [source, rank] : seen)
        sightings.push_back({source, rank});
    return HeatScore(sightings);
}

}  // namespace

LibraryTableSelector::~LibraryTableSelector()
{
    EndWarm();
}

bool LibraryTableSelector::OpenLibrary(const QString& path, LibraryProblem& problem)
{
    if (library && openPath == path)
        return true;
    Forget();
    library = Library::Open(path.toStdString(), Library::Access::Read, problem);
    if (!library)
        return false;
    openPath = path;
    // A second reader: the other half of a filter's scan, and the heat worked out beside it from
    // the start for the first sort by 热度.
    LibraryProblem ignored;
    second = Library::Open(path.toStdString(), Library::Access::Read, ignored);
    StartWarm();
    return true;
}

void LibraryTableSelector::StartWarm()
{
    EndWarm();
    if (!second)
        return;
    warmStop.store(false);
    warming = std::thread([this] {
        // Work nobody waits for yet: the window's own thread, a run and a question go first.
        setpriority(PRIO_PROCESS, 0, 10);
        const std::lock_guard<std::mutex> held(secondHeld);
        LibraryProblem ignored;
        WarmLibraryTableMemo(*second, TableHeat, memo, &warmStop, ignored);
    });
}

void LibraryTableSelector::EndWarm()
{
    warmStop.store(true);
    if (warming.joinable())
        warming.join();
}

void LibraryTableSelector::Select(quint64 generation, const QString& path, const LibraryTableQuery& query)
{
    // A newer question came meanwhile: this one's answer would only be thrown away.
    if (generation != latest->load())
        return;
    stop->store(false);
    {
        LibraryProblem problem;
        if (!OpenLibrary(path, problem)) {
            emit answered(generation, {}, LibraryProblemText(problem, path).summary, false);
            return;
        }
    }
    // The second reader, and the heat worked out with it, serve one at a time: a sort by heat
    // waits for the heat being worked out, a filter ends that and works it out again after.
    const bool byHeat = query.sort == LibraryTableSort::Heat && query.heat;
    const bool usesSecond = second && (byHeat || !query.containing.empty());
    std::unique_lock<std::mutex> held(secondHeld, std::defer_lock);
    if (usesSecond) {
        if (!byHeat)
            warmStop.store(true);
        held.lock();
    }
    std::vector<std::int64_t> ids;
    LibraryProblem problem;
    // In the order found, the first screens come at once, long before a big library's last id. A
    // filter's scan in two halves is over sooner than one that finds little would find them.
    if (query.sort == LibraryTableSort::Found && query.limit == 0 && !usesSecond) {
        LibraryTableQuery first = query;
        first.limit = firstRows;
        if (SelectLibraryTable(*library, first, ids, stop.get(), problem) && ids.size() == firstRows)
            emit answered(generation, std::move(ids), QString(), true);
        else if (!problem && !stop->load()) {
            emit answered(generation, std::move(ids), QString(), false);
            return;
        }
    }
    const bool read = SelectLibraryTable(*library, query, ids, stop.get(), problem, usesSecond ? &memo : nullptr,
                                         usesSecond ? second.get() : nullptr);
    if (held.owns_lock())
        held.unlock();
    if (usesSecond && memo.version < 0)
        StartWarm();
    if (!read && !problem)
        return;
    emit answered(generation, std::move(ids), problem ? LibraryProblemText(problem, path).summary : QString(), false);
}

void LibraryTableSelector::Count(const QString& path)
{
    LibraryProblem problem;
    LibraryAnalysisCounts counts;
    KeptAnalysisState state;
    // Not stopped by a newer question of the table: it is asked seldom, and a run asks often.
    if (!OpenLibrary(path, problem) || !ReadLibraryAnalysisCounts(*library, counts, nullptr, problem) ||
        !ReadKeptAnalysisState(*library, state, problem))
        counts = {};
    emit counted(path, counts, state.Older());
}

void LibraryTableSelector::Forget()
{
    EndWarm();
    library.reset();
    second.reset();
    memo = {};
    openPath.clear();
}

LibraryTableModel::LibraryTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      stop(std::make_shared<std::atomic<bool>>(false)),
      latest(std::make_shared<std::atomic<quint64>>(0))
{
    selector = new LibraryTableSelector(stop, latest);
    selector->moveToThread(&thread);
    connect(&thread, &QThread::finished, selector, &QObject::deleteLater);
    connect(selector, &LibraryTableSelector::answered, this, &LibraryTableModel::Answered, Qt::QueuedConnection);
    qRegisterMetaType<karvelo::LibraryAnalysisCounts>();
    connect(selector, &LibraryTableSelector::counted, this,
            [this](const QString& of, const LibraryAnalysisCounts& counts, bool older) {
                if (of == path)
                    emit analysisCounted(counts, older);
            },
            Qt::QueuedConnection);
    thread.setObjectName(QStringLiteral("library table"));
    thread.start();
    // The window's own thread goes first when the processors are busy (a run, a sort of a million):
    // a question waits a moment longer rather than the window stalling. On Linux a thread's nice
    // value is its own, and the threads it starts inherit it.
    QMetaObject::invokeMethod(selector, [] { setpriority(PRIO_PROCESS, 0, 5); }, Qt::QueuedConnection);
}

LibraryTableModel::~LibraryTableModel()
{
    stop->store(true);
    latest->store(~quint64(0));
    thread.quit();
    thread.wait();
}

bool LibraryTableModel::Open(const QString& file, QString& problem)
{
    Close();
    LibraryProblem libraryProblem;
    reader = Library::Open(file.toStdString(), Library::Access::Read, libraryProblem);
    if (!reader) {
        problem = LibraryProblemText(libraryProblem, file).summary;
        return false;
    }
    path = file;
    Ask();
    return true;
}

void LibraryTableModel::Close()
{
    // A question still out about this library is of no use now.
    latest->store(++asked);
    answered = asked;
    stop->store(true);
    QMetaObject::invokeMethod(selector, [selector = selector] { selector->Forget(); }, Qt::QueuedConnection);
    beginResetModel();
    reader.reset();
    path.clear();
    ids.clear();
    pages.clear();
    recent.clear();
    endResetModel();
}

void LibraryTableModel::Release()
{
    Close();
    // The question it may be answering was told to stop: a moment at most.
    QMetaObject::invokeMethod(selector, [selector = selector] { selector->Forget(); }, Qt::BlockingQueuedConnection);
}

void LibraryTableModel::SetRun(qint64 value)
{
    run = value;
    pages.clear();
    recent.clear();
    // Only 新 changes: the view keeps its place.
    if (!ids.empty())
        emit dataChanged(index(0, 0), index(int(ids.size()) - 1, columns - 1));
    if (freshOnly)
        Ask();
}

void LibraryTableModel::SetFreshOnly(bool only)
{
    freshOnly = only;
    Ask();
}

void LibraryTableModel::SetFilter(const QString& text)
{
    query.containing = text.toStdString();
    query.sourcesMatching.clear();
    // 来源 shows titles: a filter on a title finds the keywords of that source.
    if (!text.isEmpty())
        for (const MineSource& source : MineSources())
            if (QString::fromStdString(source.title).contains(text, Qt::CaseInsensitive))
                query.sourcesMatching.push_back(source.id);
    if (!text.isEmpty() && SourceTitle(QStringLiteral("import")).contains(text))
        query.sourcesMatching.push_back("import");
    Ask();
}

void LibraryTableModel::SetAnalysisChoice(const std::set<QString>& groups, const QString& intent)
{
    std::vector<std::string> chosen;
    for (const QString& group : groups)
        chosen.push_back(group.toStdString());
    if (chosen == query.groups && intent.toStdString() == query.intent)
        return;
    query.groups = std::move(chosen);
    query.intent = intent.toStdString();
    Ask();
}

void LibraryTableModel::CountAnalysis()
{
    if (path.isEmpty())
        return;
    QMetaObject::invokeMethod(selector, [selector = selector, path = path] { selector->Count(path); },
                              Qt::QueuedConnection);
}

void LibraryTableModel::sort(int column, Qt::SortOrder order)
{
    query.sort = column < 0 ? LibraryTableSort::Found : SortOf(column);
    query.descending = column >= 0 && order == Qt::DescendingOrder;
    query.heat = nullptr;
    if (query.sort == LibraryTableSort::Heat)
        query.heat = TableHeat;
    Ask();
}

void LibraryTableModel::Reselect()
{
    Ask();
}

void LibraryTableModel::Ask()
{
    if (path.isEmpty())
        return;
    query.foundByRun = freshOnly ? (run > 0 ? run : -1) : 0;
    const quint64 generation = ++asked;
    latest->store(generation);
    // The question before it is of no use any more: end it where it is.
    stop->store(true);
    askedAt.start();
    QMetaObject::invokeMethod(selector, [selector = selector, generation, path = path, query = query] {
        selector->Select(generation, path, query);
    }, Qt::QueuedConnection);
}

void LibraryTableModel::Answered(quint64 generation, std::vector<std::int64_t> answer, const QString& problem,
                                 bool first)
{
    if (generation != asked)
        return;
    if (!first)
        answered = generation;
    lastSelectMs = askedAt.elapsed();
    if (!problem.isEmpty()) {
        emit failed(problem);
        return;
    }
    pages.clear();
    recent.clear();
    // A run's new keywords come after the ones shown: the view keeps its place and selection.
    if (!first && answer.size() >= ids.size() && std::equal(ids.begin(), ids.end(), answer.begin())) {
        if (answer.size() > ids.size()) {
            beginInsertRows({}, int(ids.size()), int(answer.size()) - 1);
            ids = std::move(answer);
            endInsertRows();
        }
        // Rows held before may count another source now.
        if (!ids.empty())
            emit dataChanged(index(0, 0), index(int(ids.size()) - 1, columns - 1));
    } else {
        beginResetModel();
        ids = std::move(answer);
        endResetModel();
    }
    emit selected(first);
}

bool LibraryTableModel::ReadPage(Library& library, const std::vector<std::int64_t>& wanted, qint64 run, Page& rows)
{
    std::vector<LibraryTableRow> read;
    LibraryProblem problem;
    if (!ReadLibraryTableRows(library, wanted, run, read, problem))
        return false;
    // A keyword removed since the ids were read leaves a gap: its place shows nothing.
    std::unordered_map<std::int64_t, LibraryTableRow*> byId;
    for (LibraryTableRow& one : read)
        byId.emplace(one.id, &one);
    rows.assign(wanted.size(), Row{});
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto held = byId.find(wanted[i]);
        if (held == byId.end())
            continue;
        const LibraryTableRow& from = *held->second;
        Row& to = rows[i];
        to.keyword = QString::fromStdString(from.text);
        to.source = SourceTitle(QString::fromStdString(from.source));
        to.seed = QString::fromStdString(from.seed);
        to.parent = QString::fromStdString(from.parent);
        to.answer = QString::fromStdString(from.answer);
        // The person's own clock: the library keeps UTC.
        to.firstSeen = QDateTime::fromSecsSinceEpoch(from.firstSeen, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        to.group = QString::fromStdString(from.group);
        to.intents = QString::fromStdString(from.intents).replace(QLatin1Char('|'), QString::fromUtf16(u"、"));
        to.depth = from.level;
        to.sources = int(from.sources);
        std::vector<Sighting> sightings;
        for (const auto& [source, rank] : from.sightings)
            sightings.push_back({source, rank});
        // Worked out from the library's own sources and positions, as `analyse --library` does.
        to.heat = HeatScore(sightings);
        to.fresh = run > 0 && from.firstRun == run;
    }
    return true;
}

QVariant LibraryTableModel::Cell(const Row& row, int column)
{
    switch (column) {
    case keywordColumn: return row.keyword;
    case sourceColumn: return row.source;
    case seedColumn: return row.seed;
    case parentColumn: return row.parent;
    case depthColumn: return row.depth;
    case answerColumn: return row.answer;
    case freshColumn: return row.fresh ? QString::fromUtf16(u"新") : QString();
    case firstSeenColumn: return row.firstSeen;
    case sourcesColumn: return row.sources;
    case groupColumn: return row.group;
    case intentColumn: return row.intents;
    case heatColumn: return row.heat;
    }
    return {};
}

const LibraryTableModel::Row* LibraryTableModel::RowAt(int row) const
{
    if (row < 0 || std::size_t(row) >= ids.size() || !reader)
        return nullptr;
    const int page = row / pageRows;
    auto found = pages.find(page);
    if (found == pages.end()) {
        const std::size_t from = std::size_t(page) * pageRows;
        const std::vector<std::int64_t> wanted(ids.begin() + long(from),
                                               ids.begin() + long(std::min(ids.size(), from + pageRows)));
        Page rows;
        if (!ReadPage(*reader, wanted, run, rows))
            return nullptr;
        if (pages.size() >= keptPages) {
            pages.erase(recent.back());
            recent.pop_back();
        }
        found = pages.emplace(page, std::move(rows)).first;
        recent.push_front(page);
    } else if (recent.front() != page) {
        recent.remove(page);
        recent.push_front(page);
    }
    return &found->second[std::size_t(row % pageRows)];
}

int LibraryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids.size());
}

int LibraryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

QVariant LibraryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && (index.column() == depthColumn || index.column() == freshColumn ||
                                          index.column() == sourcesColumn || index.column() == heatColumn))
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const Row* row = RowAt(index.row());
    return row ? Cell(*row, index.column()) : QVariant();
}

QVariant LibraryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const QStringList titles = {
        QString::fromUtf16(u"关键词"), QString::fromUtf16(u"来源"), QString::fromUtf16(u"种子"),
        QString::fromUtf16(u"父词"),   QString::fromUtf16(u"层级"), QString::fromUtf16(u"答案"),
        QString::fromUtf16(u"新"),     QString::fromUtf16(u"首次发现"), QString::fromUtf16(u"来源数"),
        QString::fromUtf16(u"分组"),   QString::fromUtf16(u"意图"), QString::fromUtf16(u"热度")};
    return titles.value(section);
}

}  // namespace karvelo
