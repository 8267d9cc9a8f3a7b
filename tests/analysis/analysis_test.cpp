// The analysis core: segmentation, intents, roots and groups, implicit duplicates, heat, the intents
// table and the dictionary's faults.
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "analysis/analyser.h"
#include "analysis/hash_index.h"
#include "analysis/heat.h"
#include "analysis/intents.h"
#include "analysis/segmenter.h"
#include "tests/analysis/analysis_support.h"
#include "tests/support/program_paths.h"
#include "tests/support/site_server.h"

namespace karvelo {

// One dictionary load for the whole suite, as the program does it: cue words included.
const WordSegmenter& Segmenter()
{
    // A function-local static is built on the first call only, so every test in the suite shares
    // one loaded dictionary instead of loading it again.
    static WordSegmenter segmenter;
    // The load runs once because `loaded` is initialised once; the second argument, which other
    // tests fill with a user word file, is left empty, and the built-in cues are passed in so they
    // cut whole.
    static const bool loaded = segmenter.Load({KARVELO_TEST_DICT_DIR}, "", IntentTable::Builtin().Cues());
    // This check runs on every call, so a failed load is reported in each test that uses the
    // segmenter, not only the first.
    EXPECT_TRUE(loaded) << segmenter.Problem();
    return segmenter;
}

// Each call builds its own analyser, so keywords from one call never weigh on the roots or groups
// of another.
std::vector<KeywordAnalysis> Analyse(const std::vector<std::string>& keywords, int minGroup, const std::string& seed,
                                     const SynonymSets& synonyms)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin(), minGroup, synonyms);
    std::vector<KeywordRow> rows;
    for (const std::string& keyword : keywords)
        rows.push_back({keyword, seed, {}});
    // All rows go in as one batch; the tests read the result as one analysis per distinct keyword,
    // in the order given.
    analyser.Add(rows);
    return analyser.Keywords();
}

