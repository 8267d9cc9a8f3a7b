// The word-list file beside the program, or in the user's documents folder.
#pragma once

#include "text/text.h"

namespace karvelo {

// Where the word list is kept: WordListPathFor the program's own folder, decided once per run.
Text WordListPath();

// Karvelo.doc beside a program in runDirectory; in the user's documents folder (the home folder
// when there is none) when that folder is unknown, a system folder or takes no new files.
// Empty when there is no such folder either. Decided afresh on every call.
Text WordListPathFor(const Text& runDirectory);

// Where the word list is kept when that is not beside the program, so the user can be told;
// empty when it stays beside the program.
Text WordListFallbackPath();

// Brings the file to the whole word list without its blank lines. True when the file now holds it.
bool SaveWordList();

}  // namespace karvelo
