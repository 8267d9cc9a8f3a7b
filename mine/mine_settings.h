// A mining run's options from the settings a person gives, in UTF-8: the one builder behind the
// command line and the workbench, so both take seeds and words by the same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mine/mine_engine.h"

namespace karvelo {

// What a person chose, as typed. Numbers are taken into their ranges; the front end has checked
// how they were written.
struct MineSettings {
    std::vector<std::string> seeds;    // one seed each, as typed or read from a file
    std::vector<std::string> sources;  // command-line names
    int pages = DefaultMinePages;
    bool letters = false;
    int depth = DefaultMineDepth;
    long max = DefaultMineMax;
    double delaySeconds = DefaultMineDelaySeconds;
    std::vector<std::string> include;  // each may hold several words (SplitMineWords)
    std::vector<std::string> exclude;
    std::string knownFile;             // empty: none
};

// Why settings allow no run; `detail` then names the source or says why the known list failed.
enum class MineSettingsProblem { None, NoSeed, NoSource, UnknownSource, KnownListUnreadable };

// The words of an include or exclude setting: split at white space (ASCII, full-width, no-break),
// commas, semicolons and the Chinese comma, semicolon and enumeration comma.
std::vector<std::string> SplitMineWords(std::string_view typed);

// The options a run with these settings gets. Seeds are cleaned; those left empty go, and none
// left is NoSeed. A seed GBK cannot hold is kept: the hosts that want GBK are not asked about it,
// the others are.
MineSettingsProblem BuildMineOptions(const MineSettings& settings, MineOptions& options, std::string& detail);

}  // namespace karvelo
