// Chinese word segmentation over jieba's dictionaries, loaded once and shared by every caller.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

// The folders where the dictionary is looked for, first first: only $KARVELO_DICT_DIR when set;
// otherwise share/karvelo/dict beside the program's own folder (an installed program), dict/ in the program's
// own folder (the build tree), and the share/karvelo/dict of the prefix it was built for.
std::vector<std::string> DictionaryFolderCandidates();

// $XDG_CONFIG_HOME/karvelo (~/.config/karvelo when unset); empty without a home.
std::string KarveloConfigFolder();

// Why no dictionary could be used, for a front end to say in its own words.
enum class DictionaryFault {
    None,
    Missing,     // no candidate folder holds the dictionary
    Damaged,     // the first folder that holds one has a damaged or unreadable file
    Unloadable,  // the files looked whole but the loader gave up on them
};

class WordSegmenter {
public:
    WordSegmenter();
    ~WordSegmenter();
    WordSegmenter(const WordSegmenter&) = delete;
    WordSegmenter& operator=(const WordSegmenter&) = delete;

    // Loads the dictionary from the first candidate folder that holds one, and the user dictionary
    // (one word a line) when that file exists. Only the first call loads; every later call, from any
    // thread, waits for it and gives its outcome. False, with `problem` naming the folders looked
    // in or the file that is damaged, when there is no usable dictionary.
    // `extraWords` join the dictionary too: the intent cue words, so that a cue is cut whole.
    bool Load(const std::vector<std::string>& folders, const std::string& userDictionary,
              const std::vector<std::string>& extraWords = {});
    bool Loaded() const;
    const std::string& Problem() const { return problem; }
    DictionaryFault Fault() const { return fault; }
    // The folder the dictionary came from, or the one whose dictionary could not be used.
    const std::string& Folder() const { return folder; }
    // Notes on the user dictionary (lines left out), empty when there were none.
    const std::vector<std::string>& Notes() const { return notes; }

    // The words of a UTF-8 text, blanks left out; empty before a successful Load. Safe to call from
    // several threads at once.
    std::vector<std::string> Cut(std::string_view utf8) const;
    // The part of speech the dictionary gives a word ("n", "v", "vn", ...); empty for a word it
    // lacks or holds without one. Safe from several threads once loaded.
    std::string Tag(std::string_view utf8) const;
    // Whether the dictionary holds the word.
    bool Knows(std::string_view utf8) const;

    struct Engine;

private:
    void LoadOnce(const std::vector<std::string>& folders, const std::string& userDictionary,
                  const std::vector<std::string>& extraWords);
    void SplitGluedCharacters(std::vector<std::string>& words) const;
    std::once_flag once;
    std::unique_ptr<Engine> engine;
    std::atomic<bool> ready{false};
    std::string problem;
    DictionaryFault fault = DictionaryFault::None;
    std::string folder;
    std::vector<std::string> notes;
};

// The one segmenter of the process, loaded from DictionaryFolderCandidates(), the user dictionary
// in KarveloConfigFolder() and the cue words of the intent tables on the first call; false with the
// problem when it cannot be.
bool LoadSharedWordSegmenter(std::string& problem);
const WordSegmenter& SharedWordSegmenter();

}  // namespace karvelo