namespace {

using testsupport::TempFolder;

// Binary mode writes the bytes as given, so "\r\n" and a byte-order mark reach the reader
// unchanged; the temporary stream closes at the end of the statement, so the file is complete
// before it is read.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

struct NameCase {
    const char* name;
};

// Gives each parameterised instance the `name` of its case, so any case struct with a `name`
// member can use it; gtest wants these names unique and made of letters, digits and underscores.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---- segmentation -------------------------------------------------------------------------

struct SegmentCase {
    const char* name;
    const char* keyword;
    const char* words;
};

class Segmentation : public testing::TestWithParam<SegmentCase> {};

TEST_P(Segmentation, CutsTheKeywordIntoDictionaryWords)
{
    // The expected words are the cut joined by "|"; e.g. "电脑蓝屏怎么办" must come out as "电脑|蓝屏|怎么办".
    EXPECT_EQ(Joined(Segmenter().Cut(GetParam().keyword)), GetParam().words);
}

// The blank case mixes a space, a tab and an escaped multibyte blank, and none of them shows up
// among the words.
const SegmentCase segmentCases[] = {
    {"a_long_compound_stays_whole", "笔记本电脑推荐2024性价比", "笔记本电脑|推荐|2024|性价比"},
    {"a_question_word_stays_whole", "电脑蓝屏怎么办", "电脑|蓝屏|怎么办"},
    {"blanks_are_no_words", "手机壳 \t推荐\xE3\x80\x80价格", "手机|壳|推荐|价格"},
    {"a_cue_the_dictionary_lacks_is_cut_whole", "区块链是什么", "区块|链|是什么"},
    {"a_cue_does_not_cut_a_longer_word_that_holds_it", "故宫在哪里", "故宫|在哪里"},
    {"nor_a_longer_cue", "电脑蓝屏是什么原因", "电脑|蓝屏|是什么原因"},
    {"everyday_words_the_stock_dictionary_cuts_apart", "减肥平台期网课", "减肥|平台期|网课"},
    {"a_particle_the_model_glued_to_a_word_is_cut_off", "高血压喝什么茶好", "高血压|喝|什么|茶|好"},
    {"and_one_glued_in_front", "高血压公务员体检能过吗", "高血压|公务员|体检|能|过|吗"},
    {"a_word_the_dictionary_holds_stays_whole", "饮料太好喝了", "饮料|太|好喝|了"},
};
INSTANTIATE_TEST_SUITE_P(Analysis, Segmentation, testing::ValuesIn(segmentCases), CaseName<SegmentCase>);

// ---- intents ------------------------------------------------------------------------------

struct IntentCase {
    const char* name;
    const char* keyword;
    const char* intents;
};

class Intents : public testing::TestWithParam<IntentCase> {};

TEST_P(Intents, AreToldByWholeCueWords)
{
    // An empty expected string means the keyword gets no tag at all.
    const std::vector<KeywordAnalysis> result = Analyse({GetParam().keyword});
    // Guards the read of result[0] below.
    ASSERT_EQ(result.size(), 1u);
    // The words are printed on failure, since a wrong tag most often comes from a wrong cut.
    EXPECT_EQ(Joined(result[0].intents), GetParam().intents) << Joined(result[0].words);
}

// Several tags follow the order of the built-in table, not of the keyword: 价格 comes before 比较 and
// 地点 there, so "手机壳哪家便宜" gives "价格|比较".
const IntentCase intentCases[] = {
    {"how_to", "电脑怎么重装系统", "方法"},
    {"a_cue_inside_a_longer_word_does_not_count", "推荐信怎么写", "方法"},
    {"a_longer_cue_is_not_its_prefix", "这个手机怎么样", "比较"},
    {"a_cue_over_a_run_of_words", "苹果手机多少钱", "价格"},
    {"definition", "区块链是什么", "定义"},
    {"reason", "为什么猫咪呕吐", "原因"},
    {"place", "北京附近哪里好玩", "地点"},
    {"download", "免费下载网盘", "下载"},
    {"time", "学校什么时候开学", "时间"},
    {"several_tags_in_table_order", "苹果手机多少钱哪里买", "价格|地点"},
    {"the_longer_of_overlapping_cues_decides", "电脑蓝屏是什么原因", "原因"},
    {"a_cue_with_a_gap", "手机哪个牌子好", "比较"},
    {"a_cue_of_no_intent_holds_back_the_cues_inside_it", "学画画从哪里开始", ""},
    {"free_alone_is_no_download", "免费看电影", ""},
    {"no_cue_no_tag", "咖啡", ""},
    {"latin_letters_in_any_case", "Python教程", "方法"},
    {"what_happens_is_no_judgement", "咖啡喝多了会怎么样", ""},
    {"which_brand_is_easy_to_use", "扫地机器人什么牌子好用", "比较"},
    {"is_it_accurate", "电子体温计准吗", "比较"},
    {"which_shop_is_cheap", "手机壳哪家便宜", "价格|比较"},
    {"colloquial_how_is_it", "这款手机咋样", "比较"},
    {"colloquial_why", "猫咪呕吐为啥", "原因"},
    {"colloquial_what_does_it_mean", "内卷是啥意思", "定义"},
    {"colloquial_when", "快递几时到", "时间"},
    {"how_to_say_it_is_a_translation_not_a_how_to", "咖啡英文怎么说", ""},
    {"a_recipe_is_a_how_to", "红烧肉的做法", "方法"},
    {"worth_going_asks_for_a_judgement", "故宫值得去吗", "比较"},
    {"which_is_best_with_a_gap", "跑步机哪个牌子最好", "比较"},
    {"a_price_band", "3000元以下的手机", "价格"},
    {"what_a_place_is_worth_seeing", "北京好玩的地方", "地点"},
    {"which_day", "母亲节是哪一天", "时间"},
    {"which_saves_more_is_no_province", "格力美的哪个省电", ""},
    {"formula_milk_is_no_recipe", "配方奶粉哪个好", "比较"},
    {"a_fee_asks_a_price", "驾校学费可以分期吗", "价格"},
    {"a_fee_with_its_how_much", "空调一个月电费多少", "价格"},
    {"free_is_no_fee", "免费停车场", ""},
};
INSTANTIATE_TEST_SUITE_P(Analysis, Intents, testing::ValuesIn(intentCases), CaseName<IntentCase>);

// ---- roots and groups ---------------------------------------------------------------------

struct GroupCase {
    const char* name;
    std::vector<std::string> keywords;
    int minGroup;
    std::vector<std::string> groups;  // one a keyword, in order
};

class Groups : public testing::TestWithParam<GroupCase> {};

TEST_P(Groups, FollowTheHeaviestRoot)
{
    // The result has one group per keyword; "其他" is the group of a keyword no root or intent could
    // place.
    const std::vector<KeywordAnalysis> result = Analyse(GetParam().keywords, GetParam().minGroup);
    std::vector<std::string> groups;
    for (const KeywordAnalysis& keyword : result)
        groups.push_back(keyword.group);
    EXPECT_EQ(groups, GetParam().groups);
}

TEST_P(Groups, AreTheSameInAnyOrder)
{
    // Rotating once per turn and reversing on odd turns tries as many orders as there are
    // keywords: for a,b,c,d the runs see b,c,d,a then b,a,d,c then d,a,b,c then d,c,b,a.
    std::vector<std::string> keywords = GetParam().keywords;
    // Results are compared by keyword, not position, so only the group of each keyword must stay
    // the same whatever the input order.
    std::map<std::string, std::string> first;
    for (const KeywordAnalysis& keyword : Analyse(keywords, GetParam().minGroup))
        first[keyword.keyword] = keyword.group;
    for (std::size_t turn = 0; turn < keywords.size(); ++turn) {
        std::rotate(keywords.begin(), keywords.begin() + 1, keywords.end());
        std::vector<std::string> order = keywords;
        if (turn % 2)
            std::reverse(order.begin(), order.end());
        std::map<std::string, std::string> again;
        for (const KeywordAnalysis& keyword : Analyse(order, GetParam().minGroup))
            again[keyword.keyword] = keyword.group;
        EXPECT_EQ(again, first) << "order " << Joined(order);
    }
}

// In the first case 咖啡 is held by three keywords and 产地 by two, yet 奶粉 产地 is expected in 其他; in
// the third, 电池 and 键盘 tie in weight and length, and 电 (U+7535) is below 键 (U+952E); in the last,
// 2024, 的 and the cue words give no root, and the second keyword, whose only root 奶粉 is below the
// minimum, is grouped by its intent tag 比较.
const GroupCase groupCases[] = {
    {"the_heaviest_root_names_the_group_and_one_left_alone_none",
     {"咖啡 产地", "咖啡 进口", "咖啡 成分", "奶粉 产地"}, 2, {"咖啡", "咖啡", "咖啡", "其他"}},
    {"of_equal_weight_the_longer_root_wins",
     {"笔记本电脑 电池", "笔记本电脑 键盘", "平板 电池", "平板 键盘"}, 2,
     {"笔记本电脑", "笔记本电脑", "平板", "平板"}},
    {"of_equal_weight_and_length_the_smaller_code_point_wins",
     {"电池 键盘", "键盘 电池 蓝牙"}, 2, {"电池", "电池"}},
    {"a_root_below_the_minimum_names_no_group", {"咖啡 产地", "奶粉 进口"}, 2, {"其他", "其他"}},
    {"a_minimum_of_one_lets_every_root_name_a_group", {"咖啡", "奶粉"}, 1, {"咖啡", "奶粉"}},
    {"cue_stop_and_number_words_name_no_group_and_the_intent_gathers_the_rest",
     {"2024 咖啡 的 推荐", "2024 奶粉 的 推荐", "怎么 选 咖啡"}, 2, {"咖啡", "比较", "咖啡"}},
};
INSTANTIATE_TEST_SUITE_P(Analysis, Groups, testing::ValuesIn(groupCases), CaseName<GroupCase>);

TEST(Roots, LeaveOutTheWordsOfTheSeed)
{
    // With seed 咖啡 the seed's word is no root, so 产地, held by both keywords, names the group; 排行
    // does not appear among the roots either.
    const std::vector<KeywordAnalysis> result = Analyse({"咖啡 产地 排行", "咖啡 产地 进口"}, 2, "咖啡");
    EXPECT_EQ(Joined(result[0].roots), "产地");
    EXPECT_EQ(Joined(result[1].roots), "产地|进口");
    EXPECT_EQ(result[0].group, "产地");
}

TEST(Roots, AreWeighedByTheKeywordsThatHoldThem)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin());
    // The second keyword holds 咖啡 twice but counts once, so 咖啡 is held by 3 of 4 keywords, a share
    // of 0.75.
    analyser.Add({{"咖啡 产地", "", {}}, {"咖啡 咖啡 进口", "", {}}, {"奶粉 产地", "", {}}, {"咖啡 成分", "", {}}});
    std::vector<std::string> table;
    for (const RootWeight& root : analyser.Roots())
        table.push_back(root.root + " " + std::to_string(root.keywords) + " " + std::to_string(root.share).substr(0, 4));
    // Roots of equal count come in rising order of their first character, as 奶 before 成 before 进.
    EXPECT_EQ(Joined(table), "咖啡 3 0.75|产地 2 0.50|奶粉 1 0.25|成分 1 0.25|进口 1 0.25");
}

