// The mining run: levels of requests, breadth first, over every source at once; each answer read,
// its new keywords kept, output and queued for the next level.
#include "mine/mine_engine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "harvest/result_page.h"
#include "mine/mine_state.h"
#include "mine/sources.h"
#include "platform/net/multi_fetch.h"
#include "text/charset.h"
#include "text/gbk.h"
#include "text/text.h"

namespace karvelo {

namespace {

// How long one wait on the network may last, so that Stop() is seen quickly.
constexpr int StepMilliseconds = 100;

// A keyword of a level: what is asked about, and the index of the seed it descends from.
struct Entry {
    Text keyword;
    std::uint32_t seed = 0;
};

// One request of a level. A level's requests are never stored: each is a number, counted over
// the level's keywords times the requests per keyword, and made into a request when it is sent,
// so that a level of many thousand keywords costs no memory and no time before it starts.
struct Job {
    std::size_t source = 0;  // index into the run's sources
    std::size_t entry = 0;   // index into the level
    int variant = 0;         // question site: the page; suggestions: 0 the keyword, k the k-th letter
};

const std::string Letters = "abcdefghijklmnopqrstuvwxyz0123456789";

// Requests queued ahead in the fetcher for each host; the rest wait as numbers.
constexpr std::size_t FeedAhead = 2;
// Long loops of preparation look for Stop() this often.
constexpr std::size_t StopCheckEvery = 512;
// Bodies larger than this are cut off as they arrive; a result page is far smaller.
constexpr std::size_t BodyCap = std::size_t{4} << 20;

// A hostile host costs bounded time and memory: every request ends within its deadline with its
// retries, a host whose requests keep failing is given up, and bodies are cut off as they arrive.
FetchLimits MineFetchLimits()
{
    FetchLimits limits;
    limits.bodyCap = std::max(BodyCap, MaxSuggestionAnswerBytes + 1);
    limits.hostFailureLimit = MineHostFailureLimit;
    limits.requestSeconds = MineRequestSeconds;
    return limits;
}

class MineRun {
public:
    MineRun(const MineOptions& options, MineEngine& engine, const std::atomic<bool>& stopRequested)
        : options(options), engine(engine), stopRequested(stopRequested), fetch(options.delaySeconds, MineFetchLimits())
    {
        fetch.stopRedirect = [](const std::string& url) { return IsVerificationUrl(url); };
    }

    MineReport Go();

private:
    // Where one source stands in the current level.
    struct Cursor {
        std::size_t entry = 0;
        int variant = 0;
    };

