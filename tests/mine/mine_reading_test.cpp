// The pieces of mining that need no network: "the same keyword", the four answer formats, the
// request URLs, the known-keyword file and the state file.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mine/mine_engine.h"
#include "mine/mine_state.h"
#include "mine/sources.h"
#include "tests/support/gbk.h"
#include "tests/support/site_server.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using testsupport::TempFolder;

// a and b are compared through KeywordKey; same says whether their keys must be equal.
struct KeyCase {
    std::string name;
    Text a;
    Text b;
    bool same;
};

// The rows fold letter case, surrounding whitespace, runs of inner whitespace down to one space,
// and full-width letters, digits, punctuation and space to their half-width forms. A space between
// two words still matters, and Chinese characters are compared unchanged.
const std::vector<KeyCase> keyCases = {
    {"LetterCaseIsIgnored", "iPhone Case", "iphone case", true},
    {"SurroundingSpaceIsIgnored", "  wifi \t", "wifi", true},
    {"InnerWhiteSpaceCountsAsOneSpace", "wifi \t\r\n  password", "wifi password", true},
    {"FullWidthLettersAreHalfWidth", "ＷＩＦＩ密码", "wifi密码", true},
    {"FullWidthSpaceIsWhiteSpace", "手机　壳", "手机 壳", true},
    {"FullWidthDigitsAndPunctuationAreHalfWidth", "ｉｏｓ１７！", "ios17!", true},
    {"SpaceBetweenWordsStillCounts", "wifi password", "wifipassword", false},
    {"ChineseIsComparedAsIs", "手机", "手表", false},
    // GBK's euro sign once took the next byte with it, so the letter after it kept its case.
    {"TheLetterAfterTheEuroSignIsFolded", "\xE2\x82\xAC" "A", "\xE2\x82\xAC" "a", true},
};

class KeywordKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeywordKeyTest, DecidesWhetherTwoKeywordsAreTheSame)
{
    const KeyCase& c = GetParam();
    // On a mismatch both keys are printed, which shows which folding step went differently.
    EXPECT_EQ(KeywordKey(c.a) == KeywordKey(c.b), c.same) << KeywordKey(c.a) << " / " << KeywordKey(c.b);
}

INSTANTIATE_TEST_SUITE_P(Table, KeywordKeyTest, testing::ValuesIn(keyCases),
                         [](const auto& info) { return info.param.name; });

// One answer as a source sends it: source picks the format, contentType may declare a charset,
// readable says whether it must parse, and titles lists the expected suggestions in order.
struct AnswerCase {
    std::string name;
    std::string source;
    std::string body;  // as the source sends it
    std::string contentType;
    bool readable;
    std::vector<std::string> titles;  // UTF-8
};

// Turns UTF-8 text into the GBK bytes that the GBK sources send.
std::string GbkBody(const std::string& utf8) { return Gbk(utf8); }

// Rows cover each of the four formats: normal lists, empty lists, missing keys, cut-off bodies,
// wrong shapes, and limits on nesting and size. Baidu and sogou read a missing list as no
// suggestions. 360 treats a missing or null list as broken, and bing accepts missing Results only
// when FullResults is 0. A baidu body without a charset is read as GBK, while a declared UTF-8
// charset is honoured.
const std::vector<AnswerCase> answerCases = {
    {"BaiduBareKeysInGbk", "baidu", GbkBody("window.baidu.sug({q:\"手机\",p:false,s:[\"手机壳\",\"手机 a\"]});"),
     "text/javascript; charset=gbk", true, {"手机壳", "手机 a"}},
    {"BaiduQuotedKeys", "baidu", GbkBody("window.baidu.sug({\"q\":\"手机\",\"p\":false,\"s\":[\"手机壳\"]});"), "", true,
     {"手机壳"}},
    {"BaiduWithoutCharsetIsGbk", "baidu", GbkBody("window.baidu.sug({q:\"x\",p:false,s:[\"价格\"]});"), "", true, {"价格"}},
    {"BaiduDeclaredUtf8", "baidu", "window.baidu.sug({q:\"x\",p:false,s:[\"价格\"]});", "text/javascript; charset=UTF-8",
     true, {"价格"}},
    {"BaiduGroupedForm", "baidu", "window.baidu.sug({q:'x',p:false,g:[{type:'sug',sa:'s_1',q:'x y'}]});", "", true,
     {"x y"}},
    {"BaiduColonInsideAStringIsNoKey", "baidu", "window.baidu.sug({q:\"a:b\",s:[\"p: q\",\"s:t\"]});", "", true,
     {"p: q", "s:t"}},
    {"BaiduEmptyList", "baidu", "window.baidu.sug({q:\"x\",p:false,s:[]});", "", true, {}},
    {"BaiduNoListKey", "baidu", "window.baidu.sug({q:\"x\",p:false});", "", true, {}},
    {"BaiduCutOff", "baidu", "window.baidu.sug({q:\"x\",p:false,s:[\"a\",\"b", "", false, {}},
    {"BaiduListOfTheWrongKind", "baidu", "window.baidu.sug({q:\"x\",s:\"a\"});", "", false, {}},
    {"HtmlInsteadOfAList", "baidu", "<html><body>Service unavailable</body></html>", "text/html", false, {}},
    {"EmptyBody", "baidu", "", "", false, {}},
    {"So", "so", "{\"query\":\"手机\",\"result\":[{\"word\":\"手机壳\"},{\"word\":\"手机 b\",\"obdata\":\"x\"}],\"version\":\"1\"}",
     "application/json; charset=utf-8", true, {"手机壳", "手机 b"}},
    {"SoEscapedCharacters", "so", "{\"query\":\"x\",\"result\":[{\"word\":\"\\u624b\\u673a \\\"q\\\"\"}]}", "", true,
     {"手机 \"q\""}},
    {"SoEmptyList", "so", "{\"query\":\"x\",\"result\":[],\"version\":\"1\"}", "", true, {}},
    // 360 always sends its list; an answer without it is not 360's.
    {"SoNoListKeyIsBroken", "so", "{\"query\":\"x\",\"version\":\"1\"}", "", false, {}},
    {"SoEmptyObjectIsBroken", "so", "{}", "", false, {}},
    {"SoNullListIsBroken", "so", "{\"query\":\"x\",\"result\":null}", "", false, {}},
    {"SoCutOff", "so", "{\"query\":\"x\",\"result\":[{\"wo", "", false, {}},
    {"SoNotAnObject", "so", "[1,2]", "", false, {}},
    {"Sogou", "sogou", GbkBody("window.sogou.sug([\"手机\",[\"手机壳\",\"手机 c\"],[\"0;0;0;0\",\"0;0;0;0\"],[],[]],-1);"),
     "text/javascript; charset=GBK", true, {"手机壳", "手机 c"}},
    {"SogouDeclaredUtf8", "sogou", "window.sogou.sug([\"x\",[\"价格\"],[\"0;0;0;0\"],[],[]],-1);",
     "text/javascript; charset=utf-8", true, {"价格"}},
    {"SogouEmptyList", "sogou", "window.sogou.sug([\"x\",[],[],[],[]],-1);", "", true, {}},
    {"SogouNoList", "sogou", "window.sogou.sug([\"x\"],-1);", "", true, {}},
    {"SogouCutOff", "sogou", "window.sogou.sug([\"x\",[\"a\",", "", false, {}},
    {"Bing",
     "bing",
     "if(typeof callback == 'function') callback({\"AS\":{\"Query\":\"x\",\"FullResults\":1,\"Results\":[{\"Type\":\"AS\","
     "\"Suggests\":[{\"Txt\":\"手机壳\",\"Type\":\"AS\",\"Sk\":\"\"},{\"Txt\":\"x d\",\"Type\":\"AS\"}]}]}} /* pageview_candidate */);",
     "text/javascript; charset=utf-8", true, {"手机壳", "x d"}},
    {"BingSeveralResultGroups", "bing",
     "callback({\"AS\":{\"Results\":[{\"Suggests\":[{\"Txt\":\"a\"}]},{\"Suggests\":[{\"Txt\":\"b\"}]}]}});", "", true,
     {"a", "b"}},
    {"BingEmptySuggestionList", "bing",
     "callback({\"AS\":{\"Query\":\"x\",\"FullResults\":1,\"Results\":[{\"Type\":\"AS\",\"Suggests\":[]}]}});", "",
     true, {}},
    {"BingNoResults", "bing", "callback({\"AS\":{\"Query\":\"x\",\"FullResults\":0}} /* c */);", "", true, {}},
    {"BingWithoutAsIsBroken", "bing", "callback({\"Query\":\"x\"});", "", false, {}},
    {"BingEmptyAsIsBroken", "bing", "callback({\"AS\":{}});", "", false, {}},
    {"BingPromisingResultsWithoutThemIsBroken", "bing", "callback({\"AS\":{\"Query\":\"x\",\"FullResults\":1}});", "",
     false, {}},
    {"BingCutOff", "bing", "callback({\"AS\":{\"Query\":\"x\",\"Results\":[{\"Sugg", "", false, {}},
    {"DeeplyNestedBracketsAreBroken", "sogou", std::string(100000, '[') + std::string(100000, ']'), "", false, {}},
    {"UnclosedBracketsAreBroken", "sogou", "window.sogou.sug(" + std::string(100000, '['), "", false, {}},
    {"AnswerOverOneMebibyteIsBroken", "so",
     "{\"query\":\"x\",\"result\":[{\"word\":\"" + std::string(1100000, 'a') + "\"}]}", "", false, {}},
    {"HiddenControlsAreDropped", "so",
     "{\"query\":\"x\",\"result\":[{\"word\":\"a\u0085b\u202ec\u2066d\u009fe\"}]}", "", true, {"abcde"}},
};

