// The word dictionary and the character model the cut reads, loaded from jieba's files: every word
// with its weight and part of speech in a trie of one flat hash table, and the four-state model
// that cuts the characters the dictionary leaves single.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace karvelo {

using Rune = std::uint32_t;

// A character of a text: its code point and where its bytes are.
struct RuneAt {
    Rune rune = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The characters of a UTF-8 text, decoded as jieba's own tools decode it (lead bytes decide the
// length; continuation bytes are not checked), so that a text splits into the characters the
// dictionary's words were made of. False, and no characters, when a character is cut short.
bool DecodeRunes(std::string_view utf8, std::vector<RuneAt>& runes);

// The weight of a path that cannot be taken: far below any real one, yet a number.
inline constexpr double ImpossibleWeight = -3.14e+100;

class WordDictionary {
public:
    static constexpr std::uint32_t Root = 0;
    static constexpr std::uint32_t None = UINT32_MAX;

    // Reads the main dictionary: one word a line, "word frequency tag" separated by single spaces.
    // A word weighs the log of its share of all frequencies; a word written twice keeps its last
    // line. False with `damagedLine` the number of the first line that is no such line, or 0 when
    // the text holds no words (or frequencies that sum to nothing).
    bool ParseMain(std::string_view text, long& damagedLine);

    // Adds a word or gives a known one a new weight and tag: `frequency` against the main
    // dictionary's total, or with 0 the weight of its median word. False for an empty word or one
    // that is no UTF-8.
    bool Add(std::string_view word, int frequency, std::string_view tag);

    // The node reached from `node` by one more character, or None.
    std::uint32_t Child(std::uint32_t node, Rune rune) const
    {
        for (std::size_t i = Slot(node, rune);; i = (i + 1) & mask) {
            const Edge& edge = edges[i];
            if (edge.child == 0)
                return None;
            if (edge.parent == node && edge.rune == rune)
                return edge.child;
        }
    }
    // Whether the characters that lead to `node` are a word, and its weight and part of speech.
    bool IsWord(std::uint32_t node) const { return tagOf[node] != NoWord; }
    double Weight(std::uint32_t node) const { return weights[node]; }
    const std::string& Tag(std::uint32_t node) const { return tags[tagOf[node]]; }
    // The node of a whole word, or None; a word only when IsWord says so too.
    std::uint32_t Find(std::string_view word) const;
    bool Holds(std::string_view word) const
    {
        const std::uint32_t node = Find(word);
        return node != None && IsWord(node);
    }
    // The lightest weight of the main dictionary: what a character no word starts weighs.
    double MinWeight() const { return minWeight; }

private:
    static constexpr std::uint32_t NoWord = UINT32_MAX;
    struct Edge {
        std::uint32_t parent = 0;
        Rune rune = 0;
        std::uint32_t child = 0;  // 0: an empty slot (the root is no one's child)
    };
    std::size_t Slot(std::uint32_t node, Rune rune) const
    {
        return static_cast<std::size_t>((((std::uint64_t(node) << 32) | rune) * 0x9E3779B97F4A7C15ull) >> shift);
    }
    void Reserve(std::size_t nodes);
    std::uint32_t Insert(const std::vector<RuneAt>& runes);
    std::uint32_t TagId(std::string_view tag);

    std::vector<Edge> edges;
    std::size_t mask = 0;
    int shift = 64;
    std::size_t edgeCount = 0;
    std::vector<double> weights;        // per node
    std::vector<std::uint32_t> tagOf;   // per node, into tags; NoWord for a node that is no word
    std::deque<std::string> tags;       // stable: tagIds points into it
    std::unordered_map<std::string_view, std::uint32_t> tagIds;
    double frequencySum = 0;
    double minWeight = 0;
    double medianWeight = 0;
};

// The hidden Markov model of how characters begin (B), end (E), continue (M) or make (S) a word.
struct CharacterModel {
    enum { B = 0, E = 1, M = 2, S = 3, States = 4 };
    double start[States] = {};
    double transition[States][States] = {};
    // Per character the log chance each state emits it; ImpossibleWeight where the model has none.
    std::unordered_map<Rune, std::array<double, States>> emission;

    // Reads jieba's model file: '#' lines and blank lines skipped, then a line of start weights,
    // four of transitions and four of emissions (B, E, M, S; "character:weight" separated by
    // commas). False when the text is no such model.
    bool Parse(std::string_view text);
    std::array<double, States> Emission(Rune rune) const
    {
        const auto found = emission.find(rune);
        return found == emission.end()
                   ? std::array<double, States>{ImpossibleWeight, ImpossibleWeight, ImpossibleWeight, ImpossibleWeight}
                   : found->second;
    }
};

// The words of a UTF-8 text as jieba's mixed cut gives them: the heaviest path of dictionary words,
// and each run of characters left single cut again by the character model (letters and digits held
// together). Blanks are words too here; nothing for a text that is no UTF-8.
std::vector<std::string> CutWords(const WordDictionary& dictionary, const CharacterModel& model, std::string_view text);

}  // namespace karvelo