    bool Prepare();
    bool RunLevel();
    bool Replay();
    void Feed();
    void DropRest(std::size_t source);
    void Handle(const Job& job, const std::string& url, FetchResult& result);
    void Complete(const Job& job, const std::string& url, const std::vector<PageItem>& items);
    void Process(const Job& job, const std::vector<PageItem>& items);
    void Consider(const Job& job, const PageItem& item, int rank);
    void Refuse(const Job& job, const std::string& url, const std::string& reason);
    void Fail(const Job& job, const std::string& url, const std::string& reason);
    MineStore::Request StoreRequest(const Job& job, const std::string& outcome) const;
    bool Recall(const Job& job);
    bool Keep(const Job& job, const std::vector<PageItem>& items, const std::string& outcome);
    void GiveUp(const Job& job, const std::string& url, const std::string& reason);
    void DropHost(const Job& job);
    bool Done(const Job& job) const;  // where its source's requests of this level end
    void Advance(Cursor& cursor, std::size_t source) const;
    std::uint64_t Tag(const Job& job) const;
    std::optional<Job> FromTag(std::uint64_t tag) const;
    long Remaining(std::size_t source) const;
    Text Query(const Job& job) const;
    std::string Url(const Job& job) const;
    const std::string& Source(const Job& job) const { return sources[job.source]; }
    const std::string& Host(const Job& job) const { return sourceHosts[job.source]; }
    bool Passes(const Text& key) const;
    void Progress();
    bool Ending() const { return ending || stopRequested; }
    // In long loops: true once Stop() was called, looked at every StopCheckEvery steps.
    bool StopSeen(std::size_t step) const { return step % StopCheckEvery == 0 && stopRequested; }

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
    std::vector<std::string> sources;
    std::vector<std::string> sourceHosts;
    std::vector<int> variants;  // requests per keyword, by source
    std::vector<std::size_t> firstVariant;  // where each source's requests start within a keyword's
    std::size_t perKeyword = 0;
    std::vector<Cursor> cursors;
    std::set<std::string> droppedHosts;
    std::vector<Text> seeds;        // the distinct seeds as typed, cleaned
    std::vector<Entry> level;       // the keywords being mined
    std::vector<Entry> next;        // this level's new keywords, to be mined at the next one
    std::unordered_set<Text> seen;       // keys of seeds and of everything found
    std::unordered_set<Text> knownKeys;  // keys of the known keywords
    std::unordered_set<Text> written;    // keys an earlier run already output
    // Hashes of this run's request URLs, so that none is sent twice; a hash, not the URL, keeps
    // a large run small, and a clash of 64-bit hashes is too rare to matter. The same for the
    // overlong keywords dropped, so each is counted once.
    std::unordered_set<std::size_t> asked;
    std::unordered_set<std::size_t> droppedLong;
    std::vector<Text> includeKeys;
    std::vector<Text> excludeKeys;
    // What the store knew of the keywords of the request being processed, before keeping it.
    std::unordered_map<Text, MineStore::Known> kept;
};

Text MineRun::Query(const Job& job) const
{
    const Text& keyword = level[job.entry].keyword;
    if (IsQuestionSite(sources[job.source]) || job.variant == 0) return keyword;
    return keyword + " " + Letters[static_cast<std::size_t>(job.variant - 1)];
}

std::string MineRun::Url(const Job& job) const
{
    const int pn = IsQuestionSite(sources[job.source]) ? job.variant * QuestionResultsPerPage : 0;
    return MineRequestUrl(sources[job.source], Query(job), pn);
}

std::uint64_t MineRun::Tag(const Job& job) const
{
    return static_cast<std::uint64_t>(job.entry) * perKeyword + firstVariant[job.source] + static_cast<std::size_t>(job.variant);
}

std::optional<Job> MineRun::FromTag(std::uint64_t tag) const
{
    if (perKeyword == 0) return std::nullopt;
    Job job;
    job.entry = static_cast<std::size_t>(tag / perKeyword);
    if (job.entry >= level.size()) return std::nullopt;
    const std::size_t within = static_cast<std::size_t>(tag % perKeyword);
    for (std::size_t source = sources.size(); source-- > 0;)
        if (within >= firstVariant[source]) {
            job.source = source;
            job.variant = static_cast<int>(within - firstVariant[source]);
            return job;
        }
    return std::nullopt;
}

void MineRun::Advance(Cursor& cursor, std::size_t source) const
{
    if (++cursor.variant < variants[source]) return;
    cursor.variant = 0;
    ++cursor.entry;
}

long MineRun::Remaining(std::size_t source) const
{
    const Cursor& cursor = cursors[source];
    if (cursor.entry >= level.size()) return 0;
    return static_cast<long>((level.size() - cursor.entry) * static_cast<std::size_t>(variants[source])) - cursor.variant;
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
    progress.requestsQueued = std::max(0L, progress.levelTotal - progress.levelDone);
    progress.keywords = report.keywords;
    progress.failures = report.failed;
    progress.knownSkipped = report.knownSkipped;
    progress.refusedHosts = report.refusedHosts;
    if (engine.onProgress) engine.onProgress(progress);
}

void MineRun::Consider(const Job& job, const PageItem& item, int rank)
{
    const Text keyword = CleanKeyword(item.title);
    if (keyword.empty()) return;
    if (keyword.size() > MaxKeywordBytes) {
        if (droppedLong.insert(std::hash<std::string>{}(keyword)).second) ++report.droppedLong;
        return;
    }
    const Text key = KeywordKey(keyword);
    if (!seen.insert(key).second) return;
    if (knownKeys.count(key)) {
        ++report.knownSkipped;
        return;
    }
    // A filtered keyword is neither output nor mined further.
    if (!Passes(key)) return;
    const Entry& from = level[job.entry];
    if (options.store) {
        const auto before = kept.find(key);
        const MineStore::Known known = before != kept.end() ? before->second : options.store->Status(keyword);
        if (known == MineStore::Known::Excluded) return;
        if (known == MineStore::Known::Yes) {
            // Held already: not output again, but mined further, so that what it gave before is
            // read back and what it never gave is asked for.
            ++report.knownSkipped;
            if (depth < maxDepth) next.push_back({keyword, from.seed});
            return;
        }
    }
    MinedKeyword found;
    found.keyword = keyword;
    found.source = Source(job);
    found.seed = seeds[from.seed];
    found.parent = from.keyword;
    found.depth = depth;
    found.rank = rank;
    if (IsQuestionSite(Source(job))) found.answer = CleanKeyword(item.answer);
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
    if (depth < maxDepth) next.push_back({keyword, from.seed});
    if (report.keywords >= options.max) {
        report.stoppedByMax = true;
        ending = true;
    }
}

void MineRun::Process(const Job& job, const std::vector<PageItem>& items)
{
    // The question site numbers its results across pages; a suggestion list has one page.
    const int offset = IsQuestionSite(Source(job)) ? job.variant * QuestionResultsPerPage : 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (ending) return;
        Consider(job, items[i], offset + static_cast<int>(i) + 1);
    }
}

void MineRun::Complete(const Job& job, const std::string& url, const std::vector<PageItem>& items)
{
    // Recorded before its keywords are output: a kill in between loses nothing, since the next
    // run reads them from here and the output tells which were written.
    if (state && !state->RecordRequest(url, items)) report.stateFileFailed = true;
    // Kept in the store before anything is output, for the same reason.
    if (options.store && !Keep(job, items, "ok")) return;
    Process(job, items);
    kept.clear();
}

MineStore::Request MineRun::StoreRequest(const Job& job, const std::string& outcome) const
{
    MineStore::Request request;
    request.source = Source(job);
    request.query = Query(job);
    request.page = IsQuestionSite(Source(job)) ? job.variant + 1 : 1;
    request.outcome = outcome;
    request.parent = level[job.entry].keyword;
    request.seed = seeds[level[job.entry].seed];
    request.level = depth;
    return request;
}

// An earlier answer from the store takes the request's place; false when there is none.
bool MineRun::Recall(const Job& job)
{
    std::vector<PageItem> items;
    if (!options.store->Recall(StoreRequest(job, "ok"), items)) return false;
    ++report.recalled;
    ++progress.requestsDone;
    ++progress.levelDone;
    Process(job, items);
    Progress();
    return true;
}

bool MineRun::Keep(const Job& job, const std::vector<PageItem>& items, const std::string& outcome)
{
    std::vector<MineStore::Finding> findings;
    const bool question = IsQuestionSite(Source(job));
    const int offset = question ? job.variant * QuestionResultsPerPage : 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Text keyword = CleanKeyword(items[i].title);
        if (keyword.empty() || keyword.size() > MaxKeywordBytes || !Passes(KeywordKey(keyword))) continue;
        findings.push_back({keyword, question ? CleanKeyword(items[i].answer) : Text(), offset + static_cast<int>(i) + 1});
    }
    if (!options.store->Keep(StoreRequest(job, outcome), items, findings)) {
        report.storeFailed = true;
        ending = true;
        return false;
    }
    kept.clear();
    for (const MineStore::Finding& finding : findings)
        kept.emplace(KeywordKey(finding.keyword), finding.before);
    return true;
}

