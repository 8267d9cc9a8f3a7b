// karvelo-cli analyse: roots, groups, intents, heat and duplicates of keyword lists.
#include "cli/analyse_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "analysis/analyser.h"
#include "analysis/keyword_input.h"
#include "analysis/library_analysis.h"
#include "analysis/result_clustering.h"
#include "analysis/segmenter.h"
#include "analysis/synonyms.h"
#include "base/file_read.h"
#include "cli/analyse_output.h"
#include "cli/exit_status.h"
#include "cli/library_exit.h"
#include "library/library_table.h"

namespace karvelo {

namespace {

// Beside the shared statuses: 65 (ExitDataError) is an input that is no keyword list, or none at all.

// Far beyond any keyword list; /dev/zero or a disk image is not read to its end.
constexpr std::size_t LargestInput = 256u * 1024 * 1024;

struct Settings {
    std::vector<std::string> files;
    std::string library;
    std::string format = "txt";
    int minGroup = 2;
    std::string seed;
    bool roots = false;
    bool groups = false;
    std::string by = "words";
    int overlap = DefaultResultOverlap;
    std::string mode = "soft";
};

// The bytes of a file, or of stdin for "-"; false with a reason.
bool ReadInput(const std::string& path, std::string& bytes, std::string& problem)
{
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::string name = path == "-" ? std::string("stdin") : path;
    struct stat status {};
    std::string refusal;
    if (fstat(fd, &status) == 0) {
        // Told before a byte is read: a device such as /dev/zero never ends, and a file too big is
        // refused at once rather than after filling memory.
        if (S_ISDIR(status.st_mode))
            refusal = name + " is a folder, not a keyword list";
        else if ((S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) && !isatty(fd))
            refusal = name + " is a device, not a keyword list";
        else if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > LargestInput)
            refusal = name + " is larger than any keyword list (over " + SizeText(LargestInput) + ")";
    }
    if (!refusal.empty()) {
        problem = refusal;
        if (path != "-")
            close(fd);
        return false;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    const bool read = ReadWholeStream(fd, name, bytes, problem, LargestInput);
    if (path != "-")
        close(fd);
    return read;
}

// Reads the command line; an exit status when the command ends here (a usage error, or --help).
std::optional<int> ParseAnalyseCommandLine(int argc, char** argv, Settings& settings)
{
    CLI::App app{"Analyses keyword lists: splits each keyword into words, sets its seed's (or the list's) topic "
                 "words aside, finds the content roots the keywords share, puts each keyword in the group of its "
                 "heaviest root (a group too big for one page split by the next root, a keyword without a root "
                 "in its topic's intent group), tells its intents from cue words, scores its heat from the sources "
                 "that suggested it and where, and marks keywords that are one search as duplicates. Roots that "
                 "mean the same are read from $XDG_CONFIG_HOME/karvelo/synonyms.tsv. Reads text lists (UTF-8 or GBK, one keyword a line) and the CSV and "
                 "JSON Lines of 'karvelo-cli mine'; with no FILE (and no --library), or with -, reads stdin. Prints one row a "
                 "keyword: keyword,group,intents,heat,words,duplicate_of. With --library, analyses the "
                 "library's keywords (not the excluded ones) with their seeds and sources, beside any FILE given, "
                 "and keeps the results in the library, replacing the previous ones.",
                 "karvelo-cli analyse"};
    app.footer(ExitStatusHelp(CliCommand::Analyse));
    app.add_option("FILE", settings.files, "keyword lists; - reads stdin")->type_name("FILE");
    app.add_option("--library", settings.library, "analyse the keyword library FILE too and keep the results in it")
        ->type_name("FILE");
    app.add_option("--format", settings.format, "txt (tab-separated), csv (UTF-8 with BOM) or jsonl")
        ->check(CLI::IsMember({"txt", "csv", "jsonl"}))->default_str("txt");
    app.add_option("--min-group", settings.minGroup, "a root held by fewer keywords names no group")
        ->type_name("N")->check(CLI::Range(1, 1000000000))->default_str("2");
    app.add_option("--seed", settings.seed,
                   "the topic of keywords whose list names no seed (a plain list): its words name no group")
        ->type_name("WORD");
    app.add_flag("--roots", settings.roots, "print the root table (root,keywords,share), heaviest first");
    app.add_flag("--groups", settings.groups, "print the groups (group,keywords,top_keywords), biggest first");
    app.add_option("--by", settings.by,
                   "words: group by shared word roots; results: group keywords whose result lists (kept by "
                   "'karvelo-cli library FILE results') share questions, led by the hottest, needs --library; the "
                   "rows are then keyword,group,word_group,overlap,intents,heat,words,duplicate_of")
        ->check(CLI::IsMember({"words", "results"}))->default_str("words");
    app.add_option("--overlap", settings.overlap, "with --by results: the questions two lists must share")
        ->type_name("K")->check(CLI::Range(MinResultOverlap, MaxResultOverlap))->default_str("3");
    app.add_option("--mode", settings.mode,
                   "with --by results: soft (share K with the group's leader) or hard (with every member)")
        ->check(CLI::IsMember({"soft", "hard"}))->default_str("soft");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitOutput;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "karvelo-cli analyse: %s\nRun 'karvelo-cli analyse --help' for the options.\n",
                     error.what());
        return ExitUsage;
    }
    if (settings.by == "results" && settings.library.empty()) {
        std::fputs("karvelo-cli analyse: --by results needs --library FILE: the result lists are kept there\n"
                   "Run 'karvelo-cli analyse --help' for the options.\n",
                   stderr);
        return ExitUsage;
    }
    return std::nullopt;
}

