// karvelo-cli library as a program: word lists in every format, export columns, stats, merge,
// exclusion, and the statuses and messages for files it must not use or cannot write.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::ReadWholeFile;
using testsupport::RunProgram;
using testsupport::TempFolder;
using Outcome = testsupport::ProgramOutcome;

// Splits on '\n' and drops one trailing '\r', so CRLF output compares like LF. Empty lines are
// kept, so a blank export line would show up in the counts.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Each run points HOME at the temporary folder and fixes PATH and a UTF-8 locale, so the program
// reads and writes nothing outside the folder.
class LibraryCli : public testing::Test {
protected:
    // Puts the "library" action first. Callers pass the library file as the first argument after
    // it.
    Outcome Library(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{"library"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunProgram(KARVELO_CLI_PATH, all, {"HOME=" + folder.Path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    }

    // Writes the bytes in binary mode, so CRLF and invalid bytes reach the program as given. The
    // stream is a temporary that closes before the path is returned, so the file is complete when
    // read.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder.File(name), std::ios::binary) << bytes;
        return folder.File(name);
    }

    std::string Lib() const { return folder.File("lib.sqlite"); }

    TempFolder folder;
};

// `keywords` are the texts expected back from a jsonl export, in the order the export gives them.
struct WordList {
    const char* name;
    std::string bytes;
    std::vector<std::string> keywords;
};

// What each case pins down: a blank line is dropped, and a BOM and surrounding spaces are
// stripped. A CSV is read from its keyword column, whether the header is quoted or not. A quoted
// comma stays in the keyword, a leading apostrophe guard is removed, and a two-line cell is
// joined. A lone "keyword" line or a line starting with a brace is still a keyword. A lone CR
// separates lines. Invisible marks are removed, so the three 英语 variants fold into one key.
const WordList wordLists[] = {
    {"the_word_list_file_in_GBK_with_CRLF", testsupport::Gbk("怎么学英语\r\n英语 学习\r\n\r\n"), {"怎么学英语", "英语 学习"}},
    {"UTF8_text_with_a_byte_order_mark", "\xEF\xBB\xBF" "怎么学英语\n  英语单词  \n", {"怎么学英语", "英语单词"}},
    {"a_mine_CSV_with_quoted_and_guarded_cells",
     "\xEF\xBB\xBF" "keyword,source,seed,depth,answer\r\n\"英语,单词\",baidu,英语,1,\r\n'=1+1,so,英语,1,\r\n"
     "\"多行\r\n答案\",zhidao,英语,1,\"答：\"\"好\"\"\"\r\n",
     {"英语,单词", "=1+1", "多行 答案"}},
    {"JSON_lines_from_mine", "{\"keyword\":\"英语语法\",\"source\":\"bing\"}\n\n{\"keyword\":\"英语听力\"}\n",
     {"英语语法", "英语听力"}},
    {"a_CSV_with_a_quoted_header", "\"keyword\",\"source\"\r\n\"英语\",import\r\n", {"英语"}},
    {"a_list_whose_first_keyword_is_the_word_keyword", "keyword\nkeywords\n", {"keyword", "keywords"}},
    {"a_list_whose_first_line_starts_with_a_brace", "{英语\n英语}\n", {"{英语", "英语}"}},
    {"a_list_with_carriage_returns_alone", "一\r二\r三", {"一", "二", "三"}},
    {"invisible_marks_inside_make_no_second_key", "英语\n英\xEF\xBB\xBF语\n\xE2\x80\x8B英语\n法语\n", {"英语", "法语"}},
};

class LibraryImport : public LibraryCli, public testing::WithParamInterface<WordList> {};

TEST_P(LibraryImport, BecomesKeptKeywordsFromTheImportSource)
{
    const std::string list = Write("list", GetParam().bytes);
    // The file's format is not given; the import decides it from the content.
    const Outcome imported = Library({Lib(), "import", list});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome exported = Library({Lib(), "export", "--format", "jsonl"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> keywords;
    for (const std::string& line : Lines(exported.out)) {
        const auto object = nlohmann::json::parse(line);
        // Each exported keyword must carry the import source.
        EXPECT_EQ(object["source"], "import");
        keywords.push_back(object["keyword"].get<std::string>());
    }
    // A line break inside a CSV cell is kept as the keyword's text, in the library's clean form.
    for (std::string& keyword : keywords)
        std::replace(keyword.begin(), keyword.end(), '\n', ' '), keyword.erase(std::remove(keyword.begin(), keyword.end(), '\r'), keyword.end());
    // Exported in the order the list gave them, duplicates folded.
    EXPECT_EQ(keywords, GetParam().keywords);
    const auto stats = nlohmann::json::parse(Library({Lib(), "stats", "--format", "json"}).out);
    // The kept count equals the expected list, so folded duplicates are not counted twice.
    EXPECT_EQ(stats["statuses"]["kept"], GetParam().keywords.size());
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryImport, testing::ValuesIn(wordLists),
                         [](const testing::TestParamInfo<WordList>& info) { return std::string(info.param.name); });

TEST_F(LibraryCli, ALineNoKeywordCanBeTakenFromIsNamedAndTheRestIsImported)
{
    const std::string list =
        Write("list.txt", "英语\n坏\xFF\xFE字节\n" + std::string(1001, 'x') + "\n法语\n" + std::string(3 * 1024 * 1024, 'y') + "\n");
    const Outcome imported = Library({Lib(), "import", list});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.err.find(list + ": line 2 is not valid UTF-8"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find(list + ": line 3 is longer than 1000 bytes"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find(list + ": line 5 is longer than"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("3 refused"), std::string::npos) << imported.err;
    // A plain export gives bare keyword lines in import order.
    EXPECT_EQ(Lines(Library({Lib(), "export"}).out), (std::vector<std::string>{"英语", "法语"}));

    // In JSON lines, the second line has no keyword member. It is named by its line number, and
    // the import still ends with status 0.
    const Outcome json = Library({Lib(), "import", Write("list.jsonl", "{\"keyword\":\"德语\"}\n{\"key\":1}\n")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.err.find("line 2 is not a JSON object"), std::string::npos) << json.err;
}

struct ExportFormat {
    const char* name;
};

// Runs once for each export format in the instantiation below.
class HostileKeywords : public LibraryCli, public testing::WithParamInterface<ExportFormat> {};

// Exported in each format and imported again, a library's keywords come back as they were.
TEST_P(HostileKeywords, RoundTripThroughEveryExportFormat)
{
    // Texts that are hard to write as a cell or a line: leading apostrophes and formula signs, a
    // NUL, a line break, a tab, quotes with a comma, a leading brace, the word keyword, and
    // invisible or direction marks.
    const std::string jsonl =
        "{\"keyword\":\"'=x\"}\n{\"keyword\":\"'-x\"}\n{\"keyword\":\"=1+1\"}\n{\"keyword\":\"''@x\"}\n"
        "{\"keyword\":\"a\\u0000b\"}\n{\"keyword\":\"line\\nbreak\"}\n{\"keyword\":\"tab\\there\"}\n"
        "{\"keyword\":\"\\\"quoted\\\", with comma\"}\n{\"keyword\":\"{brace\"}\n{\"keyword\":\"keyword\"}\n"
        "{\"keyword\":\"\\ufeff中文\\u200b词\"}\n{\"keyword\":\"\\u202e反向\"}\n";
    ASSERT_EQ(Library({Lib(), "import", Write("hostile.jsonl", jsonl)}).status, 0);
    {
        // A kept analysis adds columns after the keyword's; hostile cells there too.
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // One analysis row for every keyword. Its text cells start with = and - and hold quotes
        // and a comma, so the guard and quoting must hold in those columns too.
        db.exec("INSERT INTO keyword_analysis(keyword_id, group_name, intents, heat, analysed, min_group, result_group) "
                "SELECT id, '=g,\"x\"', 'a|b', 7, 4102444800, 2, '-r' FROM keywords");
    }
    const Outcome first = Library({Lib(), "export", "--format", "jsonl"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The clean form the library keeps: the NUL is dropped, the line break and tab become spaces,
    // and the invisible marks are gone. Texts that already start with an apostrophe stay exactly
    // as given.
    const std::vector<std::string> texts = [&] {
        std::vector<std::string> all;
        for (const std::string& line : Lines(first.out))
            all.push_back(nlohmann::json::parse(line)["keyword"].get<std::string>());
        return all;
    }();
    EXPECT_EQ(texts, (std::vector<std::string>{"'=x", "'-x", "=1+1", "''@x", "ab", "line break", "tab here",
                                               "\"quoted\", with comma", "{brace", "keyword", "中文词", "反向"}));

    // The file is named "out" with no extension, so the import into the fresh library must tell
    // the format from the content alone.
    const Outcome exported = Library({Lib(), "export", "--format", GetParam().name, "--output", folder.File("out")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string again = folder.File("again.sqlite");
    const Outcome imported = Library({again, "import", folder.File("out")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::vector<std::string> back;
    for (const std::string& line : Lines(Library({again, "export", "--format", "jsonl"}).out))
        back.push_back(nlohmann::json::parse(line)["keyword"].get<std::string>());
    // The same texts in the same order. A csv guard added on export must be removed on import
    // without eating a real leading apostrophe.
    EXPECT_EQ(back, texts);
}

INSTANTIATE_TEST_SUITE_P(Library, HostileKeywords, testing::Values(ExportFormat{"txt"}, ExportFormat{"csv"}, ExportFormat{"jsonl"}),
                         [](const testing::TestParamInfo<ExportFormat>& info) { return std::string(info.param.name); });

TEST_F(LibraryCli, AKeywordStoredWithALineBreakByAnOlderVersionIsExportedOnOneLine)
{
    // The import creates the library; the raw update below then bypasses the cleaning an import
    // does.
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "一\n")}).status, 0);
    {
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // Only one keyword exists, so this sets exactly that row to a text with a raw line break
        // and a NUL.
        db.exec("UPDATE keywords SET text = 'line' || char(10) || 'break' || char(0) || '!'");
    }
    for (const char* format : {"txt", "csv", "jsonl"}) {
        const Outcome exported = Library({Lib(), "export", "--format", format});
        ASSERT_EQ(exported.status, 0) << exported.err;
        // Every format turns the line break into a space and drops the NUL.
        EXPECT_NE(exported.out.find("line break!"), std::string::npos) << format << ": " << exported.out;
        EXPECT_EQ(exported.out.find('\0'), std::string::npos) << format;
    }
}

TEST_F(LibraryCli, ExclusionsHoldForImportMergeAndExport)
{
    // The exclusion exists before any keyword does, so it has to filter the import and the merge
    // that follow.
    ASSERT_EQ(Library({Lib(), "exclude", "--containing", "教程"}).status, 0);
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "学习教程\n平常\n")}).status, 0);
    ASSERT_EQ(Library({folder.File("o.sqlite"), "import", Write("o.txt", "新教程\n别的\n")}).status, 0);
    ASSERT_EQ(Library({Lib(), "merge", folder.File("o.sqlite")}).status, 0);
    auto exported = Lines(Library({Lib(), "export", "--format", "csv"}).out);
    for (const std::string& line : exported)
        EXPECT_EQ(line.find("教程"), std::string::npos) << line;
    // Three lines: the csv header, 平常 and 别的. Neither keyword containing 教程 entered.
    EXPECT_EQ(exported.size(), 3u);
}

TEST_F(LibraryCli, AMergeWithADamagedFileNamesItAndLeavesTheTarget)
{
    ASSERT_EQ(Library({folder.File("a.sqlite"), "import", Write("a.txt", "一\n")}).status, 0);
    ASSERT_EQ(Library({folder.File("bad.sqlite"), "import", Write("b.txt", "二\n")}).status, 0);
    {
        SQLite::Database db(folder.File("bad.sqlite"), SQLite::OPEN_READWRITE);
        // Dropping a column damages bad.sqlite while leaving it a readable SQLite file. Switching
        // the journal mode to DELETE writes any write-ahead log back into the main file, so the
        // file's bytes are the whole database.
        db.exec("ALTER TABLE keywords DROP COLUMN answer; PRAGMA journal_mode = DELETE");
    }
    ASSERT_EQ(Library({Lib(), "import", Write("m.txt", "三\n")}).status, 0);
    {
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // Done for the same reason on the target, so the byte comparison after the merge covers
        // its whole content.
        db.exec("PRAGMA journal_mode = DELETE");
    }
    const auto before = ReadWholeFile(Lib());
    const Outcome outcome = Library({Lib(), "merge", folder.File("a.sqlite"), folder.File("bad.sqlite")});
    // a.sqlite alone would merge, but the whole merge is refused. The message names the damaged
    // file and not the target, and the target's bytes stay as they were.
    EXPECT_EQ(outcome.status, 65) << outcome.err;
    EXPECT_NE(outcome.err.find("'" + folder.File("bad.sqlite") + "' is a damaged"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("lib.sqlite"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Lib()), before);
    // Nor is a missing target made.
    EXPECT_EQ(Library({folder.File("new.sqlite"), "merge", folder.File("bad.sqlite")}).status, 65);
    struct stat info {};
    EXPECT_NE(stat(folder.File("new.sqlite").c_str(), &info), 0);
}

// A damaged page that a merge never reads (one of the key index's leaves) still keeps a new
// library from being made out of that file.
TEST_F(LibraryCli, AMergeIntoANewLibraryRefusesDamageItDoesNotRead)
{
    std::string list;
    // 3000 keywords make the unique-key index span several pages, so it has a leaf that is not
    // page 1.
    for (int i = 0; i < 3000; ++i)
        list += "词" + std::to_string(i) + "\n";
    const std::string bad = folder.File("bad.sqlite");
    ASSERT_EQ(Library({bad, "import", Write("b.txt", list)}).status, 0);
    long page = 0;
    {
        SQLite::Database db(bad, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = DELETE");
        // The highest-numbered leaf of the keywords key index. A merge that only scans rows never
        // reads it.
        page = db.execAndGet("SELECT pageno FROM dbstat WHERE name = 'sqlite_autoindex_keywords_1' "
                             "AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 1")
                   .getInt64();
    }
    ASSERT_GT(page, 1);
    {
        std::fstream file(bad, std::ios::binary | std::ios::in | std::ios::out);
        // Pages are numbered from 1, and this assumes 4096-byte pages: with page 5, writing starts
        // at byte 16384.
        file.seekp((page - 1) * 4096);
        // The whole page is overwritten with one repeated byte.
        file << std::string(4096, '\x5A');
    }
    const Outcome outcome = Library({folder.File("new.sqlite"), "merge", bad});
    EXPECT_EQ(outcome.status, 65) << outcome.err;
    EXPECT_NE(outcome.err.find("'" + bad + "' is a damaged"), std::string::npos) << outcome.err;
    // The run never reports a merge, and neither the new library nor any of its side files is
    // left.
    EXPECT_EQ(outcome.err.find("merged"), std::string::npos) << outcome.err;
    for (const char* end : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(folder.File("new.sqlite") + end)) << end;
}

TEST_F(LibraryCli, ExportGivesTheMineColumnsAndTheLibrarysOwn)
{
    // Three keywords: a plain one, a formula, and one the exclusion below marks.
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "英语\n=SUM(A1)\n广告词\n")}).status, 0);
    ASSERT_EQ(Library({Lib(), "exclude", "--containing", "广告"}).status, 0);
    const Outcome csv = Library({Lib(), "export", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto lines = Lines(csv.out);
    // The header and two rows. The excluded keyword is left out.
    ASSERT_EQ(lines.size(), 3u) << csv.out;
    EXPECT_EQ(lines[0], "\xEF\xBB\xBF" "keyword,source,seed,parent,depth,answer,first_seen,last_seen,sources,best_rank");
    // An imported keyword has source import, an empty seed and parent, depth 0 and no answer.
    EXPECT_EQ(lines[1].rfind("英语,import,,,0,,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("'=SUM(A1),", 0), 0u) << "a formula is not run by a spreadsheet";
    // A time cell ending in Z, then a sources count of 1.
    EXPECT_NE(lines[1].find("Z,1,"), std::string::npos) << lines[1];

    // A date after every keyword gives nothing. No keyword has source baidu. Run 1 is the import,
    // so it gives both kept keywords as bare lines with no header.
    EXPECT_EQ(Library({Lib(), "export", "--since", "2999-01-01"}).out, "");
    EXPECT_EQ(Library({Lib(), "export", "--source", "baidu"}).out, "");
    EXPECT_EQ(Lines(Library({Lib(), "export", "--run", "1"}).out).size(), 2u);
    // A --since value that is not a date is a usage error.
    EXPECT_EQ(Library({Lib(), "export", "--since", "yesterday"}).status, 64);

    const auto stats = nlohmann::json::parse(Library({Lib(), "stats", "--format", "json"}).out);
    // Stats count the excluded keyword among the keywords and all three under the import source.
    // The newest run is still the import, though exclude came after it.
    EXPECT_EQ(stats["keywords"], 3);
    EXPECT_EQ(stats["statuses"]["excluded"], 1);
    EXPECT_EQ(stats["sources"]["import"], 3);
    EXPECT_EQ(stats["newest_run"]["kind"], "import");
}

// How a library's keywords are told apart in an export: its cells after the usual ten (csv) or
// its members after best_rank (jsonl), the analysis columns; a plain list, the whole line.
std::vector<std::string> AnalysisCells(const std::string& format, const std::string& line)
{
    std::vector<std::string> cells;
    // A plain list has no analysis columns, so the whole line stands for the row.
    if (format == "txt") return {line};
    if (format == "jsonl") {
        bool after = false;
        // ordered_json keeps the members in file order, which the search for best_rank relies on.
        // Each later member becomes key=dumped value, so strings keep their quotes and nulls show
        // as null.
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
        for (const auto& [key, value] : object.items()) {
            if (after) cells.push_back(key + "=" + value.dump());
            after = after || key == "best_rank";
        }
        return cells;
    }
    std::string cell;
    // A bare split on every comma, with no quote handling. The analysis cases hold no commas in
    // their cells.
    for (char c : line) {
        if (c == ',') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(cell);
    // Drops the first ten cells, or all of them if there are fewer.
    return std::vector<std::string>(cells.begin() + std::min<std::size_t>(10, cells.size()), cells.end());
}

// The analysis row inserted for 英语: none, one whose result_group is empty, or one with a result
// group.
enum class Kept { Nothing, Groups, ResultGroups };

struct AnalysisExport {
    const char* name;
    const char* format;
    Kept kept;
    // The analysis stamp is put 100 seconds before or after the end of the import run.
    bool olderThanTheLastRun;
    std::vector<std::string> header;      // csv: the header's analysis cells
    std::vector<std::string> analysed;    // 英语, which the analysis kept
    std::vector<std::string> unanalysed;  // 法语, which it never saw
};

class LibraryAnalysisExport : public LibraryCli, public testing::WithParamInterface<AnalysisExport> {};

// The kept analysis becomes columns after the usual ones; without one the export is as it was, and
// an analysis a run has outdated is said so on one line.
TEST_P(LibraryAnalysisExport, GivesTheKeptAnalysisAfterTheUsualColumns)
{
    const AnalysisExport& test = GetParam();
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "英语\n法语\n")}).status, 0);
    if (test.kept != Kept::Nothing) {
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // Only the import run exists at this point, so this reads its end time.
        const long ended = db.execAndGet("SELECT ended FROM runs").getInt64();
        SQLite::Statement insert(db,
                                 "INSERT INTO keyword_analysis(keyword_id, group_name, intents, heat, analysed, "
                                 "min_group, result_group) SELECT id, '英语', '学习|考试', 42, ?, 2, ? FROM keywords "
                                 "WHERE text = '英语'");
        insert.bind(1, static_cast<std::int64_t>(ended + (test.olderThanTheLastRun ? -100 : 100)));
        // An empty result_group counts as none: the Groups cases expect no result_group column.
        insert.bind(2, test.kept == Kept::ResultGroups ? "英语" : "");
        insert.exec();
    }
    const Outcome exported = Library({Lib(), "export", "--format", test.format});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> lines = Lines(exported.out);
    // Only csv has a header. It must start with the usual ten columns before its analysis cells
    // are checked, and it is removed before the rows are.
    if (std::string(test.format) == "csv") {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("\xEF\xBB\xBF" "keyword,source,seed,parent,depth,answer,first_seen,last_seen,sources,"
                                 "best_rank", 0), 0u) << lines[0];
        EXPECT_EQ(AnalysisCells("csv", lines[0]), test.header);
        lines.erase(lines.begin());
    }
    // 英语 comes first and 法语 second, in import order.
    ASSERT_EQ(lines.size(), 2u) << exported.out;
    EXPECT_EQ(AnalysisCells(test.format, lines[0]), test.analysed);
    EXPECT_EQ(AnalysisCells(test.format, lines[1]), test.unanalysed);
    // txt prints no analysis, so an outdated one gives no warning there.
    const bool warned = test.olderThanTheLastRun && std::string(test.format) != "txt";
    if (warned) {
        EXPECT_NE(exported.err.find("the kept analysis ("), std::string::npos) << exported.err;
        EXPECT_NE(exported.err.find("is older than the last run (ended "), std::string::npos) << exported.err;
        // The warning is exactly one line of stderr.
        EXPECT_EQ(std::count(exported.err.begin(), exported.err.end(), '\n'), 1) << exported.err;
    } else {
        EXPECT_EQ(exported.err, "");
    }
}

// The analysed row gives heat as 42 and intents split on '|' into a JSON array in jsonl. The row
// the analysis never saw gets empty cells in csv and nulls in jsonl. result_group appears only
// when a result group is kept.
const AnalysisExport analysisExports[] = {
    {"CsvWithoutAnalysis", "csv", Kept::Nothing, false, {}, {}, {}},
    {"CsvWithGroups", "csv", Kept::Groups, false, {"group", "intents", "heat"}, {"英语", "学习|考试", "42"}, {"", "", ""}},
    {"CsvWithResultGroups",
     "csv",
     Kept::ResultGroups,
     false,
     {"group", "intents", "heat", "result_group"},
     {"英语", "学习|考试", "42", "英语"},
     {"", "", "", ""}},
    {"CsvOlderThanTheLastRun", "csv", Kept::Groups, true, {"group", "intents", "heat"}, {"英语", "学习|考试", "42"},
     {"", "", ""}},
    {"JsonlWithoutAnalysis", "jsonl", Kept::Nothing, false, {}, {}, {}},
    {"JsonlWithGroups",
     "jsonl",
     Kept::Groups,
     false,
     {},
     {"group=\"英语\"", "intents=[\"学习\",\"考试\"]", "heat=42"},
     {"group=null", "intents=null", "heat=null"}},
    {"JsonlWithResultGroups",
     "jsonl",
     Kept::ResultGroups,
     false,
     {},
     {"group=\"英语\"", "intents=[\"学习\",\"考试\"]", "heat=42", "result_group=\"英语\""},
     {"group=null", "intents=null", "heat=null", "result_group=null"}},
    {"JsonlOlderThanTheLastRun",
     "jsonl",
     Kept::Groups,
     true,
     {},
     {"group=\"英语\"", "intents=[\"学习\",\"考试\"]", "heat=42"},
     {"group=null", "intents=null", "heat=null"}},
    {"TxtKeepsToTheKeywords", "txt", Kept::ResultGroups, true, {}, {"英语"}, {"法语"}},
};

INSTANTIATE_TEST_SUITE_P(Library, LibraryAnalysisExport, testing::ValuesIn(analysisExports),
                         [](const testing::TestParamInfo<AnalysisExport>& info) { return std::string(info.param.name); });

// A library of the first schema, opened only to be read, has no analysis table: exported as ever.
TEST_F(LibraryCli, ALibraryFromBeforeTheAnalysisExportsAsEver)
{
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "英语\n")}).status, 0);
    {
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // Drops the analysis tables and marks the file with the first schema version, so the
        // export has to read it without them.
        db.exec("DROP TABLE keyword_analysis; DROP TABLE result_list_items; DROP TABLE result_lists; "
                "PRAGMA user_version = 1");
    }
    const Outcome csv = Library({Lib(), "export", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Exactly the usual ten columns, with no analysis cells.
    EXPECT_EQ(Lines(csv.out).at(0),
              "\xEF\xBB\xBF" "keyword,source,seed,parent,depth,answer,first_seen,last_seen,sources,best_rank");
}

TEST_F(LibraryCli, MergedFilesGiveTheUnionAndASecondMergeChangesNothing)
{
    ASSERT_EQ(Library({folder.File("a.sqlite"), "import", Write("a.txt", "一\n二\n")}).status, 0);
    ASSERT_EQ(Library({folder.File("b.sqlite"), "import", Write("b.txt", "二\n三\n")}).status, 0);
    const Outcome merged = Library({Lib(), "merge", folder.File("a.sqlite"), folder.File("b.sqlite")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The library the merge made is written past the log, and keeps the log for readers after.
    EXPECT_EQ(SQLite::Database(Lib(), SQLite::OPEN_READONLY).execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_FALSE(std::filesystem::exists(Lib() + "-journal"));
    auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Sorted by bytes, hence this order. 二 from both files appears once.
    EXPECT_EQ(sorted(Lines(Library({Lib(), "export"}).out)), (std::vector<std::string>{"一", "三", "二"}));
    const std::string once = Library({Lib(), "stats", "--format", "json"}).out + Library({Lib(), "export", "--format", "csv"}).out;
    ASSERT_EQ(Library({Lib(), "merge", folder.File("b.sqlite"), folder.File("a.sqlite")}).status, 0);
    // Merging the same files again, in the other order, changes neither the stats nor any csv
    // cell, including times and source counts.
    EXPECT_EQ(Library({Lib(), "stats", "--format", "json"}).out + Library({Lib(), "export", "--format", "csv"}).out, once);
}

struct Action {
    const char* name;
    // "@list" becomes a freshly written word list, and "@library" a freshly built library.
    std::vector<std::string> arguments;  // after FILE; "@" is a real word list or library
};

const Action actions[] = {
    {"stats", {"stats"}},
    {"export", {"export", "--format", "csv"}},
    {"import", {"import", "@list"}},
    {"merge_into_it", {"merge", "@library"}},
    {"exclude", {"exclude", "词"}},
};

class LibraryCliRefuses : public LibraryCli, public testing::WithParamInterface<Action> {
protected:
    // Puts the file under test first and replaces each placeholder. The import that builds the
    // other library is not checked here.
    std::vector<std::string> Arguments(const std::string& file)
    {
        std::vector<std::string> arguments{file};
        for (const std::string& argument : GetParam().arguments) {
            if (argument == "@list")
                arguments.push_back(Write("list.txt", "词\n"));
            else if (argument == "@library") {
                Library({folder.File("other.sqlite"), "import", Write("other.txt", "别的\n")});
                arguments.push_back(folder.File("other.sqlite"));
            } else
                arguments.push_back(argument);
        }
        return arguments;
    }
};

TEST_P(LibraryCliRefuses, AFileThatIsNoLibraryWithStatus65AndLeavesIt)
{
    // Two files that are no library: GBK text, and one that begins like a SQLite database but
    // holds only zeros after. Every action refuses each of them, names it and leaves its bytes
    // unchanged.
    for (const std::string& bytes : {testsupport::Gbk("怎么学英语\r\n"), std::string("SQLite format 3") + std::string(200, '\0')}) {
        const std::string file = Write("words.doc", bytes);
        const Outcome outcome = Library(Arguments(file));
        EXPECT_EQ(outcome.status, 65) << outcome.err;
        EXPECT_NE(outcome.err.find(file), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadWholeFile(file), bytes);
    }
}

TEST_P(LibraryCliRefuses, ALibraryFromANewerVersionWithStatus65AndLeavesIt)
{
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "一\n")}).status, 0);
    {
        SQLite::Database db(Lib(), SQLite::OPEN_READWRITE);
        // Marks the library with a schema version later than the one the program writes.
        db.exec("PRAGMA user_version = 7");
    }
    const auto before = ReadWholeFile(Lib());
    const Outcome outcome = Library(Arguments(Lib()));
    EXPECT_EQ(outcome.status, 65) << outcome.err;
    EXPECT_NE(outcome.err.find("newer"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Lib()), before);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryCliRefuses, testing::ValuesIn(actions),
                         [](const testing::TestParamInfo<Action>& info) { return std::string(info.param.name); });

