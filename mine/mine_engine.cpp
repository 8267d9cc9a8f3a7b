// The mining run: levels of requests, breadth first, over every source at once; each answer read,
// its new keywords kept, output and queued for the next level.
#include "mine/mine_engine.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "harvest/result_page.h"
#include "mine/mine_state.h"
#include "mine/sources.h"
#include "platform/net/multi_fetch.h"
#include "text/gbk.h"
#include "text/text.h"

namespace karvelo {

namespace {

constexpr int MaxPages = 76;
constexpr int MaxDepth = 5;
constexpr int ResultsPerPage = 10;
// How long one wait on the network may last, so that Stop() is seen quickly.
constexpr int StepMilliseconds = 100;

// A hostile host costs bounded time and memory: every request ends within 60 s with its
// retries, a host whose requests fail 3 times in a row is given up, and no answer is held past
// 1 MiB (a bigger one fails as "answer too large").
FetchLimits MiningFetchLimits()
{
    FetchLimits limits;
    limits.requestSeconds = 60;
    limits.hostFailureLimit = 3;
    limits.bodyCap = std::size_t{1} << 20;
    return limits;
}

bool IsAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The length of the character at i: two bytes from a lead byte on (GB18030's four-byte ones step
// as two pairs), one otherwise.
std::size_t CharLength(const Text& text, std::size_t i)
{
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool IsSpaceChar(const Text& text, std::size_t i)
{
    if (CharLength(text, i) == 2)
        return static_cast<unsigned char>(text[i]) == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1;
    return IsAsciiSpace(static_cast<unsigned char>(text[i]));
}

// White space (ASCII and the full-width space) cut from both ends.
Text Trim(const Text& text)
{
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
        if (IsSpaceChar(text, i)) continue;
        if (first == text.size()) first = i;
        end = i + CharLength(text, i);
    }
    return first == text.size() ? Text() : text.substr(first, end - first);
}

// Control bytes never reach an output line: line breaks and tabs become spaces, the rest go.
Text WithoutControls(const Text& text)
{
    Text clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(c) && i + 1 < text.size()) {
            clean += text[i];
            clean += text[++i];
        } else if (c == '\t' || c == '\r' || c == '\n') {
            clean += ' ';
        } else if (c >= 0x20 && c != 0x7F) {
            clean += text[i];
        }
    }
    return clean;
}

// A found keyword as it is output.
Text CleanKeyword(const Text& raw) { return Trim(WithoutControls(raw)); }

// One request to make; small, since a level may hold tens of thousands. Its URL is built when
// it is needed.
struct Job {
    std::uint8_t source = 0;  // index into the run's sources
    int pn = 0;
    Text query;   // what the source is asked about
    Text origin;  // the keyword its findings come from; empty: the query itself
};

// Requests queued ahead in the fetcher for each host; the rest wait as indices.
constexpr std::size_t FeedAhead = 2;

class MineRun {
public:
    MineRun(const MineOptions& options, MineEngine& engine, const std::atomic<bool>& stopRequested)
        : options(options), engine(engine), stopRequested(stopRequested), fetch(options.delaySeconds, MiningFetchLimits())
    {
        fetch.stopRedirect = [](const std::string& url) { return IsVerificationUrl(url); };
    }

    MineReport Go();

private:
    std::vector<Job> BuildJobs(const std::vector<Text>& keywords, bool withLetters);
    bool RunLevel(const std::vector<Job>& jobs);
    void Handle(const Job& job, const std::string& url, FetchResult& result);
    void Complete(const Job& job, const std::string& url, const std::vector<PageItem>& items);
    void Process(const Job& job, const std::vector<PageItem>& items);
    void Consider(const Job& job, const PageItem& item);
    void Refuse(const Job& job, const std::string& url, const std::string& reason);
    void Fail(const std::string& url, const std::string& reason);
    std::string Url(const Job& job) const { return MineRequestUrl(sources[job.source], job.query, job.pn); }
    const std::string& Source(const Job& job) const { return sources[job.source]; }
    const std::string& Host(const Job& job) const { return sourceHosts[job.source]; }
    const Text& Origin(const Job& job) const { return job.origin.empty() ? job.query : job.origin; }
    bool Passes(const Text& key) const;
    void Progress();
    bool Ending() const { return ending || stopRequested; }

