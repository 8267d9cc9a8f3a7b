// Test helpers: the loopback stand-in for the site, temporary folders, scoped environment.
//
// Usage:
//   karvelo::testsupport::TempFolder data;                       // removed at scope end
//   karvelo::testsupport::SiteServer site(R"({"rules": [{"pn": 10, "status": 500}]})");
//   ASSERT_TRUE(site.Running());
//   karvelo::testsupport::ScopedSiteProxy proxy(site);           // http_proxy -> the site
//   karvelo::testsupport::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
//   ... HttpGet("http://zhidao.baidu.com/search?word=%61&pn=0") ...
//   auto requests = site.Requests();  // what arrived, in order (see site_server.py)
// Link karvelo_test_support. The scenario format is described at the top of site_server.py.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace karvelo::testsupport {

// A folder made with mkdtemp and removed with everything in it at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    std::string path;
};

// Sets (or with nullopt unsets) an environment variable and puts the old state back at scope end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// One request as the site logged it. Texts hold the raw bytes of the request.
struct LoggedRequest {
    std::string requestLine;  // e.g. "GET http://zhidao.baidu.com/search?... HTTP/1.0"
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string host;                                          // lower-cased, without port
    std::optional<std::string> cookie;                         // the Cookie header, if any
    std::string path;
    std::string query;
    std::optional<int> pn;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> Header(const std::string& name) const;
};

class SiteServer {
public:
    // Starts site_server.py with the scenario JSON (empty: default answers only) and waits
    // until it listens.
    explicit SiteServer(const std::string& scenarioJson = {});
    // Kills the server and reaps it.
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    bool Running() const { return port > 0; }
    int Port() const { return port; }
    // "http://127.0.0.1:PORT", for http_proxy.
    std::string ProxyUrl() const;
    // "http://127.0.0.1:PORT" + target, to reach the server without a proxy.
    std::string Url(const std::string& target) const;
    // Every request logged so far, in arrival order.
    std::vector<LoggedRequest> Requests() const;
    const std::string& LogPath() const { return logPath; }

private:
    TempFolder folder;
    std::string logPath;
    pid_t pid = -1;
    int port = 0;
};

// Sends plain-HTTP traffic of this scope through the site: http_proxy set, no_proxy and
// NO_PROXY cleared.
class ScopedSiteProxy {
public:
    explicit ScopedSiteProxy(const SiteServer& site);

private:
    ScopedEnv httpProxy;
    ScopedEnv noProxy;
    ScopedEnv noProxyUpper;
};

}  // namespace karvelo::testsupport