TEST_F(LibraryCli, AMissingLibraryIsNotMadeByTheReadingActions)
{
    // The reading actions give 66 for a missing library and create no file.
    EXPECT_EQ(Library({Lib(), "stats"}).status, 66);
    EXPECT_EQ(Library({Lib(), "export"}).status, 66);
    struct stat info {};
    EXPECT_NE(stat(Lib().c_str(), &info), 0);
    // A missing word list also gives 66, and an unknown action gives 64.
    EXPECT_EQ(Library({Lib(), "import", folder.File("no-such-list")}).status, 66);
    EXPECT_EQ(Library({Lib(), "frobnicate"}).status, 64);
}

TEST_F(LibraryCli, AFullDiskStopsWithStatus5AndKeepsWhatWasThere)
{
    ASSERT_EQ(Library({Lib(), "import", Write("a.txt", "早就有的词\n")}).status, 0);
    std::string big;
    // 40000 long lines, enough for the write to pass the file-size limit set below.
    for (int i = 0; i < 40000; ++i)
        big += "一个相当长的导入关键词，让预写日志超过文件大小的上限 " + std::to_string(i) + "\n";
    const std::string list = Write("big.txt", big);
    // The file-size limit stands in for a full disk: writes beyond it fail as on a full one.
    const Outcome outcome = RunProgram("/bin/sh",
                                       {"-c", "trap '' XFSZ; ulimit -f 2048; exec \"$0\" library \"$1\" import \"$2\"",
                                        KARVELO_CLI_PATH, Lib(), list},
                                       {"HOME=" + folder.Path(), "PATH=/usr/bin:/bin"});
    // 5, with a message, and the library still holds only its earlier keyword.
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    EXPECT_NE(outcome.err.find("could not be written"), std::string::npos) << outcome.err;
    const Outcome exported = Library({Lib(), "export"});
    EXPECT_EQ(exported.out, "早就有的词\n") << exported.err;
    // Nor is an unfinished import left behind: the run is kept with its keywords or not at all.
    const auto stats = nlohmann::json::parse(Library({Lib(), "stats", "--format", "json"}).out);
    // The failed import left no run behind: only the first import's run remains.
    EXPECT_EQ(stats["runs"].size(), 1u) << stats.dump();
    SQLite::Database db(Lib(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace karvelo
