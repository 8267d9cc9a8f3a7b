// The mining run: levels of requests, breadth first, over every source at once; each answer read,
// its new keywords kept, output and queued for the next level.
#include "mine/mine_engine.h"

#include "mine/mine_run.h"

namespace karvelo {

namespace mine_run {

// Go has Prepare clean the seeds and build the key sets, then runs RunLevel once per depth,
// turning the keywords queued in next into the following level. In each level every source gets a
// fixed number of variants per keyword (question-site pages, or letter queries at depth 1), and a
// job of source, entry and variant is packed into one tag that the fetcher hands back with its
// result. Replay first reads back what the state file holds for this level; then Feed fills each
// host's queue from a per-source cursor while Step returns answers for Handle. The asked set of
// URL hashes is shared by both, so no URL is sent or read back twice in a run. Query gives the
// keyword alone, or, at a suggestion source with variant v above 0, the keyword, a space and
// Letters[v-1].
std::string MineRun::Query(const Job& job) const
{
    const std::string& keyword = level[job.entry].keyword;
    if (IsQuestionSite(sources[job.source]) || job.variant == 0) return keyword;
    return keyword + " " + Letters[static_cast<std::size_t>(job.variant - 1)];
}

std::string MineRun::Url(const Job& job) const
{
    // The question site's offset counts results, not pages: variant 2 asks from result 2 ×
    // QuestionResultsPerPage; a suggestion source always asks from 0.
    const int pn = IsQuestionSite(sources[job.source]) ? job.variant * QuestionResultsPerPage : 0;
    return MineRequestUrl(sources[job.source], Query(job), pn);
}

std::uint64_t MineRun::Tag(const Job& job) const
{
    // Example: two sources with 3 and 1 variants give firstVariant 0 and 3 and perKeyword 4, so
    // entry 5, source 1, variant 0 has tag 5×4+3+0 = 23.
    return static_cast<std::uint64_t>(job.entry) * perKeyword + firstVariant[job.source] + static_cast<std::size_t>(job.variant);
}

std::optional<Job> MineRun::FromTag(std::uint64_t tag) const
{
    // perKeyword is 0 until RunLevel lays out a level; this guards the division.
    if (perKeyword == 0) return std::nullopt;
    Job job;
    job.entry = static_cast<std::size_t>(tag / perKeyword);
    // A tag whose entry lies past this level's keywords gives no job, and RunLevel skips its
    // result.
    if (job.entry >= level.size()) return std::nullopt;
    const std::size_t within = static_cast<std::size_t>(tag % perKeyword);
    // Scanning from the last source finds the largest firstVariant not above within: for tag 23,
    // within is 3, so source 1 and variant 3-3 = 0.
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
    // All variants of one keyword are taken before the cursor moves to the next keyword.
    if (++cursor.variant < variants[source]) return;
    cursor.variant = 0;
    ++cursor.entry;
}

long MineRun::Remaining(std::size_t source) const
{
    const Cursor& cursor = cursors[source];
    if (cursor.entry >= level.size()) return 0;
    // Example: 10 keywords, 3 variants, cursor at entry 8 variant 1: (10-8)×3-1 = 5 jobs left.
    return static_cast<long>((level.size() - cursor.entry) * static_cast<std::size_t>(variants[source])) - cursor.variant;
}

bool MineRun::Passes(const std::string& key) const
{
    // UTF-8 never matches inside a character, so a plain byte search is a character search.
    const auto holds = [&](const std::string& word) { return key.find(word) != std::string::npos; };
    // An exclusion wins over any inclusion; with no include words, every key not excluded passes.
    if (std::any_of(excludeKeys.begin(), excludeKeys.end(), holds)) return false;
    return includeKeys.empty() || std::any_of(includeKeys.begin(), includeKeys.end(), holds);
}

void MineRun::Progress()
{
    // Drops lower levelTotal while levelDone only grows, so the difference is kept from going
    // below zero.
    progress.requestsQueued = std::max(0L, progress.levelTotal - progress.levelDone);
    progress.keywords = report.keywords;
    progress.failures = report.failed;
    progress.knownSkipped = report.knownSkipped;
    progress.heldBefore = report.heldBefore;
    progress.givenUpHosts = report.givenUpHosts;
    progress.refusedHosts = report.refusedHosts;
    if (engine.onProgress) engine.onProgress(progress);
}

// What an earlier run completed is read back in the order it completed, so this run reaches
// exactly the state that one had. False when the run ends meanwhile.
bool MineRun::Replay()
{
    // Without a state file, or with nothing completed in it, there is nothing to read back and the
    // level goes on.
    if (!state || state->CompletedRequests().empty()) return true;
    std::vector<std::pair<std::size_t, std::uint64_t>> replay;  // (order, tag)
    std::size_t step = 0;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        if (droppedHosts.count(sourceHosts[source])) continue;
        // Walks the jobs in the order Feed would, to find which of this level's URLs the state
        // file holds.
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
    // Pairs sort by recorded order first, so answers are processed in the order they originally
    // completed.
    std::sort(replay.begin(), replay.end());
    for (const auto& [order, tag] : replay) {
        if (Ending()) return false;
        const Job job = *FromTag(tag);
        ++report.replayed;
        ++progress.requestsDone;
        ++progress.levelDone;
        // Process, not Complete: the answer is already in the state file and must not be recorded
        // or kept again.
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
        // At most FeedAhead requests wait per host; the rest stay behind the cursor until answers
        // come back.
        while (cursor.entry < level.size() && fetch.PendingFor(sourceHosts[source]) < FeedAhead) {
            if (StopSeen(++step) || Ending()) return;
            const Job job{source, cursor.entry, cursor.variant};
            // The cursor moves on before the checks below, so a skipped job is still passed over.
            Advance(cursor, source);
            const std::string url = Url(job);
            // Asked already this run, or not to be asked of this host at all.
            if (url.empty() || !asked.insert(std::hash<std::string>{}(url)).second) {
                // Every job was counted in levelTotal, so one never sent lowers the total to keep
                // progress true.
                --progress.levelTotal;
                continue;
            }
            // An answer recalled from the store is processed at once and needs no request.
            if (options.store && Recall(job)) continue;
            fetch.Add(Tag(job), url);
        }
    }
}

bool MineRun::RunLevel()
{
    // The layout is rebuilt for every level, since letter queries are asked only at depth 1.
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
    // Counts every job; drops, skips and passed-over URLs subtract from it later.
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
        // The level ends only when every cursor is past the last keyword and the fetcher has
        // nothing in flight.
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
        // Pending requests are cleared, and false ends Go's loop over the levels.
        fetch.Clear();
        return false;
    }
    return true;
}

// Everything before the first request: the state file, the known list, the seeds. Each long
// loop looks for Stop(), so that a stop acts as quickly here as during the requests.
bool MineRun::Prepare()
{
    // Keywords the state file records as written join written, so a resumed run does not output
    // them again.
    if (!options.stateFile.empty()) {
        state.emplace();
        std::string problem;
        if (!state->Open(options.stateFile, problem)) {
            report.setupProblem = problem;
            report.setupFault = MineSetupFault::StateFile;
            return false;
        }
        for (const std::string& key : state->WrittenKeys())
            written.insert(key);
    }
    std::size_t step = 0;
    for (const std::string& keyword : options.alreadyOutput) {
        if (StopSeen(++step)) return false;
        written.insert(KeywordKey(keyword));
    }
    // Out-of-range depth and page counts are clamped into their limits rather than refused.
    maxDepth = std::clamp(options.depth, MinMineDepth, MaxMineDepth);
    pages = std::clamp(options.pages, MinMinePages, MaxMinePages);
    // Unknown names are dropped and duplicates kept once; each source's host comes from a sample
    // request URL for the query "a".
    for (const std::string& name : options.sources)
        if (FindMineSource(name) && std::find(sources.begin(), sources.end(), name) == sources.end()) {
            sources.push_back(name);
            sourceHosts.push_back(MultiFetch::HostOf(MineRequestUrl(name, "a", 0)));
        }
    // Words whose key is empty are left out: an empty string is found in every key, so it would
    // match everything.
    for (const std::string& word : options.include)
        if (!KeywordKey(word).empty()) includeKeys.push_back(KeywordKey(word));
    for (const std::string& word : options.exclude)
        if (!KeywordKey(word).empty()) excludeKeys.push_back(KeywordKey(word));
    knownKeys.reserve(options.known.size());
    for (const std::string& known : options.known) {
        if (StopSeen(++step)) return false;
        knownKeys.insert(KeywordKey(known));
    }

    seen.reserve(options.seeds.size());
    for (const std::string& raw : options.seeds) {
        if (StopSeen(++step)) return false;
        std::string seed;
        const KeywordVerdict verdict = AcceptKeyword(raw, seed);
        if (verdict == KeywordVerdict::Empty) continue;
        if (verdict == KeywordVerdict::TooLong) {
            if (droppedLong.insert(std::hash<std::string>{}(CleanKeyword(raw))).second) ++report.droppedLong;
            continue;
        }
        // A seed is mined even when it is known or filtered; it is just never output. One the
        // user excluded in the store is not asked about at all: what it finds is what they refused.
        if (!seen.insert(KeywordKey(seed)).second) continue;
        if (options.store && options.store->Status(seed) == MineStore::Known::Excluded) {
            ++report.excludedSeeds;
            continue;
        }
        // A level entry holds the seed's index, which every keyword found from it carries down the
        // levels.
        level.push_back({seed, static_cast<std::uint32_t>(seeds.size())});
        seeds.push_back(seed);
    }
    // Stopped during the last seeds still counts as failure, though the loop finished.
    return !stopRequested;
}

MineReport MineRun::Go()
{
    if (!fetch.Ready()) {
        report.setupProblem = "libcurl could not start its transfers";
        report.setupFault = MineSetupFault::Network;
        return report;
    }
    if (Prepare()) {
        // A max of zero or less allows no output, so no level is run at all.
        if (options.max <= 0) {
            report.stoppedByMax = true;
            level.clear();
        }
        for (depth = 1; depth <= maxDepth && !level.empty(); ++depth) {
            next.clear();
            if (!RunLevel()) break;
            // next becomes the next level; reassigning leaves the moved-from vector empty for
            // reuse.
            level = std::move(next);
            next = {};
        }
    } else if (!report.setupProblem.empty()) {
        return report;
    }
    level.clear();
    next.clear();
    // Counted as stopped only when neither the max nor a failed output explains the end.
    report.stopped = stopRequested && !report.stoppedByMax && !report.outputFailed;
    report.refusedHosts.shrink_to_fit();
    Progress();
    return report;
}

}  // namespace mine_run

using mine_run::MineRun;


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
    const std::string content = std::move(decoded.utf8);
    // Splits on line feeds only; a carriage return left at a line's end is turned into a space by
    // CleanKeyword and trimmed away.
    for (std::size_t from = 0; from < content.size();) {
        std::size_t end = content.find('\n', from);
        if (end == std::string::npos) end = content.size();
        std::string keyword = CleanKeyword(content.substr(from, end - from));
        if (!keyword.empty()) file.keywords.push_back(std::move(keyword));
        // For the last line end equals the size, so from passes it and the loop ends.
        from = end + 1;
    }
    return file;
}

// For callers that do not need to know why a file was unreadable.
std::vector<std::string> ReadKnownList(const std::string& path, bool& readable)
{
    std::string problem;
    return ReadKnownList(path, readable, problem);
}

std::vector<std::string> ReadKnownList(const std::string& path, bool& readable, std::string& problem)
{
    KeywordFile file = ReadKeywordFile(path);
    readable = file.readable;
    problem = file.problem;
    return std::move(file.keywords);
}

}  // namespace karvelo
