// Merges of files whose keywords the keyword rule now takes in otherwise than when they were
// stored: under another key, which may meet a twin, or not at all.
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "library/library_access.h"
#include "library/library_tools.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::TempFolder;

std::unique_ptr<Library> Make(const std::string& path)
{
    LibraryProblem problem;
    auto library = Library::Open(path, Library::Access::Create, problem);
    EXPECT_TRUE(library) << problem.message;
    return library;
}

// Every keyword in the library's order, with what a merge may change of it.
std::vector<std::string> Rows(Library& library)
{
    std::vector<std::string> rows;
    LibraryProblem problem;
    LibraryFilter all;
    all.withExcluded = true;
    EXPECT_TRUE(ForEachLibraryKeyword(library, all, [&](const LibraryKeyword& k) {
        rows.push_back(k.text + "|" + std::to_string(k.firstSeen) + "|" + std::to_string(k.sources) + "|" + k.status);
        return true;
    }, problem));
    return rows;
}

std::string Text(const std::string& row) { return row.substr(0, row.find('|')); }

TEST(MergeRule, AKeywordStoredUnderAnOlderKeyMeetsItsTwinAndKeepsItsPlace)
{
    TempFolder folder;
    LibraryProblem problem;
    {
        auto there = Make(folder.File("there.sqlite"));
        ASSERT_TRUE(there);
        ImportCounts imported;
        ASSERT_TRUE(ImportLibraryKeywords(*there, {"英语单词", "abc 教程", "xyz 教程", "qrs 课", "英语语法", "英语听力"},
                                          "{}", imported, problem));
        SQLite::Database& db = LibraryAccess::Database(*there);
        // As a program whose rule kept capitals would have stored them; and text the rule now refuses.
        db.exec("UPDATE keywords SET text = 'ABC 教程', key = 'ABC 教程', first_seen = first_seen - 10 "
                "WHERE key = 'xyz 教程'");
        db.exec("UPDATE keywords SET text = 'QRS 课', key = 'QRS 课' WHERE key = 'qrs 课'");
        db.exec("UPDATE keywords SET text = '  ' WHERE key = '英语语法'");
    }
    auto here = Make(folder.File("here.sqlite"));
    ASSERT_TRUE(here);
    MergeCounts counts;
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem)) << problem.message;
    EXPECT_EQ(counts.keywords, 4);
    const std::vector<std::string> once = Rows(*here);
    std::vector<std::string> texts;
    for (const std::string& row : once)
        texts.push_back(Text(row));
    // The earlier of the twins gives its text; a keyword keyed anew keeps its place in the order.
    EXPECT_EQ(texts, (std::vector<std::string>{"英语单词", "ABC 教程", "QRS 课", "英语听力"}));
    ASSERT_TRUE(MergeLibrary(*here, folder.File("there.sqlite"), counts, problem)) << problem.message;
    EXPECT_EQ(counts.keywords, 0);
    EXPECT_EQ(Rows(*here), once) << "merging again changes nothing";
}

}  // namespace
}  // namespace karvelo
