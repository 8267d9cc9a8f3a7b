// What the searcher of a keyword wants (how-to, price, comparison, ...), told by cue words.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace karvelo {

class IntentTable {
public:
    // The table compiled into the program (data/intents.tsv).
    static IntentTable Builtin();
    // Reads a table: one tag a line, a tab, its cues separated by spaces; '#' lines and blank lines
    // are skipped. A cue is a word or a run of words; "…" in a cue stands for up to a few words
    // between its parts (哪个…好), and at its start for the rest of a word the cue ends (…费). The
    // tag "-" gives cues that mark no intent: being longer, they keep the shorter cues they hold
    // from marking theirs (从哪里开始 is not a place). False, with `problem` naming the line, when a
    // line is damaged.
    static bool Parse(std::string_view tsv, const std::string& name, IntentTable& table, std::string& problem);

    // Every cue word (each part of a cue with a gap), in no particular order.
    std::vector<std::string> Cues() const;
    // Whether the word on its own is a cue that marks an intent.
    bool MarksAlone(const std::string& word) const;
    // Whether a cue ends the word (学费: …费), which then is a thing of that intent, not a name.
    bool EndsInCue(const std::string& word) const;

    // The tags in table order.
    const std::vector<std::string>& Tags() const { return tags; }

    // The tags (indexes into Tags(), ascending) whose cues match a whole word of `words` or a run
    // of consecutive words (with a gap where the cue has one); a match held within a longer one
    // counts for nothing. `cueWords[i]` becomes true for every word that is part of a match.
    void Match(const std::vector<std::string>& words, std::vector<int>& matched, std::vector<bool>& cueWords) const;

private:
    // A cue with a gap: its parts, each a run of words, in order.
    struct GapCue {
        std::vector<std::string> parts;
        std::vector<int> tags;
    };
    bool AddCue(const std::string& cue, int tag);
    long RunEnd(const std::vector<std::string>& lowered, std::size_t first, const std::string& part) const;

    std::vector<std::string> tags;
    std::unordered_map<std::string, std::vector<int>> cues;  // cue -> tags; -1 marks none
    // The first characters of the cues, by code point: a word that starts with none starts no cue.
    std::vector<bool> cueLeads;
    bool anyLead = false;  // a cue that starts with no whole character: every word is looked up
    std::vector<GapCue> gapCues;
    // The gap cues by the first character of their first part: a word starts only those.
    std::unordered_map<char32_t, std::vector<std::size_t>> gapCuesByLead;
    std::vector<std::size_t> gapCuesAnyLead;  // those whose first part starts with no whole character
    // Cues that end a word ("…费": 学费, 电费): they mark the word's intent, and the word still names
    // a page of its own. Whole-word cues hold them back (免费 under "-").
    std::vector<std::pair<std::string, std::vector<int>>> endCues;
    std::size_t longestCue = 0;
};

// The user's table at `path` when that file exists and reads whole; the built-in one otherwise.
// `note` says why a file that exists was not used (empty when nothing is to be said).
IntentTable LoadIntentTable(const std::string& path, std::string& note);

}  // namespace karvelo
