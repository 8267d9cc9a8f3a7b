// The workbench's analysis worker.
#include "app/workbench/analysis/analysis_worker.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "analysis/intents.h"
#include "analysis/library_analysis.h"
#include "analysis/segmenter.h"
#include "app/workbench/problem_text.h"
#include "library/library_view.h"

namespace karvelo {

namespace {
// Keywords of the library the analyser takes at a time when it is read.
constexpr std::size_t libraryBatchRows = 10000;
#ifdef __linux__
constexpr int workerNice = 10;
#endif

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString JoinedIntents(const std::vector<std::string>& tags)
{
    QStringList names;
    for (const std::string& tag : tags)
        names.append(Q(tag));
    return names.join(QString::fromUtf16(u"、"));
}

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

bool AnalysisWorker::Ready()
{
    if (tried)
        return ready;
    tried = true;
#ifdef __linux__
    // Linux gives each thread its own nice value, and QThread::LowPriority means nothing to the
    // ordinary scheduler: without this the analysis takes the window's core on a busy machine.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), workerNice);
#endif
    std::string why;
    // Here, on the worker's thread: loading the dictionary takes long enough to freeze a window.
    ready = LoadSharedWordSegmenter(why);
    if (!ready) {
        const WordSegmenter& segmenter = SharedWordSegmenter();
        QString where = QString::fromStdString(segmenter.Folder());
        if (segmenter.Fault() == DictionaryFault::Missing || where.isEmpty()) {
            QStringList folders;
            for (const std::string& folder : DictionaryFolderCandidates())
                folders.append(QString::fromStdString(folder));
            where = folders.join(QStringLiteral("、"));
        }
        const ProblemText said = DictionaryProblemText(segmenter.Fault(), why, where);
        emit unavailable(said.summary, said.detail);
    }
    return ready;
}

void AnalysisWorker::Begin(quint64 generation, const QString& path)
{
    current = generation;
    std::string note;
    const std::string config = KarveloConfigFolder();
    analyser = std::make_unique<Analyser>(
        SharedWordSegmenter(), LoadIntentTable(config.empty() ? config : config + "/intents.tsv", note));
    rowKeywords.clear();
    notes.clear();
    for (const std::string& line : SharedWordSegmenter().Notes())
        notes.append(Q(line));
    if (!note.empty())
        notes.append(Q(note));
    library.reset();
    sightingsRun = 0;
    sightingsSince = 0;
    if (path.isEmpty())
        return;
    // The same keywords, seeds and sources `analyse --library` reads, so the heat is the same.
    LibraryProblem problem;
    library = Library::Open(path.toStdString(), Library::Access::Read, problem);
    // In batches: a million rows read whole before the analyser takes them would be held twice.
    std::vector<KeywordRow> batch;
    const auto take = [&] { analyser->Add(std::exchange(batch, {})); };
    if (library && ForEachLibraryKeywordRow(
                       *library,
                       [&](std::int64_t, KeywordRow&& row) {
                           batch.push_back(std::move(row));
                           if (batch.size() >= libraryBatchRows)
                               take();
                       },
                       nullptr, problem)) {
        take();
    } else if (problem) {
        // The table's own rows still get groups and intents; their heat is from one source each.
        notes.append(Q(problem.message));
    }
}

bool AnalysisWorker::ReadRunSightings(qint64 run)
{
    if (!library || run <= 0)
        return false;
    if (run != sightingsRun) {
        sightingsRun = run;
        sightingsSince = 0;
    }
    // A second back: a sighting kept in the same second as the last read is read again, which the
    // merge of positions takes as it is.
    const std::int64_t now = LibraryNow();
    std::vector<KeywordRow> rows;
    LibraryProblem problem;
    ForEachRunSighting(
        *library, run, sightingsSince,
        [&](RunKeywordSightings&& keyword) {
            KeywordRow row{std::move(keyword.text), std::move(keyword.seed), {}};
            for (const auto& [source, rank] : keyword.sources)
                row.sightings.push_back({source, rank});
            rows.push_back(std::move(row));
        },
        problem);
    if (problem)
        return false;  // read again whole at the next call
    sightingsSince = now - 1;
    const bool any = !rows.empty();
    analyser->Add(std::move(rows));
    return any;
}

void AnalysisWorker::Analyse(quint64 generation, const std::vector<KeywordRow>& rows, const QString& path, qint64 run)
{
    if (!Ready())
        return;
    if (generation != current || !analyser)
        Begin(generation, path);
    analyser->Add(rows);
    for (const KeywordRow& row : rows)
        rowKeywords.push_back(row.keyword);
    // Nothing new: no outcome to build, which takes long with a big library.
    if (!ReadRunSightings(run) && rows.empty() && generation == lastOutcome) {
        emit analysed(nullptr);
        return;
    }
    lastOutcome = generation;
    emit analysed(Outcome(generation));
}

AnalysisOutcomePointer AnalysisWorker::Outcome(quint64 generation) const
{
    auto outcome = std::make_shared<AnalysisOutcome>();
    outcome->generation = generation;
    outcome->notes = notes;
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
    for (const std::string& text : rowKeywords) {
        const auto found = byText.find(text);
        const KeywordAnalysis* keyword = found == byText.end() ? nullptr : &keywords[found->second];
        outcome->groups.append(keyword ? Q(keyword->group) : QString());
        outcome->intents.append(keyword ? JoinedIntents(keyword->intents) : QString());
        outcome->heats.push_back(keyword ? keyword->heat : -1);
    }
    return outcome;
}

}  // namespace karvelo
