// The keyword library as the mining run and the tools use it: keys, requests kept and read back,
// totals across runs, merges, refused files, and two processes or a kill at any moment.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "library/library_access.h"
#include "library/library.h"
#include "library/library_run.h"
#include "library/library_tools.h"
#include "mine/keyword_key.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TempFolder;

class LibraryFixture : public testing::Test {
protected:
    // Opens name inside the fixture's folder, Create by default; a failure is reported but the
    // null pointer is still returned, so callers assert on it.
    std::unique_ptr<Library> Open(const std::string& name, Library::Access access = Library::Access::Create)
    {
        LibraryProblem problem;
        auto library = Library::Open(folder.File(name), access, problem);
        EXPECT_TRUE(library) << problem.message;
        return library;
    }

    // A finished request at `source` about `query` that found `keywords`, in a run of its own.
    static LibraryRequest Request(const std::string& source, const std::string& query, std::vector<std::string> keywords,
                                  int page = 1)
    {
        // Page defaults to 1, parent and seed are the query, and only zhidao items get an answer,
        // "answer to" followed by the keyword; time stays as LibraryRequest sets it.
        LibraryRequest request;
        request.source = source;
        request.query = query;
        request.page = page;
        request.parent = query;
        request.seed = query;
        for (const std::string& keyword : keywords)
            request.items.push_back({keyword, source == "zhidao" ? "answer to " + keyword : ""});
        return request;
    }

    static std::vector<FoundKeyword> Found(const LibraryRequest& request)
    {
        std::vector<FoundKeyword> found;
        // Positions start at 1 in item order.
        int rank = 0;
        for (const LibraryItem& item : request.items)
            found.push_back({item.title, item.answer, ++rank});
        return found;
    }

    static std::map<std::string, LibraryKeyword> Keywords(Library& library, const LibraryFilter& filter = {})
    {
        std::map<std::string, LibraryKeyword> keywords;
        LibraryProblem problem;
        EXPECT_TRUE(ForEachLibraryKeyword(
            library, filter, [&](const LibraryKeyword& keyword) { return keywords.emplace(keyword.text, keyword).second; },
            problem))
            << problem.message;
        return keywords;
    }

    TempFolder folder;
};

TEST_F(LibraryFixture, ARequestIsDoneOnlyWhenAnsweredAndFreshEnough)
{
    auto library = Open("lib.sqlite");
    LibraryRun run(*library);
    ASSERT_TRUE(run.Begin(R"({"depth": 1})"));
    LibraryRequest old = Request("zhidao", "学英语", {"怎么学英语", "英语好学吗"}, 2);
    // Three days old: a limit of 5 days accepts it, a limit of 2 refuses it, and -1 sets no limit.
    old.time = LibraryNow() - 3 * 86400;
    auto found = Found(old);
    ASSERT_TRUE(run.RecordRequest(old, found));
    LibraryRequest failed = Request("baidu", "学英语", {});
    failed.outcome = "failed";
    std::vector<FoundKeyword> none;
    ASSERT_TRUE(run.RecordRequest(failed, none));

    std::vector<LibraryItem> items;
    // The spaces around the query do not change its key; items receives what was stored with the
    // request.
    EXPECT_TRUE(run.RequestDone("zhidao", " 学英语 ", 2, -1, &items)) << "the same request under its key";
    EXPECT_EQ(items, old.items) << "its answer reads back whole";
    EXPECT_TRUE(run.RequestDone("zhidao", "学英语", 2, 5));
    EXPECT_FALSE(run.RequestDone("zhidao", "学英语", 2, 2)) << "older than --refresh";
    EXPECT_FALSE(run.RequestDone("zhidao", "学英语", 1, -1)) << "another page";
    EXPECT_FALSE(run.RequestDone("baidu", "学英语", 1, -1)) << "a failed request is not done";
}

