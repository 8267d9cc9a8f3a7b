// The word-list file beside the program.
#pragma once

#include "text/text.h"

namespace karvelo {

// Where the word list is kept: Karvelo.doc in the program's own folder.
Text WordListPath();

// Brings the file to the whole word list without its blank lines. True when the file now holds it.
bool SaveWordList();

}  // namespace karvelo
