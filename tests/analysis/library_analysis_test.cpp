// karvelo-cli analyse --library: the library's keywords analysed with their seeds and sources, the
// results kept in it and replaced by the next run, and every library it must refuse left as it was.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "analysis/heat.h"
#include "library/library.h"
#include "library/library_run.h"
#include "library/library_tools.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::ProgramOutcome;
using testsupport::TempFolder;

// One stored or printed analysis row: keyword, group, intents, heat, words, duplicate_of.
using Row = std::vector<std::string>;

// Splits text into lines and each line at every tab; the last field is whatever follows the final
// tab, so a trailing tab gives an empty last field, as an empty duplicate_of does, and a line with
// no tab gives one field.
std::vector<Row> TabRows(const std::string& text)
{
    std::vector<Row> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Row row;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            row.push_back(line.substr(from, tab - from));
        row.push_back(line.substr(from));
        rows.push_back(row);
    }
    return rows;
}

std::string FileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty string, so the missing-library case compares
    // empty with empty and fails if the command creates the file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary home with a config folder and a library path inside it; Run
// points HOME and XDG_CONFIG_HOME there, so the command sees no settings from the user running the
// tests.
class AnalyseLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty home path would turn every path built from it into a relative one.
        ASSERT_FALSE(home.Path().empty());
        mkdir(home.File("config").c_str(), 0700);
        path = home.File("library.sqlite");
    }

    // A library mined from the seed 手机壳 at two suggestion sources, with one keyword excluded.
    void MakeLibrary()
    {
        LibraryProblem problem;
        auto library = Library::Open(path, Library::Access::Create, problem);
        ASSERT_TRUE(library) << problem.message;
        // Requests are recorded inside one run between Begin and End; each found keyword gets a
        // rank equal to its position plus one, so on baidu 手机壳推荐 is rank 1 and 推荐手机壳 rank 4, and
        // on so 硅胶手机壳多少钱 is rank 1.
        LibraryRun run(*library);
        ASSERT_TRUE(run.Begin("{}"));
        auto record = [&](const std::string& source, std::vector<std::string> texts) {
            LibraryRequest request;
            request.source = source;
            request.query = request.parent = request.seed = "手机壳";
            std::vector<FoundKeyword> found;
            for (const std::string& text : texts) {
                request.items.push_back({text, {}});
                found.push_back({text, {}, static_cast<int>(found.size()) + 1});
            }
            ASSERT_TRUE(run.RecordRequest(request, found)) << run.Problem().message;
        };
        record("baidu", {"手机壳推荐", "手机壳怎么清洗", "硅胶手机壳多少钱", "推荐手机壳"});
        record("so", {"硅胶手机壳多少钱", "手机壳广告"});
        ASSERT_TRUE(run.End("finished", 0));
        long marked = 0;
        // Only 手机壳广告 holds 广告, so exactly one keyword is marked, and it must be absent from every
        // result below.
        ASSERT_TRUE(ExcludeLibraryKeywords(*library, {"广告"}, true, marked, problem)) << problem.message;
        ASSERT_EQ(marked, 1);
    }

    ProgramOutcome Run(std::vector<std::string> arguments, const std::string& input = {})
    {
        arguments.insert(arguments.begin(), "analyse");
        // Only these three variables reach the command, with PATH cut down to the system folders.
        return testsupport::RunProgram(KARVELO_CLI_PATH, arguments,
                                       {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.File("config"),
                                        "PATH=/usr/bin:/bin"},
                                       input);
    }

    // What the library keeps, by keyword, in printed order of fields.
    std::map<std::string, Row> Stored()
    {
        std::map<std::string, Row> rows;
        // Opened read-only, so reading the results cannot itself change the library the refusal
        // tests compare byte by byte.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT k.text, a.group_name, a.intents, a.heat, a.words, a.duplicate_of "
                                    "FROM keyword_analysis a JOIN keywords k ON k.id = a.keyword_id");
        while (query.executeStep()) {
            Row row;
            for (int i = 0; i < 6; ++i)
                row.push_back(query.getColumn(i).getString());
            // Keyed by keyword text, so the map can be compared with the printed rows whatever
            // order the query returns them in.
            rows[row[0]] = row;
        }
        return rows;
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string file = home.File(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    TempFolder home;
    std::string path;
};

