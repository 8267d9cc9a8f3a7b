// Prints the keyword library's figures: adding 100,000 keywords, and opening a 1,000,000-keyword
// library for `karvelo-cli library FILE stats`, exporting it to CSV, importing that CSV and a
// plain list into new libraries and merging it into a new one, each as a whole program run.
// Usage: library_bench KARVELO_CLI [FOLDER [add | import [LINES]]]   (FOLDER keeps the
// 1,000,000-keyword library between runs; "add" prints the adding figures only, "import" the
// import and merge figures only, with a plain list of LINES keywords, 1,000,000 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library/library.h"
#include "library/library_run.h"
#include "library/library_tools.h"

// Times the keyword library two ways: in this process, by adding and importing 100,000 keywords
// into fresh libraries, and as whole runs of the given command against a 1,000,000-keyword
// library. The in-process part opens a library with Library::Open, fills it through a LibraryRun
// or ImportLibraryKeywords, then closes and deletes it. The command runs go through RunProgram in
// a fixed order. The export writes the CSV that the next import reads. The target library is
// deleted before each import and before the first merge, so each starts empty. The second merge
// goes into the library the first one filled.
extern char** environ;

namespace {

using namespace karvelo;
using Clock = std::chrono::steady_clock;

// A library with its log and index: a log left behind would otherwise be set aside at each run.
void RemoveLibrary(const std::string& path)
{
    // std::remove fails on a file that is not there and the result is ignored, so this can be
    // called before any library exists.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, each held as seconds plus microseconds: 1 s 500000 µs user and 0
    // s 250000 µs system give 1.75.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Adds `count` keywords from `first` on, `perRequest` to a request, each request one transaction,
// as a mining run keeps them.
bool AddKeywords(Library& library, long first, long count, int perRequest)
{
    LibraryRun run(library);
    if (!run.Begin(R"({"bench": true})")) return false;
    static const char* const sources[] = {"zhidao", "baidu", "so", "sogou", "bing"};
    for (long done = 0; done < count; done += perRequest) {
        LibraryRequest request;
        // The request's number picks its source in turn: with 10 a request, done 30 is request 3,
        // "sogou", and request 5 wraps back to "zhidao".
        request.source = sources[(first + done) / perRequest % 5];
        request.query = "长尾词 种子 " + std::to_string((first + done) / perRequest);
        request.parent = request.query;
        request.seed = request.query;
        std::vector<FoundKeyword> found;
        // The last request may be short: a count of 25 at 10 a request ends with a request of 5.
        for (int i = 0; i < perRequest && done + i < count; ++i) {
            const std::string text = "怎么 挖掘 长尾关键词 第" + std::to_string(first + done + i) + "个";
            request.items.push_back({text, {}});
            // The rank is the keyword's 1-based place in its request.
            found.push_back({text, {}, i + 1});
        }
        if (!run.RecordRequest(request, found)) {
            std::fprintf(stderr, "library_bench: %s\n", run.Problem().message.c_str());
            return false;
        }
    }
    // End is reached only when every request was recorded, and its result is the function's
    // result.
    return run.End("finished", 0);
}

// Wall seconds and peak resident KiB of one program run with its output thrown away.
bool RunProgram(const std::vector<std::string>& arguments, double& seconds, long& peakKiB)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is thrown away, so the command's error messages still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process start-up counts in the time.
    const auto start = Clock::now();
    pid_t pid = -1;
    // posix_spawn does not search PATH, so KARVELO_CLI must be a path to the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    // wait4 gives the child's own usage, and on Linux ru_maxrss is in KiB.
    wait4(pid, &status, 0, &usage);
    seconds = Seconds(start);
    peakKiB = usage.ru_maxrss;
    // A command killed by a signal or exiting non-zero makes the bench fail.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Usage: library_bench KARVELO_CLI [FOLDER]\n", stderr);
        // 64 is the usual exit code for wrong usage.
        return 64;
    }
    const std::string cli = argv[1];
    std::string folder = argc > 2 ? argv[2] : std::string();
    if (folder.empty()) {
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/library-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        folder = pattern;
    }
    // For a folder that already exists, mkdir fails and that is ignored.
    mkdir(folder.c_str(), 0700);

    if (!(argc > 3 && std::string(argv[3]) == "import")) {
        const std::string path = folder + "/add.sqlite";
        RemoveLibrary(path);
        LibraryProblem problem;
        auto library = Library::Open(path, Library::Access::Create, problem);
        if (!library) {
            std::fprintf(stderr, "library_bench: %s\n", problem.message.c_str());
            return 1;
        }
        const auto start = Clock::now();
        const double cpuBefore = CpuSeconds();
        // 10 keywords a request makes 10,000 requests, each its own transaction.
        if (!AddKeywords(*library, 0, 100000, 10)) return 1;
        std::printf("add 100,000 keywords (10 a request, one transaction each): %.2f s, %.2f s of CPU (target <= 1 s)\n",
                    Seconds(start), CpuSeconds() - cpuBefore);
        // The library is closed before its files go, and the import then starts from a new, empty
        // file.
        library.reset();
        RemoveLibrary(path);
        library = Library::Open(path, Library::Access::Create, problem);
        if (!library) return 1;
        std::vector<std::string> words;
        for (long i = 0; i < 100000; ++i)
            words.push_back("怎么 导入 长尾关键词 第" + std::to_string(i) + "个");
        const auto importStart = Clock::now();
        const double importCpu = CpuSeconds();
        ImportCounts counts;
        if (!ImportLibraryKeywords(*library, words, "{}", counts, problem)) return 1;
        std::printf("import 100,000 keywords (one transaction): %.2f s, %.2f s of CPU\n", Seconds(importStart),
                    CpuSeconds() - importCpu);
        library.reset();
        RemoveLibrary(path);
    }

