// Keyword lists as people and the miner leave them: plain text (UTF-8 or GBK, one keyword a line),
// or the CSV and JSON Lines that mining writes, with their seed, source and position columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyser.h"

namespace karvelo {

struct KeywordListRead {
    bool ok = false;
    std::string problem;              // why the input is no keyword list (ok is false)
    std::string format;               // "text", "csv" or "jsonl"
    std::vector<KeywordRow> rows;
    std::vector<std::string> notes;   // lines left out, and why
};

// Reads the bytes of one list; `name` names it in problems and notes.
KeywordListRead ReadKeywordList(std::string_view bytes, const std::string& name);

}  // namespace karvelo
