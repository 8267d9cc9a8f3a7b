// The one builder of a mining run's options from what a person typed.
#include "mine/mine_settings.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace karvelo {

namespace {

bool IsWordSeparator(char32_t c)
{
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\v': case ',': case ';':
    case 0xA0:    // no-break space
    case 0x3000:  // full-width space
    case 0x3001:  // 、
    case 0xFF0C:  // ，
    case 0xFF1B:  // ；
        return true;
    default:
        return false;
    }
}

}  // namespace

// Compares decoded code points, so a full-width comma counts as one separator even though it is
// three UTF-8 bytes. A byte sequence that does not decode is never a separator; its bytes go into
// the word unchanged.
std::vector<std::string> SplitMineWords(std::string_view typed)
{
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < typed.size();) {
        const Utf8Char c = DecodeUtf8Char(typed, i);
        if (c.valid && IsWordSeparator(c.code)) {
            // std::exchange leaves the word empty for the next one, so runs of separators give no
            // empty words: "a, ;b" gives ["a", "b"].
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word.append(typed, i, c.length);
        }
        i += c.length;
    }
    // The last word has no separator after it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

MineSettingsProblem BuildMineOptions(const MineSettings& settings, MineOptions& options, std::string& detail)
{
    // Starts from defaults, so nothing from an earlier call survives; on an early return the
    // options hold only what was set before it.
    options = MineOptions();
    options.sources = settings.sources;
    if (options.sources.empty()) return MineSettingsProblem::NoSource;
    if (const std::vector<std::string> unknown = UnknownMineSources(options.sources); !unknown.empty()) {
        detail = unknown.front();
        return MineSettingsProblem::UnknownSource;
    }
    for (const std::string& typed : settings.seeds) {
        std::string seed = CleanKeyword(CleanSeedUtf8(typed));
        // A seed whose key is empty after cleaning is dropped without error; only an empty list
        // gives NoSeed.
        if (!KeywordKey(seed).empty()) options.seeds.push_back(std::move(seed));
    }
    if (options.seeds.empty()) return MineSettingsProblem::NoSeed;
    // Out-of-range numbers are pulled in rather than refused: 0 pages becomes 1, and 100 becomes
    // 76.
    options.pages = std::clamp(settings.pages, MinMinePages, MaxMinePages);
    options.letters = settings.letters;
    options.depth = std::clamp(settings.depth, MinMineDepth, MaxMineDepth);
    options.max = std::clamp(settings.max, 1L, MaxMineMax);
    options.delaySeconds = std::clamp(settings.delaySeconds, 0.0, MaxMineDelaySeconds);
    for (const std::string& typed : settings.include)
        for (std::string& word : SplitMineWords(typed))
            options.include.push_back(std::move(word));
    for (const std::string& typed : settings.exclude)
        for (std::string& word : SplitMineWords(typed))
            options.exclude.push_back(std::move(word));
    if (!settings.knownFile.empty()) {
        bool readable = false;
        options.known = ReadKnownList(settings.knownFile, readable, detail);
        // ReadKnownList reports through `readable` and fills `detail`, which the caller shows with
        // this problem.
        if (!readable) return MineSettingsProblem::KnownListUnreadable;
    }
    return MineSettingsProblem::None;
}

}  // namespace karvelo
