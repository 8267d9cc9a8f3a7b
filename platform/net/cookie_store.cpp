// The cookie store: libcurl's cookie engine in one share, loaded from and saved to a file, safe
// to use from several threads at once.
#include "platform/net/cookie_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <curl/curl.h>

#include "base/files.h"
#include "base/file_read.h"
#include "platform/net/cookie_line.h"
#include "platform/net/cookie_share.h"
#include "platform/net/set_cookie.h"

namespace karvelo {

namespace {

// A cookie file bigger than this is not one we wrote; it is treated as corrupt.
constexpr std::size_t MaxCookieFileBytes = std::size_t{16} << 20;

// libcurl locks the share's data through these, one mutex for each kind of data, so that
// transfers on several threads (the window's and a mining worker's) may use it at once.
std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) shareLocks[static_cast<std::size_t>(data)].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) shareLocks[static_cast<std::size_t>(data)].unlock();
}

// Who a file is and when it last changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Made once for the process and never freed: transfers may still use it while the program ends.
struct Store {
    CURLSH* share = nullptr;
    CURL* handle = nullptr;  // attached to the share; carries the cookie-list calls
    bool loaded = false;     // the file has been read into the share
    // What the file held when it was last read or written here, and who it was then: a save that
    // would write the same bytes to the same untouched file is skipped (a run ends with several
    // saves, each synced to disk, that mostly have nothing new to write).
    std::string fileText;
    std::optional<FileIdentity> fileIdentity;
};

Store* store = nullptr;
std::once_flag storeOnce;
// Guards `loaded`, the handle's cookie-list calls and the file.
std::mutex storeMutex;

bool SaveLocked(Store& s);

// Only a store that was loaded is saved: one never used, or dropped by a test, leaves the file alone.
void SaveAtExit()
{
    if (!store) return;
    const std::lock_guard<std::mutex> lock(storeMutex);
    if (store->loaded) SaveLocked(*store);
}

// The public suffix list that judges a cookie's domain is read from disk once, not once per
// request: every request has its own multi handle, where libcurl would otherwise keep it. Must be
// set before a handle makes the share busy; a libcurl without the list just goes without.
bool ShareSuffixList(CURLSH* share)
{
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_PSL);
    return true;
}

void MakeStore()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    CURLSH* share = curl_share_init();
    if (!share) return;
    CURL* handle = curl_easy_init();
    const bool ready = handle && curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) == CURLSHE_OK &&
                       curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) == CURLSHE_OK &&
                       curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
                       ShareSuffixList(share) && curl_easy_setopt(handle, CURLOPT_SHARE, share) == CURLE_OK;
    if (!ready) {
        if (handle) curl_easy_cleanup(handle);
        curl_share_cleanup(share);
        return;
    }
    store = new Store{share, handle, false, {}, {}};
    std::atexit(SaveAtExit);
}

