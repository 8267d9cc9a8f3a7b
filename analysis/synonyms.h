// Roots that mean the same to the editor (滤网 = 滤芯), read from the user's synonyms file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

using SynonymSets = std::vector<std::vector<std::string>>;

// Reads a synonyms file: one set a line, its words separated by spaces, tabs or "="; '#' lines and
// blank lines are skipped. A damaged line (not UTF-8, a single word) is left out and named in
// `notes`, as "NAME line N ...".
SynonymSets ParseSynonyms(std::string_view text, const std::string& name, std::vector<std::string>& notes);

// The sets of $XDG_CONFIG_HOME/karvelo/synonyms.tsv, read on the first call; none without the file.
// `notes` gets what was said about the file then (every call gives the same).
const SynonymSets& UserSynonyms(std::vector<std::string>* notes = nullptr);

}  // namespace karvelo
