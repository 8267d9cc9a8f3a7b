// The one table of mining sources.
#include "mine/source_table.h"

namespace karvelo {

const std::vector<MineSource>& MineSources()
{
    // Built once on the first call as a function-local static, so the returned reference, and
    // every pointer FindMineSource hands out into it, stays valid for the program's life.
    static const std::vector<MineSource> sources = {
        {"zhidao", "\xE7\x99\xBE\xE5\xBA\xA6\xE7\x9F\xA5\xE9\x81\x93", true},    // 百度知道
        {"baidu", "\xE7\x99\xBE\xE5\xBA\xA6\xE4\xB8\x8B\xE6\x8B\x89", false},    // 百度下拉
        {"so", "360\xE4\xB8\x8B\xE6\x8B\x89", false},                            // 360下拉
        {"sogou", "\xE6\x90\x9C\xE7\x8B\x97\xE4\xB8\x8B\xE6\x8B\x89", false},    // 搜狗下拉
        {"bing", "\xE5\xBF\x85\xE5\xBA\x94\xE4\xB8\x8B\xE6\x8B\x89", false},     // 必应下拉
    };
    return sources;
}

const MineSource* FindMineSource(std::string_view id)
{
    // A linear scan in table order that compares the whole id and returns the first equal entry.
    for (const MineSource& source : MineSources())
        if (source.id == id) return &source;
    return nullptr;
}

const std::vector<std::string>& MineSourceIds()
{
    // Built once from the table, so the ids keep the table's order.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> list;
        for (const MineSource& source : MineSources())
            list.push_back(source.id);
        return list;
    }();
    return ids;
}

}  // namespace karvelo
