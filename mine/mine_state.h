// The state file of a resumable mining run: every completed request with what it found, and
// every keyword output, appended one line each as the run goes.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/types.h"
#include "harvest/result_page.h"

namespace karvelo {

class MineState {
public:
    MineState() = default;
    ~MineState();
    MineState(const MineState&) = delete;
    MineState& operator=(const MineState&) = delete;

    // Reads what an earlier run kept and opens the file for appending (made when missing). A
    // line cut short by a kill is dropped. False, with a reason, when the file cannot be used.
    bool Open(const std::string& path, std::string& problem);

    // A request that an earlier run completed, with its items; its place among them.
    struct Completed {
        std::size_t order = 0;
        std::vector<PageItem> items;
    };
    const std::map<std::string, Completed>& CompletedRequests() const { return completed; }
    // The keys of the keywords that were output (KeywordKey).
    const std::set<Text>& WrittenKeys() const { return written; }

    // Each is on the disk (in the kernel's hands) when it returns true.
    bool RecordRequest(const std::string& request, const std::vector<PageItem>& items);
    bool RecordWritten(const Text& keyword);

private:
    bool Append(const std::string& line);

    int fd = -1;
    std::map<std::string, Completed> completed;
    std::set<Text> written;
};

}  // namespace karvelo
