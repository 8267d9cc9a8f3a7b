// A word list read one keyword at a time, in blocks, so that its size never decides how much memory
// an import takes: the word-list file (GBK, CRLF), UTF-8 text, a CSV with a `keyword` column (what
// `mine` and `library export` write) or JSON lines with a "keyword".
#pragma once

#include <memory>
#include <string>

namespace karvelo {

struct WordListEntry {
    std::string text;     // the keyword as the file holds it, in UTF-8, not yet cleaned
    long line = 0;        // the line it starts on, from 1
    std::string refused;  // why no keyword can be taken from there ("is not valid UTF-8"); else empty
};

class WordListReader {
public:
    WordListReader();
    ~WordListReader();
    WordListReader(WordListReader&&) noexcept;
    WordListReader& operator=(WordListReader&&) noexcept;

    // Opens a list and tells its kind from its first line. False, with a reason naming the file,
    // when it is no readable text file.
    bool Open(const std::string& path, std::string& problem);
    // The next entry; false at the end, or with `problem` set when the file could not be read on.
    bool Next(WordListEntry& entry, std::string& problem);

    const std::string& Path() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace karvelo
