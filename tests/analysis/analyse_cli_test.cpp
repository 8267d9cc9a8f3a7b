// karvelo-cli analyse as a program: the three formats, the root and group tables, the user's own
// tables, and every input it must refuse.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/gbk.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"
#include "tests/support/spawn.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::ProgramOutcome;
using testsupport::TempFolder;

// UTF-8 byte order mark: the CSV output must begin with it, and a CSV input that begins with it is
// read as UTF-8.
const char Bom[] = "\xEF\xBB\xBF";

// The list every format is checked against, and the rows it gives.
const char List[] =
    "手机壳 推荐\n"
    "推荐手机壳\n"
    "手机壳怎么清洗\n"
    "手机壳多少钱\n"
    "苹果手机,哪个好\n"
    "电脑蓝屏是什么原因\n"
    "=咖啡\n";

struct Row {
    std::string keyword, group, intents, heat, words, duplicateOf;
    bool operator==(const Row&) const = default;
};

// Expected rows in input order. The second keyword's words are the first one's in another order,
// so its duplicateOf names the first. Punctuation leaves the words ("苹果手机,哪个好" gives 苹果 手机 哪个好),
// and "=咖啡" lands in 其他 with no intent.
const std::vector<Row> ListRows = {
    // 手机 and 壳 always stand together: one word, the phone case, which the phone is not.
    {"手机壳 推荐", "手机壳", "比较", "0", "手机 壳 推荐", ""},
    {"推荐手机壳", "手机壳", "比较", "0", "推荐 手机 壳", "手机壳 推荐"},
    {"手机壳怎么清洗", "手机壳", "方法", "0", "手机 壳 怎么 清洗", ""},
    {"手机壳多少钱", "手机壳", "价格", "0", "手机 壳 多少钱", ""},
    {"苹果手机,哪个好", "比较", "比较", "0", "苹果 手机 哪个好", ""},
    {"电脑蓝屏是什么原因", "原因", "原因", "0", "电脑 蓝屏 是什么原因", ""},
    {"=咖啡", "其他", "", "0", "咖啡", ""},
};

// Lets gtest print a Row, fields joined by "|", when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.keyword << "|" << row.group << "|" << row.intents << "|" << row.heat << "|" << row.words << "|"
               << row.duplicateOf;
}

// Each test gets a fresh temporary home with an empty config/karvelo, so user tables exist only
// when a test writes them there.
class AnalyseCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        mkdir(home.File("config").c_str(), 0700);
        mkdir(home.File("config/karvelo").c_str(), 0700);
    }

    // The subcommand is put in front of the arguments. The environment points HOME and
    // XDG_CONFIG_HOME into the temporary folder and sets a fixed PATH.
    ProgramOutcome Run(std::vector<std::string> arguments, const std::string& input = {},
                       std::vector<std::string> environment = {})
    {
        arguments.insert(arguments.begin(), "analyse");
        environment.push_back("HOME=" + home.Path());
        environment.push_back("XDG_CONFIG_HOME=" + home.File("config"));
        environment.push_back("PATH=/usr/bin:/bin");
        return testsupport::RunProgram(KARVELO_CLI_PATH, arguments, environment, input);
    }

    // Binary mode lets GBK bytes and "\r\n" reach the file unchanged. The full path is returned
    // for use as an argument.
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = home.File(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempFolder home;
};

// RFC 4180 as the command writes it; a guarded cell gets its own text back.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // Starts with one empty record, and each CRLF closes the current record and opens the next.
    // The text must therefore end in CRLF: the record dropped at the end is the empty one after
    // it, and a last line without a CRLF would be lost.
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and a lone quote ends the
            // quoting: "\"a,\"\"b\"\"\"" gives a,"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back().push_back(field);
            field.clear();
            records.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    records.pop_back();  // after the last line break
    return records;
}

// ["a","b"] with "|" gives "a|b", and an empty array gives "".
std::string Joined(const nlohmann::json& array, const char* separator)
{
    std::string joined;
    for (const auto& item : array)
        joined += (joined.empty() ? "" : separator) + item.get<std::string>();
    return joined;
}

// Brings all three formats to the same Rows, so one table, ListRows, checks each of them.
std::vector<Row> RowsOf(const std::string& format, const std::string& out)
{
    std::vector<Row> rows;
    if (format == "csv") {
        EXPECT_EQ(out.substr(0, 3), Bom);
        const auto records = ParseCsv(out.substr(3));
        EXPECT_EQ(records.at(0), (std::vector<std::string>{"keyword", "group", "intents", "heat", "words", "duplicate_of"}));
        for (std::size_t i = 1; i < records.size(); ++i) {
            std::vector<std::string> r = records[i];
            // Removes the apostrophe the command puts before a cell a spreadsheet would run, so
            // "'=咖啡" compares as "=咖啡". A cell of just "'" is left alone.
            if (r.at(0).size() > 1 && r[0][0] == '\'')
                r[0].erase(0, 1);
            rows.push_back({r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5)});
        }
    } else if (format == "jsonl") {
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto object = nlohmann::json::parse(line);
            // The JSON arrays are joined the way the txt format writes them, and a null
            // duplicate_of becomes "".
            rows.push_back({object.at("keyword"), object.at("group"), Joined(object.at("intents"), "|"),
                            std::to_string(object.at("heat").get<int>()), Joined(object.at("words"), " "),
                            object.at("duplicate_of").is_null() ? "" : object.at("duplicate_of").get<std::string>()});
        }
    } else {
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::size_t from = 0;
            for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                f.push_back(line.substr(from, tab - from));
            f.push_back(line.substr(from));
            // The count mismatch is reported, and resize lets the row still be built without an
            // out-of-range access.
            EXPECT_EQ(f.size(), 6u) << line;
            f.resize(6);
            rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
        }
    }
    return rows;
}

