// For tests that fetch or touch cookies: a fresh cookie store in its own data folder.
//
// Usage (the test must link karvelo_net):
//   karvelo::testsupport::IsolatedStore store;   // XDG_DATA_HOME -> a temp folder, proxies off
//   karvelo::testsupport::ScopedSiteProxy proxy(site);
//   ... HttpGet / ClearSiteCookies ...; store.CookieFile() is where the store is saved.
// At scope end the store in memory is dropped unsaved, so nothing reaches the real cookie file
// when the test program exits.
#pragma once

#include <string>

#include "platform/net/cookie_store.h"
#include "platform/net/http_client.h"
#include "tests/support/site_server.h"

namespace karvelo::testsupport {

class IsolatedStore {
public:
    IsolatedStore() { ResetCookieStoreForTesting(); }
    ~IsolatedStore() { ResetCookieStoreForTesting(); }
    IsolatedStore(const IsolatedStore&) = delete;
    IsolatedStore& operator=(const IsolatedStore&) = delete;

    const std::string& DataFolder() const { return data.Path(); }
    std::string CookieFile() const { return data.Path() + "/karvelo/cookies.txt"; }

private:
    TempFolder data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    ScopedEnv httpProxy{"http_proxy", std::nullopt};
    ScopedEnv httpsProxy{"https_proxy", std::nullopt};
    ScopedEnv httpsProxyUpper{"HTTPS_PROXY", std::nullopt};
    ScopedEnv allProxy{"all_proxy", std::nullopt};
    ScopedEnv allProxyUpper{"ALL_PROXY", std::nullopt};
};

}  // namespace karvelo::testsupport