// The library to analyse and its keywords; refused before the slow dictionary load.
std::optional<int> OpenAnalysedLibrary(const Settings& settings, std::unique_ptr<Library>& library,
                                       LibraryKeywordSet& librarySet)
{
    if (settings.library.empty())
        return std::nullopt;
    LibraryProblem problem;
    library = Library::Open(settings.library, Library::Access::Write, problem);
    // Only what was excluded now; the keywords themselves go to the analyser as they are read.
    if (library && !ReadLibraryExclusions(*library, librarySet, problem))
        library.reset();
    if (!library) {
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.message.c_str());
        return LibraryExitStatus(problem.fault);
    }
    return std::nullopt;
}

// Every input is read before anything is printed: one that is no keyword list leaves no half
// result behind that could pass for the whole.
std::optional<int> ReadLists(const Settings& settings, const LibraryKeywordSet& librarySet, std::vector<KeywordRow>& rows)
{
    std::size_t leftOut = 0;
    for (const std::string& file : settings.files) {
        std::string bytes;
        std::string problem;
        if (!ReadInput(file, bytes, problem)) {
            std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.c_str());
            return ExitNoInput;
        }
        KeywordListRead list = ReadKeywordList(bytes, file == "-" ? std::string("stdin") : file);
        if (!list.ok) {
            std::fprintf(stderr, "karvelo-cli analyse: %s\n", list.problem.c_str());
            return ExitDataError;
        }
        for (const std::string& note : list.notes)
            std::fprintf(stderr, "karvelo-cli analyse: %s\n", note.c_str());
        for (KeywordRow& row : list.rows) {
            // What the user excluded from the library stays out of the lists analysed with it.
            if (librarySet.Excludes(row.keyword)) {
                ++leftOut;
                continue;
            }
            if (row.seed.empty())
                row.seed = settings.seed;
            rows.push_back(std::move(row));
        }
    }
    if (leftOut > 0)
        std::fprintf(stderr, "karvelo-cli analyse: %zu keywords of the lists left out: excluded in the library\n", leftOut);
    return std::nullopt;
}

// The dictionary, the intent table and the synonyms, with what was wrong in the user's own files.
std::optional<int> LoadAnalysisTables(IntentTable& intents, const SynonymSets*& synonyms)
{
    std::string problem;
    if (!LoadSharedWordSegmenter(problem)) {
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.c_str());
        return ExitUnavailable;
    }
    for (const std::string& note : SharedWordSegmenter().Notes())
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", note.c_str());
    const std::string config = KarveloConfigFolder();
    std::string intentsNote;
    intents = LoadIntentTable(config.empty() ? std::string() : config + "/intents.tsv", intentsNote);
    if (!intentsNote.empty())
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", intentsNote.c_str());

    std::vector<std::string> synonymNotes;
    synonyms = &UserSynonyms(&synonymNotes);
    for (const std::string& note : synonymNotes)
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", note.c_str());
    return std::nullopt;
}