void MineRun::DropRest(std::size_t source)
{
    const long rest = Remaining(source);
    report.skipped += rest;
    progress.levelTotal -= rest;
    cursors[source].entry = level.size();
    cursors[source].variant = 0;
}

// Nothing more is asked of the job's host this run; what was queued for it counts as skipped.
void MineRun::DropHost(const Job& job)
{
    if (!droppedHosts.insert(Host(job)).second) return;
    report.refusedHosts.push_back(Host(job));
    const long dropped = static_cast<long>(fetch.DropHost(Host(job)).size());
    report.skipped += dropped;
    progress.levelTotal -= dropped;
    for (std::size_t source = 0; source < sources.size(); ++source)
        if (sourceHosts[source] == Host(job)) DropRest(source);
}

void MineRun::Refuse(const Job& job, const std::string& url, const std::string& reason)
{
    if (options.store) Keep(job, {}, "refused");
    ++report.refused;
    report.failures.push_back("refused: " + url + ": " + reason);
    DropHost(job);
}

void MineRun::Fail(const Job& job, const std::string& url, const std::string& reason)
{
    if (options.store) Keep(job, {}, "failed");
    ++report.failed;
    report.failures.push_back("failed: " + url + ": " + reason);
}

// A host that keeps failing is dropped like one that refuses, and its failures are counted so.
void MineRun::GiveUp(const Job& job, const std::string& url, const std::string& reason)
{
    if (!droppedHosts.count(Host(job))) report.givenUpHosts.push_back(Host(job));
    Refuse(job, url, reason);
}

