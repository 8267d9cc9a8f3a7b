// Groups an editor would keep: topic words set aside, content roots, leftovers by intent, two
// levels, synonyms.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/analyser.h"
#include "analysis/synonyms.h"
#include "tests/analysis/analysis_support.h"

namespace karvelo {
namespace {

// ---- topics, leftovers, two levels, synonyms ---------------------------------------------------

// A list as people type it: most keywords name its topic, 空气净化器; a few pages below it.
std::vector<std::string> PurifierList()
{
    return {"空气净化器 滤芯 更换", "空气净化器 滤芯 多久 换", "空气净化器 滤芯 清洗", "空气净化器 噪音 大",
            "空气净化器 噪音 怎么办", "空气净化器 品牌", "空气净化器 品牌 排行", "空气净化器 多少钱",
            "空气净化器 价格", "空气净化器 有用 吗", "甲醛 空气净化器 滤芯"};
}

// No keyword of the result holds any of `words` as a root.
void ExpectNoRoot(const std::vector<KeywordAnalysis>& result, std::initializer_list<std::string_view> words)
{
    for (const KeywordAnalysis& keyword : result)
        for (const std::string& root : keyword.roots)
            for (std::string_view word : words)
                EXPECT_NE(root, word) << keyword.keyword;
}

std::map<std::string, std::string> GroupsOf(const std::vector<KeywordAnalysis>& result)
{
    std::map<std::string, std::string> groups;
    for (const KeywordAnalysis& keyword : result)
        groups[keyword.keyword] = keyword.group;
    return groups;
}

TEST(Topics, APlainListsTopicWordsNameNoGroup)
{
    const auto groups = GroupsOf(Analyse(PurifierList()));
    EXPECT_EQ(groups.at("空气净化器 滤芯 更换"), "滤芯");
    EXPECT_EQ(groups.at("甲醛 空气净化器 滤芯"), "滤芯");
    // Cue words name no group; a keyword with no other root goes to its topic's intent page. The
    // brands in general are what the comparison page is about.
    EXPECT_EQ(groups.at("空气净化器 品牌 排行"), "空气净化器 › 比较");
    EXPECT_EQ(groups.at("空气净化器 多少钱"), "空气净化器 › 价格");
    EXPECT_EQ(groups.at("空气净化器 价格"), "空气净化器 › 价格");
}

// A plain list's topic word is its seed: its pieces name no group either (猫 of 猫粮).
TEST(Topics, APlainListsTopicWordsPiecesNameNoGroup)
{
    const auto result = Analyse({"猫粮 保质期", "猫粮 保质期 多久", "幼猫 猫粮 推荐", "幼猫 猫粮 哪个 好", "猫 一天 几顿 猫粮",
                                 "猫 不爱 猫粮", "猫粮 成分", "猫粮 成分 表", "猫粮 储存", "猫粮 储存 方法"});
    ExpectNoRoot(result, {"猫粮", "猫", "粮"});
}

TEST(Topics, TheSeedAndItsPiecesNameNoGroup)
{
    const auto result = Analyse({"二手车 过户", "二手 车 过户 费用", "车 过户 流程", "二手车 估价"}, 2, "二手车");
    ExpectNoRoot(result, {"二手车", "二手", "车"});
    EXPECT_EQ(GroupsOf(result).at("二手 车 过户 费用"), "过户");
}

// A word holding a topic word with a word of its own beside it is the topic (高血压 患者); with one
// character more it is another thing (血压计), a page of its own.
TEST(Topics, AWordHoldingATopicWordNamesAPageWhenItIsAnotherThing)
{
    const auto result = Analyse({"血压计 哪个 好", "血压计 怎么 用", "电子 血压计 准 吗", "高血压患者 饮食",
                                 "高血压患者 饮食 禁忌", "高血压 饮食"},
                                2, "高血压");
    const auto groups = GroupsOf(result);
    EXPECT_EQ(groups.at("血压计 哪个 好"), "血压计");
    EXPECT_EQ(groups.at("电子 血压计 准 吗"), "血压计");
    EXPECT_EQ(groups.at("高血压患者 饮食"), "饮食");
    ExpectNoRoot(result, {"高血压患者"});
}

// To take the test (考驾照) is the topic itself, not a page beside it.
TEST(Topics, AVerbJoinedToTheSeedIsTheTopic)
{
    const auto result = Analyse({"考驾照 体检 多少钱", "考驾照 体检 项目", "考驾照 报名 流程", "考驾照 报名 条件",
                                 "驾照 体检 医院", "驾照 报名 网上", "驾照 补办", "驾照 补办 流程", "驾照 扣分 查询",
                                 "驾照 扣分 规则", "驾照 换证", "驾照 换证 流程", "驾照 年审", "驾照 年审 时间",
                                 "驾照 照片", "驾照 照片 要求", "驾照 实习期", "驾照 实习期 规定"},
                                2, "驾照");
    const auto groups = GroupsOf(result);
    EXPECT_EQ(groups.at("考驾照 体检 多少钱"), "体检");
    EXPECT_EQ(groups.at("考驾照 报名 条件"), "报名");
    ExpectNoRoot(result, {"考驾照"});
}

// 狗狗 is the dog of 狗粮 said fondly: the topic, not a page that gathers every dog's question.
TEST(Topics, ATopicWordSaidTwiceIsTheTopic)
{
    const auto result = Analyse({"狗狗 不吃 狗粮 怎么办", "狗狗 一天 吃 多少 狗粮", "狗狗 换粮 几天", "狗粮 换粮 方法",
                                 "幼犬 狗粮 推荐", "幼犬 狗粮 泡 多久", "狗粮 价格", "狗粮 多少钱 一斤", "狗粮 保质期",
                                 "狗粮 保质期 多久", "冻干 狗粮", "冻干 狗粮 好 吗"},
                                2, "狗粮");
    const auto groups = GroupsOf(result);
    EXPECT_EQ(groups.at("狗狗 换粮 几天"), "换粮");
    ExpectNoRoot(result, {"狗狗"});
}

// A keyword holds its seed whole: a word the character model made across the seed's edge is cut
// again on each side of it, so that neither the topic nor the word beside it is lost.
struct SeedCutCase {
    const char* name;
    const char* seed;
    const char* keyword;
    const char* words;
};

class SeedCut : public testing::TestWithParam<SeedCutCase> {};

TEST_P(SeedCut, KeepsTheSeedAndTheWordBesideIt)
{
    const auto result = Analyse({GetParam().keyword}, 2, GetParam().seed);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(Joined(result[0].words), GetParam().words);
}

const SeedCutCase seedCutCases[] = {
    {"a_word_across_the_seeds_end", "雅思", "雅思考不过怎么办", "雅思|考|不过|怎么办"},
    {"a_compound_across_the_seeds_end", "新能源汽车", "新能源汽车保险多少钱", "新能源|汽车|保险|多少钱"},
    {"every_time_the_seed_is_written", "雅思", "雅思考完雅思考不过", "雅思|考完|雅思|考|不过"},
    {"a_word_holding_the_whole_seed_stays", "雅思", "雅思考试时间", "雅思考试|时间"},
    {"without_a_seed_the_dictionary_decides", "", "雅思考不过怎么办", "雅|思考|不过|怎么办"},
    {"a_seed_the_keyword_lacks", "托福", "雅思考不过怎么办", "雅|思考|不过|怎么办"},
};

INSTANTIATE_TEST_SUITE_P(Topics, SeedCut, testing::ValuesIn(seedCutCases),
                         [](const testing::TestParamInfo<SeedCutCase>& info) { return std::string(info.param.name); });

// A short name of the seed spreads over the topic's pages: its keywords go to them. A page of its
// own (体检) holds keywords that fit nowhere else, and stays.
TEST(Topics, AWordAcrossTheTopicsPagesNamesNoGroup)
{
    const auto groups = GroupsOf(Analyse(
        {"公务员考试 报名 流程", "公务员考试 报名 入口", "公务员考试 面试 技巧", "公务员考试 面试 流程",
         "公务员考试 成绩 查询", "公务员考试 成绩 排名", "公务员考试 行测 技巧", "公务员考试 行测 题型",
         "公务员考试 申论 范文", "公务员考试 申论 题型", "公务员考试 难度", "公务员考试 科目",
         "公务员考试 年龄 限制", "公务员考试 学历 要求", "公务员考试 真题", "国考 报名 条件", "国考 面试 名单",
         "国考 成绩 公布", "国考 行测 分数", "国考 申论 分数", "公务员 体检 标准", "公务员 体检 项目",
         "公务员 体检 不合格", "公务员 体检 费用", "公务员 体检 纹身"},
        2, "公务员考试"));
    EXPECT_EQ(groups.at("国考 报名 条件"), "报名");
    EXPECT_EQ(groups.at("国考 面试 名单"), "面试");
    EXPECT_EQ(groups.at("国考 申论 分数"), "申论");
    EXPECT_EQ(groups.at("公务员 体检 纹身"), "体检");
}

// 吃 before 猫粮 is what cat food is for, not a page: the old cat and the pregnant one are.
TEST(Topics, AVerbOfTheTopicNamesNoGroup)
{
    const auto groups = GroupsOf(Analyse(
        {"老年 猫 吃 什么 猫粮", "老年 猫 吃 多少 猫粮", "肾病 猫 吃 什么 猫粮", "肾病 猫 能 吃 猫粮 吗",
         "怀孕 猫 吃 什么 猫粮", "怀孕 猫 吃 多少 猫粮", "狗 能 吃 猫粮 吗", "人 能 吃 猫粮 吗", "猫粮 保质期",
         "猫粮 保质期 多久", "猫粮 成分 表", "猫粮 成分 分析", "猫粮 泡水", "猫粮 泡水 好 吗", "猫粮 储存",
         "猫粮 储存 方法", "猫粮 批发", "猫粮 批发 市场", "猫粮 代理", "猫粮 代理 加盟", "猫粮 颗粒 大小", "猫粮 颗粒",
         "猫粮 英文", "梦见 猫粮", "猫粮 图片", "猫粮 品牌", "猫粮 品牌 排行", "猫粮 密封 桶", "猫粮 密封 罐",
         "猫粮 试吃 装"},
        2, "猫粮"));
    EXPECT_EQ(groups.at("老年 猫 吃 什么 猫粮"), "老年");
    EXPECT_EQ(groups.at("肾病 猫 能 吃 猫粮 吗"), "肾病");
    EXPECT_EQ(groups.at("怀孕 猫 吃 多少 猫粮"), "怀孕");
}

// A brand the dictionary knows spreads over the pages too, but keeps a page of its own.
TEST(Topics, ABrandAcrossTheTopicsPagesKeepsItsGroup)
{
    const auto groups = GroupsOf(Analyse(
        {"手机 电池 更换", "手机 电池 鼓包", "手机 屏幕 碎了", "手机 屏幕 维修", "手机 内存 不够", "手机 内存 清理",
         "华为 电池 多少钱", "华为 屏幕 多大", "华为 内存 多大", "华为 系统 更新", "华为 发热 严重", "手机 壁纸",
         "手机 壁纸 高清", "手机 铃声", "手机 铃声 设置", "手机 贴膜", "手机 贴膜 教程", "手机 支架", "手机 支架 推荐",
         "手机 信号 差", "手机 信号 增强", "手机 充电器", "手机 充电器 快充"},
        2, "手机"));
    EXPECT_EQ(groups.at("华为 电池 多少钱"), "华为");
    EXPECT_EQ(groups.at("手机 电池 鼓包"), "电池");
}

TEST(Topics, SeedsAreGroupedApartAndASharedRootCarriesItsSeed)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin(), 2, {});
    analyser.Add({{"咖啡 产地", "咖啡", {}}, {"咖啡 产地 排行", "咖啡", {}}, {"奶粉 产地", "奶粉", {}},
                  {"奶粉 产地 进口", "奶粉", {}}, {"奶粉 成分", "奶粉", {}}, {"奶粉 成分 表", "奶粉", {}}});
    EXPECT_EQ(analyser.GroupOf(0), "咖啡 › 产地");
    EXPECT_EQ(analyser.GroupOf(2), "奶粉 › 产地");
    EXPECT_EQ(analyser.GroupOf(4), "成分");
}

