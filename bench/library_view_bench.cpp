// Prints what the table over a library costs in a window: the time from opening a library to its
// first rows on screen, each sort and filter until the rows are back, the longest a scroll to a
// random place holds the GUI thread, and the peak memory.
// Usage: library_view_bench LIBRARY   (library_bench FOLDER leaves a 1,000,000-keyword one there)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include "app/workbench/library/library_table_model.h"

using karvelo::LibraryTableModel;

namespace {

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The processor time of the calling thread so far.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Lets the window work until the model has its answer; the milliseconds it took.
qint64 WaitForRows(QApplication& app, LibraryTableModel& model, QTableView& view)
{
    QElapsedTimer timer;
    timer.start();
    while (model.Selecting())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    view.viewport()->repaint();
    return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Usage: library_view_bench LIBRARY\n", stderr);
        return 64;
    }
    QApplication app(argc, argv);
    LibraryTableModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1200, 700);
    view.show();
    bool shown = false;
    QObject::connect(&model, &LibraryTableModel::selected, [&shown] { shown = true; });
    QElapsedTimer opening;
    opening.start();
    QString problem;
    if (!model.Open(QString::fromLocal8Bit(argv[1]), problem)) {
        std::fprintf(stderr, "library_view_bench: %s\n", qPrintable(problem));
        return 1;
    }
    while (!shown)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    view.viewport()->repaint();
    std::printf("open to the first rows on screen: %lld ms (target <= 1000 ms)\n",
                static_cast<long long>(opening.elapsed()));
    WaitForRows(app, model, view);
    std::printf("open to every id in the model: %lld ms, %d keywords\n", static_cast<long long>(opening.elapsed()),
                model.rowCount());

    const struct {
        const char* name;
        int column;
        Qt::SortOrder order;
    } sorts[] = {{"keyword", LibraryTableModel::keywordColumn, Qt::AscendingOrder},
                 {"sources, most first", LibraryTableModel::sourcesColumn, Qt::DescendingOrder},
                 {"first seen, newest first", LibraryTableModel::firstSeenColumn, Qt::DescendingOrder},
                 {"heat, hottest first", LibraryTableModel::heatColumn, Qt::DescendingOrder},
                 {"the order found again", -1, Qt::AscendingOrder}};
    for (const auto& sort : sorts) {
        model.sort(sort.column, sort.order);
        const qint64 ms = WaitForRows(app, model, view);
        std::printf("sort by %-26s %lld ms (target <= 500 ms)\n", sort.name, static_cast<long long>(ms));
    }
    for (const char* text : {"第123456个", "no such text", ""}) {
        model.SetFilter(QString::fromUtf8(text));
        const qint64 ms = WaitForRows(app, model, view);
        std::printf("filter \"%s\": %lld ms, %d rows (target <= 500 ms)\n", text, static_cast<long long>(ms),
                    model.rowCount());
    }

    std::mt19937 random(11);
    qint64 longest = 0;
    qint64 total = 0;
    int overTarget = 0;
    double longestCpu = 0;  // how much of the longest the window's thread was on a processor
    constexpr int scrolls = 300;
    QScrollBar* bar = view.verticalScrollBar();
    for (int i = 0; i < scrolls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = ThreadCpuMs();
        // Half the scrolls go a screen on, as a wheel does; half jump, as a dragged bar does.
        if (i % 2 == 0)
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        else
            bar->setValue(int(random() % std::max(1, bar->maximum())));
        view.viewport()->repaint();
        const qint64 ms = timer.elapsed();
        if (ms > longest)
            longestCpu = ThreadCpuMs() - cpuBefore;
        longest = std::max(longest, ms);
        total += ms;
        overTarget += ms > 50;
    }
    std::printf("a scroll and its repaint: %.1f ms on average, %lld ms at most (the thread ran %.1f ms of it), %d of %d "
                "over 50 ms (target <= 50 ms)\n",
                double(total) / scrolls, static_cast<long long>(longest), longestCpu, overTarget, scrolls);
    std::printf("peak memory: %ld KiB (target <= 300 MiB)\n", PeakKiB());
    return 0;
}
