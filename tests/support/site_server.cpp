// Starts and stops the loopback site, reads its request log; temporary folders and variables.
// See site_server.h for usage.
#include "tests/support/site_server.h"
#include "tests/support/program_paths.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, handed unchanged to the site's interpreter, so the server starts
// with whatever variables the test has set at that moment.
extern char** environ;

namespace karvelo::testsupport {

namespace {

// A missing file and an empty file both give the empty string; the start-up loop reads either as
// the server not yet listening, and Requests as no requests.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Just enough JSON for the log lines the site writes.
struct Json {
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;
    // The monostate alternative is JSON null; arrays and objects sit behind shared_ptr so a Json
    // can contain Json, and copies of a value share the same container.
    std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> value;

    const std::string* String() const { return std::get_if<std::string>(&value); }
    const Array* ArrayValue() const
    {
        auto p = std::get_if<std::shared_ptr<Array>>(&value);
        return p ? p->get() : nullptr;
    }
    // Null when this value is not an object or has no such key, so callers can chain lookups
    // without checking the type first.
    const Json* Member(const std::string& name) const
    {
        auto p = std::get_if<std::shared_ptr<Object>>(&value);
        if (!p) return nullptr;
        auto it = (*p)->find(name);
        return it == (*p)->end() ? nullptr : &it->second;
    }
};

// Recursive descent over a borrowed string: i is the read position, and every helper skips leading
// whitespace itself before looking at s[i].
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : s(text) {}

    // The whole text must be one value with only whitespace after it: for "1 2" the number stops
    // at the space, i ends at 2, not at the size, and nothing is returned.
    std::optional<Json> Parse()
    {
        auto v = Value();
        Skip();
        if (!v || i != s.size()) return std::nullopt;
        return v;
    }

private:
    void Skip()
    {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }

    bool Eat(char c)
    {
        Skip();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }

    std::optional<Json> Value()
    {
        Skip();
        if (i >= s.size()) return std::nullopt;
        char c = s[i];
        if (c == '"') {
            auto str = StringValue();
            if (!str) return std::nullopt;
            return Json{*str};
        }
        if (c == '[') {
            ++i;
            auto array = std::make_shared<Json::Array>();
            if (Eat(']')) return Json{array};
            do {
                auto v = Value();
                if (!v) return std::nullopt;
                array->push_back(*v);
            } while (Eat(','));
            if (!Eat(']')) return std::nullopt;
            return Json{array};
        }
        if (c == '{') {
            ++i;
            auto object = std::make_shared<Json::Object>();
            if (Eat('}')) return Json{object};
            // A repeated key keeps its last value, because operator[] overwrites the earlier
            // entry.
            do {
                Skip();
                auto key = StringValue();
                if (!key || !Eat(':')) return std::nullopt;
                auto v = Value();
                if (!v) return std::nullopt;
                (*object)[*key] = *v;
            } while (Eat(','));
            if (!Eat('}')) return std::nullopt;
            return Json{object};
        }
        // Literals match as prefixes, so "nulls" takes "null" and leaves the "s" for the caller,
        // which then fails on it.
        for (const char* word : {"null", "true", "false"}) {
            std::string w(word);
            if (s.compare(i, w.size(), w) == 0) {
                i += w.size();
                if (w == "null") return Json{};
                return Json{w == "true"};
            }
        }
        // Anything else goes to std::stod, which takes the longest number prefix it can read
        // ("12," uses 2 characters) and throws when there is none; every exception becomes
        // nullopt.
        size_t used = 0;
        try {
            double number = std::stod(s.substr(i), &used);
            i += used;
            return Json{number};
        } catch (...) {
            return std::nullopt;
        }
    }

    // The site writes bytes as Latin-1 characters, so \u00XX is the byte XX.
    std::optional<std::string> StringValue()
    {
        // Must be called at the opening quote; object keys reach here after Skip.
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        ++i;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) return std::nullopt;
            char e = s[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (i + 4 > s.size()) return std::nullopt;
                unsigned code = std::stoul(s.substr(i, 4), nullptr, 16);
                i += 4;
                out += code <= 0xFF ? static_cast<char>(code) : '?';
                break;
            }
            default: out += e;
            }
        }
        // Ran off the end before a closing quote, so the string was unterminated.
        if (i >= s.size()) return std::nullopt;
        ++i;
        return out;
    }

    // Only a reference: the text must outlive the parser, as each line does in Requests.
    const std::string& s;
    size_t i = 0;
};

// Absent members, non-string members and empty strings all come back as "", so a test cannot tell
// them apart through these fields.
std::string StringMember(const Json& json, const std::string& name)
{
    const Json* m = json.Member(name);
    const std::string* s = m ? m->String() : nullptr;
    return s ? *s : std::string();
}

}  // namespace

