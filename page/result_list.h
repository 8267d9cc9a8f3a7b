// A keyword's result list: the question ids of the question site's first result page, in rank
// order, read from the classic markup and today's alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/types.h"

namespace karvelo {

// The site shows ten results a page; a list never holds more.
inline constexpr std::size_t ResultListLength = 10;

struct ResultList {
    enum class Reading {
        Read,        // question ids found
        NoResults,   // the page shows no result at all: an empty list
        Unreadable,  // results shown but no question id read: the markup changed
    };
    Reading reading = Reading::NoResults;
    std::vector<std::string> questionIds;  // digits only, rank order, no repeats, at most ResultListLength
};

// The question id of a link to a question ("/question/123.html", with or without the site's
// host); empty for any other link (advertisements, searches, other sites).
std::string QuestionIdOfLink(const std::string& href);

// The result list of a result page in GBK (as PageTextFromBody gives it). Advertisement blocks
// and links that lead to no question are left out.
ResultList ReadResultList(const Text& pageText);

}  // namespace karvelo
