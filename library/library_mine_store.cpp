// The library behind a mining run: GBK in the engine, UTF-8 in the library.
#include "library/library_mine_store.h"

#include "text/gbk.h"

namespace karvelo {

namespace {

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
    if (!run.RequestDone(request.source, GbkToUtf8(request.query), request.page, refreshDays, &earlier)) return false;
    items.clear();
    for (const LibraryItem& item : earlier)
        items.push_back({Utf8ToGbk(item.title), Utf8ToGbk(item.answer)});
    return true;
}

MineStore::Known LibraryMineStore::Status(const Text& keyword) { return FromStatus(run.Status(GbkToUtf8(keyword))); }

bool LibraryMineStore::Keep(const Request& request, const std::vector<PageItem>& items, std::vector<Finding>& findings)
{
    LibraryRequest kept;
    kept.source = request.source;
    kept.query = GbkToUtf8(request.query);
    kept.page = request.page;
    kept.outcome = request.outcome;
    kept.parent = GbkToUtf8(request.parent);
    kept.seed = GbkToUtf8(request.seed);
    kept.level = request.level;
    for (const PageItem& item : items)
        kept.items.push_back({GbkToUtf8(item.title), GbkToUtf8(item.answer)});
    std::vector<FoundKeyword> found;
    found.reserve(findings.size());
    for (const Finding& finding : findings)
        found.push_back({GbkToUtf8(finding.keyword), GbkToUtf8(finding.answer), finding.rank});
    if (!run.RecordRequest(kept, found)) return false;
    for (std::size_t i = 0; i < findings.size(); ++i)
        findings[i].before = FromStatus(found[i].before);
    return true;
}

nlohmann::ordered_json MineRunSettings(const MineOptions& options)
{
    nlohmann::ordered_json object;
    object["seeds"] = nlohmann::json::array();
    for (const Text& seed : options.seeds)
        object["seeds"].push_back(GbkToUtf8(seed));
    object["sources"] = options.sources;
    object["pages"] = options.pages;
    object["letters"] = options.letters;
    object["depth"] = options.depth;
    object["max"] = options.max;
    object["delay"] = options.delaySeconds;
    return object;
}

}  // namespace karvelo