TEST(Groups, SummariesAreBiggestFirstWithTheOthersLastAndTheHottestKeywordsOnTop)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin());
    // 咖啡 进口 is seen by two lists at their top and 咖啡 产地 by one list at ninth, so 咖啡 进口 is the
    // hotter of the two.
    analyser.Add({{"咖啡 产地", "", {{"baidu", 9}}},
                  {"咖啡 进口", "", {{"baidu", 1}, {"so", 1}}},
                  {"进口 咖啡", "", {{"bing", 1}}},
                  {"咖啡 成分", "", {}},
                  {"奶粉 推荐", "", {}},
                  {"奶粉 价格", "", {}},
                  {"鱼缸", "", {}}});
    std::vector<std::string> table;
    for (const GroupSummary& group : analyser.Groups(2))
        table.push_back(group.group + " " + std::to_string(group.keywords) + " " + Joined(group.topKeywords, ","));
    // 进口 咖啡 is the same words as 咖啡 进口: a duplicate is never a top keyword. Of equal heat,
    // the keyword decides, so a shuffled list gives the same tops.
    EXPECT_EQ(Joined(table), "咖啡 4 咖啡 进口,咖啡 产地|奶粉 2 奶粉 价格,奶粉 推荐|其他 1 鱼缸");
}

TEST(Groups, FollowKeywordsAddedLater)
{
    // A batch at a time, as a run finds them: the groups always reflect the whole set.
    Analyser analyser(Segmenter(), IntentTable::Builtin());
    analyser.Add({{"咖啡 产地", "", {}}, {"奶粉 产地", "", {}}});
    // After the first batch 产地 is held by two keywords and 咖啡 by one, so the first keyword goes to
    // 产地.
    EXPECT_EQ(analyser.GroupOf(0), "产地");
    analyser.Add({{"咖啡 进口", "", {}}, {"咖啡 成分", "", {}}});
    // The second batch raises 咖啡 to three keywords against 产地's two, so the same keyword moves to
    // 咖啡.
    EXPECT_EQ(analyser.GroupOf(0), "咖啡");
    EXPECT_EQ(analyser.Size(), 4u);
}

