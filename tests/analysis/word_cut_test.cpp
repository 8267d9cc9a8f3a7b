// The dictionary and the cut against jieba's own: the same words for every text, the same parts of
// speech, from the stock dictionary and from small ones with its odd lines.
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cppjieba/MixSegment.hpp>

#include "analysis/dictionary.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::TempFolder;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Binary mode keeps the "\r\n" of the small dictionaries byte for byte.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Words added after the load, as the program adds its own and the user's: with a frequency, with
// none (the median weight), and over a word the dictionary has.
struct AddedWord {
    const char* word;
    int frequency;
    const char* tag;
};
// "咖啡" is already in the stock dictionary, so its tag "v" must win on both sides; the two entries
// with frequency 0 take jieba's insert without a frequency.
const AddedWord addedWords[] = {
    {"手机壳", 100, "n"}, {"钢化膜", 0, ""}, {"咖啡", 5, "v"}, {"是什么", 100000, ""}, {"嗯嗯啊", 0, "y"},
};

// Both cuts over the dictionary and model in `folder`, with the added words.
struct BothCuts {
    // jiebaTrie and jiebaModel are declared before jieba, so they are built first and jieba can
    // take their addresses; the member order below must stay so.
    explicit BothCuts(const std::string& folder)
        : jiebaTrie(folder + "/jieba.dict.utf8"), jiebaModel(folder + "/hmm_model.utf8"), jieba(&jiebaTrie, &jiebaModel)
    {
        // ParseMain reports a damaged line here; these tests only look at whether parsing
        // succeeded.
        long damagedLine = 0;
        // loaded is true only when both files parse, and every test asserts it first so a missing
        // or unreadable file fails plainly rather than as a wrong cut.
        loaded = dictionary.ParseMain(ReadFile(folder + "/jieba.dict.utf8"), damagedLine) &&
                 model.Parse(ReadFile(folder + "/hmm_model.utf8"));
        // Both sides get each word in the same order, so a later entry overrides an earlier one
        // alike on each.
        for (const AddedWord& added : addedWords) {
            dictionary.Add(added.word, added.frequency, added.tag);
            if (added.frequency > 0)
                jiebaTrie.InsertUserWord(added.word, added.frequency, added.tag);
            else
                jiebaTrie.InsertUserWord(added.word, added.tag);
        }
    }
    std::vector<std::string> Ours(const std::string& text) const { return CutWords(dictionary, model, text); }
    std::vector<std::string> Jiebas(const std::string& text) const
    {
        std::vector<std::string> words;
        // true turns on jieba's HMM, so runs of unknown characters are cut by the model, as
        // CutWords does with CharacterModel.
        jieba.Cut(text, words, true);
        return words;
    }
    // The part of speech of a word, "-" when it is no word.
    std::string OurTag(const std::string& word) const
    {
        // Find can reach a node that is only a prefix of longer words; IsWord rules those out, so
        // both a missing word and a bare prefix give "-".
        const std::uint32_t node = dictionary.Find(word);
        return node != WordDictionary::None && dictionary.IsWord(node) ? dictionary.Tag(node) : "-";
    }
    std::string JiebasTag(const std::string& word) const
    {
        cppjieba::RuneStrArray runes;
        // Text that is not valid UTF-8 counts as no word, matching OurTag's "-".
        if (!cppjieba::DecodeUTF8RunesInString(word, runes))
            return "-";
        const cppjieba::DictUnit* unit = jiebaTrie.Find(runes.begin(), runes.end());
        return unit ? unit->tag : "-";
    }

    cppjieba::DictTrie jiebaTrie;
    cppjieba::HMMModel jiebaModel;
    cppjieba::MixSegment jieba;
    WordDictionary dictionary;
    CharacterModel model;
    bool loaded = false;
};

// Built once on first use and shared by every StockCut test, rather than loading the stock
// dictionary per test.
const BothCuts& Stock()
{
    static const BothCuts both(KARVELO_TEST_DICT_DIR);
    return both;
}

// Joins with "|" so a difference in word boundaries shows in the failure message, e.g. {"手机", "壳"}
// gives "手机|壳".
std::string Joined(const std::vector<std::string>& words)
{
    std::string joined;
    for (const std::string& word : words)
        joined += (joined.empty() ? "" : "|") + word;
    return joined;
}