TEST_F(AnalyseLibrary, AnalysesTheKeptKeywordsWithTheirSourcesAndSeedsAndKeepsTheResults)
{
    MakeLibrary();
    const ProgramOutcome run = Run({"--library", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Row> printed = TabRows(run.out);
    // The seed's words name no group: each keyword goes to its seed's intent page. The excluded
    // keyword is neither printed nor kept.
    const int both = HeatScore({{"baidu", 3}, {"so", 1}});
    const int third = HeatScore({{"baidu", 3}});
    ASSERT_LT(third, both);
    // Heat follows each keyword's baidu rank, 1, 2, 3 and 4, plus so for the third; 推荐手机壳 holds
    // the same words as 手机壳推荐 in another order and is marked as its duplicate.
    const std::vector<Row> expected = {
        {"手机壳推荐", "手机壳 › 比较", "比较", std::to_string(HeatScore({{"baidu", 1}})), "手机 壳 推荐", ""},
        {"手机壳怎么清洗", "手机壳 › 方法", "方法", std::to_string(HeatScore({{"baidu", 2}})), "手机 壳 怎么 清洗", ""},
        {"硅胶手机壳多少钱", "手机壳 › 价格", "价格", std::to_string(both), "硅胶 手机 壳 多少钱", ""},
        {"推荐手机壳", "手机壳 › 比较", "比较", std::to_string(HeatScore({{"baidu", 4}})), "推荐 手机 壳", "手机壳推荐"},
    };
    EXPECT_EQ(printed, expected);
    std::map<std::string, Row> byKeyword;
    for (const Row& row : expected)
        byKeyword[row[0]] = row;
    EXPECT_EQ(Stored(), byKeyword);
    // Three groups: the comparison, method and price pages of the seed.
    EXPECT_NE(run.err.find("keywords 4, groups 3, duplicates 1, kept in the library 4"), std::string::npos) << run.err;
}

TEST_F(AnalyseLibrary, ListsBesideTheLibraryArePrintedNotKeptAndItsExclusionsHoldForThem)
{
    MakeLibrary();
    // The second line holds 广告, so the library's exclusion drops it from the list as well.
    const std::string list = Write("list.txt", "硅胶手机壳推荐\n手机壳广告位\n");
    // --seed puts the list's keywords beside the library's of that seed.
    const ProgramOutcome run = Run({"--library", path, "--min-group", "2", "--seed", "手机壳", list});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Row> printed = TabRows(run.out);
    // The four library keywords and 硅胶手机壳推荐; 手机壳广告位 is left out.
    ASSERT_EQ(printed.size(), 5u) << run.out;
    EXPECT_EQ(printed.back()[0], "硅胶手机壳推荐");
    // 硅胶 is now held by two keywords and names their group.
    EXPECT_EQ(printed.back()[1], "硅胶");
    // Row 2 is 硅胶手机壳多少钱, printed in the same order as the first test's expected rows.
    EXPECT_EQ(printed[2][1], "硅胶");
    // Only the library's own four keywords are kept, but their stored groups come from the
    // analysis that included the list.
    EXPECT_EQ(Stored().size(), 4u);
    EXPECT_EQ(Stored().at("硅胶手机壳多少钱")[1], "硅胶");
    EXPECT_NE(run.err.find("1 keywords of the lists left out: excluded in the library"), std::string::npos) << run.err;

    // The next analysis replaces the last one whole.
    const ProgramOutcome again = Run({"--library", path});
    ASSERT_EQ(again.status, 0) << again.err;
    // Without the list 硅胶 is held by one keyword again, and the stored group returns to the price
    // page: the earlier results are replaced, not merged.
    EXPECT_EQ(Stored().at("硅胶手机壳多少钱")[1], "手机壳 › 价格");
}

TEST_F(AnalyseLibrary, ALibraryOfTheFirstSchemaIsBroughtForward)
{
    MakeLibrary();
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Dropping the analysis tables and setting user_version to 1 makes the file look like the
        // first schema; the run must create the tables and raise the version.
        db.exec("DROP TABLE keyword_analysis; DROP TABLE result_list_items; DROP TABLE result_lists; PRAGMA user_version = 1");
    }
    const ProgramOutcome run = Run({"--library", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Stored().size(), 4u);
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), Library::SchemaVersion);
}