// ---- implicit duplicates ------------------------------------------------------------------

struct DuplicateCase {
    const char* name;
    std::vector<std::string> keywords;
    std::vector<std::string> duplicateOf;  // one a distinct keyword, in order
};

class Duplicates : public testing::TestWithParam<DuplicateCase> {};

TEST_P(Duplicates, PointAtTheFirstKeywordOfTheSameWords)
{
    std::vector<std::string> duplicateOf;
    // The original of each set of same-word keywords has an empty `duplicateOf`; the others name
    // that first keyword as written.
    for (const KeywordAnalysis& keyword : Analyse(GetParam().keywords))
        duplicateOf.push_back(keyword.duplicateOf);
    EXPECT_EQ(duplicateOf, GetParam().duplicateOf);
}

// Rows that are the same keyword once blanks are trimmed collapse into one row, hence one entry
// for three inputs; "a_direction_keeps_the_order" shows the same words in another order are not
// enough when the order carries meaning.
const DuplicateCase duplicateCases[] = {
    {"the_same_words_in_another_order", {"手机壳 推荐", "推荐手机壳"}, {"", "手机壳 推荐"}},
    {"the_first_seen_is_the_original", {"推荐手机壳", "手机壳 推荐"}, {"", "推荐手机壳"}},
    {"the_same_words_in_the_same_order_with_blanks", {"手机壳推荐", "手机壳  推荐"}, {"", "手机壳推荐"}},
    {"latin_letters_in_another_case", {"iPhone 手机壳", "手机壳 IPHONE"}, {"", "iPhone 手机壳"}},
    {"the_same_keyword_twice_is_one_row", {"手机壳推荐", " 手机壳推荐 ", "手机壳推荐"}, {""}},
    {"other_words_are_no_duplicate", {"手机壳推荐", "手机推荐"}, {"", ""}},
    {"punctuation_is_no_word", {"手机壳，推荐？", "推荐 手机壳"}, {"", "手机壳，推荐？"}},
    {"particles_are_set_aside", {"英语一和英语二的区别", "英语一英语二区别"}, {"", "英语一和英语二的区别"}},
    {"full_width_letters_fold", {"ｉＰｈｏｎｅ手机壳", "iphone 手机壳"}, {"", "ｉＰｈｏｎｅ手机壳"}},
    {"a_direction_keeps_the_order", {"上海过户到北京", "北京过户到上海", "过户到北京上海"}, {"", "", ""}},
    {"traditional_characters_fold", {"考研英语一和英语二的区别", "考研英語一英語二區別"}, {"", "考研英语一和英语二的区别"}},
    {"a_word_cut_whole_or_in_two", {"减肥药哪个好", "哪个减肥药好", "三亚自由行旅游攻略", "三亚旅游攻略自由行"},
     {"", "减肥药哪个好", "", "三亚自由行旅游攻略"}},
    {"two_words_in_one_still_keep_their_meaning", {"猫粮狗粮区别", "狗粮猫粮区别", "猫吃狗粮", "狗吃猫粮"},
     {"", "猫粮狗粮区别", "", ""}},
    {"traditional_phrases_fold_as_phrases", {"頭髮怎麼長得快", "头发怎么长得快", "发展怎么快"}, {"", "頭髮怎麼長得快", ""}},
};
INSTANTIATE_TEST_SUITE_P(Analysis, Duplicates, testing::ValuesIn(duplicateCases), CaseName<DuplicateCase>);