TEST(Roots, ArePartsOfSpeechThatNameAPage)
{
    // 买 (a plain one-character verb) loses to the noun; a numeral and an emoji are no roots.
    const auto result = Analyse({"🔥 买 一 耳机", "🔥 买 一 耳机 推荐"});
    const std::vector<std::string>& roots = result[0].roots;
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "耳机"), 1) << Joined(roots);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "一"), 0) << Joined(roots);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "🔥"), 0) << Joined(roots);
    EXPECT_EQ(result[0].group, "耳机");
}

// The stock dictionary calls 二手 a numeral; second-hand goods are a page of their own.
TEST(Roots, SecondHandNamesAPage)
{
    const auto groups = GroupsOf(Analyse({"二手笔记本电脑", "二手 笔记本 值得买 吗", "笔记本电脑 电池"}, 2, "笔记本电脑"));
    EXPECT_EQ(groups.at("二手笔记本电脑"), "二手");
}

// The dictionary lacks the drug and cuts it into 二甲, 双 and 胍, which always stand together: its
// keywords are one page, named by the whole word; the words as cut stay as they were.
TEST(Roots, FragmentsThatAlwaysStandTogetherAreOneWord)
{
    const auto result = Analyse({"二甲双胍多少钱一盒", "二甲双胍的副作用", "二甲双胍什么时候吃", "糖尿病 饮食",
                                 "糖尿病 饮食 禁忌", "糖尿病 症状"},
                                2, "糖尿病");
    const auto groups = GroupsOf(result);
    EXPECT_EQ(groups.at("二甲双胍的副作用"), "二甲双胍");
    EXPECT_EQ(groups.at("二甲双胍什么时候吃"), "二甲双胍");
    EXPECT_EQ(Joined(result[1].words), "二甲|双|胍|的|副作用");
}

