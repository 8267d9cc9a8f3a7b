// The workbench's GUI thread while a run fills it: the real window, 10,000 keywords handed to its
// table the way the mining thread hands them over (a request's rows at a time), the 分组, 意图 and
// 热度 columns, the groups panel and the charts refreshed by the analysis as it goes. Prints the
// longest time the event loop could not turn, its 99th percentile, the stalls over 50 ms, the whole
// time until every row is analysed, the peak memory, and the events that held the loop longest.
//
// Usage: workbench_stall_bench [ROWS [ROWS_PER_REQUEST [MS_BETWEEN_REQUESTS [LIBRARY_ROWS]]]]
// (default 10000 10 1 0: about the pace of a run against the loopback site, into an empty library;
// LIBRARY_ROWS keywords are in the table, analysed, before the run starts). With
// KARVELO_BENCH_LIBRARY=FILE the window first opens a copy of that library and prints how long its
// rows and their analysis take, and the memory. A library big enough to be read where it lies is
// also sorted by 热度 and filtered once, and the run then writes its keywords into the library a
// request at a time, as a run does, with the table asking for them again as they are committed.
// Run it with QT_QPA_PLATFORM=offscreen, or under Xvfb.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "app/common/beside.h"
#include "app/workbench/analysis/analysis_pipeline.h"
#include "app/workbench/library/library_table_model.h"
#include "app/workbench/results_view.h"
#include "app/workbench/workbench_window.h"
#include "library/library_run.h"

using karvelo::MinedRow;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The CPU time this thread has had, in ms: a stall longer than it was the machine's, not the window's.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Times every event the loop delivers itself (not those sent from inside another), so a queued
// slot, a timer's slot and a repaint each count as one piece of work.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Work {
        double longest = 0;
        double total = 0;
        long count = 0;
    };
    std::map<std::pair<const char*, int>, Work> works;  // by receiver's class and event type
    bool timing = false;
    const QObject* window = nullptr;
    bool refreshedSinceRepaint = false;
    long longRepaints = 0;
    long longRepaintsAfterRefresh = 0;
    // The time each kind of event took since the heartbeat last fired: what a stall was made of.
    std::map<std::pair<const char*, int>, double> sinceBeat;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Only the GUI thread's: the analysis worker's own events hold no window up.
        if (!timing || depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Named before: a deferred delete ends the receiver, and the event with it.
        const std::pair<const char*, int> name{receiver->metaObject()->className(), int(event->type())};
        ++depth;
        const Clock::time_point start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = Ms(Clock::now() - start);
        --depth;
        if (event->type() == QEvent::UpdateRequest && receiver == window) {
            // A repaint of the window over 20 ms, and whether an analysis refresh came before it.
            if (spent > 20) {
                ++longRepaints;
                longRepaintsAfterRefresh += refreshedSinceRepaint ? 1 : 0;
            }
            refreshedSinceRepaint = false;
        }
        sinceBeat[name] += spent;
        Work& work = works[name];
        work.longest = std::max(work.longest, spent);
        work.total += spent;
        ++work.count;
        return handled;
    }

private:
    int depth = 0;
};