struct TextCase {
    const char* name;
    const char* text;
};

class StockCut : public testing::TestWithParam<TextCase> {};

TEST_P(StockCut, GivesJiebasWords)
{
    ASSERT_TRUE(Stock().loaded);
    EXPECT_EQ(Joined(Stock().Ours(GetParam().text)), Joined(Stock().Jiebas(GetParam().text)));
}

// Besides plain mixes, these include UTF-8 cut short inside a character, a stray continuation byte
// and four-byte characters, where both sides must still agree on the pieces.
const TextCase textCases[] = {
    {"dictionary_words", "笔记本电脑推荐2024性价比"},
    {"an_added_word_and_an_overridden_one", "手机壳钢化膜咖啡机是什么"},
    {"single_characters_the_model_joins", "乐尔号婴儿奶粉哪里买餐腥啄腐"},
    {"letters_then_digits_and_a_version", "iPhone15pro和python3.11教程v2.0"},
    {"ascii_signs_and_blanks", "c++ 入门 & c# / .net!  \t学习"},
    {"separators_stand_alone", "雅思，报名。官网\n费用"},
    {"full_width_letters_and_the_ideographic_space", "ＡＢＣ手机\xE3\x80\x80价格ｐｒｏ"},
    {"traditional_characters", "臺灣電腦維修價格"},
    {"four_byte_characters", "\xF0\x9F\x98\x80表情包\xF0\xA0\x80\x80下载"},
    {"a_text_cut_short_inside_a_character", "手机\xE6\x89"},
    {"a_lone_continuation_byte", "手\x80机"},
    {"one_character", "的"},
    {"a_long_run_of_rare_characters", "龘靐齉爩麤龗灪龖厵滟爨癵驫鱻麣纞虋讟钃鸜麷鞻韽顟顠饙"},
};
INSTANTIATE_TEST_SUITE_P(WordCut, StockCut, testing::ValuesIn(textCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Encodes one code point as UTF-8, e.g. 0x4E00 becomes E4 B8 80; callers here pass only ASCII-free
// CJK values below 0x10000.
std::string Utf8(char32_t rune)
{
    std::string out;
    if (rune < 0x80) {
        out += static_cast<char>(rune);
    } else if (rune < 0x800) {
        out += static_cast<char>(0xC0 | (rune >> 6));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    } else if (rune < 0x10000) {
        out += static_cast<char>(0xE0 | (rune >> 12));
        out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (rune >> 18));
        out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (rune & 0x3F));
    }
    return out;
}

// Made-up keywords: dictionary words side by side (where paths compete), rare characters (where
// the model cuts), ASCII, separators and the odd wide character, in every mix.
TEST(StockCut, GivesJiebasWordsForThousandsOfMadeUpTexts)
{
    ASSERT_TRUE(Stock().loaded);
    std::vector<std::string> words;
    std::istringstream lines(ReadFile(std::string(KARVELO_TEST_DICT_DIR) + "/jieba.dict.utf8"));
    for (std::string line; std::getline(lines, line);)
        words.push_back(line.substr(0, line.find(' ')));
    // Guards against an empty or wrong file, which would make the random texts mostly
    // dictionary-free.
    ASSERT_GT(words.size(), 1000u);
    const std::vector<std::string> odd = {" ", "，", "。", "\t", "2024", "3.5", "abc", "x1", ".", "-", "ＶＳ",
                                          "\xE3\x80\x80", "\xF0\x9F\x98\x80", "的", "了", "么"};
    // A fixed seed builds the same 5000 texts on every run, so a reported difference can be
    // reproduced.
    std::mt19937 random(20261213);
    int differing = 0;
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        const int pieces = 1 + static_cast<int>(random() % 8);
        for (int p = 0; p < pieces; ++p) {
            // Kinds 0 to 5 add a dictionary word, 6 and 7 one character from 0x4E00 up to 0x9FA4,
            // 8 and 9 an odd piece, so dictionary paths compete most often.
            const unsigned kind = random() % 10;
            if (kind < 6)
                text += words[random() % words.size()];
            else if (kind < 8)
                text += Utf8(0x4E00 + random() % (0x9FA5 - 0x4E00));
            else
                text += odd[random() % odd.size()];
        }
        const std::string ours = Joined(Stock().Ours(text));
        const std::string jiebas = Joined(Stock().Jiebas(text));
        // Every difference is counted, but only the first five are printed to keep the output
        // short.
        if (ours != jiebas && ++differing <= 5)
            ADD_FAILURE() << text << ": " << ours << " where jieba gives " << jiebas;
    }
    EXPECT_EQ(differing, 0);
}