// 正常 is "normal", not the adverb the stock dictionary calls it: what a normal blood pressure is
// makes a page.
TEST(Roots, NormalNamesAPage)
{
    const auto groups = GroupsOf(Analyse({"血压多少算正常", "血压正常值是多少", "老年人血压正常范围", "高血压 症状"}, 2, "高血压"));
    EXPECT_EQ(groups.at("血压多少算正常"), "正常");
    EXPECT_EQ(groups.at("老年人血压正常范围"), "正常");
}

// 正常值 weighs more than the adjective it holds, but the keywords that hold 正常 are more: what is
// normal, its values among it, is one page.
TEST(Roots, AWordGoesWithItsPieceThatMoreKeywordsHold)
{
    const auto groups = GroupsOf(Analyse({"血压正常值是多少", "血糖正常值", "老年人血压正常值", "血压多少算正常",
                                          "血压正常范围", "高血压 症状", "高血压 症状 表现"},
                                         2, "高血压"));
    EXPECT_EQ(groups.at("血压正常值是多少"), "正常");
    EXPECT_EQ(groups.at("血压多少算正常"), "正常");
}

TEST(Roots, ACompoundGathersWithItsOwnWords)
{
    const auto groups = GroupsOf(Analyse({"雅思 报名费", "雅思 报名 流程", "雅思 报名 官网"}));
    EXPECT_EQ(groups.at("雅思 报名费"), "报名");
}

