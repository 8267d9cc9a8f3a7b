// What the searcher of a keyword wants (how-to, price, comparison, ...), told by cue words.
#include "analysis/intents.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/file_read.h"
#include "base/utf8.h"
#include "analysis/intents_builtin.h"
#include "analysis/words.h"

namespace karvelo {

namespace {

// The gap in a cue, and how many words it may stand for.
const char Gap[] = "\xE2\x80\xA6";  // …
// Used in Match: after a part ends at word e, the next part may start at words e+1 through
// e+1+LongestGap. If the first part ends at word 2, the next may start at words 3 to 7, so up to
// four words are skipped.
constexpr std::size_t LongestGap = 4;

// An intents file is a few lines; anything much bigger is not one.
constexpr long long LargestTable = 1024 * 1024;

// Whether a cue's tags mark an intent ("-" marks none).
bool MarksAnIntent(const std::vector<int>& tags)
{
    // A tag is an index into the tag list; the "-" line stores -1, so a cue heard only under "-"
    // marks nothing.
    return std::any_of(tags.begin(), tags.end(), [](int tag) { return tag >= 0; });
}

// Whether a cue that ends words ends this one, which is longer than the cue.
bool EndsIn(std::string_view word, std::string_view end) { return word.size() > end.size() && word.ends_with(end); }

// Loops while `from <= size`, so a trailing separator yields a final empty part and empty text
// yields one empty part: "a\n" gives {"a", ""}. Adjacent separators give empty parts too; callers
// skip them.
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

// The built-in text goes through the same parser as a user's file; its problem text is dropped,
// and `table` stays default-constructed if that parse fails.
IntentTable IntentTable::Builtin()
{
    IntentTable table;
    std::string problem;
    Parse(BuiltinIntentsTsv, "the built-in intents table", table, problem);
    return table;
}

// Builds into a local table and moves it into `table` only at the end, so a failed parse leaves
// the caller's table as it was. Line numbers in `problem` count every line from 1, blank and '#'
// lines included.
bool IntentTable::Parse(std::string_view tsv, const std::string& name, IntentTable& table, std::string& problem)
{
    IntentTable parsed;
    if (tsv.substr(0, 3) == "\xEF\xBB\xBF")
        tsv.remove_prefix(3);
    const std::vector<std::string> lines = SplitOn(tsv, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Trimming the CR here lets CRLF files parse like LF ones.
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
        // "-" marks cues that stand for no intent; it is no tag of its own.
        const bool noTag = tag == "-";
        if (!noTag && std::find(parsed.tags.begin(), parsed.tags.end(), tag) != parsed.tags.end()) {
            problem = where + " names the tag " + tag + " a second time";
            return false;
        }
        // A real tag's index is its position in Tags(); "-" gets -1, which Match never reports.
        const int index = noTag ? -1 : static_cast<int>(parsed.tags.size());
        if (!noTag)
            parsed.tags.push_back(tag);
        int cueCount = 0;
        std::string rest = line.substr(tab + 1);
        // Tabs after the first become spaces, so cues may be separated by either.
        std::replace(rest.begin(), rest.end(), '\t', ' ');
        for (const std::string& part : SplitOn(rest, ' ')) {
            // Cues are stored lowered the way Match lowers the keyword's words, so case in the
            // table does not affect matching.
            const std::string cue = LowerAscii(part);
            if (cue.empty())
                continue;
            if (!parsed.AddCue(cue, index)) {
                problem = where + " has a cue with an empty part: " + cue;
                return false;
            }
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

// Sorts a cue by where its gap is: a leading gap makes an end cue, no gap a whole cue, and a gap
// inside a gap cue. A cue repeated under several tags gathers all of them, and `add` skips a tag
// already present. False only when some part is empty.
bool IntentTable::AddCue(const std::string& cue, int tag)
{
    auto add = [tag](std::vector<int>& cueTags) {
        if (std::find(cueTags.begin(), cueTags.end(), tag) == cueTags.end())
            cueTags.push_back(tag);
    };
    const std::size_t gap = cue.find(Gap);
    if (gap == 0) {
        const std::string end = cue.substr(std::strlen(Gap));
        // Rejects a lone gap and an end cue holding a second gap ("……费").
        if (end.empty() || end.find(Gap) != std::string::npos)
            return false;
        for (auto& [known, knownTags] : endCues)
            if (known == end) {
                add(knownTags);
                return true;
            }
        endCues.emplace_back(end, std::vector<int>{});
        add(endCues.back().second);
        return true;
    }
    if (gap == std::string::npos) {
        add(cues[cue]);
        longestCue = std::max(longestCue, cue.size());
        // `cueLeads` is indexed by the lead's code point and grows to code + 1. A lead that fails
        // to decode sets `anyLead`, which turns off the lead filter in Match for every word.
        const Utf8Char lead = DecodeUtf8Char(cue, 0);
        if (!lead.valid) {
            anyLead = true;
        } else {
            cueLeads.resize(std::max<std::size_t>(cueLeads.size(), lead.code + 1));
            cueLeads[lead.code] = true;
        }
        return true;
    }
    GapCue gapped;
    std::size_t from = 0;
    // Splits on each gap: "哪个…好" gives {"哪个", "好"}. A leading, trailing or doubled gap inside
    // yields an empty part and rejects the cue.
    for (std::size_t at = gap;; at = cue.find(Gap, from)) {
        const std::string part = cue.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (part.empty())
            return false;
        gapped.parts.push_back(part);
        longestCue = std::max(longestCue, part.size());
        if (at == std::string::npos)
            break;
        from = at + std::strlen(Gap);
    }
    for (GapCue& known : gapCues)
        if (known.parts == gapped.parts) {
            add(known.tags);
            return true;
        }
    add(gapped.tags);
    // The index is taken before the push_back, so gapCues.size() is the new cue's own index.
    const Utf8Char lead = DecodeUtf8Char(gapped.parts[0], 0);
    if (lead.valid)
        gapCuesByLead[lead.code].push_back(gapCues.size());
    else
        gapCuesAnyLead.push_back(gapCues.size());
    gapCues.push_back(std::move(gapped));
    return true;
}

bool IntentTable::MarksAlone(const std::string& word) const
{
    const auto cue = cues.find(LowerAscii(word));
    return cue != cues.end() && MarksAnIntent(cue->second);
}

// The word must be longer than the ending, so "费" alone does not end in "…费".
bool IntentTable::EndsInCue(const std::string& word) const
{
    return std::any_of(endCues.begin(), endCues.end(),
                       [&word](const auto& cue) { return EndsIn(word, cue.first) && MarksAnIntent(cue.second); });
}

// Whole cues and each part of every gap cue; end cues are not included, and a part shared by two
// gap cues appears twice.
std::vector<std::string> IntentTable::Cues() const
{
    std::vector<std::string> all;
    for (const auto& [cue, tags] : cues)
        all.push_back(cue);
    for (const GapCue& cue : gapCues)
        all.insert(all.end(), cue.parts.begin(), cue.parts.end());
    return all;
}

namespace {

// One cue found in a keyword: the words it covers (bit i: word i) and its tags.
struct CueMatch {
    // Bit i is set when word i is inside the match, so only the first 64 words can be represented.
    std::uint64_t covers = 0;
    // Bytes of cue text matched; breaks ties between matches covering the same words.
    std::size_t characters = 0;
    const std::vector<int>* tags = nullptr;
    bool keepsWord = false;  // the end of a word: the word stays a root
};

// Sets bits first through last inclusive, ignoring positions from 64 up: Span(1, 3) is binary
// 1110.
std::uint64_t Span(std::size_t first, std::size_t last)
{
    std::uint64_t bits = 0;
    for (std::size_t i = first; i <= last && i < 64; ++i)
        bits |= std::uint64_t(1) << i;
    return bits;
}

}  // namespace

// Where a run of words starting at `first` spells `part`: the index of its last word, or -1.
long IntentTable::RunEnd(const std::vector<std::string>& lowered, std::size_t first, const std::string& part) const
{
    // Word by word against the part, without joining them: most runs differ at the first word.
    std::size_t spelt = 0;
    // Walks words while their bytes keep agreeing with the part. For part "哪个" (6 bytes) and words
    // "哪", "个": 3 bytes match, then 3 + 3 reaches 6 exactly and matches, so the second word's
    // index is returned. A word that overshoots the part's end gives -1; empty words add nothing
    // and the walk continues.
    for (std::size_t last = first; last < lowered.size(); ++last) {
        const std::string& word = lowered[last];
        if (spelt + word.size() >= part.size())
            return spelt + word.size() == part.size() && part.compare(spelt, word.size(), word) == 0
                       ? static_cast<long>(last)
                       : -1;
        if (part.compare(spelt, word.size(), word) != 0)
            return -1;
        spelt += word.size();
    }
    return -1;
}

void IntentTable::Match(const std::vector<std::string>& words, std::vector<int>& matched,
                        std::vector<bool>& cueWords) const
{
    matched.clear();
    cueWords.assign(words.size(), false);
    // Kept from keyword to keyword: a list of a million would otherwise allocate them a million times.
    thread_local std::vector<std::string> lowered;
    thread_local std::vector<CueMatch> found;
    lowered.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        lowered[i].assign(words[i]);
        LowerAsciiInPlace(lowered[i]);
    }
    found.clear();
    // Only the first 64 words are looked at: no keyword has more cue words than that.
    const std::size_t count = std::min<std::size_t>(lowered.size(), 64);
    std::string run;
    for (std::size_t first = 0; first < count; ++first) {
        run.clear();
        const std::string& word = lowered[first];
        // A run spells a cue only when the cue starts with the run's first character.
        bool mayStart = anyLead || word.empty();
        if (!mayStart) {
            const Utf8Char lead = DecodeUtf8Char(word, 0);
            mayStart = !lead.valid || (lead.code < cueLeads.size() && cueLeads[lead.code]);
        }
        for (std::size_t last = first; mayStart && last < count; ++last) {
            run += lowered[last];
            // Runs only lengthen, so once the run has more bytes than the longest cue no later run
            // can match.
            if (run.size() > longestCue)
                break;
            if (const auto cue = cues.find(run); cue != cues.end())
                found.push_back({Span(first, last), run.size(), &cue->second});
        }
        for (const auto& [end, tags] : endCues)
            if (EndsIn(word, end))
                found.push_back({Span(first, first), end.size(), &tags, true});
        // A word whose lead decodes tries only the gap cues filed under that lead (none if there
        // are none); any other word tries the cues whose first part has no decodable lead.
        const std::vector<std::size_t>* led = &gapCuesAnyLead;
        const Utf8Char wordLead = word.empty() ? Utf8Char{} : DecodeUtf8Char(word, 0);
        if (wordLead.valid) {
            const auto byLead = gapCuesByLead.find(wordLead.code);
            led = byLead == gapCuesByLead.end() ? nullptr : &byLead->second;
        }
        for (std::size_t c = 0; led && c < led->size(); ++c) {
            const GapCue& cue = gapCues[(*led)[c]];
            // A run that spells the part starts with its first bytes: most cues end here.
            const std::string& part = cue.parts[0];
            // A cheap test of up to three leading bytes before the word-by-word RunEnd.
            const std::size_t probe = std::min<std::size_t>({word.size(), part.size(), 3});
            std::size_t same = 0;
            while (same < probe && word[same] == part[same])
                ++same;
            if (same < probe)
                continue;
            long end = RunEnd(lowered, first, cue.parts[0]);
            if (end < 0)
                continue;
            CueMatch match{Span(first, static_cast<std::size_t>(end)), cue.parts[0].size(), &cue.tags};
            // Each later part must start within the gap window after the previous part; the first
            // start that spells it is taken. If no start works, `end` becomes -1 and the whole cue
            // is dropped.
            for (std::size_t part = 1; part < cue.parts.size() && end >= 0; ++part) {
                long next = -1;
                for (std::size_t from = end + 1; from < count && from <= end + 1 + LongestGap && next < 0; ++from)
                    if ((next = RunEnd(lowered, from, cue.parts[part])) >= 0) {
                        match.covers |= Span(from, static_cast<std::size_t>(next));
                        match.characters += cue.parts[part].size();
                    }
                end = next;
            }
            if (end >= 0)
                found.push_back(match);
        }
    }
    // A match is held back when another covers a superset of its words and covers more words, or
    // the same words with more characters. "从哪里开始" under "-" holds back "哪里" inside it; the "-"
    // match has no tag of its own, so the keyword gets neither tag. Two matches equal in both
    // coverage and characters both count.
    for (std::size_t i = 0; i < found.size(); ++i) {
        bool held = false;
        for (std::size_t j = 0; j < found.size() && !held; ++j)
            held = j != i && (found[i].covers & found[j].covers) == found[i].covers &&
                   (found[j].covers != found[i].covers || found[j].characters > found[i].characters);
        if (held)
            continue;
        bool marks = false;
        for (int tag : *found[i].tags)
            if (tag >= 0) {
                matched.push_back(tag);
                marks = true;
            }
        // Only matches that add a real tag mark their words; end cues never do, so the word stays
        // a root.
        for (std::size_t w = 0; w < count && marks && !found[i].keepsWord; ++w)
            if (found[i].covers & (std::uint64_t(1) << w))
                cueWords[w] = true;
    }
    // Sorting then unique makes `matched` ascending and free of repeats.
    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
}

// A missing path or a failed stat gives the built-in table with an empty note. A file that exists
// but is no regular file, is over LargestTable, cannot be read or fails to parse also gives the
// built-in table, with `note` saying why.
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
    std::string content;
    std::string why;
    // The size limit is passed again to the read itself, not only checked through stat.
    if (!ReadWholeFile(path, content, why, static_cast<std::size_t>(LargestTable))) {
        note = path + " cannot be read; the built-in table is used";
        return IntentTable::Builtin();
    }
    IntentTable table;
    if (!IntentTable::Parse(content, path, table, problem)) {
        note = problem + "; the built-in table is used";
        return IntentTable::Builtin();
    }
    return table;
}

}  // namespace karvelo
