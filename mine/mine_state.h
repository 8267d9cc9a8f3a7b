// The state file of a resumable mining run: every completed request with what it found, and
// every keyword output, appended one line each as the run goes; also the run's format and what
// it knows of the output file it writes. Texts are UTF-8 (GBK in files older versions began).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "page/result_page.h"

namespace karvelo {

// The output file a state file's run wrote: its absolute name, its size when last recorded and a
// hash of its first line (empty while it had no whole first line).
struct MineOutputRecord {
    std::string path;
    std::uint64_t size = 0;
    std::string firstLineHash;
};

// The hash recorded for an output's first line (without its line break).
std::string FirstLineHash(std::string_view firstLine);

class MineState {
public:
    MineState() = default;
    ~MineState();
    MineState(const MineState&) = delete;
    MineState& operator=(const MineState&) = delete;

    // Takes the file for this process (an exclusive lock; another process holding it is refused
    // with HeldByAnotherRun()), reads what an earlier run kept and opens it for appending (made
    // when missing). Nothing is written or cut before the first line shows it is a state file;
    // then a line cut short by a kill is dropped. False, with a reason, when it cannot be used.
    bool Open(const std::string& path, std::string& problem);
    // The same, keeping only the run's own records (format and output), not the requests and
    // keywords: for the front-end that checks its output before the run opens the file again.
    bool Claim(const std::string& path, std::string& problem);
    // After a failed Open or Claim: another process holds the file.
    bool HeldByAnotherRun() const { return busy; }

    // A request that an earlier run completed, with its items; its place among them.
    struct Completed {
        std::size_t order = 0;
        std::vector<PageItem> items;
    };
    const std::map<std::string, Completed>& CompletedRequests() const { return completed; }
    // The keys of the keywords that were output (KeywordKey).
    const std::set<std::string>& WrittenKeys() const { return written; }

    // Whether an earlier run recorded anything: requests, keywords or an output.
    bool HasRecords() const { return records; }
    // The format an earlier run recorded; empty when none did (a file of an older karvelo-cli).
    const std::string& Format() const { return format; }
    // The output an earlier run recorded last, if any.
    const std::optional<MineOutputRecord>& Output() const { return output; }

    // Each is on the disk (in the kernel's hands) when it returns true.
    bool RecordRequest(const std::string& request, const std::vector<PageItem>& items);
    bool RecordWritten(const std::string& keyword);
    bool RecordFormat(const std::string& name);
    bool RecordOutput(const MineOutputRecord& record);

private:
    bool OpenFile(const std::string& path, bool keepRequests, std::string& problem);
    // Opens the file and takes its lock (or finds this process holding it already).
    bool OpenAndLock(const std::string& path, std::string& problem);
    // Reads the records line by line; `whole` is where the last full line ends, `pending` what
    // follows it (a line a kill cut short).
    bool ReadExisting(const std::string& path, bool keepRequests, std::string& pending, std::uint64_t& whole,
                      bool& headerSeen, std::string& problem);
    void ReadRecord(const std::string& line, bool keepRequests);
    bool Append(const std::string& line);
    // A text as this file holds it, and back: UTF-8, or GBK in a file an older version began.
    std::string FromFile(std::string text) const;
    std::string ToFile(const std::string& text) const;

    int fd = -1;
    bool busy = false;
    bool locked = false;  // this object holds the process's lock on the file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool records = false;
    bool gbk = false;  // begun by a version that kept its texts in GBK
    std::string format;
    std::optional<MineOutputRecord> output;
    std::map<std::string, Completed> completed;
    std::set<std::string> written;
};

}  // namespace karvelo