TEST_F(LibraryFixture, KeywordsAreKeptOnceWithTheirFirstDiscoveryAndBestPositions)
{
    auto library = Open("lib.sqlite");
    LibraryRun first(*library);
    ASSERT_TRUE(first.Begin("{}"));
    // ENGLISH is at position 2 here and at position 1 at zhidao later.
    LibraryRequest baidu = Request("baidu", "英语", {"英语 学习", "ENGLISH", "英语单词"});
    baidu.time = 1000;
    auto found = Found(baidu);
    ASSERT_TRUE(first.RecordRequest(baidu, found));
    // A keyword first met by this very request reports Unknown.
    EXPECT_EQ(found[1].before, KeywordStatus::Unknown);
    ASSERT_TRUE(first.End("finished", 0));

    LibraryRun second(*library);
    ASSERT_TRUE(second.Begin("{}"));
    LibraryRequest zhidao = Request("zhidao", "英语单词", {"english", "英语　学习", "背单词"});
    zhidao.level = 2;
    zhidao.time = 2000;
    found = Found(zhidao);
    ASSERT_TRUE(second.RecordRequest(zhidao, found));
    EXPECT_EQ(found[0].before, KeywordStatus::New) << "\"english\" is \"ENGLISH\"";
    EXPECT_EQ(found[1].before, KeywordStatus::New) << "a full-width space is a space";
    EXPECT_EQ(found[2].before, KeywordStatus::Unknown);
    // Only 背单词 was added by this run.
    EXPECT_EQ(second.NewKeywords(), 1);

    const auto keywords = Keywords(*library);
    // Four keys: 英语 学习, ENGLISH, 英语单词 and 背单词; the text kept is the first spelling met, as the
    // lookup of ENGLISH shows.
    ASSERT_EQ(keywords.size(), 4u);
    const LibraryKeyword& english = keywords.at("ENGLISH");
    // Source, level and firstSeen come from the first discovery at baidu at time 1000; lastSeen
    // comes from zhidao at 2000.
    EXPECT_EQ(english.source, "baidu");
    EXPECT_EQ(english.level, 1);
    EXPECT_EQ(english.firstSeen, 1000);
    EXPECT_EQ(english.lastSeen, 2000);
    EXPECT_EQ(english.sources, 2);
    EXPECT_EQ(english.bestRank, 1) << "first at zhidao, second at baidu";
    EXPECT_EQ(keywords.at("背单词").answer, "answer to 背单词");
    EXPECT_EQ(keywords.at("背单词").parent, "英语单词");
    EXPECT_EQ(keywords.at("背单词").level, 2);

    LibraryFilter onlySecond;
    onlySecond.run = second.RunId();
    // The second run met ENGLISH, 英语 学习 and 背单词.
    EXPECT_EQ(Keywords(*library, onlySecond).size(), 3u);
    LibraryFilter zhidaoOnly;
    zhidaoOnly.source = "zhidao";
    // The source filter takes any source a keyword was met at: ENGLISH and 英语 学习 were found at
    // baidu but met at zhidao too, and with 背单词 that makes 3.
    EXPECT_EQ(Keywords(*library, zhidaoOnly).size(), 3u);
    LibraryFilter since;
    since.since = 1500;
    // since compares firstSeen: only 背单词, first seen at 2000, passes 1500, though two others were
    // met again at 2000.
    EXPECT_EQ(Keywords(*library, since).size(), 1u);
}

TEST_F(LibraryFixture, ExcludedKeywordsAreNeverTouchedNorExported)
{
    auto library = Open("lib.sqlite");
    LibraryProblem problem;
    long marked = 0;
    // With false only the keyword itself is excluded, letter case aside, so FREE is; with true any
    // keyword containing 广告 is, such as 免费广告位.
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"Free"}, false, marked, problem));
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"广告"}, true, marked, problem));
    LibraryRun run(*library);
    ASSERT_TRUE(run.Begin("{}"));
    EXPECT_TRUE(run.IsExcluded("FREE"));
    EXPECT_TRUE(run.IsExcluded("免费广告位"));
    EXPECT_FALSE(run.IsKnown("英语"));
    LibraryRequest request = Request("so", "英语", {"free", "英语广告", "英语"});
    auto found = Found(request);
    // free and 英语广告 are reported Excluded and not stored; only 英语 is kept.
    ASSERT_TRUE(run.RecordRequest(request, found));
    EXPECT_EQ(found[0].before, KeywordStatus::Excluded);
    EXPECT_EQ(found[1].before, KeywordStatus::Excluded);
    EXPECT_EQ(found[2].before, KeywordStatus::Unknown);
    const auto keywords = Keywords(*library);
    EXPECT_EQ(keywords.size(), 1u);
    EXPECT_TRUE(keywords.count("英语"));
}

