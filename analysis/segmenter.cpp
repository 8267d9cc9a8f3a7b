// Chinese word segmentation over jieba's dictionaries, loaded once and shared by every caller.
#include "analysis/segmenter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "analysis/dictionary.h"
#include "base/file_read.h"
#include "base/types.h"
#include "analysis/intents.h"
#include "analysis/words_builtin.h"
#include "text/charset.h"
#include "base/files.h"
#include "base/user_folders.h"
#include "base/utf8.h"
#include "analysis/words.h"

namespace karvelo {

namespace {

const char MainDictionary[] = "jieba.dict.utf8";
const char HmmModel[] = "hmm_model.utf8";
// Far beyond any real dictionary; a bigger file is not one.
constexpr long long LargestDictionary = 256LL * 1024 * 1024;
// A user word longer than this is a pasted paragraph, not a word.
constexpr std::size_t LongestUserWord = 100;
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
    std::string why;
    if (!ReadWholeFile(path, content, why, static_cast<std::size_t>(LargestDictionary))) {
        problem = path + " cannot be read";
        return false;
    }
    return true;
}

// The main dictionary read whole and each line checked as it is taken in, so that a damaged line is
// named; false with the reason.
bool LoadMainDictionary(const std::string& path, WordDictionary& dictionary, std::string& problem)
{
    std::string content;
    if (!ReadRegularFile(path, content, problem))
        return false;
    long damagedLine = 0;
    if (dictionary.ParseMain(content, damagedLine))
        return true;
    problem = path + (damagedLine > 0 ? " is damaged at line " + std::to_string(damagedLine) : " holds no words");
    return false;
}

bool LoadHmmModel(const std::string& path, CharacterModel& model, std::string& problem)
{
    std::string content;
    if (!ReadRegularFile(path, content, problem))
        return false;
    if (model.Parse(content))
        return true;
    problem = path + " is damaged";
    return false;
}

// The fields of `line` between any of `separators`, as jieba's loader splits a line.
std::vector<std::string> SplitFields(const std::string& line, const char* separators)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = line.find_first_of(separators, start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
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
    WordDictionary dictionary;
    CharacterModel model;
};

namespace {

// Only this many damaged lines of the user dictionary are named one by one; the rest are counted.
constexpr long NamedUserNotes = 10;

// A frequency as the dictionaries write it: digits only, at most nine.
int FrequencyOf(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(text.c_str());
}

// The everyday words the program carries beside the stock dictionary ("word frequency tag").
void AddBuiltinWords(WordSegmenter::Engine& engine)
{
    std::istringstream lines{std::string(BuiltinWordsDict)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = SplitFields(line, " ");
        if (line.empty() || line[0] == '#' || fields.size() != 3 || FrequencyOf(fields[1]) <= 0)
            continue;
        engine.dictionary.Add(fields[0], FrequencyOf(fields[1]), fields[2]);
    }
}

// The user's words: one a line, or a cppjieba user dictionary line ("word frequency tag"), in
// UTF-8 or GBK. Damaged lines are named in `notes`, the first few one by one.
void AddUserWords(WordSegmenter::Engine& engine, const std::string& path, std::vector<std::string>& notes)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return;  // no user dictionary is the usual case
    std::string content;
    std::string unreadable;
    if (!ReadRegularFile(path, content, unreadable)) {
        notes.push_back("the user dictionary is left out: " + unreadable);
        return;
    }
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    // A GBK file is read as GBK; a UTF-8 one with a damaged line keeps its other lines, and the
    // damaged one is named below.
    if (!IsValidUtf8(content)) {
        DecodedText decoded = DecodeTextFile(content);
        if (decoded.ok && decoded.encoding != "utf-8")
            content = std::move(decoded.utf8);
    }
    std::istringstream lines(content);
    std::string line;
    long number = 0;
    long damaged = 0;
    std::vector<RuneAt> word;
    while (std::getline(lines, line)) {
        ++number;
        const std::size_t first = line.find_first_not_of(AsciiBlanks);
        line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(AsciiBlanks) + 1 - first);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = SplitFields(line, " \t");
        fields.erase(std::remove(fields.begin(), fields.end(), std::string()), fields.end());
        if (fields.empty() || fields.size() > 3 || fields[0].size() > LongestUserWord ||
            !DecodeRunes(fields[0], word) || word.empty() ||
            (fields.size() >= 2 && FrequencyOf(fields[1]) < 0)) {
            if (++damaged <= NamedUserNotes)
                notes.push_back(path + " line " + std::to_string(number) + " is not a word; left out");
            continue;
        }
        const int frequency = fields.size() >= 2 ? FrequencyOf(fields[1]) : 0;
        const std::string tag = fields.size() == 3 ? fields[2] : std::string();
        engine.dictionary.Add(fields[0], frequency > 0 ? frequency : 0, tag);
    }
    if (damaged > NamedUserNotes)
        notes.push_back(path + ": " + std::to_string(damaged - NamedUserNotes) + " more lines are not words; left out");
}

}  // namespace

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
            try {
                auto loaded = std::make_unique<Engine>();
                if (!LoadMainDictionary(main, loaded->dictionary, damage) ||
                    !LoadHmmModel(candidate + "/" + HmmModel, loaded->model, damage)) {
                    problem = "the word dictionary cannot be used: " + damage;
                    fault = DictionaryFault::Damaged;
                    folder = candidate;
                    return;
                }
                engine = std::move(loaded);
            } catch (const std::exception& error) {
                problem = std::string("the word dictionary cannot be loaded from ") + candidate + ": " + error.what();
                fault = DictionaryFault::Unloadable;
                folder = candidate;
                return;
            }
            folder = candidate;
            break;
        }
        if (!engine) {
            problem = "the word dictionary (" + std::string(MainDictionary) + ") was not found; looked in " +
                      (looked.empty() ? std::string("no folder") : looked);
            fault = DictionaryFault::Missing;
            return;
        }
        AddBuiltinWords(*engine);
        std::vector<RuneAt> word;
        // A cue the dictionary lacks (是什么, 在哪) gets the weight of a common word, or the runs of
        // its single characters would win and tear it apart; words it has keep their own weight, so a
        // longer word that holds a cue (推荐信, 在哪里) stays whole.
        for (const std::string& extra : extraWords)
            if (extra.size() <= LongestUserWord && DecodeRunes(extra, word) && !word.empty() &&
                !engine->dictionary.Holds(extra))
                engine->dictionary.Add(extra, CueWordFrequency, "");
        if (!userDictionary.empty())
            AddUserWords(*engine, userDictionary, notes);
    }
}