struct LibraryRefusal {
    const char* name;
    std::string content;  // the file's bytes; "" makes a real library, "-" none at all
    const char* sql;      // run on the real library first
    // The exit status the command must return.
    int status;
    const char* message;
};

class AnalyseLibraryRefusals : public AnalyseLibrary, public testing::WithParamInterface<LibraryRefusal> {};

TEST_P(AnalyseLibraryRefusals, SayWhyAndLeaveTheFileAsItWas)
{
    const LibraryRefusal& refusal = GetParam();
    if (refusal.content == "") {
        LibraryProblem problem;
        ASSERT_TRUE(Library::Open(path, Library::Access::Create, problem)) << problem.message;
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        if (*refusal.sql) db.exec(refusal.sql);
        // A checkpoint with TRUNCATE writes everything into the main file, so the snapshot taken
        // below holds the whole database.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } else if (refusal.content != "-") {
        Write("library.sqlite", refusal.content);
    }
    // The refusal must leave the file byte for byte as it was, and must not create one where there
    // was none.
    const std::string before = FileBytes(path);
    const ProgramOutcome run = Run({"--library", path});
    EXPECT_EQ(run.status, refusal.status) << run.err;
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FileBytes(path), before);
}

// A missing file has a status of its own; a file that is no library, one whose user_version is
// above what this build knows, and a new library holding no keyword share another.
const LibraryRefusal libraryRefusals[] = {
    {"missing", "-", "", 66, "there is no library"},
    {"not_a_library", "keyword one\nkeyword two\n", "", 65, "is not a Karvelo keyword library"},
    {"newer", "", "PRAGMA user_version = 99", 65, "written by a newer version of Karvelo"},
    {"empty", "", "", 65, "holds no keyword to analyse"},
};

INSTANTIATE_TEST_SUITE_P(Analysis, AnalyseLibraryRefusals, testing::ValuesIn(libraryRefusals),
                         [](const testing::TestParamInfo<LibraryRefusal>& info) { return info.param.name; });

// A library the user may read but not write: its folder and file are read-only to the command,
// which runs as another user when the tests run as root (root writes anything).
TEST_F(AnalyseLibrary, AReadOnlyLibraryIsSaidToBeReadOnlyNotDamaged)
{
    MakeLibrary();
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Checkpointing first means removing the -wal and -shm files below loses no data and
        // leaves the library as a single file.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    chmod(path.c_str(), 0444);
    // With the folder read-only too, the command cannot create a journal or WAL file beside the
    // library.
    chmod(home.Path().c_str(), 0555);
    std::vector<std::string> arguments = {KARVELO_CLI_PATH, "analyse", "--library", path};
    std::string program = KARVELO_CLI_PATH;
    // Root ignores file modes, so the command is run through setpriv as nobody and nogroup with no
    // extra groups; the config folder is opened to everyone so that user can still use it.
    if (geteuid() == 0) {
        chmod(home.File("config").c_str(), 0777);
        program = "/usr/bin/setpriv";
        arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    } else {
        // Run directly, the list must not start with the program path, which setpriv needs as an
        // argument of its own.
        arguments.erase(arguments.begin());
    }
    const ProgramOutcome run = testsupport::RunProgram(
        program, arguments, {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.File("config"), "PATH=/usr/bin:/bin"});
    // Write access comes back before the checks, so a failed expectation does not leave the
    // temporary folder read-only.
    chmod(home.Path().c_str(), 0700);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("it or its folder is read-only"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace karvelo