class SuggestionAnswerTest : public testing::TestWithParam<AnswerCase> {};

// A broken answer must carry a reason and no items, even when part of a list was parsed before the
// break. A readable one must give the titles in their order.
TEST_P(SuggestionAnswerTest, IsReadOrRefusedAsBroken)
{
    const AnswerCase& c = GetParam();
    // The body's chars go in as raw bytes, so GBK bodies reach the reader unconverted.
    const SourceAnswer answer = ReadSuggestions(c.source, Bytes(c.body.begin(), c.body.end()), c.contentType);
    EXPECT_EQ(answer.readable, c.readable) << answer.problem;
    if (!c.readable) {
        EXPECT_FALSE(answer.problem.empty());
        EXPECT_TRUE(answer.items.empty());
        return;
    }
    std::vector<std::string> titles;
    for (const PageItem& item : answer.items)
        titles.push_back(item.title);
    EXPECT_EQ(titles, c.titles);
}

INSTANTIATE_TEST_SUITE_P(Table, SuggestionAnswerTest, testing::ValuesIn(answerCases),
                         [](const auto& info) { return info.param.name; });

// The 360 list breaks at an escape control byte, an invalid byte and 5000 z's. The quoted reason
// must stay within 300 bytes and contain neither raw byte.
TEST(SuggestionAnswer, ABrokenAnswerIsQuotedEscapedAndShortInItsReason)
{
    const std::string body = "{\"query\":\"x\",\"result\":[" + std::string("\x1b[31m\xff") + std::string(5000, 'z') + "]}";
    const SourceAnswer answer = ReadSuggestions("so", Bytes(body.begin(), body.end()), "");
    EXPECT_FALSE(answer.readable);
    EXPECT_LE(answer.problem.size(), 300u) << answer.problem;
    EXPECT_EQ(answer.problem.find('\x1b'), std::string::npos) << answer.problem;
    EXPECT_EQ(answer.problem.find('\xff'), std::string::npos) << answer.problem;
}

