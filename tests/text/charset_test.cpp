// The charset module: which bytes are UTF-8, what charset a header or page names, how a text file
// is decoded or refused, which control characters a site's text loses, and the percent-encoder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/text/case_name.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {
namespace {

// One row of the UTF-8 table: the bytes handed to IsValidUtf8 and whether they must be accepted.
struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, TellsWellFormedUtf8)
{
    EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
}

// Rows cover well-formed sequences of one to four bytes, then each kind of rejection named in its
// row: bytes from another encoding, a continuation byte with no lead, a sequence cut at the end,
// overlong forms, an encoded surrogate and a code point past the last one. The empty row pins that
// nothing at all counts as valid.
const Utf8Case utf8Cases[] = {
    {"empty_text_is_utf8", "", true},
    {"ascii_is_utf8", "price list\r\n", true},
    {"chinese_is_utf8", "\xE6\x89\x8B\xE6\x9C\xBA", true},
    {"four_byte_emoji_is_utf8", "\xF0\x9F\x98\x80", true},
    {"gbk_chinese_is_not", "\xCA\xD6\xBB\xFA", false},
    {"a_lone_continuation_byte_is_not", "a\x80", false},
    {"a_sequence_cut_at_the_end_is_not", "\xE6\x89", false},
    {"an_overlong_slash_is_not", "\xC0\xAF", false},
    {"an_overlong_three_byte_form_is_not", "\xE0\x80\xAF", false},
    {"an_encoded_surrogate_is_not", "\xED\xA0\x80", false},
    {"a_code_point_past_unicode_is_not", "\xF4\x90\x80\x80", false},
};

// CaseName makes each row's name the test's name, so row names must stay unique and made only of
// letters, digits and underscores, as Google Test requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Check, testing::ValuesIn(utf8Cases), CaseName());

struct CharsetCase {
    const char* name;
    std::string text;
    std::string fromContentType;
    std::string fromMeta;
};

class CharsetNames : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetNames, AreFoundLowerCased)
{
    // The same text goes to both readers. Rows written as a header expect nothing from the meta
    // reader. The row with charset= inside a paragraph shows that the header reader finds the
    // parameter anywhere in the text, while the meta reader needs a meta tag.
    EXPECT_EQ(CharsetFromContentType(GetParam().text), GetParam().fromContentType);
    EXPECT_EQ(CharsetFromMeta(GetParam().text), GetParam().fromMeta);
}