TEST_F(LibraryFixture, ImportKeepsWordsAndLeavesExcludedOnesExcluded)
{
    auto library = Open("lib.sqlite");
    LibraryProblem problem;
    long marked = 0;
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"坏词"}, false, marked, problem));
    ImportCounts counts;
    // " 好词 " is the same key as 好词, the empty string adds nothing and 坏词 stays excluded, so added
    // is 2: 好词 and 新词.
    ASSERT_TRUE(ImportLibraryKeywords(*library, {"好词", " 好词 ", "坏词", "", "新词"}, "{}", counts, problem));
    EXPECT_EQ(counts.added, 2);
    LibraryFilter all;
    // withExcluded brings excluded keywords into the listing, with status "excluded".
    all.withExcluded = true;
    const auto keywords = Keywords(*library, all);
    EXPECT_EQ(keywords.at("好词").status, "kept");
    EXPECT_EQ(keywords.at("好词").source, "import");
    EXPECT_EQ(keywords.at("坏词").status, "excluded");
}

// Both libraries' keywords with every figure export shows.
std::string Fingerprint(Library& library)
{
    // Builds one string from every keyword, excluded ones included, with each figure, then
    // per-source counts, the request and run counts and two raw sums, so two calls are equal only
    // if none of these changed.
    std::string print;
    LibraryProblem problem;
    LibraryFilter all;
    all.withExcluded = true;
    // The return values of the listing and of ReadLibraryStats are not checked.
    ForEachLibraryKeyword(library, all, [&](const LibraryKeyword& k) {
        print += k.text + "|" + k.source + "|" + std::to_string(k.level) + "|" + std::to_string(k.firstSeen) + "|" +
                 std::to_string(k.lastSeen) + "|" + std::to_string(k.sources) + "|" + std::to_string(k.bestRank) + "|" +
                 k.status + "\n";
        return true;
    }, problem);
    LibraryStats stats;
    ReadLibraryStats(library, stats, problem);
    for (const auto& [source, count] : stats.perSource)
        print += source + "=" + std::to_string(count) + " ";
    print += "requests=" + std::to_string(stats.requests) + " runs=" + std::to_string(stats.runs.size());
    // The two sums are read straight from the tables through the library's SQLite connection.
    SQLite::Database& db = LibraryAccess::Database(library);
    print += " seen=" + db.execAndGet("SELECT sum(times_seen) FROM keywords").getString();
    print += " times=" + db.execAndGet("SELECT sum(times) FROM keyword_sources").getString();
    return print;
}