// 合同范本 is a download cue, but the contract is what it is about; 免费下载 holds no thing.
// A fee asks a price, and it is still the thing its page is about.
TEST(Roots, AFeeMarksAPriceAndNamesItsPage)
{
    const auto result = Analyse({"信用卡 年费 多少", "信用卡 年费 怎么 免", "信用卡 年费 可以 退 吗", "信用卡 额度 提升",
                                 "信用卡 额度 查询"},
                                2, "信用卡");
    EXPECT_EQ(GroupsOf(result).at("信用卡 年费 多少"), "年费");
    EXPECT_EQ(Joined(result[0].intents), "价格");
    EXPECT_EQ(Joined(result[1].intents), "方法|价格");
}

TEST(Roots, ACueMadeOfAThingAndAShorterCueKeepsTheThing)
{
    const auto result = Analyse({"装修合同范本", "装修 合同 注意事项", "装修 合同 纠纷", "装修 免费下载", "装修 图纸 免费下载"},
                                2, "装修");
    const auto groups = GroupsOf(result);
    EXPECT_EQ(groups.at("装修合同范本"), "合同");
    EXPECT_EQ(Joined(result[0].intents), "下载");
    EXPECT_EQ(groups.at("装修 免费下载"), "装修 › 下载");
}

// A word's first character stands as a root of its own only where it is a verb with its object.
struct VerbPieceCase {
    const char* word;
    const char* piece;
    bool isRoot;
};

class RootsVerbPieces : public ::testing::TestWithParam<VerbPieceCase> {};

TEST_P(RootsVerbPieces, OnlyAVerbWithItsObjectLendsItsVerb)
{
    const VerbPieceCase& test = GetParam();
    const auto result = Analyse({std::string("手机 ") + test.word, std::string("电脑 ") + test.word});
    const std::vector<std::string>& roots = result[0].roots;
    EXPECT_EQ(std::count(roots.begin(), roots.end(), test.piece) == 1, test.isRoot) << Joined(roots);
}

INSTANTIATE_TEST_SUITE_P(Roots, RootsVerbPieces,
                         ::testing::Values(VerbPieceCase{"喝酒", "喝", true}, VerbPieceCase{"维修", "维", false},
                                           VerbPieceCase{"售后", "售", false}));