// Distinct keywords of the kind a run finds: a seed, often a second word, and a cue word.
std::vector<MinedRow> Keywords(int count)
{
    const char16_t* const nouns[] = {
        u"手机", u"电脑", u"相机", u"耳机", u"键盘", u"鼠标", u"显示器", u"路由器", u"冰箱", u"空调",
        u"洗衣机", u"电视", u"音箱", u"手表", u"平板", u"打印机", u"硬盘", u"内存", u"显卡", u"主板",
        u"汽车", u"自行车", u"电动车", u"轮胎", u"机油", u"咖啡", u"茶叶", u"奶粉", u"面膜", u"口红",
        u"跑鞋", u"背包", u"帐篷", u"钓鱼竿", u"吉他", u"钢琴", u"画笔", u"台灯", u"沙发", u"床垫"};
    const char16_t* const middles[] = {u"", u"二手", u"新款", u"便宜", u"国产", u"进口", u"小米", u"华为",
                                       u"苹果", u"学生", u"家用", u"儿童", u"女士", u"男士", u"迷你"};
    const char16_t* const cues[] = {u"价格", u"多少钱", u"怎么样", u"哪个好", u"推荐", u"排行榜", u"怎么用",
                                    u"维修", u"品牌", u"评测", u"图片", u"参数", u"什么牌子好", u"和",
                                    u"官网", u"报价", u"质量", u"安装", u"清洗", u"故障"};
    const char* const sources[] = {"baidu", "so", "sogou", "bing"};
    std::vector<MinedRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; int(rows.size()) < count; ++i) {
        const QString seed = QString::fromUtf16(nouns[i % std::size(nouns)]);
        const QString middle = QString::fromUtf16(middles[(i / std::size(nouns)) % std::size(middles)]);
        const int cue = int(i / (std::size(nouns) * std::size(middles)));
        QString keyword = middle + seed + QString::fromUtf16(cues[cue % std::size(cues)]);
        if (cue >= int(std::size(cues)))
            keyword += QString::number(cue / std::size(cues) + 2020);
        MinedRow row;
        row.keyword = keyword;
        row.source = QString::fromLatin1(sources[i % std::size(sources)]);
        row.seed = seed;
        row.parent = middle.isEmpty() ? seed : middle + seed;
        row.depth = middle.isEmpty() ? 1 : 2;
        row.rank = 1 + i % 10;
        row.firstSeen = QStringLiteral("2026-12-13 02:00");
        row.fresh = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int perRequest = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int everyMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
    const int libraryRows = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    if (total <= 0) {
        std::fprintf(stderr, "usage: workbench_stall_bench [ROWS [ROWS_PER_REQUEST [MS_BETWEEN_REQUESTS [LIBRARY_ROWS]]]]\n");
        return 2;
    }
    // Settings, library and user files of its own, so the person's are neither read nor changed.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
#ifdef KARVELO_BENCH_DICT_DIR
    if (qEnvironmentVariableIsEmpty("KARVELO_DICT_DIR"))
        qputenv("KARVELO_DICT_DIR", KARVELO_BENCH_DICT_DIR);
#endif
    TimedApplication app(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());

    karvelo::WorkbenchWindow window;
    window.resize(1200, 800);
    window.show();
    auto* results = window.findChild<karvelo::ResultsView*>();
    auto* status = window.findChild<QLabel*>(QStringLiteral("status"));
    auto* note = window.findChild<QLabel*>(QStringLiteral("analysisNote"));
    if (!results || !status || !note) {
        std::fprintf(stderr, "workbench_stall_bench: the window has no results table\n");
        return 1;
    }
    // The empty library is read first, as when the window opens.
    QElapsedTimer opening;
    opening.start();
    while (!status->text().contains(QString::fromUtf16(u"词库中有")) && opening.elapsed() < 10000)
        app.processEvents(QEventLoop::AllEvents, 50);

    karvelo::AnalysisPipeline* pipeline = results->Analysis();
    // A library file of the person's (KARVELO_BENCH_LIBRARY, used as it is): how long it takes to
    // show its first rows, all of them, and their analysis, and the memory then.
    karvelo::LibraryTableModel* direct = nullptr;
    QString libraryCopy;
    qint64 directFirstRows = -1;
    qint64 checked = -1;
    if (const QString file = qEnvironmentVariable("KARVELO_BENCH_LIBRARY"); !file.isEmpty()) {
        // A copy: the run writes into it.
        libraryCopy = home.filePath(QStringLiteral("bench.sqlite"));
        if (!QFile::copy(file, libraryCopy)) {
            std::fprintf(stderr, "workbench_stall_bench: cannot copy %s\n", qPrintable(file));
            return 1;
        }
        QString problem;
        // The first rows come while the file is still being checked: seen as the model gets them.
        auto* model = window.findChild<karvelo::LibraryTableModel*>();
        QMetaObject::Connection seen;
        if (model)
            seen = QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
                if (directFirstRows < 0)
                    directFirstRows = opening.elapsed();
            });
        opening.restart();
        if (!window.OpenLibrary(libraryCopy, false, problem)) {
            std::fprintf(stderr, "workbench_stall_bench: %s\n", qPrintable(problem));
            return 1;
        }
        checked = opening.elapsed();
        QObject::disconnect(seen);
    }
    if (!libraryCopy.isEmpty() && results->ReadsLibraryDirectly()) {
        auto* table = window.findChild<QTableView*>(QStringLiteral("results"));
        direct = qobject_cast<karvelo::LibraryTableModel*>(table->model());
        while ((directFirstRows < 0 || direct->Selecting()) && opening.elapsed() < 600000) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (directFirstRows < 0 && direct->rowCount() > 0)
                directFirstRows = opening.elapsed();
        }
        std::printf("library read where it lies: %d keywords; first rows after %lld ms, checked after %lld ms, "
                    "every id after %lld ms; peak memory %.0f MiB\n",
                    direct->rowCount(), directFirstRows, checked, opening.elapsed(), PeakMiB());
        // Until the table has its answer, as a person sees it.
        const auto timed = [&](const char* what, const std::function<void()>& ask) {
            QElapsedTimer took;
            took.start();
            ask();
            while (!direct->Selecting() && took.elapsed() < 1000)
                app.processEvents(QEventLoop::AllEvents, 1);
            while (direct->Selecting() && took.elapsed() < 600000)
                app.processEvents(QEventLoop::AllEvents, 1);
            std::printf("%s: %lld ms, %d rows\n", what, took.elapsed(), direct->rowCount());
        };
        timed("sort by 热度", [&] { table->sortByColumn(karvelo::LibraryTableModel::heatColumn, Qt::DescendingOrder); });
        auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filter"));
        if (filter) {
            timed("filter 价格", [&] { filter->setText(QString::fromUtf16(u"价格")); });
            timed("filter cleared", [&] { filter->clear(); });
        }
        // Every row the table shows, read again from the library as the export does it.
        for (const auto& [format, name] : {std::pair{karvelo::ExportFormat::csv, "all.csv"},
                                           std::pair{karvelo::ExportFormat::xlsx, "all.xlsx"}}) {
            QElapsedTimer took;
            took.start();
            QString error;
            const QString path = home.filePath(QString::fromLatin1(name));
            const bool written = results->Export(path, format, error);
            std::printf("export %s: %lld ms, %.0f MiB, peak memory %.0f MiB%s%s\n", name, took.elapsed(),
                        double(QFileInfo(path).size()) / (1 << 20), PeakMiB(), written ? "" : ": ",
                        qPrintable(error));
            QFile::remove(path);
        }
    } else if (!libraryCopy.isEmpty()) {
        qint64 firstRows = -1;
        qint64 allRows = -1;
        while ((allRows < 0 || !pipeline->Settled()) && pipeline->Problem().isEmpty() && opening.elapsed() < 600000) {
            app.processEvents(QEventLoop::AllEvents, 20);
            if (firstRows < 0 && window.Model().rowCount() > 0)
                firstRows = opening.elapsed();
            if (allRows < 0 && status->text().contains(QString::fromUtf16(u"词库中有")))
                allRows = opening.elapsed();
        }
        std::printf("library: %d keywords; first rows after %lld ms, all after %lld ms, analysed after %lld ms; "
                    "peak memory %.0f MiB\n",
                    window.Model().rowCount(), firstRows, allRows, opening.elapsed(), PeakMiB());
    }
    const int libraryHeld = direct ? direct->rowCount() : 0;
    std::vector<MinedRow> rows = Keywords(total + libraryRows);
    if (libraryRows > 0) {
        // The library's keywords, as its reading hands them over, analysed before the run.
        std::vector<MinedRow> library(std::make_move_iterator(rows.end() - libraryRows),
                                      std::make_move_iterator(rows.end()));
        rows.resize(std::size_t(total));
        for (MinedRow& row : library)
            row.fresh = false;
        results->Append(std::move(library));
        while (!pipeline->Settled() && pipeline->Problem().isEmpty())
            app.processEvents(QEventLoop::AllEvents, 50);
    }
    std::vector<double> gaps;
    gaps.reserve(100000);
    Clock::time_point lastBeat = Clock::now();
    Clock::time_point start = lastBeat;
    Clock::time_point fed{};
    bool allFed = false;
    int refreshes = 0;
    double longestGap = 0;
    double longestGapCpu = 0;
    double lastBeatCpu = ThreadCpuMs();
    std::map<std::pair<const char*, int>, double> longestMadeOf;
    app.timing = true;

    // The heartbeat: a 1 ms timer whose late firings are the stalls a person feels.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuMs();
        gaps.push_back(Ms(now - lastBeat));
        lastBeat = now;
        if (gaps.back() > longestGap) {
            longestGap = gaps.back();
            longestGapCpu = cpu - lastBeatCpu;
            longestMadeOf = app.sinceBeat;
        }
        lastBeatCpu = cpu;
        app.sinceBeat.clear();
    });
    // The mining thread's handing over: one request's rows at a time, queued to the window's thread
    // as the runner's signal is, at the pace of the engine.
    std::atomic<bool> quitting{false};
    // A library read directly gets the run's keywords as a run writes them: a request at a time.
    std::unique_ptr<karvelo::Library> writer;
    std::optional<karvelo::LibraryRun> run;
    if (direct) {
        // What the window's 开始 does before a run: open the library and begin the run, on a thread
        // beside the window's thread, as 开始 does it; a heartbeat tells whether the window kept turning.
        QElapsedTimer beginning;
        beginning.start();
        karvelo::LibraryProblem problem;
        qint64 opened = 0;
        bool begun = false;
        double longestWait = 0;
        Clock::time_point last = Clock::now();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longestWait = std::max(longestWait, Ms(now - last));
            last = now;
        });
        beat.start(1);
        karvelo::WaitBeside([&] {
            writer = karvelo::Library::Open(libraryCopy.toStdString(), karvelo::Library::Access::Write, problem);
            opened = beginning.elapsed();
            if (writer)
                run.emplace(*writer);
            begun = writer && run->Begin("{}");
        });
        beat.stop();
        longestWait = std::max(longestWait, Ms(Clock::now() - last));
        std::printf("a run's start: library opened for writing in %lld ms, run begun after %lld ms; the window's "
                    "loop waited %.1f ms at most meanwhile\n",
                    opened, beginning.elapsed(), longestWait);
        if (!begun) {
            std::fprintf(stderr, "workbench_stall_bench: cannot write the library: %s\n",
                         writer ? run->Problem().message.c_str() : problem.message.c_str());
            return 1;
        }
        results->SetRun(run->RunId());
    }
    const auto feed = [&] {
        std::size_t from = 0;
        while (from < rows.size() && !quitting) {
            const std::size_t to = std::min(rows.size(), from + std::size_t(perRequest));
            std::vector<MinedRow> batch(std::make_move_iterator(rows.begin() + long(from)),
                                        std::make_move_iterator(rows.begin() + long(to)));
            from = to;
            if (run) {
                karvelo::LibraryRequest request;
                request.source = "baidu";
                request.query = "bench " + std::to_string(from);
                std::vector<karvelo::FoundKeyword> found;
                for (const MinedRow& row : batch) {
                    request.items.push_back({row.keyword.toStdString(), {}});
                    found.push_back({row.keyword.toStdString(), {}, row.rank});
                }
                if (!run->RecordRequest(request, found))
                    std::fprintf(stderr, "workbench_stall_bench: %s\n", run->Problem().message.c_str());
            }
            const bool last = from == rows.size();
            QMetaObject::invokeMethod(
                results,
                [&, batch = std::move(batch), last]() mutable {
                    results->Append(std::move(batch));
                    if (last) {
                        fed = Clock::now();
                        allFed = true;
                    }
                },
                Qt::QueuedConnection);
            if (everyMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        }
    };
    QObject::connect(pipeline, &karvelo::AnalysisPipeline::updated, [&] {
        ++refreshes;
        app.refreshedSinceRepaint = true;
    });
    app.window = &window;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (direct) {
            // Every keyword the run wrote is in the table.
            if (allFed && !direct->Selecting() && direct->rowCount() >= libraryHeld + total)
                app.quit();
        } else if (allFed && (pipeline->Settled() || !pipeline->Problem().isEmpty())) {
            app.quit();
        }
    });
    // The stalls counted are the run's, not the bench's own setting up.
    lastBeat = start = Clock::now();
    lastBeatCpu = ThreadCpuMs();
    heartbeat.start();
    watcher.start();
    std::thread feeder(feed);
    QTimer::singleShot(600000, &app, [&] {
        std::fprintf(stderr, "workbench_stall_bench: not settled after 10 minutes\n");
        app.exit(1);
    });
    const int code = app.exec();
    const Clock::time_point end = Clock::now();
    app.timing = false;
    quitting = true;
    feeder.join();
    if (run)
        run->End("finished", 0);
    if (code != 0)
        return code;
    if (!pipeline->Problem().isEmpty()) {
        std::fprintf(stderr, "workbench_stall_bench: no analysis: %s\n", qPrintable(pipeline->Problem()));
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const long over50 = long(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 50; }));
    std::printf("rows: %d, %d a request, a request every %d ms, %d in the library before; analysis refreshes: %d\n",
                total, perRequest, everyMs, libraryRows, refreshes);
    std::printf("longest stall: %.1f ms (the GUI thread ran %.1f ms of it)\n", longest, longestGapCpu);
    std::printf("99th percentile gap: %.2f ms (%zu heartbeats)\n", Percentile(gaps, 0.99), gaps.size());
    std::printf("stalls over 50 ms: %ld\n", over50);
    std::printf("rows handed over in: %.0f ms; every row analysed after: %.0f ms\n", Ms(fed - start), Ms(end - start));
    std::printf("peak memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    std::printf("repaints of the window over 20 ms: %ld, the first after an analysis refresh: %ld\n",
                app.longRepaints, app.longRepaintsAfterRefresh);
    std::vector<std::pair<std::pair<const char*, int>, TimedApplication::Work>> works(app.works.begin(),
                                                                                      app.works.end());
    std::sort(works.begin(), works.end(), [](const auto& a, const auto& b) { return a.second.longest > b.second.longest; });
    std::printf("longest single events (receiver, event type: longest / total ms, count):\n");
    for (std::size_t i = 0; i < works.size() && i < 8; ++i)
        std::printf("  %-36s %4d %8.1f / %8.1f  %ld\n", works[i].first.first, works[i].first.second, works[i].second.longest,
                    works[i].second.total, works[i].second.count);
    std::printf("the longest stall was made of (receiver, event type: ms):\n");
    double inEvents = 0;
    for (const auto& [name, spent] : longestMadeOf) {
        inEvents += spent;
        if (spent >= 0.5)
            std::printf("  %-36s %4d %8.1f\n", name.first, name.second, spent);
    }
    // Time in no event: the loop itself, or the thread not running at all on a busy machine.
    std::printf("  %-41s %8.1f\n", "outside any event", longestGap - inEvents);
    std::printf("panel: %s\n", qPrintable(note->text().section(QLatin1Char('\n'), 0, 0)));
    return 0;
}
