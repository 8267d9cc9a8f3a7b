// A big seeds file and a big paste made a seed list, as the workbench does: the time to read and
// compact the file off the window's thread, the time the window's thread then spends showing it
// (the longest it is held up), and the peak memory against the file's size.
//
// Usage: seeds_bench [LINES [PASTE_LINES]] (default 8000000 1000000: a file of about 100 MB and a
// paste of a million lines). Run it with QT_QPA_PLATFORM=offscreen, or under Xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/workbench/seeds_edit.h"
#include "app/workbench/seeds_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 8000000;
    const long pasteLines = argc > 2 ? std::atol(argv[2]) : 1000000;
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("seeds.txt"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        for (long i = 0; i < lines; ++i)
            out << "\xE6\x89\x8B\xE6\x9C\xBA " << i << "\r\n";  // 手机 N
    }
    const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    const double before = PeakMiB();

    karvelo::SeedsEdit box(nullptr);
    auto start = Clock::now();
    karvelo::SeedsFile file = karvelo::ReadSeedsFile(path);
    const double readMs = Ms(Clock::now() - start);
    start = Clock::now();
    box.Hold(file.seeds, path);
    const double holdMs = Ms(Clock::now() - start);
    file = {};
    const double loaded = PeakMiB();
    std::printf("file: %ld lines, %.1f MiB; read and compacted off the window's thread in %.0f ms; shown in %.1f ms "
                "(the window's thread)\n",
                lines, fileMiB, readMs, holdMs);
    std::printf("file: peak memory while loading %.0f MiB (%.0f MiB before), %.2f x the file\n", loaded, before,
                (loaded - before) / fileMiB);
    // A run takes the seeds one string each, as the engine wants them: that is the run's memory.
    start = Clock::now();
    const std::size_t seeds = box.Seeds().size();
    std::printf("run: %zu seeds handed over in %.0f ms; peak memory then %.0f MiB\n", seeds,
                Ms(Clock::now() - start), PeakMiB());

    box.Release();
    QString paste;
    for (long i = 0; i < pasteLines; ++i)
        paste += QStringLiteral("paste %1\n").arg(i);
    start = Clock::now();
    karvelo::SeedList list;
    list.lines = paste.toStdString();
    karvelo::CompactSeedLines(list.lines, list.count);
    const double pasteMs = Ms(Clock::now() - start);
    start = Clock::now();
    box.Hold(std::make_shared<karvelo::SeedList>(std::move(list)), QString());
    std::printf("paste: %ld lines compacted off the window's thread in %.0f ms; shown in %.1f ms\n", pasteLines,
                pasteMs, Ms(Clock::now() - start));
    return 0;
}