TEST(Groups, ABigGroupIsSplitByTheRootItsKeywordsShareNext)
{
    // Pages of 25 keywords and one of 20, none held by so many that it would be the list's topic:
    // more than 20 keywords are more than one page.
    std::vector<std::string> keywords;
    for (int i = 0; i < 25; ++i) {
        keywords.push_back("过户 " + std::string(i % 2 ? "车辆 " : "材料 ") + std::to_string(i));
        for (const char* root : {"保险 ", "保养 ", "年检 "})
            keywords.push_back(root + std::to_string(i));
        if (i < 20)
            keywords.push_back("驾照 " + std::string(i % 2 ? "科目 " : "体检 ") + std::to_string(i));
    }
    const auto groups = GroupsOf(Analyse(keywords));
    EXPECT_EQ(groups.at("过户 材料 0"), "过户 › 材料");
    EXPECT_EQ(groups.at("过户 车辆 1"), "过户 › 车辆");
    EXPECT_EQ(groups.at("保险 0"), "保险");
    EXPECT_EQ(groups.at("驾照 科目 1"), "驾照");
}

TEST(Groups, ABrandOfFewKeywordsIsPartOfTheComparisonOrPricePage)
{
    // 比亚迪 is a brand held by three keywords: as comparisons or prices they belong to the topic's
    // comparison and price pages, and the one left without an intent is too little for a page: it
    // follows them to the comparison page. 蔚来 keeps two keywords that ask nothing: a page of its
    // own. 特斯拉, held by many keywords, is a page of its own whatever they ask.
    std::vector<std::string> keywords = {"电动车 比亚迪 哪个好", "电动车 比亚迪 多少钱", "电动车 比亚迪 图片",
                                         "电动车 蔚来 哪个好",   "电动车 蔚来 图片",     "电动车 蔚来 官网",
                                         "电动车 推荐",          "电动车 价格",          "电动车 充电 多久",
                                         "电动车 充电 桩"};
    for (const char* ask : {"哪个好", "多少钱", "推荐", "怎么样", "价格", "图片"})
        keywords.push_back(std::string("电动车 特斯拉 ") + ask);
    const auto groups = GroupsOf(Analyse(keywords, 2, "电动车"));
    EXPECT_EQ(groups.at("电动车 比亚迪 哪个好"), "电动车 › 比较");
    EXPECT_EQ(groups.at("电动车 比亚迪 多少钱"), "电动车 › 价格");
    EXPECT_EQ(groups.at("电动车 比亚迪 图片"), "电动车 › 比较");
    EXPECT_EQ(groups.at("电动车 蔚来 哪个好"), "电动车 › 比较");
    EXPECT_EQ(groups.at("电动车 蔚来 图片"), "蔚来");
    EXPECT_EQ(groups.at("电动车 蔚来 官网"), "蔚来");
    EXPECT_EQ(groups.at("电动车 特斯拉 哪个好"), "特斯拉");
}

TEST(Groups, GiveTheSameTopKeywordsForAShuffledList)
{
    // Equal heat everywhere, and 推荐手机壳 / 手机壳推荐 one search: neither order nor which of them
    // came first may change the tops.
    const std::vector<std::string> list = {"手机壳推荐", "推荐手机壳", "手机壳 硅胶", "手机 硅胶 壳", "手机 电池"};
    auto tops = [](std::vector<std::string> keywords) {
        Analyser analyser(Segmenter(), IntentTable::Builtin(), 2, {});
        std::vector<KeywordRow> rows;
        for (const std::string& keyword : keywords)
            rows.push_back({keyword, "", {}});
        analyser.Add(rows);
        std::vector<std::string> table;
        for (const GroupSummary& group : analyser.Groups(3))
            table.push_back(group.group + " " + Joined(group.topKeywords, ","));
        return table;
    };
    std::vector<std::string> reversed(list.rbegin(), list.rend());
    EXPECT_EQ(tops(list), tops(reversed));
}

TEST(Synonyms, CountAsOneRoot)
{
    const auto groups = GroupsOf(Analyse({"滤网 更换", "滤芯 清洗", "滤芯 价格"}, 2, "", {{"滤芯", "滤网"}}));
    EXPECT_EQ(groups.at("滤网 更换"), "滤芯");
}

TEST(Synonyms, ADamagedLineIsNamedAndLeftOut)
{
    std::vector<std::string> notes;
    const SynonymSets sets = ParseSynonyms("# x\n滤芯 = 滤网\n滤芯\n\xFF\xFE\t\xFD\n", "s.tsv", notes);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Joined(sets[0]), "滤芯|滤网");
    EXPECT_EQ(Joined(notes), "s.tsv line 3 names no two words; left out|s.tsv line 4 is not UTF-8 text; left out");
}

}  // namespace
}  // namespace karvelo