// pn is passed to MineRequestUrl and appears as the pn parameter in the zhidao URL. url is the
// expected request, or empty when the keyword must not be asked at all.
struct UrlCase {
    std::string name;
    std::string source;
    std::string keyword;
    int pn;
    std::string url;
};

// Every keyword byte is percent-escaped, ASCII letters too. GBK hosts get GBK bytes, with GB18030
// for what GBK lacks, and UTF-8 hosts get UTF-8 bytes. An empty expected URL means the builder
// returns no request.
const std::vector<UrlCase> urlCases = {
    {"ZhidaoIsTheClassicSearchRequest", "zhidao", "手机", 20,
     "http://zhidao.baidu.com/search?word=%CA%D6%BB%FA&lm=0&rn=10&sort=0&ie=gbk&pn=20"},
    {"BaiduAsksInGbkEveryByteEscaped", "baidu", "手机 a", 0,
     "http://suggestion.baidu.com/su?wd=%CA%D6%BB%FA%20%61&p=3&cb=window.baidu.sug"},
    {"SoAsksInUtf8", "so", "手机", 0,
     "http://sug.so.360.cn/suggest?word=%E6%89%8B%E6%9C%BA&encodein=utf-8&encodeout=utf-8&format=json"},
    {"SogouAsksInGbk", "sogou", "手机", 0, "http://w.sugg.sogou.com/sugg/ajaj_json.jsp?key=%CA%D6%BB%FA&type=web"},
    {"BingAsksInUtf8", "bing", "a&b", 0, "http://api.bing.com/qsonhs.aspx?type=cb&q=%61%26%62&cb=callback"},
    {"AnEmojiGoesToGbkHostsInGb18030", "baidu", "\xF0\x9F\x98\x80", 0,
     "http://suggestion.baidu.com/su?wd=%94%39%FC%36&p=3&cb=window.baidu.sug"},
    // U+E78D is one of the few characters GBK and GB18030 both lack: a '?' would ask another word.
    {"GbkHostsAreNotAskedWhatGbkCannotHold", "sogou", "a\xEE\x9E\x8D", 0, ""},
    {"Utf8HostsAreAskedWhatGbkCannotHold", "so", "a\xEE\x9E\x8D", 0,
     "http://sug.so.360.cn/suggest?word=%61%EE%9E%8D&encodein=utf-8&encodeout=utf-8&format=json"},
};

class RequestUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrlTest, IsBuilt)
{
    const UrlCase& c = GetParam();
    // Compared as whole strings, so parameter order and escaping must match exactly.
    EXPECT_EQ(MineRequestUrl(c.source, c.keyword, c.pn), c.url);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestUrlTest, testing::ValuesIn(urlCases),
                         [](const auto& info) { return info.param.name; });

struct KnownCase {
    std::string name;
    std::string content;  // the file's bytes
};

// The same three lines in three encodings and line endings. Blank lines and surrounding spaces
// must go, while inner spaces stay, as in "手机 价格".
const std::vector<KnownCase> knownCases = {
    {"Utf8", "手机壳\n  手机 价格 \n\nwifi\n"},
    {"Utf8WithByteOrderMarkAndCrLf", "\xEF\xBB\xBF手机壳\r\n手机 价格\r\nwifi\r\n"},
    {"GbkAsTheWordListFileIsWritten", Gbk("手机壳\r\n手机 价格\r\nwifi")},
};

class KnownListTest : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownListTest, GivesTheSameKeywordsWhateverTheEncoding)
{
    TempFolder folder;
    const std::string path = folder.File("known.txt");
    // Written in binary, so CR LF and the byte order mark reach the file unchanged.
    std::ofstream(path, std::ios::binary) << GetParam().content;
    // Starts false, so a true afterwards shows that ReadKnownList set it.
    bool readable = false;
    const std::vector<Text> known = ReadKnownList(path, readable);
    EXPECT_TRUE(readable);
    EXPECT_EQ(known, (std::vector<std::string>{"手机壳", "手机 价格", "wifi"}));
}