// Expected names are lower case whatever case the source uses, as the GBK row shows. The last row
// puts 64 KiB of blanks before the tag, so the meta reader stops short of it while the header
// reader still finds charset=.
const CharsetCase charsetCases[] = {
    {"header_parameter", "text/html; charset=UTF-8", "utf-8", ""},
    {"quoted_header_parameter_with_blanks", "text/html; Charset = \"GBK\"", "gbk", ""},
    {"header_without_charset", "text/html", "", ""},
    {"charset_without_value", "text/html; charset=", "", ""},
    {"html5_meta", "<html><head><META charset=\"utf-8\"></head>", "utf-8", "utf-8"},
    {"http_equiv_meta", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "gb2312",
     "gb2312"},
    {"second_meta_names_it", "<meta name=\"a\"><meta charset='gb18030'>", "gb18030", "gb18030"},
    {"charset_outside_a_meta_tag_is_no_meta_charset", "<p>charset=utf-8</p>", "utf-8", ""},
    {"meta_past_64_kib_is_not_read", std::string(64 * 1024, ' ') + "<meta charset=utf-8>", "utf-8", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, CharsetNames, testing::ValuesIn(charsetCases), CaseName());

// 200 KB of random bytes without a NUL, as a careless user could pick from a folder of downloads.
std::string RandomBytes(bool withNul)
{
    // A fixed seed gives the same bytes on every run, so a refusal of random data can be
    // reproduced; with withNul false each zero byte becomes 'x'.
    std::mt19937 generator(15);
    std::string bytes;
    for (int i = 0; i < 200 * 1024; ++i) {
        auto byte = static_cast<char>(generator() & 0xFF);
        if (!withNul && byte == '\0') byte = 'x';
        bytes += byte;
    }
    return bytes;
}

std::string Utf16(const std::string& utf8, bool bigEndian)
{
    // Only BMP text and one emoji are needed here; a tiny encoder keeps the fixture visible.
    std::u16string units;
    // Decodes one UTF-8 sequence per pass. The lead byte gives the length and its payload bits,
    // and each continuation byte adds six more: for C3 A9 the code starts as 0x03, then 0x03 << 6
    // | 0x29 = 0xE9. Input must be well-formed, since the lead byte alone decides how many bytes
    // are read.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code;
        int length;
        if (c < 0x80) { code = c; length = 1; }
        else if (c < 0xE0) { code = c & 0x1F; length = 2; }
        else if (c < 0xF0) { code = c & 0x0F; length = 3; }
        else { code = c & 0x07; length = 4; }
        for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Code points past the BMP become a surrogate pair: for 0x10000 the offset is 0, giving
        // D800 then DC00.
        if (code >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    // The byte order mark goes first, FE FF for big-endian and FF FE for little-endian. Each
    // unit's two bytes follow in that order, so unit 0x4E2D gives 2D 4E little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// ok says whether the bytes must decode; utf8 and encoding are checked only when it is true.
struct DecodeCase {
    const char* name;
    std::string bytes;
    bool ok;
    std::string utf8;      // when ok
    std::string encoding;  // when ok
};

class FileDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(FileDecoding, GivesUtf8OrRefuses)
{
    const DecodedText decoded = DecodeTextFile(GetParam().bytes);
    // The problem text is printed when the verdict is wrong, to show why a file was refused.
    EXPECT_EQ(decoded.ok, GetParam().ok) << decoded.problem;
    if (GetParam().ok) {
        EXPECT_EQ(decoded.utf8, GetParam().utf8);
        EXPECT_EQ(decoded.encoding, GetParam().encoding);
        EXPECT_EQ(decoded.problem, "");
    } else {
        // A refusal must explain itself and hand back no partial text.
        EXPECT_NE(decoded.problem, "");
        EXPECT_EQ(decoded.utf8, "");
    }
}

// The mix of CRLF and a lone LF checks that every decoding keeps line endings byte for byte.
const std::string Seeds = "\xE6\x89\x8B\xE6\x9C\xBA\r\n\xE4\xBB\xB7\xE6\xA0\xBC\n";  // 手机, 价格

// Rows that decode expect the same UTF-8 from every encoding. The four-byte row is reported as
// gb18030 while plain double-byte text is gbk. A single bad byte, or the lone surrogate in the
// UTF-16 row, turns into EF BF BD while the rest survives. The refused rows turn away NUL bytes,
// UTF-16 without its mark, random data with or without NUL, control bytes throughout, and binary
// data behind a UTF-8 mark.
const DecodeCase decodeCases[] = {
    {"empty_file_is_empty_text", "", true, "", "utf-8"},
    {"utf8_without_mark", Seeds, true, Seeds, "utf-8"},
    {"utf8_mark_is_dropped", "\xEF\xBB\xBF" + Seeds, true, Seeds, "utf-8"},
    {"gbk_file", Utf8ToGbk(Seeds).bytes, true, Seeds, "gbk"},
    {"gb18030_emoji", Utf8ToGbk("\xF0\x9F\x98\x80\n").bytes, true, "\xF0\x9F\x98\x80\n", "gb18030"},
    {"gbk_with_one_stray_byte_keeps_the_rest", Utf8ToGbk(Seeds + Seeds + Seeds).bytes + "\xFF", true,
     Seeds + Seeds + Seeds + "\xEF\xBF\xBD", "gbk"},
    {"utf16_little_endian", Utf16(Seeds, false), true, Seeds, "utf-16le"},
    {"utf16_big_endian", Utf16(Seeds, true), true, Seeds, "utf-16be"},
    {"utf16_surrogate_pair", Utf16("\xF0\x9F\x98\x80", false), true, "\xF0\x9F\x98\x80", "utf-16le"},
    {"utf16_lone_surrogate_is_replaced", "\xFF\xFE" + std::string("a\0\x00\xD8" "b\0", 6) +
     Utf16("cdefghijklmnopqrstuv", false).substr(2), true, "a\xEF\xBF\xBD" "bcdefghijklmnopqrstuv", "utf-16le"},
    {"utf16_without_mark_holds_nul_bytes", Utf16(Seeds, false).substr(2), false, "", ""},
    {"nul_bytes_in_a_text", std::string("abc\0def", 7), false, "", ""},
    {"nul_bytes_after_a_utf8_mark", std::string("\xEF\xBB\xBF" "abc\0def", 10), false, "", ""},
    {"random_bytes", RandomBytes(true), false, "", ""},
    {"random_bytes_without_nul", RandomBytes(false), false, "", ""},
    {"control_characters_throughout", std::string(100, '\x01'), false, "", ""},
    {"utf8_mark_before_binary_data", "\xEF\xBB\xBF" + RandomBytes(false), false, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, FileDecoding, testing::ValuesIn(decodeCases), CaseName());

// Each test gets a folder of its own under the system's temporary folder.
class TextFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs of the program, and each test,
        // apart. Removing the folder first clears anything a killed earlier run left behind.
        folder = std::filesystem::temp_directory_path() /
                 ("karvelo-charset-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(TextFiles, AFileIsDecodedLikeItsBytes)
{
    const std::string path = (folder / "seeds.txt").string();
    // The file is written as little-endian UTF-16 with its mark, so ReadTextFile has to decode it
    // the way DecodeTextFile does.
    std::ofstream(path, std::ios::binary) << Utf16(Seeds, false);
    const DecodedText decoded = ReadTextFile(path);
    EXPECT_TRUE(decoded.ok) << decoded.problem;
    EXPECT_EQ(decoded.utf8, Seeds);
}

TEST_F(TextFiles, ARefusedFileIsNamedInTheProblem)
{
    const std::string path = (folder / "photo.jpg").string();
    std::ofstream(path, std::ios::binary) << RandomBytes(true);
    const DecodedText decoded = ReadTextFile(path);
    EXPECT_FALSE(decoded.ok);
    // rfind from position 0 can only match at the start, so the problem must begin with the path
    // followed by a space.
    EXPECT_EQ(decoded.problem.rfind(path + " ", 0), 0u) << decoded.problem;
    EXPECT_EQ(decoded.fault, TextFileFault::NotText);
}

struct PathCase {
    const char* name;
    const char* path;  // relative to the test folder, or absolute
    const char* problemEnd;
    TextFileFault fault;  // the kind a front end words the problem by
};

class UnreadablePaths : public TextFiles, public testing::WithParamInterface<PathCase> {};

// A FIFO without a writer would block a plain open for ever; a device would be read for ever.
TEST_P(UnreadablePaths, AreRefusedAtOnce)
{
    // Both a subfolder and a fifo are made for every row, whichever of them the row opens.
    std::filesystem::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Paths starting with a slash, such as /dev/zero, are used as they are; the others are placed
    // in the test's folder.
    const std::string path =
        GetParam().path[0] == '/' ? std::string(GetParam().path) : (folder / GetParam().path).string();
    const DecodedText decoded = ReadTextFile(path);
    EXPECT_FALSE(decoded.ok);
    const std::string end = GetParam().problemEnd;
    // This is checked first because substr throws out_of_range when its start lies past the end,
    // which the wrapped-around size difference would.
    ASSERT_GE(decoded.problem.size(), end.size());
    EXPECT_EQ(decoded.problem.substr(decoded.problem.size() - end.size()), end) << decoded.problem;
    EXPECT_EQ(decoded.fault, GetParam().fault);
}

const PathCase pathCases[] = {
    {"a_directory", "folder", " is a directory", TextFileFault::NotAFile},
    {"a_fifo_without_writer", "fifo", " is not a regular file", TextFileFault::NotAFile},
    {"an_endless_device", "/dev/zero", " is not a regular file", TextFileFault::NotAFile},
    {"a_missing_file", "missing.txt", ": No such file or directory", TextFileFault::Missing},
};

INSTANTIATE_TEST_SUITE_P(Table, UnreadablePaths, testing::ValuesIn(pathCases), CaseName());

struct ControlCase {
    const char* name;
    std::string utf8;
    std::string kept;
};

class ControlCharacters : public testing::TestWithParam<ControlCase> {};

// One rule in both encodings: the GBK form of the text loses the same characters.
TEST_P(ControlCharacters, AreDroppedInUtf8AndInGbk)
{
    // Tab, CR and LF are kept. The rows drop other C0 controls, DEL, C1 controls and bidirectional
    // formatting characters, while nearby punctuation, Latin-1 letters, Chinese and emoji stay.
    EXPECT_EQ(DropControlCharactersUtf8(GetParam().utf8), GetParam().kept);
    // Both the input and the expected result go through Utf8ToGbk, so the GBK form is held to
    // exactly the UTF-8 rule.
    EXPECT_EQ(DropControlCharacters(Utf8ToGbk(GetParam().utf8).bytes), Utf8ToGbk(GetParam().kept).bytes);
}

const ControlCase controlCases[] = {
    {"terminal_escape_and_bell", "a\x1B[2Jb\x07", "a[2Jb"},
    {"tab_and_line_breaks_stay", "a\tb\r\nc", "a\tb\r\nc"},
    {"delete", "a\x7F" "b", "ab"},
    {"c1_controls", "a\xC2\x80" "b\xC2\x9B" "c\xC2\x9F", "abc"},
    {"latin1_letters_after_c1_stay", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
    {"right_to_left_override", "txt.\xE2\x80\xAE" "exe", "txt.exe"},
    {"bidi_embeddings_and_pop", "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD", "abc"},
    {"bidi_isolates", "\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "abc"},
    {"neighbouring_punctuation_stays", "\xE2\x80\xA6\xE2\x80\xB0\xE2\x81\xA5", "\xE2\x80\xA6\xE2\x80\xB0\xE2\x81\xA5"},
    {"chinese_stays", "\xE6\x89\x8B\xE6\x9C\xBA", "\xE6\x89\x8B\xE6\x9C\xBA"},
    {"emoji_stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    // GBK writes the euro as the single byte 0x80, which must not swallow the sequence after it.
    {"euro_before_a_c1_control", "\xE2\x82\xAC\xC2\x85" "a", "\xE2\x82\xAC" "a"},
    // In GB18030 the halves of these two read together like U+0080's sequence.
    {"four_byte_characters_whose_halves_look_like_a_control_stay", "\xEF\xA3\xBF\xEF\xBF\xBF",
     "\xEF\xA3\xBF\xEF\xBF\xBF"},
};

INSTANTIATE_TEST_SUITE_P(Table, ControlCharacters, testing::ValuesIn(controlCases), CaseName());

TEST(GbkControlCharacters, AControlAfterAStrayLeadByteIsDroppedToo)
{
    // No GBK character ends in a control byte; pairing it with the byte before would let an escape
    // sequence through behind any high byte.
    EXPECT_EQ(DropControlCharacters("\x81\x1B[2J"), "\x81[2J");
    // The euro's single GBK byte followed by DEL: the DEL still goes and the euro stays.
    EXPECT_EQ(DropControlCharacters(Utf8ToGbk("\xE2\x82\xAC").bytes + "\x7F" "a"), Utf8ToGbk("\xE2\x82\xAC").bytes + "a");
    // A high byte at the very end has no partner and is kept unchanged.
    EXPECT_EQ(DropControlCharacters("a\x81"), "a\x81");
}

TEST(PercentEncoding, EncodesEveryByte)
{
    EXPECT_EQ(PercentEncodeAll(""), "");
    // Letters, digits, the space, NUL and high bytes alike become a percent sign and two
    // upper-case hex digits. The explicit length 8 keeps the embedded NUL in the string.
    EXPECT_EQ(PercentEncodeAll(std::string("aZ9 -\0\xCA\xFF", 8)), "%61%5A%39%20%2D%00%CA%FF");
}

}  // namespace
}  // namespace karvelo