TEST(StockCut, KnowsTheWordsAndTagsJiebaKnows)
{
    ASSERT_TRUE(Stock().loaded);
    std::istringstream lines(ReadFile(std::string(KARVELO_TEST_DICT_DIR) + "/jieba.dict.utf8"));
    int differing = 0;
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        // Every 37th line is probed, a spread sample of the whole dictionary.
        if (n % 37 != 0)
            continue;
        const std::string word = line.substr(0, line.find(' '));
        // The word, and the first bytes of it, which are often a prefix that is no word.
        for (const std::string& probe : {word, word.substr(0, 3), word.substr(0, 6) + "x"})
            if (Stock().OurTag(probe) != Stock().JiebasTag(probe) && ++differing <= 5)
                ADD_FAILURE() << probe << ": " << Stock().OurTag(probe) << " where jieba gives "
                              << Stock().JiebasTag(probe);
    }
    for (const AddedWord& added : addedWords)
        EXPECT_EQ(Stock().OurTag(added.word), added.tag[0] ? added.tag : "") << added.word;
    EXPECT_EQ(differing, 0);
}

// Small dictionaries with the lines a hand-made one may hold, cut by both.
struct DictionaryCase {
    const char* name;
    const char* dictionary;
    const char* text;
};

class SmallDictionary : public testing::TestWithParam<DictionaryCase> {};

// Each case gets its own folder with its dictionary and the stock model, so only the dictionary
// reading can differ.
TEST_P(SmallDictionary, IsReadAsJiebaReadsIt)
{
    TempFolder folder;
    WriteFile(folder.File("jieba.dict.utf8"), GetParam().dictionary);
    WriteFile(folder.File("hmm_model.utf8"), ReadFile(std::string(KARVELO_TEST_DICT_DIR) + "/hmm_model.utf8"));
    const BothCuts both(folder.Path());
    ASSERT_TRUE(both.loaded);
    EXPECT_EQ(Joined(both.Ours(GetParam().text)), Joined(both.Jiebas(GetParam().text)));
    std::vector<std::string> words;
    std::istringstream lines(GetParam().dictionary);
    // Each line's word is checked, including duplicates and lines ending in "\r", so both readers
    // must keep the same line and the same tag bytes.
    for (std::string line; std::getline(lines, line);) {
        const std::string word = line.substr(0, line.find(' '));
        EXPECT_EQ(both.OurTag(word), both.JiebasTag(word)) << word;
    }
}

const DictionaryCase dictionaryCases[] = {
    {"a_word_written_twice_keeps_its_last_line", "手机 5 n\n手机壳 3 n\n手机 900 v\n壳 1 n\n推荐 10 v\n", "手机壳推荐手机"},
    {"windows_line_ends_stay_in_the_tag", "手机 5 n\r\n壳 9 n\r\n手机壳 2 nz\r\n", "手机壳"},
    {"decimal_and_odd_frequencies", "手机 2.5 n\n手机壳 1e1 n\n壳 0x10 n\n机 +3 n\n", "手机壳手机"},
    {"no_line_end_after_the_last_line", "笔记 4 n\n笔记本 2 n\n本 8 q\n电脑 6 n", "笔记本电脑"},
    {"of_two_paths_that_weigh_the_same_the_first_word_short", "甲 1 n\n乙 1 n\n丙 1 n\n甲乙 1 n\n乙丙 1 n\n", "甲乙丙"},
    {"a_long_word_against_its_parts", "中华 10 ns\n人民 10 n\n共和国 10 n\n中华人民共和国 3 ns\n", "中华人民共和国人民"},
};
INSTANTIATE_TEST_SUITE_P(WordCut, SmallDictionary, testing::ValuesIn(dictionaryCases),
                         [](const testing::TestParamInfo<DictionaryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