INSTANTIATE_TEST_SUITE_P(Table, KnownListTest, testing::ValuesIn(knownCases),
                         [](const auto& info) { return info.param.name; });

TEST(KnownList, AMissingFileIsUnreadable)
{
    TempFolder folder;
    // Starts true, so a false afterwards shows that ReadKnownList cleared it.
    bool readable = true;
    // A missing file gives an empty list as well as the cleared flag.
    EXPECT_TRUE(ReadKnownList(folder.File("none.txt"), readable).empty());
    EXPECT_FALSE(readable);
}

// Writes one request with two items and one written keyword, then appends a line with no ending,
// as a kill in mid-write would leave it. Reopening must keep the complete records, drop the
// partial line, and put the next record on a line of its own.
TEST(MineStateFile, KeepsRequestsAndWrittenKeywordsAcrossRunsAndDropsACutOffLine)
{
    TempFolder folder;
    const std::string path = folder.File("state");
    std::string problem;
    {
        MineState state;
        ASSERT_TRUE(state.Open(path, problem)) << problem;
        // Tabs, line breaks and backslashes inside a field.
        EXPECT_TRUE(state.RecordRequest("http://a/1", {{"k\t1", "x\ny\\z"}, {"表", ""}}));
        EXPECT_TRUE(state.RecordWritten("k 1"));
    }
    // No trailing newline, so this line reads as cut off.
    std::ofstream(path, std::ios::binary | std::ios::app) << "R\thttp://a/2\tcut";
    MineState state;
    ASSERT_TRUE(state.Open(path, problem)) << problem;
    ASSERT_EQ(state.CompletedRequests().size(), 1u);
    const auto& items = state.CompletedRequests().at("http://a/1").items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "k\t1");
    EXPECT_EQ(items[0].answer, "x\ny\\z");
    EXPECT_EQ(items[1].title, "表");
    // Written keys are stored folded by KeywordKey, so "K 1" finds the recorded "k 1".
    EXPECT_EQ(state.WrittenKeys().count(KeywordKey("K 1")), 1u);
    EXPECT_TRUE(state.RecordRequest("http://a/3", {}));
    const auto content = testsupport::ReadWholeFile(path);
    ASSERT_TRUE(content);
    // The cut-off text is gone from the file itself, not only from what was read back.
    EXPECT_EQ(content->find("cut"), std::string::npos);
    EXPECT_NE(content->find("\nR\thttp://a/3\n"), std::string::npos);
}

