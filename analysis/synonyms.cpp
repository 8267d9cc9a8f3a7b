// Roots that mean the same to the editor (滤网 = 滤芯), read from the user's synonyms file.
#include "analysis/synonyms.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

#include "base/file_read.h"
#include "analysis/segmenter.h"
#include "analysis/words.h"

namespace karvelo {

namespace {

// A synonyms file is a few hundred lines; anything much bigger is not one.
constexpr long long LargestSynonymsFile = 4 * 1024 * 1024;
// A word longer than this is pasted text, not a word.
constexpr std::size_t LongestSynonym = 100;

}  // namespace

// Parses line by line and counts every line, skipped ones included, so each note's "line N"
// matches the file; text after the last newline is still a line, and a final newline adds no empty
// one.
SynonymSets ParseSynonyms(std::string_view text, const std::string& name, std::vector<std::string>& notes)
{
    SynonymSets sets;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(from, end - from));
        from = end + 1;
        ++number;
        // Turning tabs, '=' and '\r' into spaces lets "滤网=滤芯" split into two words and CRLF files
        // read like LF ones.
        for (char& c : line)
            if (c == '\t' || c == '=' || c == '\r')
                c = ' ';
        const std::size_t first = line.find_first_not_of(' ');
        // Blank lines and '#' lines are skipped without a note.
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::string where = name + " line " + std::to_string(number);
        if (!IsValidUtf8Text(line)) {
            notes.push_back(where + " is not UTF-8 text; left out");
            continue;
        }
        std::vector<std::string> set;
        std::istringstream words(line);
        // Words over LongestSynonym bytes are dropped silently, so such a word does not count
        // toward the two a set needs.
        for (std::string word; words >> word;)
            if (word.size() <= LongestSynonym)
                set.push_back(LowerAscii(word));
        if (set.size() < 2) {
            notes.push_back(where + " names no two words; left out");
            continue;
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

const SynonymSets& UserSynonyms(std::vector<std::string>* notes)
{
    static std::once_flag once;
    static SynonymSets sets;
    static std::vector<std::string> said;
    // The file is read and parsed at most once per process; later or concurrent calls wait and
    // reuse the same sets and notes, even after a failure.
    std::call_once(once, [] {
        const std::string config = KarveloConfigFolder();
        if (config.empty())
            return;
        const std::string path = config + "/synonyms.tsv";
        struct stat status {};
        // No file at all is not a fault: no sets and no note.
        if (stat(path.c_str(), &status) != 0)
            return;
        if (!S_ISREG(status.st_mode) || status.st_size > LargestSynonymsFile) {
            said.push_back(path + " is not a synonyms file; left out");
            return;
        }
        std::string content;
        std::string why;
        if (!ReadWholeFile(path, content, why, static_cast<std::size_t>(LargestSynonymsFile))) {
            said.push_back(path + " cannot be read; left out");
            return;
        }
        sets = ParseSynonyms(content, path, said);
    });
    // Each call overwrites `*notes` with a copy of the notes from the first read.
    if (notes)
        *notes = said;
    return sets;
}

}  // namespace karvelo