    if (argc > 3 && std::string(argv[3]) == "add") return 0;
    const bool importOnly = argc > 3 && std::string(argv[3]) == "import";
    // LINES is read only in "import" mode, and text that is not a number gives 0, an empty list.
    const long lines = importOnly && argc > 4 ? std::atol(argv[4]) : 1000000;
    const std::string big = folder + "/million.sqlite";
    struct stat info {};
    // The big library is built only if its file is missing, so a FOLDER given again reuses it. At
    // 50 a request that is 20,000 requests.
    if (stat(big.c_str(), &info) != 0) {
        LibraryProblem problem;
        auto library = Library::Open(big, Library::Access::Create, problem);
        if (!library) {
            std::fprintf(stderr, "library_bench: %s\n", problem.message.c_str());
            return 1;
        }
        const auto start = Clock::now();
        if (!AddKeywords(*library, 0, 1000000, 50)) return 1;
        std::printf("building the 1,000,000-keyword library: %.1f s\n", Seconds(start));
        // Without this second stat, the size printed below would be 0 after a fresh build.
        stat(big.c_str(), &info);
    }
    // Dividing by 1 << 20, that is 1,048,576 bytes, gives MiB.
    std::printf("1,000,000-keyword library: %.0f MiB\n", static_cast<double>(info.st_size) / (1 << 20));

    double seconds = 0;
    long peak = 0;
    if (!importOnly) {
        if (!RunProgram({cli, "library", big, "stats"}, seconds, peak)) return 1;
        std::printf("open it and print stats: %.2f s, peak %ld KiB (target <= 1 s)\n", seconds, peak);
    }
    const std::string csv = folder + "/export.csv";
    if (!RunProgram({cli, "library", big, "export", "--format", "csv", "--output", csv}, seconds, peak)) return 1;
    // This size of the CSV is printed again with the import below.
    stat(csv.c_str(), &info);
    std::printf("export it to CSV: %.2f s, %.0f MiB, peak %ld KiB (target <= 5 s)\n", seconds,
                static_cast<double>(info.st_size) / (1 << 20), peak);

    // Import and merge: each into a library that does not exist yet.
    const std::string target = folder + "/target.sqlite";
    RemoveLibrary(target);
    if (!RunProgram({cli, "library", target, "import", csv}, seconds, peak)) return 1;
    std::printf("import that CSV (1,000,000 rows, %.0f MiB): %.2f s, peak %ld KiB (target <= 8 s, 64 MiB)\n",
                static_cast<double>(info.st_size) / (1 << 20), seconds, peak);
    RemoveLibrary(target);
    std::remove(csv.c_str());
    const std::string list = folder + "/list.txt";
    {
        std::FILE* file = std::fopen(list.c_str(), "wb");
        if (!file) return 1;
        for (long i = 0; i < lines; ++i)
            std::fprintf(file, "怎么 导入 长尾关键词 第%ld个\n", i);
        if (std::fclose(file) != 0) return 1;
    }
    // From here, info holds the plain list's size.
    stat(list.c_str(), &info);
    if (!RunProgram({cli, "library", target, "import", list}, seconds, peak)) return 1;
    std::printf("import a plain list of %ld lines (%.0f MiB): %.2f s, peak %ld KiB (target <= 8 s a million, 64 MiB)\n",
                lines, static_cast<double>(info.st_size) / (1 << 20), seconds, peak);
    // With the target gone, the first merge makes a new library. The second merge finds every
    // keyword already there.
    RemoveLibrary(target);
    std::remove(list.c_str());
    if (!RunProgram({cli, "library", target, "merge", big}, seconds, peak)) return 1;
    std::printf("merge the 1,000,000-keyword library into a new one: %.2f s, peak %ld KiB (target <= 8 s, 64 MiB)\n",
                seconds, peak);
    if (!RunProgram({cli, "library", target, "merge", big}, seconds, peak)) return 1;
    std::printf("merge it again (nothing new): %.2f s, peak %ld KiB\n", seconds, peak);
    RemoveLibrary(target);
    // With no FOLDER given, the folder came from mkdtemp and is removed with the big library. A
    // given folder keeps the library for later runs.
    if (argc <= 2) {
        RemoveLibrary(big);
        // rmdir removes only an empty folder, which it is by now, since every other file was
        // deleted above.
        rmdir(folder.c_str());
    }
    return 0;
}
