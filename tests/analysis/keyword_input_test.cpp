// Keyword lists as they come: text in UTF-8, GBK or UTF-16, the miner's CSV and JSON Lines, and
// bytes that are no list at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/keyword_input.h"
#include "tests/support/gbk.h"

namespace karvelo {
namespace {

using testsupport::Gbk;

// Each case is read by ReadKeywordList as a file named list.txt; an empty format means the bytes
// must be refused, and then the rows and notes fields are not checked at all.
struct ListCase {
    const char* name;
    std::string bytes;
    std::string format;                 // empty: refused
    std::vector<std::string> rows;      // keyword / seed / sources with positions
    std::vector<std::string> notes;
};

// Renders a row as "keyword / seed /" followed by " source:rank" for each sighting, so a row with
// no seed and no sightings reads "猫粮 /  /" with two spaces between the slashes.
std::string Describe(const KeywordRow& row)
{
    std::string text = row.keyword + " / " + row.seed + " /";
    for (const Sighting& sighting : row.sightings)
        text += " " + sighting.source + ":" + std::to_string(sighting.rank);
    return text;
}

class KeywordLists : public testing::TestWithParam<ListCase> {};

TEST_P(KeywordLists, GiveTheirKeywordsWithWhatIsKnownOfThem)
{
    // The name given here is the one every note and problem must begin with, which the checks
    // below rely on.
    const KeywordListRead read = ReadKeywordList(GetParam().bytes, "list.txt");
    if (GetParam().format.empty()) {
        EXPECT_FALSE(read.ok);
        // rfind with position 0 only looks for a match starting at the first character, so this is
        // a prefix test for "list.txt ".
        EXPECT_EQ(read.problem.rfind("list.txt ", 0), 0u) << read.problem;
        EXPECT_NE(read.problem.find("is no text in UTF-8, GBK or UTF-16"), std::string::npos) << read.problem;
        return;
    }
    ASSERT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.format, GetParam().format);
    std::vector<std::string> rows;
    for (const KeywordRow& row : read.rows)
        rows.push_back(Describe(row));
    // Rows are compared as a sequence, so the reader must keep the keywords in the order the file
    // gives them.
    EXPECT_EQ(rows, GetParam().rows);
    // Notes are compared exactly, in order and word for word, including the summary note that
    // counts lines beyond the first ten.
    EXPECT_EQ(read.notes, GetParam().notes);
}

// A UTF-8 list with a GBK file after it (cat list.txt Karvelo.doc).
std::string ListAndGbkFile()
{
    std::string bytes = "猫粮\n";
    for (int i = 0; i < 12; ++i)
        bytes += Gbk("狗粮" + std::to_string(i)) + "\r\n";
    return bytes;
}

std::vector<std::string> ListAndGbkFileRows()
{
    std::vector<std::string> rows = {"猫粮 /  /"};
    for (int i = 0; i < 12; ++i)
        rows.push_back("狗粮" + std::to_string(i) + " /  /");
    return rows;
}

std::vector<std::string> ListAndGbkFileNotes()
{
    std::vector<std::string> notes;
    for (int line = 2; line <= 11; ++line)
        notes.push_back("list.txt line " + std::to_string(line) + ": is GBK, not UTF-8; read as GBK");
    notes.push_back("list.txt: 2 more lines read as GBK");
    return notes;
}

std::string ManyLongLines()
{
    // Twelve lines of 2000 bytes, each over the 1000-byte limit the notes name, then one good
    // keyword: the first ten are named, the last two counted, and 猫粮 is still read.
    std::string bytes;
    for (int i = 0; i < 12; ++i)
        bytes += std::string(2000, 'x') + "\n";
    return bytes + "猫粮\n";
}

// Among the CSV cases, a quoted field may hold a comma or a line break, a leading apostrophe is
// dropped, columns are found by their header name rather than position, and a sighting with no
// known rank shows as 0.
const ListCase listCases[] = {
    {"utf8_text_one_keyword_a_line", "猫粮\r\n\r\n狗粮 价格\n  \n鱼缸", "text",
     {"猫粮 /  /", "狗粮 价格 /  /", "鱼缸 /  /"}, {}},
    {"utf8_text_with_its_mark", "\xEF\xBB\xBF猫粮\n", "text", {"猫粮 /  /"}, {}},
    {"gbk_text", Gbk("猫粮\r\n狗粮怎么选\r\n"), "text", {"猫粮 /  /", "狗粮怎么选 /  /"}, {}},
    {"utf16_with_its_mark", std::string("\xFF\xFE\x2B\x73\xAE\x7C\n\0", 8), "text", {"猫粮 /  /"}, {}},
    {"a_text_whose_first_line_has_a_comma", "猫粮,狗粮\n鱼缸\n", "text", {"猫粮,狗粮 /  /", "鱼缸 /  /"}, {}},
    {"the_miners_csv",
     "\xEF\xBB\xBFkeyword,source,seed,depth,answer\r\n猫粮品牌,baidu,猫粮,1,\r\n"
     "\"猫粮,进口\",zhidao,猫粮,1,\"答案\r\n两行\"\r\n'-5度猫粮,so,猫粮,2,\r\n",
     "csv", {"猫粮品牌 / 猫粮 / baidu:0", "猫粮,进口 / 猫粮 / zhidao:0", "-5度猫粮 / 猫粮 / so:0"}, {}},
    {"a_library_export_with_sources_and_best_rank",
     "keyword,source,seed,depth,answer,first_seen,last_seen,sources,best_rank\n"
     "猫粮品牌,baidu,猫粮,1,,2026-01-01,2026-01-02,baidu|so,3\n",
     "csv", {"猫粮品牌 / 猫粮 / baidu:3 so:3"}, {}},
    {"a_csv_row_without_the_keyword_column", "source,keyword\nbaidu\nso,猫粮\n", "csv", {"猫粮 /  / so:0"},
     {"list.txt line 2: has no keyword column; left out"}},
    {"the_miners_json_lines",
     "{\"keyword\":\"猫粮\",\"source\":\"baidu\",\"seed\":\"猫\",\"rank\":2}\n"
     "{broken\n"
     "{\"keyword\":\"狗粮\",\"sources\":[\"so\",\"bing\"]}\n"
     "[1]\n",
     "jsonl", {"猫粮 / 猫 / baidu:2", "狗粮 /  / so:0 bing:0"},
     {"list.txt line 2: is no JSON object with a keyword; left out",
      "list.txt line 4: is no JSON object with a keyword; left out"}},
    {"a_megabyte_line_is_left_out", "猫粮\n" + std::string(1024 * 1024, 'a') + "\n狗粮\n", "text",
     {"猫粮 /  /", "狗粮 /  /"}, {"list.txt line 2: longer than 1000 bytes; left out"}},
    {"many_bad_lines_are_counted_after_the_first_ten", ManyLongLines(), "text", {"猫粮 /  /"},
     {"list.txt line 1: longer than 1000 bytes; left out", "list.txt line 2: longer than 1000 bytes; left out",
      "list.txt line 3: longer than 1000 bytes; left out", "list.txt line 4: longer than 1000 bytes; left out",
      "list.txt line 5: longer than 1000 bytes; left out", "list.txt line 6: longer than 1000 bytes; left out",
      "list.txt line 7: longer than 1000 bytes; left out", "list.txt line 8: longer than 1000 bytes; left out",
      "list.txt line 9: longer than 1000 bytes; left out", "list.txt line 10: longer than 1000 bytes; left out",
      "list.txt: 2 more lines left out"}},
    {"a_gbk_line_in_a_utf8_list_is_read_and_named", "猫粮\n" + Gbk("狗粮") + "\n鱼缸\n", "text",
     {"猫粮 /  /", "狗粮 /  /", "鱼缸 /  /"}, {"list.txt line 2: is GBK, not UTF-8; read as GBK"}},
    {"a_gbk_file_after_a_utf8_list_is_read_and_counted", ListAndGbkFile(), "text", ListAndGbkFileRows(),
     ListAndGbkFileNotes()},
    {"a_broken_line_is_left_out_and_named", "猫粮\n狗\xFF粮\n鱼缸\n", "text", {"猫粮 /  /", "鱼缸 /  /"},
     {"list.txt line 2: is neither UTF-8 nor GBK text; left out"}},
    {"a_broken_line_after_the_mark_the_same", "\xEF\xBB\xBF猫粮\n狗\xFF粮\n", "text", {"猫粮 /  /"},
     {"list.txt line 2: is neither UTF-8 nor GBK text; left out"}},
    {"controls_and_line_breaks_from_json_escapes_do_not_pass",
     "{\"keyword\":\"猫\\u001b[1m粮\\u202e\\n狗\"}\n", "jsonl", {"猫[1m粮 狗 /  /"}, {}},
    {"a_long_answer_keeps_its_keyword", "{\"keyword\":\"猫粮\",\"answer\":\"" + std::string(9000, 'a') + "\"}\n",
     "jsonl", {"猫粮 /  /"}, {}},
    {"a_damaged_first_json_line_leaves_the_rest_json", "{broken\n{\"keyword\":\"猫粮\"}\n", "jsonl", {"猫粮 /  /"},
     {"list.txt line 1: is no JSON object with a keyword; left out"}},
    {"a_quoted_line_break_becomes_a_space", "keyword,source\n\"猫\n粮\",baidu\n", "csv", {"猫 粮 /  / baidu:0"}, {}},
    {"the_miners_csv_with_its_rank", "keyword,source,seed,parent,depth,answer,rank\n猫粮品牌,baidu,猫粮,猫粮,1,,3\n",
     "csv", {"猫粮品牌 / 猫粮 / baidu:3"}, {}},
    {"nul_bytes_are_no_text", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "", {}, {}},
    {"random_high_bytes_are_no_text", "\x80\xFF\x80\xFF\x81\x20\xFE\x7F", "", {}, {}},
    {"broken_utf16_is_no_text", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "", {}, {}},
};

// GoogleTest names each instance from this, so every case name must be unique and made of letters,
// digits and underscores.
std::string ListCaseName(const testing::TestParamInfo<ListCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Analysis, KeywordLists, testing::ValuesIn(listCases), ListCaseName);

// Bytes that look like a list format but cannot be read as one; problem is the whole message
// expected, not a part of it.
struct RefusedCase {
    const char* name;
    std::string bytes;
    std::string problem;
};

class RefusedLists : public testing::TestWithParam<RefusedCase> {};

// Read any other way, these would give keywords that are not there, and say nothing.
TEST_P(RefusedLists, AreRefusedWithWhy)
{
    // The file name list.csv is what each expected problem begins with.
    const KeywordListRead read = ReadKeywordList(GetParam().bytes, "list.csv");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.problem, GetParam().problem);
    EXPECT_TRUE(read.rows.empty());
}

// A CSV without a header is still recognised as CSV and refused, and a quote left open is refused
// rather than taking every later line into one field.
const RefusedCase refusedCases[] = {
    {"a_csv_without_its_header", "猫粮,baidu,猫粮,猫粮,1,\n狗粮,baidu,狗粮,狗粮,1,\n",
     "list.csv is CSV, but its first line is no header naming a keyword column"},
    {"a_quote_never_closed", "keyword,source\n猫粮,baidu\n\"狗粮,baidu\n鱼缸,so\n",
     "list.csv line 3 opens a quote that is never closed"},
};

INSTANTIATE_TEST_SUITE_P(Analysis, RefusedLists, testing::ValuesIn(refusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace karvelo