TEST_F(LibraryFixture, MergingUnitesAndMergingAgainChangesNothing)
{
    auto here = Open("here.sqlite");
    auto there = Open("there.sqlite");
    {
        LibraryRun run(*here);
        ASSERT_TRUE(run.Begin("{}"));
        // Here: 英语 学习 at position 1 and 英语单词 at 2, at time 5000.
        LibraryRequest request = Request("baidu", "英语", {"英语 学习", "英语单词"});
        request.time = 5000;
        auto found = Found(request);
        ASSERT_TRUE(run.RecordRequest(request, found));
        ASSERT_TRUE(run.End("finished", 0));
    }
    LibraryRun remote(*there);
    ASSERT_TRUE(remote.Begin("{}"));
    // There: 英语单词 at 1, 英语 学习 at 2 and 英语语法 at 3, at time 3000, in a run that is never ended.
    LibraryRequest request = Request("baidu", "英语", {"英语单词", "英语 学习", "英语语法"});
    request.time = 3000;
    auto found = Found(request);
    ASSERT_TRUE(remote.RecordRequest(request, found));
    LibraryProblem problem;
    long marked = 0;
    // Excluding by containment marks 英语语法 excluded in the other library before the merge.
    ASSERT_TRUE(ExcludeLibraryKeywords(*there, {"语法"}, true, marked, problem));

    MergeCounts counts;
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem)) << problem.message;
    // Only 英语语法 is new to this library; one run and one request come over.
    EXPECT_EQ(counts.keywords, 1);
    EXPECT_EQ(counts.runs, 1);
    EXPECT_EQ(counts.requests, 1);
    auto keywords = Keywords(*here);
    EXPECT_EQ(keywords.size(), 2u) << "英语语法 came over excluded";
    EXPECT_EQ(keywords.at("英语单词").firstSeen, 3000) << "the earliest first seen";
    EXPECT_EQ(keywords.at("英语单词").lastSeen, 5000) << "the latest last seen";
    EXPECT_EQ(keywords.at("英语单词").bestRank, 1) << "the best position of either";
    {
        LibraryRun next(*here);
        ASSERT_TRUE(next.Begin("{}"));
        EXPECT_TRUE(next.RequestDone("baidu", "英语", 1, -1)) << "the other machine's requests count as made";
        EXPECT_TRUE(next.IsExcluded("英语语法课")) << "its exclusions hold here";
    }
    const std::string once = Fingerprint(*here);
    // seen=5: 英语 学习 and 英语单词 seen twice each, plus 英语语法 once.
    EXPECT_NE(once.find("seen=5"), std::string::npos) << once;
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem));
    // Merging the same file again must change no figure.
    EXPECT_EQ(Fingerprint(*here), once);

    // The other machine goes on; a second merge adds what it gained, once.
    LibraryRequest more = Request("so", "英语", {"英语单词"});
    found = Found(more);
    ASSERT_TRUE(remote.RecordRequest(more, found));
    // Only the new so request comes over, and 英语单词 seen a third time raises the sum to 6.
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem));
    EXPECT_EQ(counts.requests, 1);
    const std::string twice = Fingerprint(*here);
    EXPECT_NE(twice.find("seen=6"), std::string::npos) << twice;
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem));
    EXPECT_EQ(Fingerprint(*here), twice);
}

// Files that are not libraries a program can use, and what must be said about them.
struct RefusedFile {
    // name names the generated test, fault is what every open must report, and make builds the
    // file at the given path.
    const char* name;
    LibraryFault fault;
    std::function<void(const std::string& path)> make;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A real library of several pages, written out whole.
void MakeLibrary(const std::string& path)
{
    LibraryProblem problem;
    auto library = Library::Open(path, Library::Access::Create, problem);
    LibraryRun run(*library);
    run.Begin("{}");
    // 200 requests of 10 long keywords each, so the file spans many pages; the return values are
    // not checked.
    for (int i = 0; i < 200; ++i) {
        LibraryRequest request;
        request.source = "baidu";
        request.query = "词" + std::to_string(i);
        std::vector<FoundKeyword> found;
        for (int k = 0; k < 10; ++k)
            found.push_back({"长一些的关键词 " + std::to_string(i) + " " + std::to_string(k), {}, k + 1});
        run.RecordRequest(request, found);
    }
    run.End("finished", 0);
}

// A real library, then one change made behind the program's back, written out whole.
void DamageSchema(const std::string& path, const std::string& change)
{
    MakeLibrary(path);
    // Opened with plain SQLite, so the library's own checks do not run.
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec(change);
    // Leaving WAL mode folds the log into the main file, so the change sits in the file itself and
    // no -wal file stays beside it.
    db.exec("PRAGMA journal_mode = DELETE");
}

const RefusedFile refusedFiles[] = {
    {"a_text_file", LibraryFault::NotLibrary, [](const std::string& p) { WriteFile(p, "怎么学英语\r\n"); }},
    {"an_empty_file", LibraryFault::NotLibrary, [](const std::string& p) { WriteFile(p, ""); }},
    {"a_folder", LibraryFault::NotLibrary, [](const std::string& p) { mkdir(p.c_str(), 0700); }},
    {"another_programs_database", LibraryFault::NotLibrary,
     [](const std::string& p) {
         SQLite::Database db(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         db.exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('mine')");
     }},
    {"a_library_from_a_newer_version", LibraryFault::Newer,
     [](const std::string& p) {
         MakeLibrary(p);
         SQLite::Database db(p, SQLite::OPEN_READWRITE);
         // A user_version of 99 must be reported as Newer, not Damaged.
         db.exec("PRAGMA journal_mode = DELETE; PRAGMA user_version = 99");
     }},
    // A schema that is not what its version says would fail halfway through a write, or be
    // migrated into a mess: each is refused before anything is written.
    {"a_library_without_a_column", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "ALTER TABLE keywords DROP COLUMN answer"); }},
    {"a_library_with_a_renamed_column", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "ALTER TABLE requests RENAME COLUMN items TO things"); }},
    {"a_library_with_a_column_of_its_own", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "ALTER TABLE runs ADD COLUMN note TEXT"); }},
    {"a_library_without_a_table", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "DROP TABLE sightings"); }},
    {"a_library_without_its_index", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "DROP INDEX requests_by_query"); }},
    {"a_library_whose_version_was_set_back", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "PRAGMA user_version = 1"); }},
    {"a_library_with_an_index_of_its_own", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "CREATE INDEX keywords_by_text ON keywords(text)"); }},
    {"a_library_with_a_table_from_a_later_version", LibraryFault::Damaged,
     [](const std::string& p) { DamageSchema(p, "CREATE TABLE question_results(keyword TEXT)"); }},
    {"a_library_with_a_damaged_page", LibraryFault::Damaged,
     [](const std::string& p) {
         MakeLibrary(p);
         std::fstream file(p, std::ios::binary | std::ios::in | std::ios::out);
         // Overwrites the sixth 4096-byte page, from offset 20480, with one repeated byte.
         file.seekp(4096 * 5);
         file << std::string(4096, '\x5A');
     }},
};