TEST(Keywords, OverTheLengthLimitOrBlankAreLeftOut)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin());
    // The count returned is the rows taken: the keyword one character past the limit and the
    // all-blank one are both dropped, leaving only 咖啡.
    EXPECT_EQ(analyser.Add({{std::string(LongestAnalysedKeyword + 1, 'a'), "", {}}, {" \t", "", {}}, {"咖啡", "", {}}}),
              1u);
}

TEST(Keywords, BrokenUtf8IsMendedNotPassedOn)
{
    const std::vector<KeywordAnalysis> result = Analyse({"猫\xFF粮"});
    ASSERT_EQ(result.size(), 1u);
    // The invalid byte is replaced by U+FFFD, the UTF-8 replacement character, and the rest of the
    // keyword is kept.
    EXPECT_EQ(result[0].keyword, "猫\xEF\xBF\xBD粮");
}

// ---- heat ---------------------------------------------------------------------------------

struct HeatCase {
    const char* name;
    std::vector<Sighting> sightings;
    int heat;
};

class Heat : public testing::TestWithParam<HeatCase> {};

TEST_P(Heat, ComesFromTheSourcesAndTheBestPosition)
{
    EXPECT_EQ(HeatScore(GetParam().sightings), GetParam().heat);
}

// The cases fix the scale: one list at its top is 36, at its tenth place 20; a second list with
// best place two gives 52; four lists and the question site all at their top reach 100, and a
// fifth list adds nothing.
const HeatCase heatCases[] = {
    {"no_source_is_cold", {}, 0},
    {"an_imported_keyword_is_cold", {{"import", 1}}, 0},
    {"the_question_site_alone_on_its_first_page", {{"zhidao", 3}}, 10},
    {"the_question_site_alone_on_its_third_page", {{"zhidao", 25}}, 8},
    {"the_question_site_alone_at_an_unknown_place", {{"zhidao", 0}}, 1},
    {"one_list_at_its_top", {{"baidu", 1}}, 36},
    {"one_list_at_its_tenth_place", {{"baidu", 10}}, 20},
    {"one_list_at_an_unknown_place_counts_as_tenth", {{"baidu", 0}}, 20},
    {"one_list_far_below_counts_as_tenth", {{"baidu", 40}}, 20},
    {"the_same_list_twice_counts_once", {{"baidu", 3}, {"baidu", 5}}, 32},
    {"every_source_at_the_top_is_the_hottest", {{"baidu", 1}, {"so", 2}, {"sogou", 3}, {"bing", 4}, {"zhidao", 1}}, 100},
    {"more_than_four_lists_count_as_four", {{"baidu", 1}, {"so", 1}, {"sogou", 1}, {"bing", 1}, {"other", 1}}, 90},
    {"the_best_position_of_any_list", {{"baidu", 8}, {"so", 2}}, 52},
};
INSTANTIATE_TEST_SUITE_P(Analysis, Heat, testing::ValuesIn(heatCases), CaseName<HeatCase>);

