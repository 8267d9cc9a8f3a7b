// One item of a result page, as both page readers give it.
#pragma once

#include "base/types.h"

namespace karvelo {

// One search result: its question title (the long-tail keyword) and its answer snippet, cleaned.
struct PageItem {
    Text title;
    Text answer;
};

}  // namespace karvelo