TempFolder::TempFolder()
{
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the XXXXXX in place, and on
    // failure path stays empty, which SiteServer checks.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/karvelo-test-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder()
{
    if (path.empty()) return;
    std::error_code error;
    // Owner permissions are added first so remove_all can enter folders a test made read-only;
    // every error lands in error and is ignored.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove_all(path, error);
}

std::string TempFolder::File(const std::string& name) const { return path + "/" + name; }

ScopedEnv::ScopedEnv(std::string variable, const std::optional<std::string>& value) : name(std::move(variable))
{
    // The old value is captured before the change; a variable that was unset is unset again at
    // scope end rather than left empty. Two ScopedEnv for one name restore correctly only when
    // destroyed in reverse order, as class members are.
    if (const char* old = std::getenv(name.c_str())) previous = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (previous)
        setenv(name.c_str(), previous->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::optional<std::string> LoggedRequest::Header(const std::string& wanted) const
{
    // ASCII case-insensitive compare; the first match in sent order wins, so "cookie" finds a
    // "Cookie" header.
    auto same = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& [name, value] : headers)
        if (same(name, wanted)) return value;
    return std::nullopt;
}

SiteServer::SiteServer(const std::string& scenarioJson)
{
    // Without a folder, pid stays -1 and port 0, so Running() is false and the destructor does
    // nothing.
    if (folder.Path().empty()) return;
    const std::string portFile = folder.File("port");
    logPath = folder.File("requests.jsonl");
    std::vector<std::string> args = {SitePython, KARVELO_SITE_SERVER_SCRIPT, portFile, logPath};
    if (!scenarioJson.empty()) {
        const std::string scenarioFile = folder.File("scenario.json");
        std::ofstream(scenarioFile, std::ios::binary) << scenarioJson;
        args.push_back(scenarioFile);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does no PATH search, so SitePython must be a path; on failure pid is reset so
    // the destructor never signals it.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid = -1;
        return;
    }
    // The script renames the port file into place once it listens, so it is never half-written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms for up to 20 seconds; on timeout port stays 0 while the child lives on
    // until the destructor kills it.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that already exited is reaped here and pid cleared, so the destructor cannot
        // kill a reused pid.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        const std::string text = ReadWholeFile(portFile);
        if (!text.empty()) {
            // Text that is not a number gives 0, so Running() is false although the process is
            // still killed at destruction.
            port = std::atoi(text.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SiteServer::~SiteServer()
{
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // waitpid is retried when a signal interrupts it, so the killed child is always reaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string SiteServer::ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

std::string SiteServer::Url(const std::string& target) const { return ProxyUrl() + target; }

std::vector<LoggedRequest> SiteServer::Requests() const
{
    std::vector<LoggedRequest> requests;
    // The whole log is reread on every call; a line that does not parse, such as one still being
    // written, is skipped.
    std::istringstream lines(ReadWholeFile(logPath));
    std::string line;
    while (std::getline(lines, line)) {
        auto json = JsonParser(line).Parse();
        if (!json) continue;
        LoggedRequest r;
        r.requestLine = StringMember(*json, "request_line");
        r.method = StringMember(*json, "method");
        r.target = StringMember(*json, "target");
        r.version = StringMember(*json, "version");
        r.host = StringMember(*json, "host");
        r.path = StringMember(*json, "path");
        r.query = StringMember(*json, "query");
        if (const Json* c = json->Member("cookie"); c && c->String()) r.cookie = *c->String();
        // A logged pn of 10 arrives as the double 10.0 and is truncated to the int 10.
        if (const Json* p = json->Member("pn"); p && std::holds_alternative<double>(p->value))
            r.pn = static_cast<int>(std::get<double>(p->value));
        if (const Json* h = json->Member("headers"); h && h->ArrayValue()) {
            for (const Json& pair : *h->ArrayValue()) {
                const Json::Array* kv = pair.ArrayValue();
                // Only two-string pairs are kept; any other entry is dropped without failing the
                // request.
                if (kv && kv->size() == 2 && (*kv)[0].String() && (*kv)[1].String())
                    r.headers.emplace_back(*(*kv)[0].String(), *(*kv)[1].String());
            }
        }
        requests.push_back(std::move(r));
    }
    return requests;
}

// Only plain HTTP is redirected; https_proxy is left as it was.
ScopedSiteProxy::ScopedSiteProxy(const SiteServer& site)
    : httpProxy("http_proxy", site.ProxyUrl()), noProxy("no_proxy", std::nullopt),
      noProxyUpper("NO_PROXY", std::nullopt)
{
}

}  // namespace karvelo::testsupport
