// The CSV cells: written so a spreadsheet shows them as text, and read back as written.
#include "base/csv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace karvelo {
namespace {

// A cell and the exact text CsvField must give for it.
struct CsvCase {
    std::string name;
    std::string cell;
    std::string written;
};

// A cell starting with =, +, -, @, a tab or a carriage return gets a leading quote mark; so does
// one whose leading quotes are followed by such a sign, so "'=x" becomes "''=x" while "'plain"
// stays. Quoting comes after: the guarded HYPERLINK cell holds commas and quotes, so it is wrapped
// and its quotes doubled.
const std::vector<CsvCase> csvCases = {
    {"PlainTextStaysAsItIs", "手机 壳", "手机 壳"},
    {"CommaIsQuoted", "a,b", "\"a,b\""},
    {"QuotesAreDoubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
    {"LineBreakIsQuoted", "a\nb", "\"a\nb\""},
    {"FormulaBecomesText", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
    {"CommandFormulaBecomesText", "=cmd|'/C calc'!A0", "'=cmd|'/C calc'!A0"},
    {"PlusBecomesText", "+1", "'+1"},
    {"MinusBecomesText", "-2+3", "'-2+3"},
    {"AtBecomesText", "@SUM(A1)", "'@SUM(A1)"},
    {"QuotedFormulaKeepsItsOwnQuote", "'=x", "''=x"},
    {"QuotedMinusKeepsItsOwnQuote", "''-x", "'''-x"},
    {"QuoteBeforeTextIsLeft", "'plain", "'plain"},
    {"LeadingTabBecomesText", "\t=1", "'\t=1"},
    {"LeadingCarriageReturnBecomesTextAndIsQuoted", "\r=1", "\"'\r=1\""},
    {"SignInsideIsNoFormula", "a=b-c", "a=b-c"},
    {"EmptyCell", "", ""},
};

class CsvFieldTest : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvFieldTest, IsWrittenSoASpreadsheetShowsItAsText)
{
    EXPECT_EQ(CsvField(GetParam().cell), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Table, CsvFieldTest, testing::ValuesIn(csvCases),
                         [](const auto& info) { return info.param.name; });

TEST(CsvRowTest, JoinsTheCellsAndEndsInCrLf)
{
    // Each cell is guarded and quoted on its own, an empty cell leaves two commas side by side,
    // and the row ends in CRLF.
    EXPECT_EQ(CsvRow({"=1", "a,b", "", "2"}), "'=1,\"a,b\",,2\r\n");
}

struct CsvReadCase {
    std::string name;
    std::string text;
    std::vector<std::vector<std::string>> fields;
    // Whether the final record ended in a line end outside quotes.
    bool lastComplete;
};

const CsvReadCase csvReadCases[] = {
    {"CrLfAndLfBothEndARecord", "a,b\r\nc\n", {{"a", "b"}, {"c"}}, true},
    {"QuotedCellsKeepCommasQuotesAndLineBreaks", "\"x,\"\"y\"\"\r\nz\",1\n", {{"x,\"y\"\r\nz", "1"}}, true},
    {"ACutLastLineIsKeptButMarked", "a\nb,c", {{"a"}, {"b", "c"}}, false},
    {"AnOpenQuoteAtTheEndIsACutRecord", "a\n\"b", {{"a"}, {"b"}}, false},
};

class CsvReadTest : public testing::TestWithParam<CsvReadCase> {};

TEST_P(CsvReadTest, ReadsBackWhatTheWriterWrites)
{
    const std::vector<CsvRecord> records = ReadCsvRecords(GetParam().text);
    std::vector<std::vector<std::string>> fields;
    for (const CsvRecord& record : records) fields.push_back(record.fields);
    EXPECT_EQ(fields, GetParam().fields);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().complete, GetParam().lastComplete);
    // end is the byte offset just past a record, so the last one ends at the text's size, even
    // when cut.
    EXPECT_EQ(records.back().end, GetParam().text.size());
}

INSTANTIATE_TEST_SUITE_P(Table, CsvReadTest, testing::ValuesIn(csvReadCases),
                         [](const auto& info) { return info.param.name; });

TEST(CsvReadTest, ARecordNamesTheLineItStartsOn)
{
    const std::vector<CsvRecord> records = ReadCsvRecords("a\n\"b\nc\"\nd\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].line, 2u);
    EXPECT_EQ(records[2].line, 4u);
    EXPECT_EQ(records[0].end, 2u);
}

TEST(CsvReadTest, RecordsComeOneAtATimeUntilTheTakerHasEnough)
{
    std::vector<std::string> seen;
    // The taker returns false to stop: after "a" seen has 1 entry (true), after "b" 2 (false), so
    // "c" is never read.
    ForEachCsvRecord("a,1\r\nb,2\r\nc,3\r\n", [&seen](CsvRecord& record) {
        seen.push_back(record.fields.at(0));
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(CsvReadTest, AGuardedCellGetsItsTextBack)
{
    // UnguardedCsvCell undoes only a guard CsvField added: "'plain" was never guarded and stays,
    // and every text, even a lone "'" or "''", comes back as it was.
    EXPECT_EQ(UnguardedCsvCell(CsvField("=HYPERLINK(1)")), "=HYPERLINK(1)");
    EXPECT_EQ(UnguardedCsvCell("'plain"), "'plain");
    for (const char* text : {"'=x", "'-x", "''+x", "'", "''", "=", "'@"})
        EXPECT_EQ(UnguardedCsvCell(CsvField(text)), text);
}

}  // namespace
}  // namespace karvelo
