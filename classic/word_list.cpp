// Keeping Karvelo.doc in step with the word list.
#include "classic/word_list.h"

#include "base/files.h"
#include "base/user_folders.h"
#include "base/user_folders.h"
#include "surface/window_surface.h"
#include "text/pattern_object.h"

namespace karvelo {

namespace {


// The list grows by an item's line at a time, and the cleanup of all but its last blank run can no
// longer change: blank lines are removed from a line feed over whitespace alone, so nothing after a
// byte that is not whitespace reaches back past it. That settled part is cleaned once and kept; each
// save cleans only what follows it and appends to the file what is new.
struct WordListFile {
    Text settledWords;               // the box's first bytes, up to and with its last non-blank byte
    std::size_t settledCleaned = 0;  // how many bytes of the file they make
    GrowingFile file;
};

WordListFile& TheWordListFile()
{
    // Never destroyed, so a save from an exit handler still finds it.
    static auto* state = new WordListFile;
    return *state;
}

Text InFolder(const Text& folder)
{
    return folder.empty() ? Text() : (folder == "/" ? Text() : folder) + "/Karvelo.doc";
}

}  // namespace

Text WordListPathFor(const Text& runDirectory)
{
    if (!runDirectory.empty() && !IsSystemFolder(runDirectory) && FolderTakesNewFiles(runDirectory))
        return InFolder(runDirectory);
    return InFolder(DocumentsFolder());
}

// Decided once: the probe creates a file, and the word list is saved after every item.
Text WordListPath()
{
    static const Text path = WordListPathFor(RunDirectory());
    return path;
}

Text WordListFallbackPath()
{
    const Text path = WordListPath();
    return path == InFolder(RunDirectory()) ? Text() : path;
}

bool SaveWordList()
{
    const Text path = WordListPath();
    const Text words = ReadControlText(Control::编辑框1);
    WordListFile& state = TheWordListFile();
    try {
        // A new run, or a list changed other than at its end: clean it all again.
        if (words.compare(0, state.settledWords.size(), state.settledWords) != 0) {
            state.settledWords.clear();
            state.settledCleaned = 0;
        }
        std::size_t from = state.settledWords.size();
        // One line break at the very start goes.
        if (from == 0 && words.compare(0, 2, "\r\n") == 0) {
            from = 2;
        }
        std::size_t blankFrom = words.size();
        while (blankFrom > from && IsAsciiBlank(words[blankFrom - 1])) {
            --blankFrom;
        }
        // One line break at the very end goes; it lies in the closing blank run, as both bytes are blank.
        std::size_t end = words.size();
        if (end - blankFrom >= 2 && words.compare(end - 2, 2, "\r\n") == 0) {
            end -= 2;
        }
        const Text settled = detail::RemoveBlankLinesByScan(words.substr(from, blankFrom - from));
        const Text open = detail::RemoveBlankLinesByScan(words.substr(blankFrom, end - blankFrom));
        const bool saved = state.file.Update(path, state.settledCleaned, settled + open);
        if (state.file.Content().size() != state.settledCleaned + settled.size() + open.size()) {
            // The update ran out of memory part-way: nothing of the text it keeps can be trusted.
            state.settledWords.clear();
            state.settledCleaned = 0;
            return false;
        }
        if (blankFrom > from) {
            state.settledWords.append(words, state.settledWords.size(), blankFrom - state.settledWords.size());
            state.settledCleaned += settled.size();
        }
        return saved;
    } catch (const std::exception&) {
        // No memory left: forget what was settled, so the next save starts from the whole list.
        state.settledWords.clear();
        state.settledCleaned = 0;
        return false;
    }
}

}  // namespace karvelo
