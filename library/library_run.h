// A mining run's place in the library: the run itself, every request it made with what the answer
// held, and every keyword found, each request kept in one transaction when it is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"

namespace karvelo {

// What the library knows of a keyword.
enum class KeywordStatus { Unknown, New, Kept, Excluded };

// One entry of a source's answer as it came, so a later run can read the answer back instead of
// asking again.
struct LibraryItem {
    std::string title;
    std::string answer;
    bool operator==(const LibraryItem&) const = default;
};

struct LibraryRequest {
    std::string source;
    std::string query;            // the text asked about (UTF-8)
    int page = 1;                 // 1-based; suggestion lists have one page
    std::string outcome = "ok";   // ok, failed or refused; only ok answers count as done
    std::vector<LibraryItem> items;
    // What the keywords it found were found from: the keyword asked about, the run's seed it
    // goes back to, and the level they are at (1: found from a seed).
    std::string parent;
    std::string seed;
    int level = 1;
    std::int64_t time = 0;        // 0: now
    // The question ids of a first result page, kept as the asked keyword's result list; none: no list.
    std::optional<std::vector<std::string>> questionIds;
};

// A keyword a request found that passed the run's filters.
struct FoundKeyword {
    std::string text;    // UTF-8, cleaned
    std::string answer;  // the question site's snippet, else empty
    int rank = 0;        // 1-based position in the source's list (0: none)
    // Set by RecordRequest: what the library knew of it before this request.
    KeywordStatus before = KeywordStatus::Unknown;
};

class LibraryRun {
public:
    explicit LibraryRun(Library& library);
    ~LibraryRun();
    LibraryRun(const LibraryRun&) = delete;
    LibraryRun& operator=(const LibraryRun&) = delete;

    // Starts the run: its row with the settings (JSON) and the time. False on a library problem.
    // Settings with a "state" file make the run the heir of earlier runs with it that never ended.
    bool Begin(const std::string& settingsJson, const std::string& kind = "mine");

    // Whether an earlier run got an answer to this request no older than refreshDays (negative:
    // any age); its items, for reading back, when asked for.
    bool RequestDone(const std::string& source, const std::string& query, int page, int refreshDays,
                     std::vector<LibraryItem>* items = nullptr);

    // What the library knows of a keyword, by its text or key; a keyword holding a word excluded
    // with --containing is excluded too.
    KeywordStatus Status(const std::string& keyword);
    bool IsKnown(const std::string& keyword) { return Status(keyword) != KeywordStatus::Unknown; }
    bool IsExcluded(const std::string& keyword) { return Status(keyword) == KeywordStatus::Excluded; }

    // Keeps a finished request and every keyword it found, in one transaction; sets each found
    // keyword's `before`. Excluded keywords are left as they are. False when it could not be kept.
    bool RecordRequest(const LibraryRequest& request, std::vector<FoundKeyword>& found);

    // Ends the run: how it ended ("finished", "max", "interrupted", "refused", "failed",
    // "unwritable"), and how many keywords it met that the library already had.
    bool End(const std::string& ending, long knownKeywords);

    const LibraryProblem& Problem() const { return problem; }
    std::int64_t RunId() const { return runId; }
    long NewKeywords() const { return newKeywords; }
    long Requests() const { return requests; }

private:
    struct Statements;

    Library& library;
    std::unique_ptr<Statements> statements;
    std::vector<std::string> containing;  // keys of words excluded wherever they appear
    // Earlier runs with this run's state file that never ended (killed): what they committed and
    // did not print, this run prints, so their keywords count as new to it.
    std::vector<std::int64_t> adopted;
    KeywordStatus Adopting(KeywordStatus status, std::int64_t firstRun) const;
    LibraryProblem problem;
    std::int64_t runId = 0;
    long nextSeq = 1;
    long newKeywords = 0;
    long requests = 0;
};

}  // namespace karvelo
