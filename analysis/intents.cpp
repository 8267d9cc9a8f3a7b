// What the searcher of a keyword wants (how-to, price, comparison, ...), told by cue words.
#include "analysis/intents.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "analysis/intents_builtin.h"
#include "analysis/words.h"

namespace karvelo {

namespace {

// An intents file is a few lines; anything much bigger is not one.
constexpr long long LargestTable = 1024 * 1024;

std::vector<std::string> SplitOn(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find(separator, from), text.size());
        parts.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

// Without the spaces (and a line's CR) at either end; tabs separate fields and stay.
std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \r");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

IntentTable IntentTable::Builtin()
{
    IntentTable table;
    std::string problem;
    Parse(BuiltinIntentsTsv, "the built-in intents table", table, problem);
    return table;
}

bool IntentTable::Parse(std::string_view tsv, const std::string& name, IntentTable& table, std::string& problem)
{
    IntentTable parsed;
    if (tsv.substr(0, 3) == "\xEF\xBB\xBF")
        tsv.remove_prefix(3);
    const std::vector<std::string> lines = SplitOn(tsv, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trimmed(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = name + " line " + std::to_string(i + 1);
        if (!IsValidUtf8Text(line)) {
            problem = where + " is not UTF-8 text";
            return false;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            problem = where + " has no tab between the tag and its cue words";
            return false;
        }
        const std::string tag = Trimmed(std::string_view(line).substr(0, tab));
        if (tag.empty()) {
            problem = where + " has no tag";
            return false;
        }
        if (std::find(parsed.tags.begin(), parsed.tags.end(), tag) != parsed.tags.end()) {
            problem = where + " names the tag " + tag + " a second time";
            return false;
        }
        const int index = static_cast<int>(parsed.tags.size());
        parsed.tags.push_back(tag);
        int cueCount = 0;
        std::string rest = line.substr(tab + 1);
        std::replace(rest.begin(), rest.end(), '\t', ' ');
        for (const std::string& part : SplitOn(rest, ' ')) {
            const std::string cue = LowerAscii(part);
            if (cue.empty())
                continue;
            std::vector<int>& cueTags = parsed.cues[cue];
            if (std::find(cueTags.begin(), cueTags.end(), index) == cueTags.end())
                cueTags.push_back(index);
            parsed.longestCue = std::max(parsed.longestCue, cue.size());
            ++cueCount;
        }
        if (cueCount == 0) {
            problem = where + " gives the tag " + tag + " no cue words";
            return false;
        }
    }
    if (parsed.tags.empty()) {
        problem = name + " holds no tag";
        return false;
    }
    table = std::move(parsed);
    return true;
}

std::vector<std::string> IntentTable::Cues() const
{
    std::vector<std::string> all;
    for (const auto& [cue, tags] : cues)
        all.push_back(cue);
    return all;
}

void IntentTable::Match(const std::vector<std::string>& words, std::vector<int>& matched,
                        std::vector<bool>& cueWords) const
{
    matched.clear();
    cueWords.assign(words.size(), false);
    for (std::size_t first = 0; first < words.size(); ++first) {
        std::string run;
        for (std::size_t last = first; last < words.size(); ++last) {
            run += LowerAscii(words[last]);
            if (run.size() > longestCue)
                break;
            const auto found = cues.find(run);
            if (found == cues.end())
                continue;
            matched.insert(matched.end(), found->second.begin(), found->second.end());
            std::fill(cueWords.begin() + first, cueWords.begin() + last + 1, true);
        }
    }
    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
}

IntentTable LoadIntentTable(const std::string& path, std::string& note)
{
    note.clear();
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0)
        return IntentTable::Builtin();
    std::string problem;
    if (!S_ISREG(status.st_mode) || status.st_size > LargestTable) {
        note = path + " is not an intents table; the built-in table is used";
        return IntentTable::Builtin();
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file || file.bad()) {
        note = path + " cannot be read; the built-in table is used";
        return IntentTable::Builtin();
    }
    IntentTable table;
    if (!IntentTable::Parse(content.str(), path, table, problem)) {
        note = problem + "; the built-in table is used";
        return IntentTable::Builtin();
    }
    return table;
}

}  // namespace karvelo
