// Grouping keywords by what the search site shows for them: two keywords go on one page when
// their result lists share enough questions. The group is led by its hottest keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/analyser.h"
#include "library/library.h"

namespace karvelo {

// The overlap two lists need by default: 3 of 10 shared results, the usual measure.
inline constexpr int DefaultResultOverlap = 3;
inline constexpr int MinResultOverlap = 1;
inline constexpr int MaxResultOverlap = 10;

enum class ClusterMode {
    Soft,  // a keyword joins the first group whose leader shares enough results with it
    Hard,  // ... whose every member shares enough results with it
};

// Question ids as small numbers, so lists compare as integers.
class QuestionIdTable {
public:
    std::uint32_t Intern(std::string_view id);
    std::size_t Size() const { return numbers.size() + texts.size(); }

private:
    std::uint32_t Next() { return static_cast<std::uint32_t>(numbers.size() + texts.size()); }

    // The site's ids are numbers: kept as such they hash and compare several times faster than text.
    std::unordered_map<std::uint64_t, std::uint32_t> numbers;
    std::unordered_map<std::string, std::uint32_t> texts;
};

struct ClusterKeyword {
    std::string keyword;
    int heat = 0;
    std::vector<std::uint32_t> ids;  // its result list, interned; empty: none to group by
};

struct ResultClusters {
    static constexpr std::int32_t NoGroup = -1;
    std::vector<std::int32_t> groupOf;  // per keyword: into leaders, NoGroup when it had no list
    std::vector<int> overlap;           // per keyword: results shared with its group's leader
    std::vector<std::size_t> leaders;   // per group: the keyword that leads it, in the order founded
};

// Keywords in order of heat, hotter first, ties by keyword; each joins the first group it fits
// (by `mode`, sharing at least `overlap` results) or founds its own. An inverted index from
// question to groups or members finds the candidates: no two lists are compared that share nothing.
ResultClusters ClusterByResults(const std::vector<ClusterKeyword>& keywords, int overlap, ClusterMode mode);

// The result groups of an analysed keyword set, by keyword in the analyser's order.
struct ResultGrouping {
    std::vector<std::string> group;  // the leader's keyword; without a list, the word group
    std::vector<std::string> wordGroup;
    std::vector<int> overlap;        // results shared with the leader; -1 without a list
    long withoutList = 0;            // keywords the library holds no list for (or lists beside it)
    long emptyList = 0;              // keywords whose search showed no result
};

// Groups the analyser's keywords by the result lists of the library: the lists are read, their
// question ids interned and clustered. Keywords without a list keep their word group.
bool GroupByResults(Library& library, const Analyser& analyser, int overlap, ClusterMode mode,
                    ResultGrouping& grouping, LibraryProblem& problem);

// The groups of a grouping, biggest first, with up to `topCount` keywords each, hottest first.
std::vector<GroupSummary> ResultGroupSummaries(const Analyser& analyser, const ResultGrouping& grouping,
                                               std::size_t topCount = 5);

}  // namespace karvelo