// The library's keywords handed to the analyser as they are read, a batch at a time, with the
// library id of each place they take (`idOf`) for storing their analysis; said and an exit status
// when the library could not be read.
std::optional<int> AddLibraryKeywords(Analyser& analyser, Library& library, std::size_t listed,
                                      std::vector<std::int64_t>& idOf)
{
    constexpr std::size_t Batch = 65536;
    LibraryProblem problem;
    long count = 0;
    if (!CountLibraryKeywords(library, count, problem)) {
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.message.c_str());
        return LibraryExitStatus(problem.fault);
    }
    analyser.Reserve(static_cast<std::size_t>(count) + listed);
    idOf.reserve(static_cast<std::size_t>(count));
    std::vector<KeywordRow> batch;
    std::vector<std::pair<std::string, std::int64_t>> batchIds;
    const auto hand = [&] {
        analyser.Add(std::exchange(batch, {}));
        idOf.resize(analyser.Size(), 0);
        for (const auto& [text, id] : batchIds)
            if (const auto place = analyser.Find(text))
                idOf[*place] = id;
        batchIds.clear();
    };
    const bool read = ForEachLibraryKeywordRow(
        library,
        [&](std::int64_t id, KeywordRow&& row) {
            batchIds.emplace_back(row.keyword, id);
            batch.push_back(std::move(row));
            if (batch.size() == Batch)
                hand();
        },
        nullptr, problem);
    if (!read) {
        std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.message.c_str());
        return LibraryExitStatus(problem.fault);
    }
    if (!batch.empty())
        hand();
    return std::nullopt;
}

// Hands the rows over a batch at a time, each batch's memory given back before the next: the
// analysis of a million keywords then grows while the rows read shrink, and the two are never
// held whole side by side.
void AddInBatches(Analyser& analyser, std::vector<KeywordRow>&& rows)
{
    constexpr std::size_t Batch = 65536;
    analyser.Reserve(rows.size());
    std::deque<KeywordRow> queue(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    std::vector<KeywordRow>().swap(rows);
    while (!queue.empty()) {
        const std::size_t count = std::min(Batch, queue.size());
        std::vector<KeywordRow> batch(std::make_move_iterator(queue.begin()),
                                      std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(count)));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        analyser.Add(std::move(batch));
    }
}

}  // namespace

int RunAnalyseCommand(int argc, char** argv)
{
    Settings settings;
    if (auto status = ParseAnalyseCommandLine(argc, argv, settings)) return *status;
    std::unique_ptr<Library> library;
    LibraryKeywordSet librarySet;
    if (auto status = OpenAnalysedLibrary(settings, library, librarySet)) return *status;
    if (settings.files.empty() && !library)
        settings.files.push_back("-");
    std::vector<KeywordRow> rows;
    if (auto status = ReadLists(settings, librarySet, rows)) return *status;
    IntentTable intents;
    const SynonymSets* synonyms = nullptr;
    if (auto status = LoadAnalysisTables(intents, synonyms)) return *status;
    // Never freed: a million keywords go back with the process at once, not piece by piece. Held by
    // a static, so the leak checker sees it kept, not lost.
    static Analyser* kept = nullptr;
    kept = new Analyser(SharedWordSegmenter(), std::move(intents), settings.minGroup, *synonyms);
    Analyser& analyser = *kept;
    // The library's keywords first, then the lists', as they always came.
    std::vector<std::int64_t> idOf;
    if (library)
        if (auto status = AddLibraryKeywords(analyser, *library, rows.size(), idOf)) return *status;
    AddInBatches(analyser, std::move(rows));
    if (analyser.Size() == 0) {
        if (library && settings.files.empty())
            std::fprintf(stderr, "karvelo-cli analyse: the library '%s' holds no keyword to analyse\n", library->Path().c_str());
        else
            std::fputs("karvelo-cli analyse: the input holds no keyword\n", stderr);
        return ExitDataError;
    }
    // Kept before anything is printed: output cut short by a closed pipe still leaves the
    // library analysed, and a library that cannot be written is said before any output.
    std::optional<ResultGrouping> byResults;
    if (settings.by == "results") {
        LibraryProblem problem;
        byResults.emplace();
        if (!GroupByResults(*library, analyser, settings.overlap,
                            settings.mode == "hard" ? ClusterMode::Hard : ClusterMode::Soft, *byResults, problem)) {
            std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.message.c_str());
            return LibraryExitStatus(problem.fault);
        }
        if (byResults->withoutList > 0 || byResults->emptyList > 0)
            std::fprintf(stderr,
                         "karvelo-cli analyse: %ld keywords without a result list and %ld whose search showed no result "
                         "keep their word group; 'karvelo-cli library %s results' fetches the missing lists\n",
                         byResults->withoutList, byResults->emptyList, library->Path().c_str());
    }
    long stored = 0;
    if (library) {
        LibraryProblem problem;
        if (!StoreLibraryAnalysis(*library, analyser, idOf, settings.minGroup, stored, problem,
                                  byResults ? &*byResults : nullptr)) {
            std::fprintf(stderr, "karvelo-cli analyse: %s\n", problem.message.c_str());
            return LibraryExitStatus(problem.fault);
        }
        std::vector<std::int64_t>().swap(idOf);
    }

    return PrintAnalysis({settings.format, settings.roots, settings.groups}, analyser, library != nullptr, stored,
                         byResults ? &*byResults : nullptr);
}

}  // namespace karvelo