    const MineOptions& options;
    MineEngine& engine;
    const std::atomic<bool>& stopRequested;
    MultiFetch fetch;
    std::optional<MineState> state;
    MineReport report;
    MineProgress progress;
    int depth = 1;  // the level being mined: what it finds is at this depth
    int maxDepth = 1;
    int pages = 1;
    bool ending = false;
    long waitingRequests = 0;  // of this level, not yet handed to the fetcher
    std::vector<std::string> sources;
    std::vector<std::string> sourceHosts;
    std::set<std::string> droppedHosts;
    std::unordered_set<Text> seen;      // keys of seeds, known keywords and everything found
    std::unordered_set<Text> written;   // keys an earlier run already output
    // Hashes of this run's request URLs, so that none is sent twice; a hash, not the URL, keeps
    // a large run small, and a clash of 64-bit hashes is too rare to matter.
    std::unordered_set<std::size_t> asked;
    std::vector<Text> includeKeys;
    std::vector<Text> excludeKeys;
    std::vector<Text> next;  // this level's new keywords, to be mined at the next one
};

std::vector<Job> MineRun::BuildJobs(const std::vector<Text>& keywords, bool withLetters)
{
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<Job> jobs;
    auto add = [&](std::size_t source, const Text& query, const Text& origin, int pn) {
        Job job{static_cast<std::uint8_t>(source), pn, query, origin == query ? Text() : origin};
        if (droppedHosts.count(Host(job))) {
            ++report.skipped;
            return;
        }
        if (!asked.insert(std::hash<std::string>{}(Url(job))).second) return;
        jobs.push_back(std::move(job));
    };
    for (const Text& keyword : keywords) {
        for (std::size_t source = 0; source < sources.size(); ++source) {
            if (IsQuestionSite(sources[source])) {
                for (int page = 0; page < pages; ++page)
                    add(source, keyword, keyword, page * ResultsPerPage);
                continue;
            }
            add(source, keyword, keyword, 0);
            if (withLetters)
                for (char letter : letters)
                    add(source, keyword + " " + letter, keyword, 0);
        }
    }
    return jobs;
}

bool MineRun::Passes(const Text& key) const
{
    for (const Text& word : excludeKeys)
        if (FindText(key, word) > 0) return false;
    if (includeKeys.empty()) return true;
    return std::any_of(includeKeys.begin(), includeKeys.end(), [&](const Text& word) { return FindText(key, word) > 0; });
}

void MineRun::Progress()
{
    progress.requestsQueued = static_cast<long>(fetch.Pending()) + waitingRequests;
    progress.keywords = report.keywords;
    progress.failures = report.failed + report.refused;
    progress.refusedHosts = report.refusedHosts;
    if (engine.onProgress) engine.onProgress(progress);
}

void MineRun::Consider(const Job& job, const PageItem& item)
{
    const Text keyword = CleanKeyword(item.title);
    if (keyword.empty()) return;
    const Text key = KeywordKey(keyword);
    if (!seen.insert(key).second) return;
    // A filtered keyword is neither output nor mined further.
    if (!Passes(key)) return;
    MinedKeyword found{keyword, Source(job), Origin(job), depth,
                       IsQuestionSite(Source(job)) ? Trim(WithoutControls(item.answer)) : Text()};
    if (!written.count(key)) {
        bool kept = true;
        if (engine.writeKeyword)
            kept = engine.writeKeyword(found);
        else if (engine.onKeyword)
            engine.onKeyword(found);
        if (!kept) {
            report.outputFailed = true;
            ending = true;
            return;
        }
        if (state && !state->RecordWritten(keyword)) report.stateFileFailed = true;
    }
    ++report.keywords;
    if (depth < maxDepth) next.push_back(keyword);
    if (report.keywords >= options.max) {
        report.stoppedByMax = true;
        ending = true;
    }
}

void MineRun::Process(const Job& job, const std::vector<PageItem>& items)
{
    for (const PageItem& item : items) {
        if (ending) return;
        Consider(job, item);
    }
}

void MineRun::Complete(const Job& job, const std::string& url, const std::vector<PageItem>& items)
{
    // Recorded before its keywords are output: a kill in between loses nothing, since the next
    // run reads them from here and the output tells which were written.
    if (state && !state->RecordRequest(url, items)) report.stateFileFailed = true;
    Process(job, items);
}

void MineRun::Refuse(const Job& job, const std::string& url, const std::string& reason)
{
    ++report.refused;
    report.failures.push_back("refused: " + url + ": " + reason);
    if (droppedHosts.insert(Host(job)).second) {
        report.refusedHosts.push_back(Host(job));
        report.skipped += static_cast<long>(fetch.DropHost(Host(job)).size());
    }
}

void MineRun::Fail(const std::string& url, const std::string& reason)
{
    ++report.failed;
    report.failures.push_back("failed: " + url + ": " + reason);
}

void MineRun::Handle(const Job& job, const std::string& url, FetchResult& result)
{
    const std::string& source = Source(job);
    ++report.requestsPerSource[source];
    ++progress.requestsDone;
    if (!result.stoppedRedirect.empty()) {
        Refuse(job, url, "redirected to a human check at " + result.stoppedRedirect);
        return;
    }
    if (!result.hostGivenUp.empty()) {
        // A host that keeps failing is dropped like one that refuses.
        Refuse(job, url, result.hostGivenUp + " (" + (result.error.empty() ? "no answer" : result.error) + ")");
        return;
    }
    if (!result.answered) {
        Fail(url, result.error.empty() ? "no answer" : result.error);
        return;
    }
    const std::string status = "HTTP " + std::to_string(result.status);
    if (IsQuestionSite(source)) {
        const Text pageText = PageTextFromBody(result.body, result.contentType);
        result.body = Bytes();
        if (IsRefusal(result.status, pageText)) {
            Refuse(job, url, status == "HTTP 200" ? "a human-check page" : status);
        } else if (result.status >= 300 || result.status < 200) {
            Fail(url, result.error.empty() ? status : result.error);
        } else {
            Complete(job, url, ReadPageItems(pageText));
        }
        return;
    }
    if (IsRefusal(result.status, {})) {
        Refuse(job, url, status);
        return;
    }
    if (result.status >= 300 || result.status < 200) {
        Fail(url, result.error.empty() ? status : result.error);
        return;
    }
    const SourceAnswer answer = ReadSuggestions(source, result.body, result.contentType);
    if (!answer.readable) {
        // A human-check page in place of the list is a refusal, not a broken answer.
        if (IsRefusal(result.status, PageTextFromBody(result.body, result.contentType)))
            Refuse(job, url, "a human-check page");
        else
            Fail(url, answer.problem);
        return;
    }
    result.body = Bytes();
    Complete(job, url, answer.items);
}

bool MineRun::RunLevel(const std::vector<Job>& jobs)
{
    // What an earlier run completed is read back in the order it completed, so this run reaches
    // exactly the state that one had.
    std::vector<std::pair<std::size_t, std::size_t>> replay;  // (order, job index)
    std::map<std::string, std::deque<std::size_t>> waiting;   // by host, in order
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (state) {
            const auto found = state->CompletedRequests().find(Url(jobs[i]));
            if (found != state->CompletedRequests().end()) {
                replay.emplace_back(found->second.order, i);
                continue;
            }
        }
        waiting[Host(jobs[i])].push_back(i);
    }
    std::sort(replay.begin(), replay.end());
    for (const auto& [order, index] : replay) {
        if (Ending()) break;
        ++report.replayed;
        ++progress.requestsDone;
        Process(jobs[index], state->CompletedRequests().at(Url(jobs[index])).items);
    }
    if (Ending()) return false;
    if (!replay.empty()) Progress();