TEST(Heat, GathersTheSightingsOfEveryRowOfAKeyword)
{
    Analyser analyser(Segmenter(), IntentTable::Builtin());
    // Three rows of the same keyword pool their sightings: baidu and so are two lists, and the
    // best place among all three rows is one.
    analyser.Add({{"咖啡产地", "", {{"baidu", 5}}}, {"咖啡产地", "", {{"so", 2}}}, {"咖啡产地", "", {{"baidu", 1}}}});
    ASSERT_EQ(analyser.Keywords().size(), 1u);
    // Two lists with best place one: the 18 * 2 for the lists plus 18 for the place, matching the
    // 36 of one list at its top less one list's 18.
    EXPECT_EQ(analyser.Keywords()[0].heat, 18 * 2 + 18);
}

// ---- the intents table --------------------------------------------------------------------

struct TableCase {
    const char* name;
    const char* tsv;
    const char* problem;  // empty when the table reads
};

class IntentTables : public testing::TestWithParam<TableCase> {};

TEST_P(IntentTables, NameTheDamagedLine)
{
    IntentTable table;
    std::string problem;
    // The file name passed in only labels the messages; nothing is read from disk.
    const bool read = IntentTable::Parse(GetParam().tsv, "t.tsv", table, problem);
    // Parse must fail exactly when a problem is expected, and succeed with the problem left empty
    // otherwise.
    EXPECT_EQ(read, std::string(GetParam().problem).empty());
    EXPECT_EQ(problem, GetParam().problem);
}

const TableCase tableCases[] = {
    {"a_good_table", "# note\n\n方法\t怎么 如何\r\n价格\t多少钱\t价格\n", ""},
    {"no_tab", "方法\t怎么\n价格 多少钱\n", "t.tsv line 2 has no tab between the tag and its cue words"},
    {"no_tag", "\t怎么\n", "t.tsv line 1 has no tag"},
    {"no_cue", "# x\n方法\t  \n", "t.tsv line 2 gives the tag 方法 no cue words"},
    {"a_tag_twice", "方法\t怎么\n方法\t如何\n", "t.tsv line 2 names the tag 方法 a second time"},
    {"not_utf8", "\xB7\xBD\xB7\xA8\t\xD4\xF5\xC3\xB4\n", "t.tsv line 1 is not UTF-8 text"},
    {"nothing", "# only a note\n", "t.tsv holds no tag"},
    {"a_gap_alone", "比较\t\xE2\x80\xA6\n", "t.tsv line 1 has a cue with an empty part: \xE2\x80\xA6"},
    {"a_gap_with_nothing_after_it", "比较\t哪个\xE2\x80\xA6\n", "t.tsv line 1 has a cue with an empty part: 哪个\xE2\x80\xA6"},
    {"cues_of_no_intent_alone", "-\t从哪里开始\n", "t.tsv holds no tag"},
};
INSTANTIATE_TEST_SUITE_P(Analysis, IntentTables, testing::ValuesIn(tableCases), CaseName<TableCase>);

