// The mining sources: their ids on the command line, their titles in the window, their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

struct MineSource {
    std::string id;     // the command-line name
    std::string title;  // what the window shows, UTF-8
    bool questionSite;  // result pages rather than a suggestion list
};

// Every source, in the order the help and the window list them.
const std::vector<MineSource>& MineSources();

// The source with this id; nullptr when there is none.
const MineSource* FindMineSource(std::string_view id);

// The ids alone, in the same order.
const std::vector<std::string>& MineSourceIds();

}  // namespace karvelo