    for (;;) {
        if (Ending()) break;
        // The fetcher holds only a few requests a host; the rest wait here as indices.
        bool more = false;
        waitingRequests = 0;
        for (auto& [host, queue] : waiting) {
            if (droppedHosts.count(host)) {
                report.skipped += static_cast<long>(queue.size());
                queue.clear();
            }
            while (!queue.empty() && fetch.PendingFor(host) < FeedAhead) {
                fetch.Add(queue.front(), Url(jobs[queue.front()]));
                queue.pop_front();
            }
            more = more || !queue.empty();
            waitingRequests += static_cast<long>(queue.size());
        }
        if (!more && fetch.Idle()) break;
        std::vector<FetchResult> done = fetch.Step(StepMilliseconds);
        for (FetchResult& result : done) {
            if (Ending()) break;
            if (result.tag >= jobs.size()) continue;
            Handle(jobs[result.tag], result.url, result);
            Progress();
        }
    }
    waitingRequests = 0;
    if (Ending()) {
        fetch.Clear();
        return false;
    }
    return true;
}

MineReport MineRun::Go()
{
    if (!fetch.Ready()) {
        report.setupProblem = "libcurl could not start its transfers";
        return report;
    }
    if (!options.stateFile.empty()) {
        state.emplace();
        std::string problem;
        if (!state->Open(options.stateFile, problem)) {
            report.setupProblem = problem;
            return report;
        }
        for (const Text& key : state->WrittenKeys())
            written.insert(key);
    }
    for (const Text& keyword : options.alreadyOutput)
        written.insert(KeywordKey(keyword));
    maxDepth = std::clamp(options.depth, 1, MaxDepth);
    pages = std::clamp(options.pages, 1, MaxPages);
    for (const std::string& name : options.sources)
        if (UnknownMineSources({name}).empty() && std::find(sources.begin(), sources.end(), name) == sources.end()) {
            sources.push_back(name);
            sourceHosts.push_back(MultiFetch::HostOf(MineRequestUrl(name, "a", 0)));
        }
    for (const Text& word : options.include)
        if (!KeywordKey(word).empty()) includeKeys.push_back(KeywordKey(word));
    for (const Text& word : options.exclude)
        if (!KeywordKey(word).empty()) excludeKeys.push_back(KeywordKey(word));
    for (const Text& known : options.known)
        seen.insert(KeywordKey(known));

    std::vector<Text> level;
    for (const Text& raw : options.seeds) {
        const Text seed = CleanKeyword(raw);
        if (seed.empty()) continue;
        // A seed is mined even when it is known or filtered; it is just never output.
        const bool fresh = std::none_of(level.begin(), level.end(), [&](const Text& s) { return KeywordKey(s) == KeywordKey(seed); });
        if (fresh) level.push_back(seed);
        seen.insert(KeywordKey(seed));
    }
    if (options.max <= 0) {
        report.stoppedByMax = true;
        level.clear();
    }

    for (depth = 1; depth <= maxDepth && !level.empty(); ++depth) {
        next.clear();
        const std::vector<Job> jobs = BuildJobs(level, depth == 1 && options.letters);
        if (!RunLevel(jobs)) break;
        level = std::move(next);
    }
    next.clear();
    report.stopped = stopRequested && !report.stoppedByMax && !report.outputFailed;
    report.refusedHosts.shrink_to_fit();
    Progress();
    return report;
}

}  // namespace