TEST(IntentTables, TheBuiltInTableHoldsEveryTag)
{
    // The built-in table has eight tags, and this order is the one several tags of a keyword
    // follow.
    EXPECT_EQ(Joined(IntentTable::Builtin().Tags()), "方法|原因|价格|比较|地点|下载|定义|时间");
}

TEST(IntentTables, AUsersTableTakesThePlaceOfTheBuiltInOne)
{
    TempFolder folder;
    WriteFile(folder.File("intents.tsv"), "购买\t买 购买\n");
    std::string note;
    // A readable user table replaces the built-in one entirely, so 购买 is the only tag left.
    const IntentTable table = LoadIntentTable(folder.File("intents.tsv"), note);
    EXPECT_EQ(note, "");
    EXPECT_EQ(Joined(table.Tags()), "购买");
}

TEST(IntentTables, ADamagedUsersTableIsNamedAndTheBuiltInOneUsed)
{
    TempFolder folder;
    WriteFile(folder.File("intents.tsv"), "购买\t买\n价格 贵\n");
    std::string note;
    const IntentTable table = LoadIntentTable(folder.File("intents.tsv"), note);
    // The note carries the file's full path and line number, and says the built-in table is used
    // instead.
    EXPECT_EQ(note, folder.File("intents.tsv") +
                        " line 2 has no tab between the tag and its cue words; the built-in table is used");
    // Eight tags means the built-in table came back.
    EXPECT_EQ(table.Tags().size(), 8u);
}

TEST(IntentTables, AFolderInPlaceOfTheTableIsNoTable)
{
    TempFolder folder;
    // A folder with the table's name makes the read fail; mkdir with 0700 is the POSIX call.
    ASSERT_EQ(mkdir(folder.File("intents.tsv").c_str(), 0700), 0);
    std::string note;
    EXPECT_EQ(LoadIntentTable(folder.File("intents.tsv"), note).Tags().size(), 8u);
    EXPECT_NE(note.find("is not an intents table"), std::string::npos) << note;
}

// ---- the dictionary -----------------------------------------------------------------------

TEST(Dictionary, MissingEverywhereSaysWhereItLooked)
{
    TempFolder folder;
    WordSegmenter segmenter;
    // Neither folder exists inside the fresh temporary folder, so the load must fail.
    EXPECT_FALSE(segmenter.Load({folder.File("a"), folder.File("b")}, ""));
    // The message lists every folder tried, in the order given.
    EXPECT_EQ(segmenter.Problem(), "the word dictionary (jieba.dict.utf8) was not found; looked in " +
                                       folder.File("a") + ", " + folder.File("b"));
    EXPECT_EQ(segmenter.Fault(), DictionaryFault::Missing);
    // After a failed load, cutting returns no words rather than ending the program.
    EXPECT_TRUE(segmenter.Cut("咖啡").empty());
}

struct DamageCase {
    const char* name;
    const char* dictionary;  // nullptr: a folder in its place
    const char* model;       // nullptr: the real one
    const char* problem;     // what the message ends with
};

class DamagedDictionary : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDictionary, IsRefusedWithoutEndingTheProgram)
{
    TempFolder folder;
    if (GetParam().dictionary)
        WriteFile(folder.File("jieba.dict.utf8"), GetParam().dictionary);
    else
        ASSERT_EQ(mkdir(folder.File("jieba.dict.utf8").c_str(), 0700), 0);
    if (GetParam().model) {
        WriteFile(folder.File("hmm_model.utf8"), GetParam().model);
    } else {
        // When the case gives no model, the real model is copied in via rdbuf, so only the
        // dictionary is damaged; an empty model string instead writes an empty model file.
        std::ifstream real(std::string(KARVELO_TEST_DICT_DIR) + "/hmm_model.utf8", std::ios::binary);
        std::ofstream(folder.File("hmm_model.utf8"), std::ios::binary) << real.rdbuf();
    }
    WordSegmenter segmenter;
    EXPECT_FALSE(segmenter.Load({folder.Path()}, ""));
    const std::string expected = std::string(GetParam().problem);
    const std::string& problem = segmenter.Problem();
    // Guards the suffix check below: if the message were shorter, size() minus expected.size()
    // would wrap and substr would throw std::out_of_range.
    ASSERT_GE(problem.size(), expected.size()) << problem;
    EXPECT_EQ(problem.substr(problem.size() - expected.size()), expected) << problem;
    // The message must name the folder the damaged file came from.
    EXPECT_NE(problem.find(folder.Path()), std::string::npos) << problem;
    EXPECT_EQ(segmenter.Fault(), DictionaryFault::Damaged);
    EXPECT_EQ(segmenter.Folder(), folder.Path());
}

