// The state file: a header line, then "R" lines (a completed request and its items) and "W"
// lines (a keyword output), fields split by tabs, with \\ \t \n \r escaped.
#include "mine/mine_state.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mine/mine_engine.h"

namespace karvelo {

namespace {

const std::string Header = "karvelo-mine-state 1";

std::string Escape(const std::string& field)
{
    std::string escaped;
    escaped.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string Unescape(const std::string& field)
{
    std::string plain;
    plain.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            plain += field[i];
            continue;
        }
        const char next = field[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return plain;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(Unescape(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

bool ReadAll(int fd, std::string& content)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

MineState::~MineState()
{
    if (fd >= 0) close(fd);
}

bool MineState::Open(const std::string& path, std::string& problem)
{
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "cannot open the state file " + path + (fd < 0 ? std::string(": ") + std::strerror(errno) : "");
        if (fd >= 0) close(fd);
        fd = -1;
        return false;
    }
    std::string content;
    if (!ReadAll(fd, content)) {
        problem = "cannot read the state file " + path + ": " + std::strerror(errno);
        return false;
    }
    // A line without its newline was cut short by a kill; it goes, so new lines start clean.
    const std::size_t whole = content.rfind('\n') == std::string::npos ? 0 : content.rfind('\n') + 1;
    if (whole < content.size()) {
        if (ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            problem = "cannot repair the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        content.resize(whole);
    }
    // O_APPEND from here on: every record lands whole at the end.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
        problem = "cannot append to the state file " + path;
        return false;
    }
    if (content.empty()) {
        if (!Append(Header)) {
            problem = "cannot write the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    std::size_t from = 0;
    bool first = true;
    while (from < content.size()) {
        const std::size_t end = content.find('\n', from);
        const std::string line = content.substr(from, end - from);
        from = end + 1;
        if (first) {
            first = false;
            if (line != Header) {
                problem = path + " is not a state file of karvelo-cli mine";
                return false;
            }
            continue;
        }
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields[0] == "R" && fields.size() >= 2 && fields.size() % 2 == 0) {
            Completed request;
            request.order = completed.size();
            for (std::size_t i = 2; i + 1 < fields.size(); i += 2)
                request.items.push_back({fields[i], fields[i + 1]});
            completed.emplace(fields[1], std::move(request));
        } else if (fields[0] == "W" && fields.size() == 2) {
            written.insert(KeywordKey(fields[1]));
        }
    }
    return true;
}

bool MineState::Append(const std::string& line)
{
    if (fd < 0) return false;
    const std::string whole = line + "\n";
    // One write per record, so that a kill leaves whole lines and at most one cut-off last line.
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t wrote = write(fd, whole.data() + done, whole.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool MineState::RecordRequest(const std::string& request, const std::vector<PageItem>& items)
{
    std::string line = "R\t" + Escape(request);
    for (const PageItem& item : items)
        line += "\t" + Escape(item.title) + "\t" + Escape(item.answer);
    return Append(line);
}

bool MineState::RecordWritten(const Text& keyword) { return Append("W\t" + Escape(keyword)); }

}  // namespace karvelo