// A file without the state header is refused with a reason and left exactly as it was.
TEST(MineStateFile, AFileOfAnotherKindIsNotTakenForOne)
{
    TempFolder folder;
    const std::string path = folder.File("notes.txt");
    std::ofstream(path) << "my notes\n";
    MineState state;
    std::string problem;
    EXPECT_FALSE(state.Open(path, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(testsupport::ReadWholeFile(path), "my notes\n");
}

// Claim keeps the run's format and output. While that claim is still held, a second MineState in
// the same process can Open the same path and add records, and a later Claim reads back what both
// of them wrote.
TEST(MineStateFile, KeepsTheRunsFormatAndOutputAndSharesItsLockWithinTheProcess)
{
    TempFolder folder;
    const std::string path = folder.File("state");
    std::string problem;
    MineState claim;
    ASSERT_TRUE(claim.Claim(path, problem)) << problem;
    // A freshly claimed file holds no records yet.
    EXPECT_FALSE(claim.HasRecords());
    EXPECT_TRUE(claim.RecordFormat("csv"));
    // The output path holds a tab to test field escaping, beside a size of 42 and the hash of a
    // first line.
    EXPECT_TRUE(claim.RecordOutput({"/tmp/a\tb.csv", 42, FirstLineHash("keyword")}));
    {
        // The run opens the file again while the front-end holds it: one process, one lock.
        MineState run;
        ASSERT_TRUE(run.Open(path, problem)) << problem;
        EXPECT_TRUE(run.RecordWritten("k"));
    }
    // claim is still alive here, so this Claim also succeeds within the same process.
    MineState again;
    EXPECT_TRUE(again.Claim(path, problem)) << problem;
    EXPECT_EQ(again.Format(), "csv");
    ASSERT_TRUE(again.Output());
    EXPECT_EQ(again.Output()->path, "/tmp/a\tb.csv");
    EXPECT_EQ(again.Output()->size, 42u);
    EXPECT_EQ(again.Output()->firstLineHash, FirstLineHash("keyword"));
    // True now, because run recorded a written keyword.
    EXPECT_TRUE(again.HasRecords());
}

// A file holding only the start of the header counts as new: Open writes the full current header
// in its place.
TEST(MineStateFile, AHeaderCutShortByAKillIsWrittenAgain)
{
    TempFolder folder;
    const std::string path = folder.File("state");
    std::ofstream(path, std::ios::binary) << "karvelo-mine-st";
    MineState state;
    std::string problem;
    ASSERT_TRUE(state.Open(path, problem)) << problem;
    EXPECT_EQ(testsupport::ReadWholeFile(path), "karvelo-mine-state 2\n");
}

// A new file gets the current header, then one tab-separated line per record: R with the URL,
// title and answer, and W with the written keyword, all in UTF-8.
TEST(MineStateFile, ANewFileKeepsItsTextsInUtf8)
{
    TempFolder folder;
    const std::string path = folder.File("state");
    std::string problem;
    MineState state;
    ASSERT_TRUE(state.Open(path, problem)) << problem;
    EXPECT_TRUE(state.RecordRequest("http://a/1", {{"手机壳", "答"}}));
    EXPECT_TRUE(state.RecordWritten("手机壳"));
    EXPECT_EQ(testsupport::ReadWholeFile(path), "karvelo-mine-state 2\nR\thttp://a/1\t手机壳\t答\nW\t手机壳\n");
}

// A run begun by a version that kept GBK goes on: its records read as UTF-8, and what is added is
// written in GBK, so the file stays one encoding throughout.
TEST(MineStateFile, AFileAnOlderVersionBeganInGbkIsResumedAndStaysGbk)
{
    TempFolder folder;
    const std::string path = folder.File("state");
    // A version 1 header followed by GBK fields, as the older format kept them.
    std::ofstream(path, std::ios::binary) << "karvelo-mine-state 1\nR\thttp://a/1\t" << Gbk("手机壳") << "\t"
                                          << Gbk("表") << "\nW\t" << Gbk("手机 壳") << "\n";
    std::string problem;
    {
        MineState state;
        ASSERT_TRUE(state.Open(path, problem)) << problem;
        const auto& items = state.CompletedRequests().at("http://a/1").items;
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].title, "手机壳");
        EXPECT_EQ(items[0].answer, "表");
        // The double space folds to one, so the key finds the keyword read back from GBK.
        EXPECT_EQ(state.WrittenKeys().count(KeywordKey("手机  壳")), 1u);
        // Additions to a version 1 file are written in GBK, matching what is already there.
        EXPECT_TRUE(state.RecordRequest("http://a/2", {{"价格", ""}}));
        EXPECT_TRUE(state.RecordWritten("价格"));
    }
    const auto content = testsupport::ReadWholeFile(path);
    ASSERT_TRUE(content);
    // The raw file holds the new lines as GBK bytes; the empty answer leaves a tab right before
    // the newline.
    EXPECT_NE(content->find("R\thttp://a/2\t" + Gbk("价格") + "\t\nW\t" + Gbk("价格") + "\n"), std::string::npos);
    MineState again;
    // Reopened, the added GBK lines read back as UTF-8 like the older ones.
    ASSERT_TRUE(again.Open(path, problem)) << problem;
    EXPECT_EQ(again.CompletedRequests().at("http://a/2").items.at(0).title, "价格");
    EXPECT_EQ(again.WrittenKeys().count(KeywordKey("价格")), 1u);
}

}  // namespace
}  // namespace karvelo