void MineRun::Handle(const Job& job, const std::string& url, FetchResult& result)
{
    const std::string& source = Source(job);
    ++report.requestsPerSource[source];
    ++progress.requestsDone;
    ++progress.levelDone;
    if (!result.stoppedRedirect.empty()) {
        Refuse(job, url, "redirected to a human check at " + result.stoppedRedirect);
        return;
    }
    if (const std::string& givenUp = result.hostGivenUp; !givenUp.empty()) {
        GiveUp(job, url, givenUp + ", the last: " + (result.error.empty() ? "no answer" : result.error));
        return;
    }
    if (!result.answered) {
        Fail(job, url, result.error.empty() ? "no answer" : result.error);
        return;
    }
    const std::string status = "HTTP " + std::to_string(result.status);
    if (IsQuestionSite(source)) {
        const Text pageText = PageTextFromBody(result.body, result.contentType);
        result.body = Bytes();
        if (IsRefusal(result.status, pageText)) {
            Refuse(job, url, status == "HTTP 200" ? "a human-check page" : status);
        } else if (result.status >= 300 || result.status < 200) {
            Fail(job, url, result.error.empty() ? status : result.error);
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
        Fail(job, url, result.error.empty() ? status : result.error);
        return;
    }
    if (result.body.size() > MaxSuggestionAnswerBytes) {
        result.body = Bytes();
        Fail(job, url, "answer too large");
        return;
    }
    const SourceAnswer answer = ReadSuggestions(source, result.body, result.contentType);
    if (!answer.readable) {
        // A human-check page in place of the list is a refusal, not a broken answer.
        if (IsRefusal(result.status, PageTextFromBody(result.body, result.contentType)))
            Refuse(job, url, "a human-check page");
        else
            Fail(job, url, answer.problem);
        return;
    }
    result.body = Bytes();
    Complete(job, url, answer.items);
}

// What an earlier run completed is read back in the order it completed, so this run reaches
// exactly the state that one had. False when the run ends meanwhile.
bool MineRun::Replay()
{
    if (!state || state->CompletedRequests().empty()) return true;
    std::vector<std::pair<std::size_t, std::uint64_t>> replay;  // (order, tag)
    std::size_t step = 0;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        if (droppedHosts.count(sourceHosts[source])) continue;
        for (Cursor at; at.entry < level.size(); Advance(at, source)) {
            if (StopSeen(++step)) return false;
            const Job job{source, at.entry, at.variant};
            const std::string url = Url(job);
            const auto found = state->CompletedRequests().find(url);
            if (found == state->CompletedRequests().end()) continue;
            // Marked as asked, so that it is neither sent nor read back twice.
            if (asked.insert(std::hash<std::string>{}(url)).second)
                replay.emplace_back(found->second.order, Tag(job));
        }
    }
    std::sort(replay.begin(), replay.end());
    for (const auto& [order, tag] : replay) {
        if (Ending()) return false;
        const Job job = *FromTag(tag);
        ++report.replayed;
        ++progress.requestsDone;
        ++progress.levelDone;
        Process(job, state->CompletedRequests().at(Url(job)).items);
    }
    if (Ending()) return false;
    if (!replay.empty()) Progress();
    return true;
}

// Hands the fetcher the next few requests of each host; a request already asked this run (a
// letter query that is also a keyword, one read back from the state file) is passed over.
void MineRun::Feed()
{
    std::size_t step = 0;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        if (droppedHosts.count(sourceHosts[source])) {
            DropRest(source);
            continue;
        }
        Cursor& cursor = cursors[source];
        while (cursor.entry < level.size() && fetch.PendingFor(sourceHosts[source]) < FeedAhead) {
            if (StopSeen(++step) || Ending()) return;
            const Job job{source, cursor.entry, cursor.variant};
            Advance(cursor, source);
            const std::string url = Url(job);
            if (!asked.insert(std::hash<std::string>{}(url)).second) {
                --progress.levelTotal;
                continue;
            }
            if (options.store && Recall(job)) continue;
            fetch.Add(Tag(job), url);
        }
    }
}

bool MineRun::RunLevel()
{
    variants.assign(sources.size(), 1);
    firstVariant.assign(sources.size(), 0);
    perKeyword = 0;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        if (IsQuestionSite(sources[source]))
            variants[source] = pages;
        else if (depth == 1 && options.letters)
            variants[source] = 1 + static_cast<int>(Letters.size());
        firstVariant[source] = perKeyword;
        perKeyword += static_cast<std::size_t>(variants[source]);
    }
    cursors.assign(sources.size(), Cursor{});
    progress.level = depth;
    progress.levelDone = 0;
    progress.levelTotal = static_cast<long>(level.size() * perKeyword);
    for (std::size_t source = 0; source < sources.size(); ++source)
        if (droppedHosts.count(sourceHosts[source])) DropRest(source);
    Progress();
    if (!Replay()) return false;

    for (;;) {
        if (Ending()) break;
        Feed();
        if (Ending()) break;
        bool more = false;
        for (std::size_t source = 0; source < sources.size(); ++source)
            more = more || cursors[source].entry < level.size();
        if (!more && fetch.Idle()) break;
        std::vector<FetchResult> done = fetch.Step(StepMilliseconds);
        for (FetchResult& result : done) {
            if (Ending()) break;
            const std::optional<Job> job = FromTag(result.tag);
            if (!job) continue;
            Handle(*job, result.url, result);
            Progress();
        }
    }
    if (Ending()) {
        fetch.Clear();
        return false;
    }
    return true;
}

