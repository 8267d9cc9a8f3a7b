// What a mining run does with each answer: its keywords considered, kept in the store and output;
// refusals, failures and hosts given up.
#include "mine/mine_run.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/files.h"

namespace karvelo::mine_run {

namespace {

// The question site's page is read as the classic harvest reads it, in GBK; its items cross into
// the miner's UTF-8 here, once.
std::vector<PageItem> ItemsAsUtf8(std::vector<PageItem> items)
{
    for (PageItem& item : items) {
        item.title = GbkToUtf8(GbkText{std::move(item.title)});
        item.answer = GbkToUtf8(GbkText{std::move(item.answer)});
    }
    return items;
}

}  // namespace

std::string SaveUnreadablePage(const std::string& folder, const std::string& url, const Bytes& body)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(url));
    const std::string path = folder + "/result-page-" + stamp + "-" + hash + ".html";
    return WriteFileBytes(path, {body}) ? path : std::string();
}

void MineRun::Consider(const Job& job, const PageItem& item, int rank)
{
    std::string keyword;
    const KeywordVerdict verdict = AcceptKeyword(item.title, keyword);
    if (verdict == KeywordVerdict::Empty) return;
    if (verdict == KeywordVerdict::TooLong) {
        if (droppedLong.insert(std::hash<std::string>{}(CleanKeyword(item.title))).second) ++report.droppedLong;
        return;
    }
    const std::string key = KeywordKey(keyword);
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
            ++report.heldBefore;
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
    if (outcome == "ok") request.questionIds = answerList;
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
        std::string keyword;
        if (AcceptKeyword(items[i].title, keyword) != KeywordVerdict::Accepted || !Passes(KeywordKey(keyword)))
            continue;
        findings.push_back({keyword, question ? CleanKeyword(items[i].answer) : std::string(), offset + static_cast<int>(i) + 1});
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

// The keyword's result list from its first result page, kept for the store. False when the run
// fetches lists and the page shows results without a readable question id: a failed request, never
// an empty list, with the page saved so the change can be seen.
bool MineRun::ReadList(const Job& job, const std::string& url, const Bytes& body, const Text& pageText)
{
    answerList.reset();
    ResultList list = ReadResultList(pageText);
    if (list.reading != ResultList::Reading::Unreadable) {
        answerList = std::move(list.questionIds);
        return true;
    }
    if (options.resultPagesFolder.empty()) return true;
    const std::string saved = SaveUnreadablePage(options.resultPagesFolder, url, body);
    Fail(job, url,
         "the page shows results but no question id could be read (has the site's markup changed?); " +
             (saved.empty() ? std::string("the page could not be saved under ") + options.resultPagesFolder
                            : "the page is saved as " + saved));
    return false;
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
void MineRun::GiveUp(const Job& job, const std::string& url, const std::string& reason, const std::string& last)
{
    if (options.store) Keep(job, {}, "refused");
    ++report.refused;
    // Its own mark: a dead server is no refusal, and nobody needs to pass a check for it.
    report.failures.push_back("given up: " + url + ": " + reason + ", the last: " + last);
    if (!droppedHosts.count(Host(job))) {
        report.givenUpHosts.push_back(Host(job));
        report.givenUp.push_back({Host(job), 0, {}});
    }
    for (MineReport::GivenUp& host : report.givenUp)
        if (host.host == Host(job)) {
            ++host.failures;
            host.last = last;
        }
    DropHost(job);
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
        GiveUp(job, url, givenUp, result.error.empty() ? "no answer" : result.error);
        return;
    }
    if (!result.answered) {
        Fail(job, url, result.error.empty() ? "no answer" : result.error);
        return;
    }
    const std::string status = "HTTP " + std::to_string(result.status);
    if (IsQuestionSite(source)) {
        const std::string pageText = PageTextFromBody(result.body, result.contentType);
        if (IsRefusal(result.status, pageText)) {
            Refuse(job, url, status == "HTTP 200" ? "a human-check page" : status);
        } else if (result.status >= 300 || result.status < 200) {
            Fail(job, url, result.error.empty() ? status : result.error);
        } else if (job.variant == 0 && !ReadList(job, url, result.body, pageText)) {
            result.body = Bytes();
        } else {
            result.body = Bytes();
            Complete(job, url, ItemsAsUtf8(ReadPageItems(pageText)));
            answerList.reset();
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

}  // namespace karvelo::mine_run