class RefusedLibrary : public testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedLibrary, IsNamedAndLeftByteForByte)
{
    TempFolder folder;
    const std::string path = folder.File("library.sqlite");
    GetParam().make(path);
    struct stat info {};
    // Only a regular file is compared byte for byte; the folder case has no contents to read.
    const bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    const auto before = regular ? ReadWholeFile(path) : std::nullopt;
    const bool damagedPage = std::string(GetParam().name) == "a_library_with_a_damaged_page";
    for (Library::Access access : {Library::Access::Read, Library::Access::Write, Library::Access::Create}) {
        // The damaged page is not tried with Read access.
        if (damagedPage && access == Library::Access::Read) continue;
        LibraryProblem problem;
        EXPECT_FALSE(Library::Open(path, access, problem));
        EXPECT_EQ(problem.fault, GetParam().fault) << problem.message;
        // The message must name the refused file.
        EXPECT_NE(problem.message.find(path), std::string::npos) << problem.message;
        if (regular) {
            EXPECT_EQ(ReadWholeFile(path), before);
            EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "nothing is left beside a refused file";
            EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
        }
    }
    // And as the other file of a merge: named, and this library left as it was.
    LibraryProblem problem;
    auto library = Library::Open(folder.File("here.sqlite"), Library::Access::Create, problem);
    ASSERT_TRUE(library);
    ImportCounts imported;
    ASSERT_TRUE(ImportLibraryKeywords(*library, {"这里的词"}, "{}", imported, problem));
    MergeCounts counts;
    // CheckMergeSource runs first and MergeLibrary only if it passes; whichever refuses must
    // report the same fault.
    EXPECT_FALSE(CheckMergeSource(path, true, problem) && MergeLibrary(*library, path, counts, problem));
    EXPECT_EQ(problem.fault, GetParam().fault) << problem.message;
    EXPECT_NE(problem.message.find(path), std::string::npos) << problem.message;
    // The message names the other file and never this library.
    EXPECT_EQ(problem.message.find("here.sqlite"), std::string::npos) << problem.message;
    LibraryStats stats;
    ASSERT_TRUE(ReadLibraryStats(*library, stats, problem));
    // Only the import's keyword and the import's run are in this library.
    EXPECT_EQ(stats.keywords, 1);
    EXPECT_EQ(stats.runs.size(), 1u);
    if (regular) {
        EXPECT_EQ(ReadWholeFile(path), before);
    }
}