MineEngine::MineEngine(MineOptions options) : options(std::move(options)) {}

MineReport MineEngine::Run()
{
    // The run's fetcher and tables live only for the run.
    auto run = std::make_unique<MineRun>(options, *this, stopRequested);
    return run->Go();
}

std::vector<std::string> UnknownMineSources(const std::vector<std::string>& names)
{
    std::vector<std::string> unknown;
    for (const std::string& name : names)
        if (std::find(MineSourceNames.begin(), MineSourceNames.end(), name) == MineSourceNames.end())
            unknown.push_back(name);
    return unknown;
}

Text KeywordKey(const Text& keyword)
{
    Text key;
    key.reserve(keyword.size());
    bool space = false;
    auto put = [&](char c) {
        if (space && !key.empty()) key += ' ';
        space = false;
        key += c;
    };
    for (std::size_t i = 0; i < keyword.size();) {
        const auto lead = static_cast<unsigned char>(keyword[i]);
        if (CharLength(keyword, i) == 2) {
            const auto trail = static_cast<unsigned char>(keyword[i + 1]);
            if (lead == 0xA1 && trail == 0xA1) {
                space = true;
            } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                // Full-width ASCII sits at A3A1..A3FE, in the order of ! to ~.
                put(AsciiLower(static_cast<char>(trail - 0x80)));
            } else {
                put(keyword[i]);
                key += keyword[i + 1];
            }
            i += 2;
            continue;
        }
        if (IsAsciiSpace(lead))
            space = true;
        else
            put(AsciiLower(keyword[i]));
        ++i;
    }
    return key;
}

namespace {

bool ValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::vector<Text> ReadKnownList(const std::string& path, bool& readable)
{
    std::vector<Text> keywords;
    std::ifstream file(path, std::ios::binary);
    readable = static_cast<bool>(file);
    if (!readable) return keywords;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        readable = false;
        return keywords;
    }
    // UTF-8 when it says so with a byte-order mark or reads as UTF-8 throughout; GBK otherwise
    // (the word-list file is GBK). Chinese GBK text almost never passes as UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    const bool marked = content.compare(0, bom.size(), bom) == 0;
    if (marked) content.erase(0, bom.size());
    if (marked || ValidUtf8(content)) content = Utf8ToGbk(content);
    std::size_t from = 0;
    while (from < content.size()) {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos) end = content.size();
        const Text keyword = CleanKeyword(content.substr(from, end - from));
        if (!keyword.empty()) keywords.push_back(keyword);
        from = end + 1;
    }
    return keywords;
}

}  // namespace karvelo