class AnalyseFormats : public AnalyseCommand, public testing::WithParamInterface<std::string> {};

TEST_P(AnalyseFormats, GiveOneRowPerKeywordWithItsGroupIntentsHeatWordsAndDuplicate)
{
    // "-" reads the list from stdin. The summary counts all seven keywords, duplicate included,
    // and four groups: 手机壳, 比较, 原因 and 其他.
    const ProgramOutcome run = Run({"--format", GetParam(), "-"}, List);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RowsOf(GetParam(), run.out), ListRows);
    EXPECT_EQ(run.err, "karvelo-cli analyse: keywords 7, groups 4, duplicates 1\n");
}

// The name generator makes each test's name end in its format.
INSTANTIATE_TEST_SUITE_P(Analysis, AnalyseFormats, testing::Values("txt", "csv", "jsonl"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(AnalyseCommand, CsvGuardsACellASpreadsheetWouldRun)
{
    // With no file argument the list is also read from stdin. CSV rows end in CRLF, and a cell
    // starting with "=" gets an apostrophe in front.
    const ProgramOutcome run = Run({"--format", "csv"}, "=咖啡\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\r\n'=咖啡,其他,,0,咖啡,\r\n"), std::string::npos) << run.out;
}

TEST_F(AnalyseCommand, RootsAndGroupsAreTablesOfTheirOwn)
{
    // Both tables share one output, separated by an empty line. Share is the root's keyword count
    // over all seven: 4/7 gives 0.5714 and 1/7 gives 0.1429. Roots of equal count appear in
    // code-point order, a cell holding a comma is quoted, and "=咖啡" is guarded here too.
    const ProgramOutcome run = Run({"--roots", "--groups", "--format", "csv", Write("list.txt", List)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(Bom) +
                           "root,keywords,share\r\n"
                           "手机壳,4,0.5714\r\n"
                           "咖啡,1,0.1429\r\n"
                           "手机,1,0.1429\r\n"
                           "清洗,1,0.1429\r\n"
                           "电脑,1,0.1429\r\n"
                           "苹果,1,0.1429\r\n"
                           "蓝屏,1,0.1429\r\n"
                           "\r\n"
                           "group,keywords,top_keywords\r\n"
                           "手机壳,4,手机壳 推荐|手机壳多少钱|手机壳怎么清洗\r\n"
                           "原因,1,电脑蓝屏是什么原因\r\n"
                           "比较,1,\"苹果手机,哪个好\"\r\n"
                           "其他,1,'=咖啡\r\n");
}

TEST_F(AnalyseCommand, MinGroupRaisesTheBarForAGroup)
{
    // With no --format, the output is tab-separated text without a byte order mark.
    const ProgramOutcome run = Run({"--groups", "--min-group", "6"}, List);
    ASSERT_EQ(run.status, 0) << run.err;
    // No root is held by six keywords: only their intents gather them.
    EXPECT_EQ(run.out, "比较\t3\t手机壳 推荐|苹果手机,哪个好\n价格\t1\t手机壳多少钱\n原因\t1\t电脑蓝屏是什么原因\n"
                       "方法\t1\t手机壳怎么清洗\n其他\t1\t=咖啡\n");
}

TEST_F(AnalyseCommand, TheMinersCsvGivesHeatAndSeedAndSeveralFilesAreOneSet)
{
    // The miner's own CSV, with its header and byte order mark, supplies the seed and heat. The
    // GBK file with CRLF line ends repeats one of its keywords.
    const std::string mined = Write("mined.csv", std::string(Bom) +
                                                     "keyword,source,seed,depth,answer\r\n"
                                                     "咖啡产地推荐,baidu,咖啡,1,\r\n"
                                                     "咖啡产地排行,zhidao,咖啡,1,答\r\n");
    const std::string gbk = Write("more.txt", Gbk("咖啡产地推荐\r\n狗粮产地\r\n"));
    const ProgramOutcome run = Run({"--format", "jsonl", mined, gbk});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        rows.push_back(object.at("keyword").get<std::string>() + " " + object.at("group").get<std::string>() + " " +
                       std::to_string(object.at("heat").get<int>()));
    }
    // The seed's word is no root: 产地 gathers the seed's two; the keyword found twice is one row. A
    // list without seeds is grouped apart: its lone keyword gathers with nothing.
    EXPECT_EQ(rows, (std::vector<std::string>{"咖啡产地推荐 产地 20", "咖啡产地排行 产地 1", "狗粮产地 其他 0"}));
}

TEST_F(AnalyseCommand, TheUsersDictionaryAndIntentsTableAreUsed)
{
    // The user's dictionary keeps 手机壳 as one word, and the intents table maps the tag 购买 to its
    // space-separated cue words, so 买 gives both the intent and the group.
    Write("config/karvelo/user.dict", "手机壳\n");
    Write("config/karvelo/intents.tsv", "购买\t买 购买\n");
    const ProgramOutcome run = Run({}, "手机壳网上买\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "手机壳网上买\t购买\t购买\t0\t手机壳 网上 买\t\n");
}

TEST_F(AnalyseCommand, ADamagedIntentsTableIsNamedAndTheBuiltInOneUsed)
{
    const std::string table = Write("config/karvelo/intents.tsv", "购买\t买\n价格 多少钱\n");
    const ProgramOutcome run = Run({}, "手机多少钱\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "手机多少钱\t价格\t价格\t0\t手机 多少钱\t\n");
    EXPECT_NE(run.err.find("karvelo-cli analyse: " + table +
                           " line 2 has no tab between the tag and its cue words; the built-in table is used\n"),
              std::string::npos)
        << run.err;
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;  // "@" stands for the test's folder
    std::string input;
    std::vector<std::string> environment;
    int status;
    std::string message;  // what stderr holds
};

class AnalyseRefusals : public AnalyseCommand, public testing::WithParamInterface<RefusalCase> {};

TEST_P(AnalyseRefusals, SayWhyAndPrintNothing)
{
    std::vector<std::string> arguments;
    // An argument starting with "@" gets the folder's path in place of that character:
    // "@/missing.txt" names a file in it, and "@" alone the folder itself.
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(argument[0] == '@' ? home.Path() + argument.substr(1) : argument);
    const ProgramOutcome run = Run(arguments, GetParam().input, GetParam().environment);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // A refused run writes nothing to stdout.
    EXPECT_EQ(run.out, "");
}

// The statuses follow sysexits.h: 64 usage, 65 data error, 66 no input, 69 unavailable. The first
// case splits "\x7F" from "ELF" so the hex escape ends there, and passes the length 10 so the NUL
// bytes stay in the string.
const RefusalCase refusalCases[] = {
    {"bytes_that_are_no_text", {}, std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), {}, 65,
     "karvelo-cli analyse: stdin holds NUL bytes, so it is no text in UTF-8, GBK or UTF-16"},
    {"an_empty_list", {}, "\n  \n", {}, 65, "karvelo-cli analyse: the input holds no keyword\n"},
    {"only_a_megabyte_line", {}, std::string(1 << 20, 'a') + "\n", {}, 65,
     "karvelo-cli analyse: stdin line 1: longer than 1000 bytes; left out\n"
     "karvelo-cli analyse: the input holds no keyword\n"},
    {"a_missing_file", {"@/missing.txt"}, "", {}, 66, "/missing.txt: No such file or directory\n"},
    {"a_folder", {"@"}, "", {}, 66, " is a folder, not a keyword list\n"},
    {"no_dictionary", {}, "咖啡\n", {"KARVELO_DICT_DIR=/nonexistent/dict"}, 69,
     "karvelo-cli analyse: the word dictionary (jieba.dict.utf8) was not found; looked in /nonexistent/dict\n"},
    {"a_minimum_group_of_none", {"--min-group", "0"}, "咖啡\n", {}, 64, "--min-group"},
    {"an_unknown_format", {"--format", "xml"}, "咖啡\n", {}, 64, "--format"},
};

INSTANTIATE_TEST_SUITE_P(Analysis, AnalyseRefusals, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(AnalyseCommand, ALineTooLongIsNamedAndTheRestAnalysed)
{
    const ProgramOutcome run = Run({}, "咖啡\n" + std::string(1 << 20, 'a') + "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "咖啡\t其他\t\t0\t咖啡\t\n");
    EXPECT_NE(run.err.find("stdin line 2: longer than 1000 bytes; left out"), std::string::npos) << run.err;
}

TEST_F(AnalyseCommand, OutputThatCannotBeWrittenIsAnError)
{
    // sh gets the CLI path as $0 and the list as $1; exec makes the CLI's status the run's status.
    // Every write to /dev/full fails, so the command must report it and exit with 74, I/O error,
    // rather than 0.
    const std::string script = std::string("exec \"$0\" analyse \"$1\" >/dev/full");
    const ProgramOutcome run = testsupport::RunProgram(
        "/bin/sh", {"-c", script, KARVELO_CLI_PATH, Write("list.txt", List)},
        {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.File("config")});
    EXPECT_EQ(run.status, 74) << run.err;
    EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace karvelo