bool WordSegmenter::Loaded() const { return ready; }

std::string WordSegmenter::Tag(std::string_view utf8) const
{
    if (!ready)
        return {};
    const std::uint32_t node = engine->dictionary.Find(utf8);
    return node != WordDictionary::None && engine->dictionary.IsWord(node) ? engine->dictionary.Tag(node)
                                                                            : std::string();
}

bool WordSegmenter::Knows(std::string_view utf8) const { return ready && engine->dictionary.Holds(utf8); }

namespace {

// Characters that the character model glues to a neighbour in short search texts (泡脚能, 茶好,
// 能过) though they belong to no word: particles, auxiliaries and the like.
bool IsGluedFunctionCharacter(std::string_view text, std::size_t at, bool atEnd)
{
    enum : std::uint8_t { Anywhere = 1, AtEnd = 2 };
    static const std::array<std::uint8_t, 0x10000> kinds = [] {
        std::array<std::uint8_t, 0x10000> table{};
        for (char32_t c : {U'的', U'了', U'吗', U'呢', U'吧', U'啊', U'呀', U'嘛', U'是', U'在', U'和', U'与', U'及', U'或', U'跟',
                           U'就', U'都', U'也', U'还', U'又', U'很', U'最', U'更', U'太', U'能', U'会', U'可', U'要', U'想', U'把',
                           U'被', U'让', U'给', U'对', U'从'})
            table[c] = Anywhere | AtEnd;
        for (char32_t c : {U'好', U'么', U'啦', U'哦', U'比'})
            table[c] = AtEnd;
        return table;
    }();
    const char32_t c = DecodeUtf8Char(text, at).code;
    return c < kinds.size() && (kinds[c] & (atEnd ? AtEnd : Anywhere)) != 0;
}

}  // namespace

// A word the dictionary lacks that the model made of a word and a function character is cut in
// two: 泡脚能 is 泡脚 能, so 泡脚 can be a root and 能 is what it always is.
void WordSegmenter::SplitGluedCharacters(std::vector<std::string>& words) const
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word.size() < 6 || static_cast<unsigned char>(word[0]) < 0xE0)
            continue;
        std::size_t lastStart = word.size() - 1;
        while (lastStart > 0 && (static_cast<unsigned char>(word[lastStart]) & 0xC0) == 0x80)
            --lastStart;
        const std::size_t firstLength = DecodeUtf8Char(word, 0).length;
        // Where the part is cut off: after the first character or before the last, or nowhere.
        std::size_t cut = 0;
        if (IsGluedFunctionCharacter(word, 0, false) &&
            (CodePointCount(word.substr(firstLength)) == 1 || engine->dictionary.Holds(word.substr(firstLength))))
            cut = firstLength;
        else if (IsGluedFunctionCharacter(word, lastStart, true) &&
                 (CodePointCount(word.substr(0, lastStart)) == 1 || engine->dictionary.Holds(word.substr(0, lastStart))))
            cut = lastStart;
        if (cut == 0 || engine->dictionary.Holds(word))
            continue;
        std::string second = words[i].substr(cut);
        words[i].resize(cut);
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
        ++i;
    }
}

std::vector<std::string> WordSegmenter::Cut(std::string_view utf8) const
{
    std::vector<std::string> words;
    if (!ready || utf8.empty())
        return words;
    words = CutWords(engine->dictionary, engine->model, utf8);
    std::vector<std::string> kept;
    kept.reserve(words.size());
    for (std::string& word : words)
        if (!IsBlank(word) && word != "\xE3\x80\x80")  // U+3000, the ideographic space
            kept.push_back(std::move(word));
    SplitGluedCharacters(kept);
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