// Everything before the first request: the state file, the known list, the seeds. Each long
// loop looks for Stop(), so that a stop acts as quickly here as during the requests.
bool MineRun::Prepare()
{
    if (!options.stateFile.empty()) {
        state.emplace();
        std::string problem;
        if (!state->Open(options.stateFile, problem)) {
            report.setupProblem = problem;
            return false;
        }
        for (const Text& key : state->WrittenKeys())
            written.insert(key);
    }
    std::size_t step = 0;
    for (const Text& keyword : options.alreadyOutput) {
        if (StopSeen(++step)) return false;
        written.insert(KeywordKey(keyword));
    }
    maxDepth = std::clamp(options.depth, MinMineDepth, MaxMineDepth);
    pages = std::clamp(options.pages, MinMinePages, MaxMinePages);
    for (const std::string& name : options.sources)
        if (FindMineSource(name) && std::find(sources.begin(), sources.end(), name) == sources.end()) {
            sources.push_back(name);
            sourceHosts.push_back(MultiFetch::HostOf(MineRequestUrl(name, "a", 0)));
        }
    for (const Text& word : options.include)
        if (!KeywordKey(word).empty()) includeKeys.push_back(KeywordKey(word));
    for (const Text& word : options.exclude)
        if (!KeywordKey(word).empty()) excludeKeys.push_back(KeywordKey(word));
    knownKeys.reserve(options.known.size());
    for (const Text& known : options.known) {
        if (StopSeen(++step)) return false;
        knownKeys.insert(KeywordKey(known));
    }

    seen.reserve(options.seeds.size());
    for (const Text& raw : options.seeds) {
        if (StopSeen(++step)) return false;
        const Text seed = CleanKeyword(raw);
        if (seed.empty()) continue;
        if (seed.size() > MaxKeywordBytes) {
            if (droppedLong.insert(std::hash<std::string>{}(seed)).second) ++report.droppedLong;
            continue;
        }
        // A seed is mined even when it is known or filtered; it is just never output.
        if (!seen.insert(KeywordKey(seed)).second) continue;
        level.push_back({seed, static_cast<std::uint32_t>(seeds.size())});
        seeds.push_back(seed);
    }
    return !stopRequested;
}

MineReport MineRun::Go()
{
    if (!fetch.Ready()) {
        report.setupProblem = "libcurl could not start its transfers";
        return report;
    }
    if (Prepare()) {
        if (options.max <= 0) {
            report.stoppedByMax = true;
            level.clear();
        }
        for (depth = 1; depth <= maxDepth && !level.empty(); ++depth) {
            next.clear();
            if (!RunLevel()) break;
            level = std::move(next);
            next = {};
        }
    } else if (!report.setupProblem.empty()) {
        return report;
    }
    level.clear();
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
        if (!FindMineSource(name))
            unknown.push_back(name);
    return unknown;
}

KeywordFile ReadKeywordFile(const std::string& path)
{
    KeywordFile file;
    DecodedText decoded = ReadTextFile(path);
    if (!decoded.ok) {
        file.problem = decoded.problem;
        return file;
    }
    file.readable = true;
    file.encoding = decoded.encoding;
    const Text content = Utf8ToGbk(decoded.utf8);
    decoded.utf8 = std::string();
    for (std::size_t from = 0; from < content.size();) {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos) end = content.size();
        Text keyword = CleanKeyword(content.substr(from, end - from));
        if (!keyword.empty()) file.keywords.push_back(std::move(keyword));
        from = end + 1;
    }
    return file;
}

std::vector<Text> ReadKnownList(const std::string& path, bool& readable)
{
    std::string problem;
    return ReadKnownList(path, readable, problem);
}

std::vector<Text> ReadKnownList(const std::string& path, bool& readable, std::string& problem)
{
    KeywordFile file = ReadKeywordFile(path);
    readable = file.readable;
    problem = file.problem;
    return std::move(file.keywords);
}

}  // namespace karvelo