TEST_F(LibraryFixture, ALibraryWithTheIndexesEarlyBuildsMadeIsStillOne)
{
    const std::string path = folder.File("early.sqlite");
    MakeLibrary(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // These two extra indexes must be accepted for Write, unlike the index the refused cases
        // add.
        db.exec("CREATE INDEX keywords_by_level ON keywords(level); CREATE INDEX keywords_by_first_seen ON keywords(first_seen)");
    }
    EXPECT_TRUE(Open("early.sqlite", Library::Access::Write));
}

TEST_F(LibraryFixture, ADamagedPageOfTheOtherFileIsNamedAsThatFilesAndChangesNothingHere)
{
    // Merged without the check first, as a caller that skips it would: the read that fails is
    // still the other file's.
    const std::string bad = folder.File("bad.sqlite");
    MakeLibrary(bad);
    {
        SQLite::Database db(bad, SQLite::OPEN_READWRITE);
        // Folds the log into the file, so the pages overwritten below hold the data that gets
        // read.
        db.exec("PRAGMA journal_mode = DELETE");
    }
    const std::uintmax_t size = std::filesystem::file_size(bad);
    {
        std::fstream file(bad, std::ios::binary | std::ios::in | std::ios::out);
        // From offset 12288, every fourth 4096-byte page, with page + 4096 <= size keeping each
        // write inside the file; the first three pages stay intact.
        for (std::uintmax_t page = 4096 * 3; page + 4096 <= size; page += 4096 * 4) {
            file.seekp(static_cast<std::streamoff>(page));
            file << std::string(4096, '\x5A');
        }
    }
    auto library = Open("here.sqlite");
    LibraryProblem problem;
    ImportCounts imported;
    ASSERT_TRUE(ImportLibraryKeywords(*library, {"这里的词"}, "{}", imported, problem));
    const std::string before = Fingerprint(*library);
    MergeCounts counts;
    // No CheckMergeSource first, so the damage is met during the merge itself.
    EXPECT_FALSE(MergeLibrary(*library, bad, counts, problem));
    EXPECT_EQ(problem.fault, LibraryFault::Damaged) << problem.message;
    EXPECT_NE(problem.message.find(bad), std::string::npos) << problem.message;
    EXPECT_EQ(Fingerprint(*library), before);
}

