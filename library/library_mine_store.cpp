// The library behind a mining run: UTF-8 on both sides, so texts pass as they are.
#include "library/library_mine_store.h"

namespace karvelo {

namespace {

// Maps the library's status onto the miner's three answers: Unknown becomes No, Excluded stays
// Excluded, and every other status counts as Yes, since the keyword is already held.
MineStore::Known FromStatus(KeywordStatus status)
{
    switch (status) {
    case KeywordStatus::Unknown:
        return MineStore::Known::No;
    case KeywordStatus::Excluded:
        return MineStore::Known::Excluded;
    default:
        return MineStore::Known::Yes;
    }
}

}  // namespace

bool LibraryMineStore::Recall(const Request& request, std::vector<PageItem>& items)
{
    std::vector<LibraryItem> earlier;
    // RequestDone says whether this request was answered within refreshDays and fills earlier with
    // that answer; when it returns false, items is left untouched and the request is asked again.
    if (!run.RequestDone(request.source, request.query, request.page, refreshDays, &earlier)) return false;
    items.clear();
    for (const LibraryItem& item : earlier)
        items.push_back({item.title, item.answer});
    return true;
}

MineStore::Known LibraryMineStore::Status(const std::string& keyword) { return FromStatus(run.Status(keyword)); }

bool LibraryMineStore::Keep(const Request& request, const std::vector<PageItem>& items, std::vector<Finding>& findings)
{
    LibraryRequest kept;
    kept.source = request.source;
    kept.query = request.query;
    kept.page = request.page;
    kept.outcome = request.outcome;
    kept.parent = request.parent;
    kept.seed = request.seed;
    kept.level = request.level;
    kept.questionIds = request.questionIds;
    for (const PageItem& item : items)
        kept.items.push_back({item.title, item.answer});
    std::vector<FoundKeyword> found;
    found.reserve(findings.size());
    for (const Finding& finding : findings)
        found.push_back({finding.keyword, finding.answer, finding.rank});
    // The request and its findings are recorded together; on failure no finding's before is
    // touched.
    if (!run.RecordRequest(kept, found)) return false;
    // found was built from findings in the same order, so found[i].before belongs to findings[i].
    for (std::size_t i = 0; i < findings.size(); ++i)
        findings[i].before = FromStatus(found[i].before);
    return true;
}

nlohmann::ordered_json MineRunSettings(const MineOptions& options)
{
    nlohmann::ordered_json object;
    // Seeds start as an empty array so the key is written as [] even when no seeds were given.
    object["seeds"] = nlohmann::json::array();
    for (const std::string& seed : options.seeds)
        object["seeds"].push_back(seed);
    object["sources"] = options.sources;
    object["pages"] = options.pages;
    object["letters"] = options.letters;
    object["depth"] = options.depth;
    object["max"] = options.max;
    object["delay"] = options.delaySeconds;
    return object;
}

}  // namespace karvelo
