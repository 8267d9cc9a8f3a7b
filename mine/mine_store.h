// Where a mining run keeps what it found beyond itself (the keyword library is one): answers of
// earlier requests to read back instead of asking again, the keywords already held, and each
// finished request with its keywords. The engine calls it; the program that starts the run
// supplies it. Texts are UTF-8, as in the rest of the engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "page/result_page.h"

namespace karvelo {

class MineStore {
public:
    virtual ~MineStore() = default;

    // What the store holds of a keyword already.
    enum class Known { No, Yes, Excluded };

    // One request of the run. page is 1-based; suggestion lists have one page.
    struct Request {
        std::string source;
        std::string query;
        int page = 1;
        std::string outcome = "ok";  // ok, failed or refused
        std::string parent;                 // what its keywords were found from
        std::string seed;
        int level = 1;               // the level its keywords are at
        // The question ids of a question-site first page, the asked keyword's result list; none
        // when the request was no such page or its list could not be read.
        std::optional<std::vector<std::string>> questionIds;
    };

    // A keyword a finished request found that passed the run's filters.
    struct Finding {
        std::string keyword;
        std::string answer;
        int rank = 0;                // 1-based position in the source's list
        Known before = Known::No;    // set by Keep
    };

    // The items of an earlier answer to this request, when one is recent enough to stand for it.
    virtual bool Recall(const Request& request, std::vector<PageItem>& items) = 0;
    // Whether the keyword is held already, or excluded.
    virtual Known Status(const std::string& keyword) = 0;
    // Keeps a finished request (its answer's items, its findings) at once and whole, and sets each
    // finding's `before`. False when it could not be kept; the run then stops.
    virtual bool Keep(const Request& request, const std::vector<PageItem>& items, std::vector<Finding>& findings) = 0;
};

}  // namespace karvelo
