// jieba's mixed cut over the dictionary and the character model: the heaviest path of dictionary
// words, then the runs of single characters it leaves cut again by the model. It gives the words
// jieba's own cut gives, step for step, so that keywords and the stored analyses keep their words.
#include "analysis/dictionary.h"

namespace karvelo {

namespace {

// jieba looks no further for a word.
constexpr std::size_t LongestWord = 512;

// A word: the first and last of its characters, indexes into the text's characters.
struct Piece {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// What a cut works in, kept from one text to the next so that a keyword costs no allocations but its
// words.
struct Scratch {
    std::vector<RuneAt> runes;
    std::vector<Piece> pieces;
    std::vector<Piece> byDictionary;
    std::vector<double> best;
    std::vector<std::uint32_t> length;
    std::vector<double> weight;
    std::vector<int> from;
    std::vector<int> states;
};

// The characters that always stand alone and end a stretch of text cut on its own.
bool IsSeparator(Rune rune)
{
    return rune == ' ' || rune == '\t' || rune == '\n' || rune == 0xFF0C /* ， */ || rune == 0x3002 /* 。 */;
}

// The heaviest path of dictionary words through runes[begin, end): from the end backwards, each
// character's best is its heaviest word plus the best after that word. A character no word
// starts with weighs the lightest word.
void CutByDictionary(const WordDictionary& dictionary, const std::vector<RuneAt>& runes, std::size_t begin,
                     std::size_t end, Scratch& scratch, std::vector<Piece>& pieces)
{
    const std::size_t n = end - begin;
    std::vector<double>& best = scratch.best;
    std::vector<std::uint32_t>& length = scratch.length;
    best.assign(n + 1, 0.0);
    length.assign(n, 1);
    for (std::size_t i = n; i-- > 0;) {
        std::uint32_t node = dictionary.Child(WordDictionary::Root, runes[begin + i].rune);
        double weight = ImpossibleWeight;
        // The character on its own first, then every longer word it starts; the first of equals wins.
        const double alone =
            best[i + 1] + (node != WordDictionary::None && dictionary.IsWord(node) ? dictionary.Weight(node)
                                                                                   : dictionary.MinWeight());
        if (alone > weight)
            weight = alone;
        for (std::size_t j = i + 1; j < n && j - i + 1 <= LongestWord && node != WordDictionary::None; ++j) {
            node = dictionary.Child(node, runes[begin + j].rune);
            if (node == WordDictionary::None)
                break;
            if (!dictionary.IsWord(node))
                continue;
            const double through = best[j + 1] + dictionary.Weight(node);
            if (through > weight) {
                weight = through;
                length[i] = static_cast<std::uint32_t>(j - i + 1);
            }
        }
        best[i] = weight;
    }
    for (std::size_t i = 0; i < n; i += length[i])
        pieces.push_back({static_cast<std::uint32_t>(begin + i), static_cast<std::uint32_t>(begin + i + length[i] - 1)});
}

// The most likely states (begin, end, middle, single) of runes[begin, end), and the words they make.
void CutByStates(const CharacterModel& model, const std::vector<RuneAt>& runes, std::size_t begin, std::size_t end,
                 Scratch& scratch, std::vector<Piece>& pieces)
{
    constexpr int States = CharacterModel::States;
    const std::size_t n = end - begin;
    std::vector<double>& weight = scratch.weight;
    std::vector<int>& from = scratch.from;
    weight.resize(n * States);
    from.resize(n * States);
    std::array<double, States> emitted = model.Emission(runes[begin].rune);
    for (int y = 0; y < States; ++y) {
        weight[y] = model.start[y] + emitted[y];
        from[y] = -1;
    }
    for (std::size_t x = 1; x < n; ++x) {
        emitted = model.Emission(runes[begin + x].rune);
        for (int y = 0; y < States; ++y) {
            double& now = weight[x * States + y];
            now = ImpossibleWeight;
            from[x * States + y] = CharacterModel::E;
            for (int before = 0; before < States; ++before) {
                const double through = weight[(x - 1) * States + before] + model.transition[before][y] + emitted[y];
                if (through > now) {
                    now = through;
                    from[x * States + y] = before;
                }
            }
        }
    }
    int state = weight[(n - 1) * States + CharacterModel::E] >= weight[(n - 1) * States + CharacterModel::S]
                    ? CharacterModel::E
                    : CharacterModel::S;
    std::vector<int>& states = scratch.states;
    states.resize(n);
    for (std::size_t x = n; x-- > 0;) {
        states[x] = state;
        state = from[x * States + state];
    }
    std::size_t left = begin;
    for (std::size_t x = 0; x < n; ++x)
        if (states[x] == CharacterModel::E || states[x] == CharacterModel::S) {
            pieces.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(begin + x)});
            left = begin + x + 1;
        }
}

bool IsLetter(Rune r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }
bool IsDigit(Rune r) { return r >= '0' && r <= '9'; }

// A run of single characters: letters (and the digits after them) and numbers held together, every
// other ASCII character alone, the rest by the model.
void CutSingles(const CharacterModel& model, const std::vector<RuneAt>& runes, std::size_t begin, std::size_t end,
                Scratch& scratch, std::vector<Piece>& pieces)
{
    std::size_t left = begin;
    std::size_t right = begin;
    while (right != end) {
        if (runes[right].rune >= 0x80) {
            ++right;
            continue;
        }
        if (left != right)
            CutByStates(model, runes, left, right, scratch, pieces);
        left = right;
        right = left + 1;
        if (IsLetter(runes[left].rune)) {
            while (right != end && (IsLetter(runes[right].rune) || IsDigit(runes[right].rune)))
                ++right;
        } else if (IsDigit(runes[left].rune)) {
            while (right != end && (IsDigit(runes[right].rune) || runes[right].rune == '.'))
                ++right;
        }
        pieces.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right - 1)});
        left = right;
    }
    if (left != right)
        CutByStates(model, runes, left, right, scratch, pieces);
}

