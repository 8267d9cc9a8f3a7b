// Where the word list goes: the user's documents folder as the desktop names it, and the choice
// between the program's own folder and that one.
#include "base/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "classic/word_list.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

// Creates the parent folders first, so a path such as home/.config/user-dirs.dirs can be written
// into a fresh temporary home; binary mode writes the bytes as given, including UTF-8 folder names
// and bare "\n" line ends.
void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Every test gets a home of its own and no XDG_CONFIG_HOME.
class UserFoldersTest : public testing::Test {
protected:
    TempFolder home;
    // Members are built in declaration order, so home exists before homeVariable reads its path,
    // and both ScopedEnv members are destroyed before the folder when the test ends.
    ScopedEnv homeVariable{"HOME", home.Path()};
    ScopedEnv configVariable{"XDG_CONFIG_HOME", std::nullopt};
};

// Each row builds folders below the temporary home and optionally writes a user-dirs file, then
// states which folder DocumentsFolder must return.
struct DocumentsCase {
    const char* name;
    const char* userDirs;  // ~/.config/user-dirs.dirs, "@HOME@" standing for the home folder; nullptr: none
    std::vector<std::string> folders;  // made below the home folder
    // Compared as home.Path() + expected, so "/Documents" means <home>/Documents and "" means the
    // home folder itself.
    std::string expected;  // below the home folder; "" for the home folder itself
};

// gtest calls this overload to describe a parameter, so failure messages show the row's name and
// not its fields.
void PrintTo(const DocumentsCase& c, std::ostream* out) { *out << c.name; }