TEST_F(LibraryFixture, WhatAKilledCreationLeftIsRemovedAndNothingElse)
{
    const std::string path = folder.File("lib.sqlite");
    // Left by a killed creator: no one holds them.
    const std::string left = path + ".new-0123456789ab";
    std::ofstream(left) << "half";
    std::ofstream(left + "-journal") << "half";
    // A journal whose own file is gone is removed too.
    std::ofstream(path + ".new-fedcba987654-journal") << "its library is gone";
    // Being made by a live one, which holds its lock; and files the program never makes.
    const std::string live = path + ".new-aaaaaaaaaaaa";
    std::ofstream(live) << "";
    const int fd = open(live.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A file held under LOCK_EX must survive the open.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // Names off that form, and one that belongs to another library's name, must be left alone.
    const std::vector<std::string> foreign = {path + ".new-notours", folder.File("other.sqlite.new-0123456789ab")};
    for (const std::string& file : foreign)
        std::ofstream(file) << "mine";

    ASSERT_TRUE(Open("lib.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(left + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(path + ".new-fedcba987654-journal"));
    EXPECT_TRUE(std::filesystem::exists(live));
    for (const std::string& file : foreign)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    // The lock is released only after the checks, so it is held through the Open.
    close(fd);
}

TEST_F(LibraryFixture, ARunGoingOnWithAKilledRunsStateFileOwnsWhatThatRunCommitted)
{
    auto library = Open("lib.sqlite");
    {
        // Killed after its commit: never ended.
        LibraryRun killed(*library);
        // The config names a state file; the run is dropped without End after its commit.
        ASSERT_TRUE(killed.Begin(R"({"state": "/runs/a.state"})"));
        const LibraryRequest request = Request("baidu", "英语", {"英语单词", "英语语法"});
        std::vector<FoundKeyword> found = Found(request);
        ASSERT_TRUE(killed.RecordRequest(request, found));
    }
    {
        LibraryRun other(*library);
        ASSERT_TRUE(other.Begin(R"({"state": "/runs/b.state"})"));
        // A run with another state file sees 英语单词 as New.
        EXPECT_EQ(other.Status("英语单词"), KeywordStatus::New) << "another state file's run printed nothing of it";
        other.End("finished", 0);
    }
    LibraryRun resumed(*library);
    ASSERT_TRUE(resumed.Begin(R"({"state": "/runs/a.state"})"));
    // A run with the killed run's state file sees that run's keywords as Unknown, as if they were
    // its own.
    EXPECT_EQ(resumed.Status("英语单词"), KeywordStatus::Unknown);
    const LibraryRequest request = Request("so", "英语", {"英语语法", "英语听力"});
    std::vector<FoundKeyword> found = Found(request);
    ASSERT_TRUE(resumed.RecordRequest(request, found));
    // 英语语法 was committed by the killed run yet reports Unknown; 英语听力 is met for the first time.
    EXPECT_EQ(found[0].before, KeywordStatus::Unknown) << "printed by this run unless the state file says it was";
    EXPECT_EQ(found[1].before, KeywordStatus::Unknown);
    // 英语单词, 英语语法 and 英语听力.
    EXPECT_EQ(Keywords(*library).size(), 3u);
}

TEST_F(LibraryFixture, ImportAndMergeLeaveOutWhatTheUserExcluded)
{
    auto library = Open("lib.sqlite");
    LibraryProblem problem;
    long marked = 0;
    // 教程 excludes every keyword containing it; 平板 below excludes only itself.
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"教程"}, true, marked, problem));
    ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"平板"}, false, marked, problem));
    ImportCounts counts;
    ASSERT_TRUE(ImportLibraryKeywords(*library, {"学习教程", "平板", "平板价格"}, "{}", counts, problem));
    // 学习教程 and 平板 are refused, so only 平板价格 is added.
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.excluded, 2);
    {
        // Closed at the end of the block, before the merge reads its file.
        auto other = Open("other.sqlite");
        ASSERT_TRUE(ImportLibraryKeywords(*other, {"新教程", "平板", "别的"}, "{}", counts, problem));
    }
    MergeCounts merged;
    // The other library has no exclusions, yet the merge applies this one's: 新教程 and 平板 stay out.
    ASSERT_TRUE(MergeLibrary(*library, folder.File("other.sqlite"), merged, problem)) << problem.message;
    std::vector<std::string> kept;
    for (const auto& [text, keyword] : Keywords(*library))
        kept.push_back(text);
    // The map lists texts in byte order, which puts 别的 before 平板价格.
    EXPECT_EQ(kept, (std::vector<std::string>{"别的", "平板价格"}));
}

