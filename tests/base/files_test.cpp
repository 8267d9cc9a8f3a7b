// The run directory and whole-file writes that never leave a torn or stray file behind.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "text/text.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder from mkdtemp and removes it afterwards.
class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "karvelo-files-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, hence the writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Owner permissions come back before removal so a test that made the folder read-only
        // still cleans up; errors are ignored so teardown never fails a test.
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

    int EntryCount() const
    {
        // Counts direct entries only; the tests use it to show no temporary or stray file is left.
        return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
};

using WriteFileBytesTest = TempFolder;

TEST_F(WriteFileBytesTest, WritesThePartsInOrderAndSkipsEmptyOnes)
{
    const fs::path file = folder / "Karvelo.doc";
    // The nul byte shows the parts are not treated as C strings, bytes above 0x7F pass unchanged,
    // and the empty middle part adds nothing: five bytes in all.
    ASSERT_TRUE(WriteFileBytes(file.string(), {Bytes{'a', 0, 'b'}, Bytes{}, Bytes{0xB3, 0xA4}}));
    EXPECT_EQ(Read(file), std::string("a\0b\xB3\xA4", 5));
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, ReplacesAnExistingFileWhole)
{
    const fs::path file = folder / "Karvelo.doc";
    // The old content is longer, so a write that did not replace the file whole would leave its
    // tail.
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
    // One entry, the folder itself: no temporary file left beside it.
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
    // Opening a path below a regular file fails whatever the privileges, so the write cannot
    // finish.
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
    rlimit small = before;
    small.rlim_cur = 4096;
    // With SIGXFSZ ignored, going past the limit makes the write fail instead of killing the test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 101000 bytes against a 4096-byte limit, so the write stops part-way.
    const bool written = WriteFileBytes(file.string(), {Bytes(1000, 'a'), Bytes(100000, 'b')});
    // Limit and handler are restored before any expectation, so a failure cannot leave them set.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(file), "keep me\r\n");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, DeviceThatRefusesTheBytesIsFalseAndStaysADevice)
{
    // /dev/full refuses every write, so the failure comes from writing, not from opening.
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
    // Read and execute only: the folder can be listed and entered but nothing created in it.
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
    ASSERT_TRUE(WriteFileBytes(link.string(), {TextToBytes("new")}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
    // The link and its target, nothing more.
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(WriteFileBytesTest, RelativePathWritesIntoTheCurrentFolder)
{
    const fs::path before = fs::current_path();
    // The current folder is process-wide; it is restored before any assertion so a failure cannot
    // leave it inside a folder TearDown deletes.
    fs::current_path(folder);
    const bool written = WriteFileBytes("Karvelo.doc", {TextToBytes("x")});
    fs::current_path(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(Read(folder / "Karvelo.doc"), "x");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, NameOfTheLongestAllowedLengthIsWritten)
{
    // 255 bytes, the usual Linux limit for one name; a temporary name of the form in
    // leftoverCases, a dot, this name, a dot and six characters, would not fit, yet the write must
    // succeed.
    const fs::path file = folder / std::string(255, 'k');
    ASSERT_TRUE(WriteFileBytes(file.string(), {TextToBytes("x")}));
    EXPECT_EQ(Read(file), "x");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, ADanglingLinkStaysAndTheFileItNamesIsCreated)
{
    const fs::path link = folder / "Karvelo.doc";
    // A relative link target is resolved from the link's folder, so words.txt appears beside the
    // link.
    fs::create_symlink("words.txt", link);
    ASSERT_TRUE(WriteFileBytes(link.string(), {TextToBytes("new")}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(folder / "words.txt"), "new");
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(WriteFileBytesTest, ALinkIntoAMissingFolderIsFalseAndStaysDangling)
{
    const fs::path link = folder / "Karvelo.doc";
    fs::create_symlink(folder / "missing" / "words.txt", link);
    EXPECT_FALSE(WriteFileBytes(link.string(), {TextToBytes("new")}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(WriteFileBytesTest, ALoopOfLinksIsFalseAndLeavesTheLinks)
{
    // a names b and b names a, so resolving either never ends.
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    EXPECT_FALSE(WriteFileBytes((folder / "a").string(), {TextToBytes("x")}));
    EXPECT_TRUE(fs::is_symlink(folder / "a"));
    EXPECT_TRUE(fs::is_symlink(folder / "b"));
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(WriteFileBytesTest, APipeWithNoReaderIsFalseAtOnceAndStaysAPipe)
{
    const fs::path pipe = folder / "Karvelo.doc";
    // Opening a FIFO with no reader for writing would normally wait; the test expects false
    // without hanging.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_FALSE(WriteFileBytes(pipe.string(), {TextToBytes("x")}));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(EntryCount(), 1);
}

// What a folder holds beside Karvelo.doc before the first save of this process, and whether it stays.
struct LeftoverCase {
    const char* name;
    std::string entry;
    enum Kind { File, Folder, Link, LockedFile, OthersFile } kind;
    bool stays;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

// Only a regular file named a dot, "Karvelo.doc", a dot and exactly six letters or digits, not
// locked by another writer and owned by this user, is removed; each row breaks one of these.
const LeftoverCase leftoverCases[] = {
    {"TemporaryFileOfAKilledRunGoes", ".Karvelo.doc.aZ09xY", LeftoverCase::File, false},
    {"FiveRandomCharactersStay", ".Karvelo.doc.aZ09x", LeftoverCase::File, true},
    {"SevenRandomCharactersStay", ".Karvelo.doc.aZ09xYz", LeftoverCase::File, true},
    {"ACharacterMkstempNeverWritesStays", ".Karvelo.doc.aZ-9xY", LeftoverCase::File, true},
    {"WithoutTheLeadingDotStays", "Karvelo.doc.aZ09xY", LeftoverCase::File, true},
    {"AnotherFilesTemporaryStays", ".cookies.txt.aZ09xY", LeftoverCase::File, true},
    {"AFolderOfThatNameStays", ".Karvelo.doc.aZ09xY", LeftoverCase::Folder, true},
    {"ALinkOfThatNameStays", ".Karvelo.doc.aZ09xY", LeftoverCase::Link, true},
    {"AFileAnotherWriterHoldsStays", ".Karvelo.doc.aZ09xY", LeftoverCase::LockedFile, true},
    {"AnotherUsersFileStays", ".Karvelo.doc.aZ09xY", LeftoverCase::OthersFile, true},
};

class StaleTemporaryFiles : public TempFolder, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(StaleTemporaryFiles, OnlyOurOwnUnusedTemporaryFilesGoAtTheNextSave)
{
    const LeftoverCase& c = GetParam();
    const fs::path entry = folder / c.entry;
    int held = -1;
    switch (c.kind) {
    case LeftoverCase::File:
        Put(entry, "half a list");
        break;
    case LeftoverCase::Folder:
        fs::create_directory(entry);
        break;
    case LeftoverCase::Link:
        Put(folder / "kept.txt", "kept");
        fs::create_symlink("kept.txt", entry);
        break;
    case LeftoverCase::LockedFile:
        Put(entry, "being written");
        // The exclusive lock is held through the save, as another writer's would be, and released
        // afterwards.
        held = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        break;
    case LeftoverCase::OthersFile:
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root can make a file of another user";
        }
        Put(entry, "theirs");
        // Gives the file an owner other than the test's.
        ASSERT_EQ(chown(entry.c_str(), 65534, 65534), 0);
        break;
    }
    const int before = EntryCount();

    ASSERT_TRUE(WriteFileBytes((folder / "Karvelo.doc").string(), {TextToBytes("new")}));

    if (held >= 0) {
        close(held);
    }
    // symlink_status checks the entry itself, so a link counts even if its target were gone.
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.stays);
    EXPECT_EQ(Read(folder / "Karvelo.doc"), "new");
    // before already holds the leftover (and kept.txt for a link); the save adds Karvelo.doc and
    // takes the leftover away only when it goes.
    EXPECT_EQ(EntryCount(), before + 1 - (c.stays ? 0 : 1));
    if (c.kind == LeftoverCase::Link) {
        EXPECT_EQ(Read(folder / "kept.txt"), "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StaleTemporaryFiles, testing::ValuesIn(leftoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes a file or folder read-only for this process: by its mode, or for root, which ignores modes,
// by the immutable flag. Undone at the end of the test.
class ReadOnly {
public:
    // Root ignores permission bits, so root needs the immutable flag, which tmpfs and some
    // filesystems may refuse; Made() then reports false and the caller skips.
    explicit ReadOnly(const fs::path& path) : path(path)
    {
        if (geteuid() != 0) {
            made = chmod(path.c_str(), fs::is_directory(path) ? 0555 : 0444) == 0;
            return;
        }
        made = SetImmutable(true);
    }
    // Restores fixed modes, 0755 or 0644, rather than the modes found before.
    ~ReadOnly()
    {
        if (geteuid() == 0) {
            SetImmutable(false);
        } else {
            chmod(path.c_str(), fs::is_directory(path) ? 0755 : 0644);
        }
    }
    bool Made() const { return made; }

private:
    bool SetImmutable(bool on)
    {
        // O_NONBLOCK keeps the open from waiting on special files; read-only access is enough for
        // these ioctls.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Read, change and write back the flags, so only the immutable bit changes.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    fs::path path;
    bool made = false;
};

using GrowingFileTest = TempFolder;

ino_t InodeOf(const fs::path& path)
{
    struct stat info {};
    // Gives 0 when stat fails, so a missing file cannot match a real inode.
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(GrowingFileTest, NewEndsAreAppendedToTheSameFile)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    // The second argument is the length already written: "a" is 1 long, "\r\nb" ends at 4, an
    // empty text at 4 adds nothing, and "\r\nc" follows.
    ASSERT_TRUE(file.Update(path, 0, "a"));
    const ino_t first = InodeOf(path);
    ASSERT_TRUE(file.Update(path, 1, "\r\nb"));
    ASSERT_TRUE(file.Update(path, 4, ""));
    ASSERT_TRUE(file.Update(path, 4, "\r\nc"));
    EXPECT_EQ(Read(path), "a\r\nb\r\nc");
    EXPECT_EQ(file.Content(), "a\r\nb\r\nc");
    // The same inode shows the new ends were appended to the file, not written as a new file.
    EXPECT_EQ(InodeOf(path), first) << "appended, not replaced";
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(GrowingFileTest, AChangedEndReplacesTheFileWhole)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    ASSERT_TRUE(file.Update(path, 0, "a\r\n "));
    // 3 is short of the 4 bytes already written, so the tail " " is dropped and the whole file
    // rewritten as "a\r\nb"; an offset of 0 then replaces it all.
    ASSERT_TRUE(file.Update(path, 3, "b"));
    EXPECT_EQ(Read(path), "a\r\nb");
    ASSERT_TRUE(file.Update(path, 0, "c"));
    EXPECT_EQ(Read(path), "c");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(GrowingFileTest, AFileChangedBehindItsBackIsReplacedWhole)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    ASSERT_TRUE(file.Update(path, 0, "a"));
    // The file no longer matches what was written, so the next update rewrites it whole from the
    // kept text, and again after it is removed.
    std::ofstream(path, std::ios::binary | std::ios::app) << "x";
    ASSERT_TRUE(file.Update(path, 1, "b"));
    EXPECT_EQ(Read(path), "ab");
    fs::remove(path);
    ASSERT_TRUE(file.Update(path, 2, "c"));
    EXPECT_EQ(Read(path), "abc");
}

TEST_F(GrowingFileTest, AppendsGoThroughALinkAndKeepIt)
{
    const fs::path link = folder / "Karvelo.doc";
    fs::create_symlink("words.txt", link);
    GrowingFile file;
    ASSERT_TRUE(file.Update(link.string(), 0, "a"));
    ASSERT_TRUE(file.Update(link.string(), 1, "b"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(folder / "words.txt"), "ab");
}

TEST_F(GrowingFileTest, AFileSizeLimitIsFalseAndLeavesTheLastWholeText)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    // 3000 bytes fit under the 4096 limit set next; 3000 more would not.
    ASSERT_TRUE(file.Update(path, 0, std::string(3000, 'a')));
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool appended = file.Update(path, 3000, std::string(3000, 'b'));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(appended);
    EXPECT_EQ(Read(path), std::string(3000, 'a'));
    // The failed text is still kept, so once the limit is lifted an offset of 6000 writes all
    // three parts.
    ASSERT_TRUE(file.Update(path, 6000, "c"));
    EXPECT_EQ(Read(path), std::string(3000, 'a') + std::string(3000, 'b') + "c");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(GrowingFileTest, AReadOnlyFileIsFalseAndKeepsItsText)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    ASSERT_TRUE(file.Update(path, 0, "a"));
    // The read-only state is undone when readOnly leaves scope at the end of the test.
    ReadOnly readOnly(path);
    if (!readOnly.Made()) {
        GTEST_SKIP() << "cannot make a file read-only here";
    }
    EXPECT_FALSE(file.Update(path, 1, "b"));
    EXPECT_EQ(Read(path), "a");
}

TEST_F(GrowingFileTest, AReadOnlyFolderIsFalseForANewFileAndTrueForAppendsToAWritableOne)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    ASSERT_TRUE(file.Update(path, 0, "a"));
    ReadOnly readOnly(folder);
    if (!readOnly.Made()) {
        GTEST_SKIP() << "cannot make a folder read-only here";
    }
    // The file itself can still be written: the new end goes in.
    EXPECT_TRUE(file.Update(path, 1, "b"));
    EXPECT_EQ(Read(path), "ab");
    GrowingFile other;
    // A new file needs a write in the folder, which is now refused, so nothing appears.
    EXPECT_FALSE(other.Update((folder / "other.doc").string(), 0, "x"));
    EXPECT_FALSE(fs::exists(folder / "other.doc"));
}

TEST_F(GrowingFileTest, APipePutInPlaceOfTheFileIsFalseAtOnceAndStays)
{
    const std::string path = (folder / "Karvelo.doc").string();
    GrowingFile file;
    ASSERT_TRUE(file.Update(path, 0, "a"));
    fs::remove(path);
    // Removing the file and making a FIFO at its path gives the next update a pipe where it wrote
    // a file.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_FALSE(file.Update(path, 1, "b"));
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST(RunDirectory, IsTheFolderOfThisTestProgramWithoutTrailingSlash)
{
    const Text directory = RunDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory.back(), '/');
    // /proc/self/exe names the running test binary; canonical resolves its links so the two paths
    // compare.
    EXPECT_EQ(fs::path(directory), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace karvelo