// Most rows that expect the home folder still create the folder the rejected entry names, so the
// fallback can only come from the entry being refused (a comment, a longer key, a relative,
// unquoted or unclosed value) and not from the folder being missing.
const std::vector<DocumentsCase> documentsCases = {
    {"NoUserDirsFileGivesTheHomeFolder", nullptr, {"Documents"}, ""},
    {"HomeRelativeEntry", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", {"Documents"}, "/Documents"},
    {"ChineseFolderName", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", {"桌面", "文档"}, "/文档"},
    {"AbsoluteEntry", "XDG_DOCUMENTS_DIR=\"@HOME@/elsewhere/Docs\"\n", {"elsewhere/Docs"}, "/elsewhere/Docs"},
    {"EntryForAMissingFolderGivesTheHomeFolder", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", {}, ""},
    {"EntryThatIsTheHomeFolderItself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", {}, ""},
    {"TrailingSlashIsDropped", "XDG_DOCUMENTS_DIR=\"$HOME/Documents/\"\n", {"Documents"}, "/Documents"},
    {"LastEntryWins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", {"A", "B"}, "/B"},
    {"CommentedEntryIsIgnored", "# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n", {"Old"}, ""},
    {"LongerKeyIsNotTheEntry", "XDG_DOCUMENTS_DIRS=\"$HOME/Other\"\n", {"Other"}, ""},
    {"RelativeEntryIsIgnored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", {"Documents"}, ""},
    {"UnquotedEntryIsIgnored", "XDG_DOCUMENTS_DIR=$HOME/Documents\n", {"Documents"}, ""},
    {"UnclosedQuoteIsIgnored", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\n", {"Documents"}, ""},
    {"EscapedQuoteInTheName", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", {"My \"Docs\""}, "/My \"Docs\""},
    {"BlanksAroundTheEqualsSign", "  XDG_DOCUMENTS_DIR = \"$HOME/Documents\"\n", {"Documents"}, "/Documents"},
};

class DocumentsFolderTest : public UserFoldersTest, public testing::WithParamInterface<DocumentsCase> {};

TEST_P(DocumentsFolderTest, FollowsTheUserDirsFile)
{
    const DocumentsCase& c = GetParam();
    // Folders are made before the file is written, and entries naming a folder that does not exist
    // fall back to the home folder, as EntryForAMissingFolderGivesTheHomeFolder shows.
    for (const std::string& folder : c.folders)
        fs::create_directories(fs::path(home.Path()) / folder);
    if (c.userDirs) {
        std::string content = c.userDirs;
        // Only the first "@HOME@" is replaced, and 6 is its length; "@HOME@/elsewhere/Docs"
        // becomes "<home>/elsewhere/Docs", an absolute entry that still lies inside the temporary
        // home.
        if (const std::size_t at = content.find("@HOME@"); at != std::string::npos)
            content.replace(at, 6, home.Path());
        // Written under home/.config because the fixture leaves XDG_CONFIG_HOME unset.
        WriteFile(fs::path(home.Path()) / ".config/user-dirs.dirs", content);
    }
    EXPECT_EQ(DocumentsFolder(), home.Path() + c.expected);
}

// The row's name becomes the test's suffix, so every name in the table must differ from the
// others.
INSTANTIATE_TEST_SUITE_P(Table, DocumentsFolderTest, testing::ValuesIn(documentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserFoldersTest, XdgConfigHomeHoldsTheUserDirsFileWhenSet)
{
    TempFolder config;
    fs::create_directories(home.Path() + "/FromConfigHome");
    fs::create_directories(home.Path() + "/FromDotConfig");
    // Both files exist and point at different existing folders, so the result shows which of the
    // two was read.
    WriteFile(config.File("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/FromConfigHome\"\n");
    WriteFile(home.File(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/FromDotConfig\"\n");
    // Declared after the fixture's member, this overrides it for the rest of the test only.
    ScopedEnv set("XDG_CONFIG_HOME", config.Path());
    EXPECT_EQ(DocumentsFolder(), home.Path() + "/FromConfigHome");
}

TEST_F(UserFoldersTest, WithoutHomeThePasswordEntryGivesTheHomeFolder)
{
    // The password entry is read before HOME is changed; the ASSERT ends the test when the account
    // has no home folder recorded there.
    const passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry && entry->pw_dir && *entry->pw_dir);
    ScopedEnv unset("HOME", std::nullopt);
    EXPECT_EQ(HomeFolder(), fs::path(entry->pw_dir).string());
    // An empty HOME is treated the same as an unset one.
    ScopedEnv empty("HOME", "");
    EXPECT_EQ(HomeFolder(), fs::path(entry->pw_dir).string());
}

TEST_F(UserFoldersTest, AWritableFolderTakesNewFilesAndKeepsNoProbeBehind)
{
    EXPECT_TRUE(FolderTakesNewFiles(home.Path()));
    // The folder must be empty again afterwards, so any file the check made in order to test
    // writing has to be removed again.
    EXPECT_TRUE(fs::is_empty(home.Path()));
}

struct RefusingFolderCase {
    const char* name;
    std::string folder;
};

void PrintTo(const RefusingFolderCase& c, std::ostream* out) { *out << c.name; }

// /proc takes no new file even from root, for whom permission bits decide nothing.
const std::vector<RefusingFolderCase> refusingFolders = {
    {"NoFolderAtAll", ""},
    {"FolderThatDoesNotExist", "/nonexistent-karvelo-folder"},
    {"ProcTakesNoFileEvenFromRoot", "/proc"},
    {"ARegularFile", "/proc/self/status"},
};

class RefusingFolderTest : public testing::TestWithParam<RefusingFolderCase> {};

// Each row must be refused: an empty path, a missing folder, /proc and a regular file.
TEST_P(RefusingFolderTest, TakesNoNewFiles) { EXPECT_FALSE(FolderTakesNewFiles(GetParam().folder)); }

INSTANTIATE_TEST_SUITE_P(Table, RefusingFolderTest, testing::ValuesIn(refusingFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// The word list: beside a program in a folder it may write, in the documents folder otherwise.
TEST_F(UserFoldersTest, AWritableProgramFolderKeepsTheWordListBesideTheProgram)
{
    TempFolder program;
    // A fresh temporary folder is writable, so the word list stays beside the program under the
    // name Karvelo.doc.
    EXPECT_EQ(WordListPathFor(program.Path()), program.Path() + "/Karvelo.doc");
}

struct MovedWordListCase {
    const char* name;
    std::string runDirectory;
};

void PrintTo(const MovedWordListCase& c, std::ostream* out) { *out << c.name; }

// Rows cover an unknown program folder, one that refuses new files, and system folders where the
// word list moves even when the process could write there.
const std::vector<MovedWordListCase> movedWordListCases = {
    {"ProgramFolderUnknown", ""},
    {"ProgramFolderTakesNoNewFiles", "/proc"},
    {"InstalledInUsrBinEvenForRoot", "/usr/bin"},
    {"InstalledInUsrLocalBin", "/usr/local/bin"},
    {"InstalledInBin", "/bin"},
};

class MovedWordListTest : public UserFoldersTest, public testing::WithParamInterface<MovedWordListCase> {};

TEST_P(MovedWordListTest, GoesToTheDocumentsFolder)
{
    fs::create_directories(home.Path() + "/文档");
    // The documents entry names a folder with a Chinese name, so the moved path must keep those
    // bytes intact.
    WriteFile(home.File(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(WordListPathFor(GetParam().runDirectory), home.Path() + "/文档/Karvelo.doc");
}

TEST_P(MovedWordListTest, GoesToTheHomeFolderWithoutADocumentsFolder)
{
    // Without a user-dirs file the documents folder is the home folder, so the word list lands
    // directly in home.
    EXPECT_EQ(WordListPathFor(GetParam().runDirectory), home.Path() + "/Karvelo.doc");
}

INSTANTIATE_TEST_SUITE_P(Table, MovedWordListTest, testing::ValuesIn(movedWordListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordListPathTest, ATestProgramInAWritableFolderKeepsItsWordListBesideItself)
{
    // A binary run from a system folder would have its word list moved, so this check only holds
    // elsewhere.
    if (IsSystemFolder(RunDirectory()))
        GTEST_SKIP() << "built in a system folder";
    EXPECT_EQ(WordListPath(), RunDirectory() + "/Karvelo.doc");
    // The fallback path is empty whenever the program folder itself holds the word list.
    EXPECT_EQ(WordListFallbackPath(), "");
}

}  // namespace
}  // namespace karvelo
