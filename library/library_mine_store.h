// The keyword library as a mining run's store: requests read back unless older than the refresh
// age, keywords held already, each finished request kept in one transaction.
#pragma once

#include "library/library_run.h"
#include "mine/mine_store.h"
#include "mine/mine_engine.h"

#include <nlohmann/json.hpp>

namespace karvelo {

class LibraryMineStore : public MineStore {
public:
    // refreshDays < 0: an earlier answer stands however old it is.
    LibraryMineStore(LibraryRun& run, int refreshDays) : run(run), refreshDays(refreshDays) {}

    bool Recall(const Request& request, std::vector<PageItem>& items) override;
    Known Status(const std::string& keyword) override;
    bool Keep(const Request& request, const std::vector<PageItem>& items, std::vector<Finding>& findings) override;

private:
    LibraryRun& run;
    int refreshDays;
};

// What a mining run was asked to do, as the library records it with the run; the caller adds the
// settings only it knows and dumps it.
nlohmann::ordered_json MineRunSettings(const MineOptions& options);

}  // namespace karvelo
