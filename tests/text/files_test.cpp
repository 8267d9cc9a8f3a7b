// The run directory and whole-file writes that never leave a torn or stray file behind.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "text/text.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;

class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, which needs the writable buffer data() gives. It
        // creates a new folder that only its owner can use.
        std::string pattern = (fs::temp_directory_path() / "karvelo-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Owner permissions come back first, since a test may leave the folder read-only. Both
        // calls take an error_code, so tear-down never throws.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void Put(const fs::path& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Counts the folder's direct entries; tests use it to show that no temporary or stray file is
    // left beside the target.
    int EntryCount() const
    {
        return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
};

using WriteFileBytesTest = TempFolder;

TEST_F(WriteFileBytesTest, WritesThePartsInOrderAndSkipsEmptyOnes)
{
    const fs::path file = folder / "Karvelo.doc";
    // The empty middle part adds nothing, and the NUL byte in the first part must be written
    // rather than taken as an end.
    ASSERT_TRUE(WriteFileBytes(file.string(), {Bytes{'a', 0, 'b'}, Bytes{}, Bytes{0xB3, 0xA4}}));
    EXPECT_EQ(Read(file), std::string("a\0b\xB3\xA4", 5));
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, ReplacesAnExistingFileWhole)
{
    const fs::path file = folder / "Karvelo.doc";
    Put(file, "an older and much longer word list\r\n");
    ASSERT_TRUE(WriteFileBytes(file.string(), {TextToBytes("new\r\n")}));
    EXPECT_EQ(Read(file), "new\r\n");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, OneEmptyByteArrayLeavesAnEmptyFile)
{
    const fs::path file = folder / "Karvelo.doc";
    Put(file, "old");
    ASSERT_TRUE(WriteFileBytes(file.string(), {Bytes{}}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, EmptyPathIsFalse)
{
    EXPECT_FALSE(WriteFileBytes("", {TextToBytes("x")}));
}

TEST_F(WriteFileBytesTest, PathThatIsAFolderIsFalseAndLeavesItAsItWas)
{
    const fs::path sub = folder / "sub";
    fs::create_directory(sub);
    EXPECT_FALSE(WriteFileBytes(sub.string(), {TextToBytes("x")}));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, MissingFolderIsFalseAndCreatesNothing)
{
    EXPECT_FALSE(WriteFileBytes((folder / "missing" / "Karvelo.doc").string(), {TextToBytes("x")}));
    EXPECT_EQ(EntryCount(), 0);
}

// The old word list must survive a write that cannot finish; a path through a regular file
// fails for root too, where folder permissions would not.
TEST_F(WriteFileBytesTest, FailedWriteLeavesTheOldFileWholeAndNoStrayFile)
{
    const fs::path file = folder / "Karvelo.doc";
    Put(file, "keep me\r\n");
    // A path under a regular file cannot be created, so the write fails with the old content
    // untouched.
    EXPECT_FALSE(WriteFileBytes((file / "inner").string(), {TextToBytes("x")}));
    EXPECT_EQ(Read(file), "keep me\r\n");
    EXPECT_EQ(EntryCount(), 1);
}

// A file-size limit makes the write stop part-way, as a full disk would, for root too.
TEST_F(WriteFileBytesTest, WriteCutShortLeavesTheOldFileWholeAndNoTemporaryFile)
{
    const fs::path file = folder / "Karvelo.doc";
    Put(file, "keep me\r\n");
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit drops to 4096 bytes; the hard limit stays, so setrlimit can raise it
    // back afterwards. SIGXFSZ is ignored first, because otherwise passing the limit would end the
    // process instead of failing the write.
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 1000 plus 100000 bytes pass the 4096-byte limit part-way through the second part.
    const bool written = WriteFileBytes(file.string(), {Bytes(1000, 'a'), Bytes(100000, 'b')});
    // The limit and the handler are restored before any expectation, so later tests run without
    // them.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(file), "keep me\r\n");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, DeviceThatRefusesTheBytesIsFalseAndStaysADevice)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    // A device is written in place, never swapped for a regular file.
    EXPECT_FALSE(WriteFileBytes("/dev/full", {TextToBytes("x")}));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(WriteFileBytesTest, UnwritableFolderIsFalseAndCreatesNothing)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    // Read and search only: entries can be listed but not created. Full rights return before
    // counting.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WriteFileBytes((folder / "Karvelo.doc").string(), {TextToBytes("x")}));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(EntryCount(), 0);
}

TEST_F(WriteFileBytesTest, WritingThroughALinkKeepsTheLink)
{
    const fs::path real = folder / "real.doc";
    const fs::path link = folder / "Karvelo.doc";
    Put(real, "old");
    fs::create_symlink(real, link);
    // The link itself is kept and its target gets the new bytes, so two entries remain.
    ASSERT_TRUE(WriteFileBytes(link.string(), {TextToBytes("new")}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(WriteFileBytesTest, RelativePathWritesIntoTheCurrentFolder)
{
    const fs::path before = fs::current_path();
    // The current folder is process-wide, so it is put back right after the call and before the
    // ASSERT that could end the test early.
    fs::current_path(folder);
    const bool written = WriteFileBytes("Karvelo.doc", {TextToBytes("x")});
    fs::current_path(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(Read(folder / "Karvelo.doc"), "x");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, NameOfTheLongestAllowedLengthIsWritten)
{
    // 255 bytes is the longest single name that common Linux file systems accept.
    const fs::path file = folder / std::string(255, 'k');
    ASSERT_TRUE(WriteFileBytes(file.string(), {TextToBytes("x")}));
    EXPECT_EQ(Read(file), "x");
    EXPECT_EQ(EntryCount(), 1);
}

TEST(RunDirectory, IsTheFolderOfThisTestProgramWithoutTrailingSlash)
{
    const Text directory = RunDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory.back(), '/');
    // /proc/self/exe resolves to this program, and canonical follows links, so both sides compare
    // as real paths.
    EXPECT_EQ(fs::path(directory), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace karvelo
