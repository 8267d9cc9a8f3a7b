// The word dictionary and the character model the cut reads, loaded from jieba's files.
#include "analysis/dictionary.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace karvelo {

namespace {

// One character at the start of `text` (at least one byte), decoded as jieba decodes it; length 0
// when it is cut short.
RuneAt DecodeRune(const char* text, std::size_t size)
{
    // Bytes are read as unsigned so that lead bytes of 0x80 and above compare as UTF-8 ranks them,
    // whatever the signedness of char.
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // A byte with the high bit clear is ASCII and stands alone.
    if (!(byte(0) & 0x80))
        return {byte(0) & 0x7Fu, 0, 1};
    // A lead byte up to 0xDF opens a two-byte sequence: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (byte(0) <= 0xDF && size > 1)
        return {((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 0, 2};
    // Three bytes cover most CJK text: E4 B8 AD gives (0x4 << 12) | (0x38 << 6) | 0x2D = 0x4E2D.
    if (byte(0) <= 0xEF && size > 2)
        return {((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 0, 3};
    if (byte(0) <= 0xF7 && size > 3)
        return {((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu),
                0, 4};
    // A sequence cut short, or a lead byte above 0xF7, gives a value-initialised rune of length 0,
    // which callers take as failure.
    return {};
}

// A number as C's atof reads it. Most are plain decimals, which from_chars reads to the same double
// without a copy and whatever the locale; anything else goes the long way.
double NumberOf(std::string_view field)
{
    double value = 0;
    const char* end = field.data() + field.size();
    // from_chars must consume the whole field; a leading plus sign, blanks or trailing text make
    // it stop short, and strtod then reads the field as atof would, 0 when nothing parses.
    const auto [last, error] = std::from_chars(field.data(), end, value);
    if (error == std::errc() && last == end)
        return value;
    // The copy gives strtod the terminating NUL a string_view lacks.
    return std::strtod(std::string(field).c_str(), nullptr);
}

// The fields of `text` between `separator`s, as jieba's loader splits a line: no field after a
// separator that ends the text.
void SplitFields(std::string_view text, char separator, std::vector<std::string_view>& fields)
{
    // Cleared first so that one vector can be reused line after line.
    fields.clear();
    // The loop stops at the text's end, so "a,,b" gives a, empty, b but "a," gives only a, and
    // empty text gives no fields.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The smallest power of two not below n: 1500 gives 2048, and 0 gives 1.
std::size_t PowerOfTwoAtLeast(std::size_t n)
{
    std::size_t power = 1;
    while (power < n)
        power <<= 1;
    return power;
}

}  // namespace

bool DecodeRunes(std::string_view utf8, std::vector<RuneAt>& runes)
{
    runes.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        RuneAt rune = DecodeRune(utf8.data() + i, utf8.size() - i);
        // One undecodable character fails the whole string, leaving no partial list behind.
        if (rune.length == 0) {
            runes.clear();
            return false;
        }
        // The offset is in bytes from the start of `utf8`, not in characters.
        rune.offset = static_cast<std::uint32_t>(i);
        runes.push_back(rune);
        i += rune.length;
    }
    return true;
}

void WordDictionary::Reserve(std::size_t nodes)
{
    // Ten sevenths of the node count keeps the table at most 70 % full, with a floor of 1024: 1000
    // nodes give 1429, rounded up to 2048.
    const std::size_t wanted = PowerOfTwoAtLeast(std::max<std::size_t>(nodes * 10 / 7 + 1, 1024));
    // Node 0 is the root and is never anyone's child, which is why child 0 can mark an empty slot.
    if (weights.empty()) {
        weights.push_back(0);  // the root
        tagOf.push_back(NoWord);
    }
    // The table only grows; asking for less than it holds keeps it as it is.
    if (wanted <= edges.size())
        return;
    std::vector<Edge> old;
    old.swap(edges);
    edges.assign(wanted, Edge{});
    mask = wanted - 1;
    shift = 64 - std::countr_zero(wanted);
    // Mask and shift now follow the new size, so each old edge is placed again by probing from its
    // new slot.
    for (const Edge& edge : old)
        if (edge.child != 0) {
            std::size_t i = Slot(edge.parent, edge.rune);
            while (edges[i].child != 0)
                i = (i + 1) & mask;
            edges[i] = edge;
        }
    weights.reserve(nodes);
    tagOf.reserve(nodes);
}

// Walks the trie from the root one character at a time, each step an edge keyed by (parent,
// character) in the open-addressed table; a word already present returns its existing node.
std::uint32_t WordDictionary::Insert(const std::vector<RuneAt>& runes)
{
    if (edges.empty())
        Reserve(0);
    std::uint32_t node = Root;
    for (const RuneAt& rune : runes) {
        std::size_t i = Slot(node, rune.rune);
        // Linear probing runs until the matching edge or an empty slot.
        for (; edges[i].child != 0; i = (i + 1) & mask)
            if (edges[i].parent == node && edges[i].rune == rune.rune)
                break;
        if (edges[i].child != 0) {
            node = edges[i].child;
            continue;
        }
        // A new node: the table is kept at most 70 % full, so that a miss ends soon.
        if ((edgeCount + 1) * 10 > edges.size() * 7) {
            Reserve(edges.size());
            // The slot found before growing no longer holds in the new table, so it is searched
            // again.
            i = Slot(node, rune.rune);
            while (edges[i].child != 0)
                i = (i + 1) & mask;
        }
        // A node's id is its index in weights and tagOf, which grow together.
        const auto child = static_cast<std::uint32_t>(weights.size());
        weights.push_back(0);
        tagOf.push_back(NoWord);
        edges[i] = {node, rune.rune, child};
        ++edgeCount;
        node = child;
    }
    return node;
}

std::uint32_t WordDictionary::TagId(std::string_view tag)
{
    // Tags are interned: each distinct tag gets the next id on first sight.
    if (const auto found = tagIds.find(tag); found != tagIds.end())
        return found->second;
    tags.emplace_back(tag);
    const auto id = static_cast<std::uint32_t>(tags.size() - 1);
    tagIds.emplace(tags.back(), id);
    return id;
}

bool WordDictionary::ParseMain(std::string_view text, long& damagedLine)
{
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // The edge table is sized for half again as many nodes as lines before any insert, so a large
    // file grows it little.
    Reserve(lines * 3 / 2);
    std::vector<std::uint32_t> nodes;
    std::vector<double> frequencies;
    nodes.reserve(lines);
    frequencies.reserve(lines);
    std::vector<RuneAt> runes;
    long number = 0;
    frequencySum = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        // Exactly three fields, none of them empty (a lone carriage return is no tag either).
        if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos || first == 0 ||
            second == first + 1 || second + 1 >= line.size() || line.substr(second + 1) == "\r" ||
            !DecodeRunes(line.substr(0, first), runes) || runes.empty()) {
            damagedLine = number;
            return false;
        }
        const std::uint32_t node = Insert(runes);
        tagOf[node] = TagId(line.substr(second + 1));
        nodes.push_back(node);
        // The frequency is the middle field, read as atof would read it.
        frequencies.push_back(NumberOf(line.substr(first + 1, second - first - 1)));
        frequencySum += frequencies.back();
    }
    // Empty text, or frequencies summing to zero, negative or NaN, fail with damagedLine 0, as no
    // single line is to blame.
    if (number == 0 || !(frequencySum > 0)) {
        damagedLine = 0;
        return false;
    }
    // A word's weight is the log of its share; a word written twice weighs as its last line says.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A frequency of 100 out of a sum of 1000 weighs log(0.1), about -2.30.
        frequencies[i] = std::log(frequencies[i] / frequencySum);
        weights[nodes[i]] = frequencies[i];
    }
    minWeight = *std::min_element(frequencies.begin(), frequencies.end());
    // Weights were already stored, so nth_element may reorder the list; with an even count the
    // upper middle value is taken.
    std::nth_element(frequencies.begin(), frequencies.begin() + frequencies.size() / 2, frequencies.end());
    medianWeight = frequencies[frequencies.size() / 2];
    return true;
}

bool WordDictionary::Add(std::string_view word, int frequency, std::string_view tag)
{
    std::vector<RuneAt> runes;
    if (!DecodeRunes(word, runes) || runes.empty())
        return false;
    const std::uint32_t node = Insert(runes);
    // A frequency of 0 gives the median weight of the main file; otherwise the share is taken of
    // the main file's sum.
    weights[node] = frequency ? std::log(1.0 * frequency / frequencySum) : medianWeight;
    tagOf[node] = TagId(tag);
    return true;
}

std::uint32_t WordDictionary::Find(std::string_view word) const
{
    if (word.empty() || edges.empty())
        return None;
    std::uint32_t node = Root;
    // A missing edge makes Child give None and ends the walk; the node found may be a prefix only,
    // with tag NoWord.
    for (std::size_t i = 0; i < word.size() && node != None;) {
        const RuneAt rune = DecodeRune(word.data() + i, word.size() - i);
        if (rune.length == 0)
            return None;
        node = Child(node, rune.rune);
        i += rune.length;
    }
    return node;
}

bool CharacterModel::Parse(std::string_view text)
{
    // The next line that holds something, blanks trimmed from both ends.
    std::size_t from = 0;
    // Lines that are blank after trimming, or start with '#', are skipped.
    const auto nextLine = [&text, &from](std::string_view& line) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        while (from < text.size()) {
            std::size_t end = text.find('\n', from);
            if (end == std::string_view::npos)
                end = text.size();
            line = text.substr(from, end - from);
            from = end + 1;
            while (!line.empty() && blank(line.front()))
                line.remove_prefix(1);
            while (!line.empty() && blank(line.back()))
                line.remove_suffix(1);
            if (!line.empty() && line.front() != '#')
                return true;
        }
        return false;
    };
    std::string_view line;
    std::vector<std::string_view> fields;
    // Each of these rows must hold exactly States space-separated numbers, or the whole parse
    // fails.
    for (int row = 0; row < 1 + States; ++row) {  // the start weights, then the four transition rows
        if (!nextLine(line))
            return false;
        SplitFields(line, ' ', fields);
        if (fields.size() != States)
            return false;
        for (int state = 0; state < States; ++state)
            (row == 0 ? start[state] : transition[row - 1][state]) = NumberOf(fields[state]);
    }
    std::vector<std::string_view> pair;
    std::vector<RuneAt> runes;
    for (int state = 0; state < States; ++state) {  // what B, E, M and S emit
        if (!nextLine(line))
            return false;
        // An emission line is comma-separated "character:weight" pairs, each key exactly one
        // character.
        SplitFields(line, ',', fields);
        for (std::string_view field : fields) {
            SplitFields(field, ':', pair);
            if (pair.size() != 2 || !DecodeRunes(pair[0], runes) || runes.size() != 1)
                return false;
            auto [found, fresh] = emission.try_emplace(runes[0].rune);
            // A character first seen here starts impossible in every state, so only the states
            // listing it get a weight.
            if (fresh)
                found->second.fill(ImpossibleWeight);
            found->second[state] = NumberOf(pair[1]);
        }
    }
    // Lines after the emission rows are not read.
    return true;
}

}  // namespace karvelo
