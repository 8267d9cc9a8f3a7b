// What Karvelo.doc may hold during a karvelo-cli run of keyword "ab" against the loopback site.
#pragma once

#include <optional>
#include <string>

#include "tests/support/gbk.h"

namespace karvelo::testsupport {

// What Karvelo.doc holds once the first `items` titles of keyword "ab" are listed.
inline std::string WordListAfter(int items)
{
    std::string list;
    for (int n = 1; n <= items; ++n)
        list += (n > 1 ? "\r\n" : "") + Gbk("ab问题" + std::to_string(n));
    return list;
}

// The number of items the file is the whole word list of, or nullopt when it is no such state.
inline std::optional<int> ItemsInWordList(const std::string& content)
{
    int lines = 1;
    for (std::size_t p = content.find("\r\n"); p != std::string::npos; p = content.find("\r\n", p + 2))
        ++lines;
    if (lines <= 760 && content == WordListAfter(lines))
        return lines;
    return std::nullopt;
}

}  // namespace karvelo::testsupport