INSTANTIATE_TEST_SUITE_P(Library, RefusedLibrary, testing::ValuesIn(refusedFiles),
                         [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

// Records requests forever from a child process, telling the parent each one it committed.
void RecordForever(const std::string& path, int tell, int first)
{
    // Runs in a forked child; each failure ends with _exit and its own code from 10 to 13, and
    // _exit runs no atexit handlers or static destructors in the child.
    LibraryProblem problem;
    auto library = Library::Open(path, Library::Access::Create, problem);
    if (!library) _exit(10);
    LibraryRun run(*library);
    if (!run.Begin("{}")) {
        std::fprintf(stderr, "%s\n", run.Problem().message.c_str());
        _exit(11);
    }
    // Each request asks 种子i and finds five keywords, 种子i 结果0 to 结果4, at positions 1 to 5.
    for (int i = first;; ++i) {
        LibraryRequest request;
        request.source = "sogou";
        request.query = "种子" + std::to_string(i);
        std::vector<FoundKeyword> found;
        for (int k = 0; k < 5; ++k)
            found.push_back({"种子" + std::to_string(i) + " 结果" + std::to_string(k), {}, k + 1});
        if (!run.RecordRequest(request, found)) _exit(12);
        // i is written only after RecordRequest returned, so each value read is a committed
        // request.
        if (tell >= 0 && write(tell, &i, sizeof i) != sizeof i) _exit(13);
        // With no pipe the child stops at first + 300, having recorded 301 requests.
        if (tell < 0 && i >= first + 300) _exit(0);
    }
}

TEST_F(LibraryFixture, AKillAtAnyMomentKeepsEveryCommittedRequest)
{
    const std::string path = folder.File("lib.sqlite");
    // One file across three rounds; each child counts from round * 100000, so its queries differ
    // from the earlier rounds'.
    for (int round = 0; round < 3; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            // RecordForever does not return here: it loops until killed or until a failure exits
            // it.
            RecordForever(path, pipeFds[1], round * 100000);
        }
        // The parent closes its write end, so reads hit end of file once the child is dead.
        close(pipeFds[1]);
        int last = -1;
        int value = 0;
        // Killed some way into its writing, wherever that happens to be.
        ASSERT_EQ(read(pipeFds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
        last = value;
        // 50, 120 and 190 ms in the three rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 70 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Drains what the child wrote before dying; the last value read is the last committed
        // request.
        while (read(pipeFds[0], &value, sizeof value) == sizeof value)
            last = value;
        close(pipeFds[0]);
        ASSERT_GE(last, round * 100000) << "the child committed nothing before the kill";

        auto library = Open("lib.sqlite", Library::Access::Write);
        ASSERT_TRUE(library);
        // integrity_check returns the single row "ok" for a sound file.
        EXPECT_EQ(LibraryAccess::Database(*library).execAndGet("PRAGMA integrity_check").getString(), "ok");
        LibraryRun check(*library);
        ASSERT_TRUE(check.Begin("{}")) << check.Problem().message;
        EXPECT_TRUE(check.RequestDone("sogou", "种子" + std::to_string(last), 1, -1));
        // 结果4 is the last keyword that request stored.
        EXPECT_TRUE(check.IsKnown("种子" + std::to_string(last) + " 结果4")) << "every keyword of the last committed request";
    }
}

// A program killed mid-run leaves its log; the person then deletes the library file alone.
TEST_F(LibraryFixture, ANewLibraryIsNotDamagedByTheLogOfARemovedOne)
{
    const std::string path = folder.File("lib.sqlite");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        RecordForever(path, pipeFds[1], 0);
    }
    close(pipeFds[1]);
    int value = 0;
    ASSERT_EQ(read(pipeFds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    struct stat info {};
    // The killed writer's -wal must exist and be non-empty before the main file alone is removed.
    ASSERT_EQ(stat((path + "-wal").c_str(), &info), 0) << "the killed writer left no log";
    ASSERT_GT(info.st_size, 0);
    ASSERT_EQ(std::remove(path.c_str()), 0);

    // The new library must not take in the old log: it must pass the integrity check and hold no
    // keywords.
    auto library = Open("lib.sqlite");
    ASSERT_TRUE(library);
    EXPECT_EQ(LibraryAccess::Database(*library).execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_TRUE(Keywords(*library).empty());
    LibraryRun run(*library);
    ASSERT_TRUE(run.Begin("{}")) << run.Problem().message;
    LibraryRequest request = Request("baidu", "手机", {"手机壳"});
    std::vector<FoundKeyword> found = Found(request);
    EXPECT_TRUE(run.RecordRequest(request, found)) << run.Problem().message;
    // The old log is kept for whoever wants it back.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        kept = kept || entry.path().filename().string().rfind("lib.sqlite-wal.stale-", 0) == 0;
    EXPECT_TRUE(kept);
}

TEST_F(LibraryFixture, TwoProcessesWritingAtOnceBothFinish)
{
    const std::string path = folder.File("lib.sqlite");
    // Creates the library before forking, so neither child creates it; the returned library is
    // dropped at once.
    Open("lib.sqlite");
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t child = fork();
        // The children count from 0 and 1000, so their 301 queries each never meet.
        if (child == 0) RecordForever(path, -1, process * 1000);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    }
    auto library = Open("lib.sqlite", Library::Access::Read);
    // 2 × 301 = 602 requests and 602 × 5 = 3010 keywords, all distinct.
    EXPECT_EQ(LibraryAccess::Database(*library).execAndGet("SELECT count(*) FROM requests").getInt(), 2 * 301);
    EXPECT_EQ(LibraryAccess::Database(*library).execAndGet("SELECT count(*) FROM keywords").getInt(), 2 * 301 * 5);
}

}  // namespace
}  // namespace karvelo