void CutMixed(const WordDictionary& dictionary, const CharacterModel& model, std::size_t begin, std::size_t end,
              Scratch& scratch)
{
    std::vector<Piece>& found = scratch.byDictionary;
    found.clear();
    CutByDictionary(dictionary, scratch.runes, begin, end, scratch, found);
    for (std::size_t i = 0; i < found.size();) {
        if (found[i].first != found[i].last) {
            scratch.pieces.push_back(found[i++]);
            continue;
        }
        std::size_t j = i;
        while (j < found.size() && found[j].first == found[j].last)
            ++j;
        CutSingles(model, scratch.runes, found[i].first, found[j - 1].first + 1, scratch, scratch.pieces);
        i = j;
    }
}

}  // namespace

std::vector<std::string> CutWords(const WordDictionary& dictionary, const CharacterModel& model, std::string_view text)
{
    thread_local Scratch scratch;
    std::vector<RuneAt>& runes = scratch.runes;
    if (!DecodeRunes(text, runes))
        return {};
    scratch.pieces.clear();
    // The text is cut a stretch at a time; each separator is a stretch of its own.
    for (std::size_t cursor = 0; cursor < runes.size();) {
        const std::size_t begin = cursor;
        while (cursor < runes.size()) {
            if (IsSeparator(runes[cursor].rune)) {
                if (cursor == begin)
                    ++cursor;
                break;
            }
            ++cursor;
        }
        CutMixed(dictionary, model, begin, cursor, scratch);
    }
    std::vector<std::string> words;
    words.reserve(scratch.pieces.size());
    for (const Piece& piece : scratch.pieces) {
        const std::uint32_t from = runes[piece.first].offset;
        words.emplace_back(text.substr(from, runes[piece.last].offset + runes[piece.last].length - from));
    }
    return words;
}

}  // namespace karvelo
