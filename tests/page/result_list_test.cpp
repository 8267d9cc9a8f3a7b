// A keyword's result list read from a result page: question ids in rank order, from both markups.
#include "page/result_list.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gbk.h"

namespace karvelo {
namespace {

using testsupport::Gbk;
using Ids = std::vector<std::string>;

// One result of the classic markup, as the site sent it before its redesign.
std::string ClassicResult(const std::string& href)
{
    return "<dl class=\"dl\"><dt class=\"dt mb-4 line\"><a href=\"" + href +
           "\" target=\"_blank\" class=\"ti\" data-log=\"fr:search,pos:1,st:0\">" + Gbk("<em>手机</em>问题") +
           "</a></dt><dd class=\"dd answer\"><i class=\"i-answer-text\">" + Gbk("答：回答") + "</i></dd></dl>\n";
}

// One result block of today's markup; `blockClass` "dl ec-oad" makes it an advertisement.
std::string TodayResult(const std::string& href, const std::string& blockClass = "dl")
{
    return "<dl class=\"" + blockClass + "\" data-rank=\"1\"><dt class=\"dt mb-4 line\"><a href=\"" + href +
           "\" data-log=\"fm:as,pos:ti,st:0,title:q\" target=\"_blank\" class=\"ti\">" + Gbk("<em>手机</em>问题") +
           "</a></dt><dd class=\"dd answer\"><i class=\"i-answer-text\">" + Gbk("答：") + "</i>" + Gbk("回答") +
           "</dd></dl>\n";
}

std::string Page(const std::string& results) { return "<html><body><div class=\"list\">" + results + "</div></body></html>"; }


// Today's markup blocks for the ids from to from + count - 1, each link with a query after .html,
// so the reader has to stop the id at the extension.
std::string ManyToday(int from, int count)
{
    std::string results;
    for (int i = from; i < from + count; ++i)
        results += TodayResult("http://zhidao.baidu.com/question/" + std::to_string(i) + ".html?fr=iks&word=x");
    return results;
}

// One row: the page, the reading state it should give and the question ids expected, in rank
// order.
struct ListCase {
    const char* name;
    std::string page;
    ResultList::Reading reading;
    Ids ids;
};

// gtest picks this printer for the parameter type through the namespace, so a failure prints only
// the case name instead of the whole page.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ResultListReading : public testing::TestWithParam<ListCase> {};

TEST_P(ResultListReading, GivesTheQuestionIdsInRankOrder)
{
    const ResultList list = ReadResultList(GetParam().page);
    EXPECT_EQ(list.reading, GetParam().reading);
    EXPECT_EQ(list.questionIds, GetParam().ids);
}

using enum ResultList::Reading;

// Rows cover both markups and their edge cases: tags, attributes and addresses in capitals read
// alike; a block whose class adds ec-oad is skipped; links off the question host or without the
// /question/digits.html form are ignored; fourteen results give only the first ten ids; the same
// question with another query counts once, at its first rank; a no-result page gives NoResults,
// while results the reader cannot place, here links of another form or a section instead of a dl
// block, give Unreadable.
const ListCase listCases[] = {
    {"ClassicMarkup",
     Page(ClassicResult("http://zhidao.baidu.com/question/31.html") + ClassicResult("/question/7.html")), Read,
     {"31", "7"}},
    {"TodaysMarkup", Page(ManyToday(100, 3)), Read, {"100", "101", "102"}},
    {"TodaysMarkupInCapitals",
     Page("<DL CLASS=\"dl\"><DT><A HREF=\"HTTPS://ZHIDAO.BAIDU.COM/QUESTION/55.HTML\" CLASS=\"ti\">x</A></DT></DL>"),
     Read, {"55"}},
    {"AdvertisementBlocksAreLeftOut",
     Page(TodayResult("http://zhidao.baidu.com/question/1.html") +
          TodayResult("http://zhidao.baidu.com/question/666.html", "dl ec-oad") +
          TodayResult("http://zhidao.baidu.com/question/2.html")),
     Read, {"1", "2"}},
    {"LinksToNoQuestionAreLeftOut",
     Page(TodayResult("http://e.baidu.com/?id=9") + TodayResult("http://zhidao.baidu.com/question/3.html") +
          TodayResult("http://other.example/question/4.html") + TodayResult("/question/5/answers")),
     Read, {"3"}},
    {"AtMostTheFirstTen", Page(ManyToday(1, 14)), Read, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {"AQuestionShownTwiceCountsOnce",
     Page(TodayResult("/question/8.html") + TodayResult("/question/8.html?fr=qlquick") + TodayResult("/question/9.html")),
     Read, {"8", "9"}},
    {"APageWithoutResultsIsAnEmptyList",
     "<html><body><div class=\"no-result\">" + Gbk("抱歉，暂时没有找到相关的问题") + "</div></body></html>", NoResults, {}},
    {"ResultsWithoutQuestionLinksAreUnreadable",
     Page(TodayResult("http://zhidao.baidu.com/q?qid=12") + TodayResult("http://zhidao.baidu.com/q?qid=13")),
     Unreadable, {}},
    {"ATitleLinkWithoutItsClassIsReadByItsQuestion",
     Page("<dl class=\"dl\"><dt><a href=\"/search?word=x\">x</a><a href=\"/question/61.html\">x</a></dt></dl>"
          "<dl class=\"dl\"><dt><a href=\"/question/62.html\" class=\"title\">x</a></dt></dl>"),
     Read, {"61", "62"}},
    {"QuestionLinksInUnknownBlocksAreUnreadable",
     "<html><body><section class=\"result\"><a href=\"/question/77.html\" class=\"title\">x</a></section></body></html>",
     Unreadable, {}},
};

// The name is copied into a std::string because the generator must return one and the row holds
// only a character pointer.
INSTANTIATE_TEST_SUITE_P(Table, ResultListReading, testing::ValuesIn(listCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
    const char* name;
    std::string href;
    std::string id;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class QuestionLink : public testing::TestWithParam<LinkCase> {};

// An empty string means the link names no question.
TEST_P(QuestionLink, NamesItsQuestionOrNone) { EXPECT_EQ(QuestionIdOfLink(GetParam().href), GetParam().id); }

// The host may be absent, scheme-relative, over http or https, or the mobile subdomain, but has to
// match exactly, so a longer host ending elsewhere or a prefix before the name is refused; the id
// must be one or more digits followed directly by .html, and a query after it is ignored.
const LinkCase linkCases[] = {
    {"FullAddress", "http://zhidao.baidu.com/question/2139530384541437988.html", "2139530384541437988"},
    {"SecureWithQuery", "https://zhidao.baidu.com/question/42.html?fr=iks&word=a", "42"},
    {"SchemeRelative", "//zhidao.baidu.com/question/42.html", "42"},
    {"PathOnly", "/question/42.html", "42"},
    {"MobileHost", "http://m.zhidao.baidu.com/question/42.html", "42"},
    {"AnotherSite", "http://zhidao.baidu.com.evil.example/question/42.html", ""},
    {"LookalikeHost", "http://notzhidao.baidu.com/question/42.html", ""},
    {"NoDigits", "/question/.html", ""},
    {"LettersAfterTheDigits", "/question/42abc.html", ""},
    {"ASearchLink", "/search?word=x", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, QuestionLink, testing::ValuesIn(linkCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvelo
