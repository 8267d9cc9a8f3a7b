// Chinese word segmentation over cppjieba's dictionaries, loaded once and shared by every caller.
#include "analysis/segmenter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <malloc.h>
#include <sys/stat.h>

#include <cppjieba/DictTrie.hpp>
#include <cppjieba/HMMModel.hpp>
#include <cppjieba/MixSegment.hpp>

#include "analysis/intents.h"
#include "base/files.h"
#include "base/user_folders.h"

namespace karvelo {

namespace {

const char MainDictionary[] = "jieba.dict.utf8";
const char HmmModel[] = "hmm_model.utf8";
// Far beyond any real dictionary; a bigger file is not one.
constexpr long long LargestDictionary = 256LL * 1024 * 1024;
// A user word longer than this is a pasted paragraph, not a word.
constexpr std::size_t LongestUserWord = 100;
// glibc's own settings, which the dictionary load changes for its duration.
constexpr int DefaultMmapThreshold = 128 * 1024;
constexpr int DefaultTrimThreshold = 128 * 1024;
// About the frequency of 什么 in the dictionary.
constexpr int CueWordFrequency = 100000;

// The whole of a regular file; false with a reason for anything else (a FIFO would block, a
// device would never end).
bool ReadRegularFile(const std::string& path, std::string& content, std::string& problem)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        problem = path + " is missing";
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_size > LargestDictionary) {
        problem = path + " is not a dictionary file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = path + " cannot be read";
        return false;
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad()) {
        problem = path + " cannot be read";
        return false;
    }
    content = buffer.str();
    return true;
}

// cppjieba ends the process on a line it cannot read, so each file is checked first with the very
// rules its loader applies: three fields separated by single spaces, a UTF-8 word, a frequency.
bool CheckMainDictionary(const std::string& path, std::string& problem)
{
    std::string content;
    if (!ReadRegularFile(path, content, problem))
        return false;
    long number = 0;
    double frequencies = 0;
    cppjieba::Unicode word;
    for (std::size_t from = 0; from < content.size();) {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos)
            end = content.size();
        ++number;
        const std::string_view line(content.data() + from, end - from);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos || first == 0 ||
            !cppjieba::DecodeUTF8RunesInString(line.data(), first, word) || word.empty()) {
            problem = path + " is damaged at line " + std::to_string(number);
            return false;
        }
        frequencies += std::strtod(std::string(line.substr(first + 1, second - first - 1)).c_str(), nullptr);
        from = end + 1;
    }
    if (number == 0 || !(frequencies > 0)) {
        problem = path + " holds no words";
        return false;
    }
    return true;
}

bool CheckHmmModel(const std::string& path, std::string& problem)
{
    std::string content;
    if (!ReadRegularFile(path, content, problem))
        return false;
    std::istringstream lines(content);
    auto nextLine = [&lines](std::string& line) {
        while (std::getline(lines, line)) {
            limonp::Trim(line);
            if (!line.empty() && !limonp::StartsWith(line, "#"))
                return true;
        }
        return false;
    };
    std::string line;
    std::vector<std::string> fields;
    for (int row = 0; row < 5; ++row) {  // the start probabilities, then the four transition rows
        if (!nextLine(line) || (limonp::Split(line, fields, " "), fields.size() != 4)) {
            problem = path + " is damaged";
            return false;
        }
    }
    for (int row = 0; row < 4; ++row) {  // the emission probabilities of B, E, M and S
        if (!nextLine(line)) {
            problem = path + " is damaged";
            return false;
        }
        std::vector<std::string> pair;
        cppjieba::Unicode character;
        limonp::Split(line, fields, ",");
        for (const std::string& field : fields) {
            limonp::Split(field, pair, ":");
            if (pair.size() != 2 || !cppjieba::DecodeUTF8RunesInString(pair[0], character) || character.size() != 1) {
                problem = path + " is damaged";
                return false;
            }
        }
    }
    return true;
}

bool IsBlank(const std::string& word)
{
    for (char c : word)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            return false;
    return true;
}

}  // namespace

struct WordSegmenter::Engine {
    Engine(const std::string& folder)
        : trie(folder + "/" + MainDictionary), model(folder + "/" + HmmModel), segment(&trie, &model)
    {
    }
    cppjieba::DictTrie trie;
    cppjieba::HMMModel model;
    cppjieba::MixSegment segment;
};

std::vector<std::string> DictionaryFolderCandidates()
{
    std::vector<std::string> folders;
    // A folder named by the user is the only one meant.
    if (const char* chosen = std::getenv("KARVELO_DICT_DIR"); chosen && *chosen)
        return {chosen};
    const std::string run = RunDirectory();
    if (!run.empty()) {
        const std::size_t slash = run.rfind('/');
        const std::string prefix = slash == std::string::npos ? std::string() : run.substr(0, slash);
        folders.push_back(prefix + "/share/karvelo/dict");  // installed: bin/ and share/ side by side
        folders.push_back(run + "/dict");                   // the build tree, where the programs land
    }
    folders.push_back(KARVELO_INSTALLED_DICT_DIR);
    std::vector<std::string> distinct;
    for (const std::string& folder : folders)
        if (std::find(distinct.begin(), distinct.end(), folder) == distinct.end())
            distinct.push_back(folder);
    return distinct;
}

std::string KarveloConfigFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/karvelo";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/karvelo";
}

WordSegmenter::WordSegmenter() = default;
WordSegmenter::~WordSegmenter() = default;

bool WordSegmenter::Load(const std::vector<std::string>& folders, const std::string& userDictionary,
                         const std::vector<std::string>& extraWords)
{
    std::call_once(once, [&] {
        LoadOnce(folders, userDictionary, extraWords);
        ready = engine != nullptr;  // only now may other threads cut
    });
    return ready;
}

void WordSegmenter::LoadOnce(const std::vector<std::string>& folders, const std::string& userDictionary,
                             const std::vector<std::string>& extraWords)
{
    {
        std::string looked;
        for (const std::string& candidate : folders) {
            struct stat status {};
            const std::string main = candidate + "/" + MainDictionary;
            if (stat(main.c_str(), &status) != 0) {
                looked += (looked.empty() ? "" : ", ") + candidate;
                continue;
            }
            // The first folder that has a dictionary is the one meant: a damaged one is reported,
            // not passed over for an older copy elsewhere.
            std::string damage;
            if (!CheckMainDictionary(main, damage) || !CheckHmmModel(candidate + "/" + HmmModel, damage)) {
                problem = "the word dictionary cannot be used: " + damage;
                return;
            }
            try {
                // The loader copies its half a million entries several times over in big blocks;
                // given back to the system and taken again at each copy, every page of them costs a
                // fault. They stay in the heap while it runs; what is left over goes back after.
                mallopt(M_MMAP_THRESHOLD, 1 << 30);
                mallopt(M_TRIM_THRESHOLD, 1 << 30);
                engine = std::make_unique<Engine>(candidate);
                mallopt(M_MMAP_THRESHOLD, DefaultMmapThreshold);
                mallopt(M_TRIM_THRESHOLD, DefaultTrimThreshold);
                malloc_trim(0);
            } catch (const std::exception& error) {
                problem = std::string("the word dictionary cannot be loaded from ") + candidate + ": " + error.what();
                return;
            }
            folder = candidate;
            break;
        }
        if (!engine) {
            problem = "the word dictionary (" + std::string(MainDictionary) + ") was not found; looked in " +
                      (looked.empty() ? std::string("no folder") : looked);
            return;
        }
        cppjieba::Unicode word;
        // A cue the dictionary lacks (是什么, 在哪) gets the weight of a common word, or the runs of
        // its single characters would win and tear it apart; words it has keep their own weight, so a
        // longer word that holds a cue (推荐信) stays whole.
        for (const std::string& extra : extraWords)
            if (extra.size() <= LongestUserWord && cppjieba::DecodeUTF8RunesInString(extra, word) && !word.empty() &&
                !engine->trie.Find(extra))
                engine->trie.InsertUserWord(extra, CueWordFrequency);
        if (userDictionary.empty())
            return;
        std::string content;
        std::string unreadable;
        struct stat status {};
        if (stat(userDictionary.c_str(), &status) != 0)
            return;  // no user dictionary is the usual case
        if (!ReadRegularFile(userDictionary, content, unreadable)) {
            notes.push_back("the user dictionary is left out: " + unreadable);
            return;
        }
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            content.erase(0, 3);
        std::istringstream lines(content);
        std::string line;
        long number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // A cppjieba user dictionary line ("word frequency tag") gives its word too.
            std::vector<std::string> fields;
            limonp::Trim(line);
            if (line.empty() || line[0] == '#')
                continue;
            limonp::Split(line, fields, " \t");
            if (fields.empty() || fields[0].size() > LongestUserWord ||
                !cppjieba::DecodeUTF8RunesInString(fields[0], word) || word.empty()) {
                notes.push_back(userDictionary + " line " + std::to_string(number) + " is not a word; left out");
                continue;
            }
            engine->trie.InsertUserWord(fields[0]);
        }
    }
}

bool WordSegmenter::Loaded() const { return ready; }

std::vector<std::string> WordSegmenter::Cut(std::string_view utf8) const
{
    std::vector<std::string> words;
    if (!ready || utf8.empty())
        return words;
    engine->segment.Cut(std::string(utf8), words, true);
    std::vector<std::string> kept;
    kept.reserve(words.size());
    for (std::string& word : words)
        if (!IsBlank(word) && word != "\xE3\x80\x80")  // U+3000, the ideographic space
            kept.push_back(std::move(word));
    return kept;
}

namespace {
// Never destroyed: freeing half a million dictionary nodes at exit is time spent for nothing.
WordSegmenter& sharedSegmenter = *new WordSegmenter;
}

bool LoadSharedWordSegmenter(std::string& problem)
{
    const std::string config = KarveloConfigFolder();
    std::string note;
    std::vector<std::string> cues = IntentTable::Builtin().Cues();
    if (!config.empty())
        for (const std::string& cue : LoadIntentTable(config + "/intents.tsv", note).Cues())
            cues.push_back(cue);
    const bool loaded = sharedSegmenter.Load(DictionaryFolderCandidates(),
                                             config.empty() ? std::string() : config + "/user.dict", cues);
    problem = sharedSegmenter.Problem();
    return loaded;
}

const WordSegmenter& SharedWordSegmenter() { return sharedSegmenter; }

}  // namespace karvelo