// A blank line damages the stock dictionary, unlike the user word file, where blank lines are
// passed over.
const DamageCase damageCases[] = {
    {"a_line_without_its_tag", "咖啡 10 n\n奶粉 5\n", nullptr, "jieba.dict.utf8 is damaged at line 2"},
    {"an_empty_line", "咖啡 10 n\n\n", nullptr, "jieba.dict.utf8 is damaged at line 2"},
    {"an_empty_file", "", nullptr, "jieba.dict.utf8 holds no words"},
    {"a_folder_in_its_place", nullptr, nullptr, "jieba.dict.utf8 is not a dictionary file"},
    {"a_model_cut_short", "咖啡 10 n\n", "-0.26 -3.14e+100 -3.14e+100 -1.46\n", "hmm_model.utf8 is damaged"},
    {"a_model_missing", "咖啡 10 n\n", "", "hmm_model.utf8 is damaged"},
};
INSTANTIATE_TEST_SUITE_P(Analysis, DamagedDictionary, testing::ValuesIn(damageCases), CaseName<DamageCase>);

TEST(Dictionary, TheUsersWordsAreCutWholeAndABadLineIsNamed)
{
    TempFolder folder;
    WriteFile(folder.File("user.dict"), "\xEF\xBB\xBF手机壳\n# a note\n\n\xFF\xFE\n钢化膜 100 n\n");
    WordSegmenter segmenter;
    // The first folder does not exist, so the dictionary is found in the second, and the bad user
    // line does not stop the load.
    ASSERT_TRUE(segmenter.Load({folder.File("none"), KARVELO_TEST_DICT_DIR}, folder.File("user.dict")))
        << segmenter.Problem();
    EXPECT_EQ(segmenter.Folder(), KARVELO_TEST_DICT_DIR);
    EXPECT_EQ(Joined(segmenter.Cut("手机壳推荐钢化膜")), "手机壳|推荐|钢化膜");
    EXPECT_EQ(Joined(segmenter.Notes()), folder.File("user.dict") + " line 4 is not a word; left out");
}

// ---- the keyword index ---------------------------------------------------------------------

// Keys whose hashes collide are told apart by the caller's check, and every entry is found again
// after the table has grown many times over.
TEST(HashIndexTest, KeepsCollidingKeysApartAndFindsAllAfterGrowing)
{
    HashIndex index;
    std::vector<std::uint64_t> hashOf;
    for (std::uint32_t value = 0; value < 5000; ++value) {
        // value is 32-bit unsigned, so the product wraps modulo 2^32, and since the multiplier is
        // odd no two values give the same product.
        hashOf.push_back(value % 7 == 0 ? 42 : value * 2654435761u);  // one in seven shares hash 42
        index.Insert(hashOf.back(), value);
    }
    EXPECT_EQ(index.Size(), 5000u);
    for (std::uint32_t value = 0; value < 5000; ++value)
        EXPECT_EQ(index.Find(hashOf[value], [&](std::uint32_t found) { return found == value; }), value);
    // When the check accepts none of the entries under a hash, Find returns None.
    EXPECT_EQ(index.Find(42, [](std::uint32_t) { return false; }), HashIndex::None);
    // A fresh, empty index returns None even when the check would accept anything.
    EXPECT_EQ(HashIndex().Find(42, [](std::uint32_t) { return true; }), HashIndex::None);
}

}  // namespace
}  // namespace karvelo