bool AddToStore(Store& s, const CookieLine& cookie)
{
    const std::string line = NetscapeLine(cookie);
    return curl_easy_setopt(s.handle, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

// Session cookies stay behind, and so does anything that is not a well-formed cookie line.
void LoadFile(Store& s, const std::string& path)
{
    if (path.empty()) return;
    const std::optional<FileIdentity> before = IdentityOf(path);
    std::string text;
    std::string problem;
    if (!ReadWholeFile(path, text, problem, MaxCookieFileBytes)) return;
    const std::int64_t now = std::time(nullptr);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto cookie = ParseNetscapeLine(line);
        if (cookie && Lasting(*cookie, now)) AddToStore(s, *cookie);
    }
    if (before && IdentityOf(path) == before) {
        s.fileText = std::move(text);
        s.fileIdentity = before;
    }
}

// The store, loaded, with storeMutex held by `lock`; nullptr when libcurl could not make it.
Store* LockedStore(std::unique_lock<std::mutex>& lock)
{
    std::call_once(storeOnce, MakeStore);
    if (!store) return nullptr;
    lock = std::unique_lock<std::mutex>(storeMutex);
    if (!store->loaded) {
        store->loaded = true;
        LoadFile(*store, CookieStorePath());
    }
    return store;
}

std::vector<CookieLine> ListCookies(Store& s)
{
    std::vector<CookieLine> cookies;
    struct curl_slist* list = nullptr;
    if (curl_easy_getinfo(s.handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return cookies;
    for (auto* item = list; item; item = item->next)
        if (auto cookie = ParseNetscapeLine(item->data)) cookies.push_back(std::move(*cookie));
    curl_slist_free_all(list);
    return cookies;
}

}  // namespace

CURLSH* CookieShare()
{
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    return s ? s->share : nullptr;
}

Text CookieStorePath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/karvelo/cookies.txt";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/karvelo/cookies.txt";
    return {};
}

bool ReadCookieString(const Text& url, int capacity, Text& cookies)
{
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    auto parts = SplitCookieUrl(url);
    if (!s || !parts) return false;
    const std::int64_t now = std::time(nullptr);
    std::vector<CookieLine> applying;
    for (auto& c : ListCookies(*s)) {
        if (c.httpOnly || (c.secure && parts->scheme != "https")) continue;
        if (c.expires != 0 && c.expires <= now) continue;
        if (DomainMatches(c, parts->host) && PathMatches(c.path, parts->path)) applying.push_back(std::move(c));
    }
    // The order a request sends them in: the most specific path first.
    std::stable_sort(applying.begin(), applying.end(), [](const CookieLine& a, const CookieLine& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        if (a.domain.size() != b.domain.size()) return a.domain.size() > b.domain.size();
        return a.name.size() > b.name.size();
    });
    std::string joined;
    for (const auto& c : applying) {
        if (!joined.empty()) joined += "; ";
        joined += c.name + "=" + c.value;
    }
    if (joined.empty() || capacity < 1 || joined.size() + 1 > static_cast<size_t>(capacity)) return false;
    cookies = joined;
    return true;
}

std::vector<StoredCookie> CookiesForUrl(const Text& url)
{
    std::vector<StoredCookie> found;
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    auto parts = SplitCookieUrl(url);
    if (!s || !parts) return found;
    const std::int64_t now = std::time(nullptr);
    for (auto& c : ListCookies(*s)) {
        if (c.secure && parts->scheme != "https") continue;
        if (c.expires != 0 && c.expires <= now) continue;
        if (DomainMatches(c, parts->host) && PathMatches(c.path, parts->path))
            found.push_back({c.name, c.domain, c.path, !c.tailMatch, c.httpOnly});
    }
    return found;
}

bool RemoveCookie(const StoredCookie& cookie)
{
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    if (!s) return false;
    auto same = [&cookie](const CookieLine& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
               c.tailMatch == !cookie.hostOnly;
    };
    for (const auto& c : ListCookies(*s)) {
        if (!same(c)) continue;
        CookieLine expired = c;
        // A moment long past: the store drops the cookie it replaces.
        expired.expires = 1;
        AddToStore(*s, expired);
    }
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : ListCookies(*s))
        if (same(c) && (c.expires == 0 || c.expires > now)) return false;
    return true;
}

bool SetCookieForUrl(const Text& url, const Text& data)
{
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    const auto parts = SplitCookieUrl(url);
    if (!s || !parts) return false;
    const auto cookie = ParseSetCookie(*parts, data, std::time(nullptr));
    return cookie && AddToStore(*s, *cookie);
}

namespace {

bool SaveLocked(Store& s)
{
    const std::string path = CookieStorePath();
    if (path.empty()) return false;
    const std::filesystem::path target(path);
    const std::string folder = target.parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(target.parent_path().parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;

    std::string text = "# Netscape HTTP Cookie File\n# Karvelo's cookie store; rewritten whole at every save.\n\n";
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : ListCookies(s))
        if (Lasting(c, now)) text += NetscapeLine(c) + "\n";

    if (s.fileIdentity && text == s.fileText && IdentityOf(path) == s.fileIdentity) return true;
    // Owner-only, and synced: the file holds the user's session.
    const std::string_view bytes(text);
    s.fileIdentity.reset();
    if (!WriteFileBytes(path, {Bytes(bytes.begin(), bytes.end())}, FileWrite{0600, true, true})) return false;
    s.fileIdentity = IdentityOf(path);
    s.fileText = std::move(text);
    return true;
}

}  // namespace

bool SaveCookieStore()
{
    std::unique_lock<std::mutex> lock;
    Store* s = LockedStore(lock);
    return s && SaveLocked(*s);
}

void ResetCookieStoreForTesting()
{
    std::call_once(storeOnce, MakeStore);
    if (!store) return;
    const std::lock_guard<std::mutex> lock(storeMutex);
    curl_easy_setopt(store->handle, CURLOPT_COOKIELIST, "ALL");
    store->loaded = false;
    store->fileText.clear();
    store->fileIdentity.reset();
}

}  // namespace karvelo
