// The question site's search address, shared by the classic harvest and the miner.
#pragma once

#include "text/text.h"

namespace karvelo {

// The site's search host, and the www address whose cookies are expired on the last page.
inline constexpr char SearchHost[] = "zhidao.baidu.com";
inline constexpr char SiteWwwUrl[] = "http://www.zhidao.baidu.com";

// The search URL for an already percent-encoded keyword and a result offset.
Text SearchUrl(const Text& encodedKeyword, int resultOffset);

}  // namespace karvelo
