// The state file: a header line, then "R" lines (a completed request and its items), "W" lines (a
// keyword output), "F" lines (the output format) and "O" lines (the output file: name, size, hash
// of its first line), fields split by tabs, with \\ \t \n \r escaped. Readers skip kinds they do
// not know, so older files read as before. Version 2 files hold their texts in UTF-8 (an older
// program refuses them rather than misread them); version 1 files, begun when the miner worked in
// GBK, stay GBK: they are read into UTF-8 and what is added to them is written in GBK, so that the
// program that began one can still go on with it.
#include "mine/mine_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mine/mine_engine.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

const std::string Header = "karvelo-mine-state 2";
const std::string GbkHeader = "karvelo-mine-state 1";
static_assert(sizeof "karvelo-mine-state 2" == sizeof "karvelo-mine-state 1");

bool IsHeaderStart(const std::string& bytes)
{
    return Header.compare(0, bytes.size(), bytes) == 0 || GbkHeader.compare(0, bytes.size(), bytes) == 0;
}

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

// The files this process holds locked, by device and inode: a second object on the same file in
// this process (the front-end's and the run's) shares the lock instead of being refused by it.
std::mutex heldMutex;
std::set<std::pair<std::uint64_t, std::uint64_t>>& HeldFiles()
{
    static std::set<std::pair<std::uint64_t, std::uint64_t>> held;
    return held;
}

}  // namespace

std::string FirstLineHash(std::string_view firstLine)
{
    // FNV-1a, 64 bits: the same on every build, unlike std::hash.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : firstLine) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

MineState::~MineState()
{
    if (locked) {
        std::lock_guard<std::mutex> guard(heldMutex);
        HeldFiles().erase({device, inode});
    }
    if (fd >= 0) close(fd);
}

bool MineState::Open(const std::string& path, std::string& problem) { return OpenFile(path, true, problem); }

bool MineState::Claim(const std::string& path, std::string& problem) { return OpenFile(path, false, problem); }

void MineState::ReadRecord(const std::string& line, bool keepRequests)
{
    const std::vector<std::string> fields = SplitTabs(line);
    const std::string& kind = fields[0];
    if (kind == "R" && fields.size() >= 2 && fields.size() % 2 == 0) {
        records = true;
        if (!keepRequests) return;
        Completed request;
        request.order = completed.size();
        for (std::size_t i = 2; i + 1 < fields.size(); i += 2)
            request.items.push_back({FromFile(fields[i]), FromFile(fields[i + 1])});
        completed.emplace(fields[1], std::move(request));
    } else if (kind == "W" && fields.size() == 2) {
        records = true;
        if (keepRequests) written.insert(KeywordKey(FromFile(fields[1])));
    } else if (kind == "F" && fields.size() == 2) {
        format = fields[1];
    } else if (kind == "O" && fields.size() == 4) {
        records = true;
        MineOutputRecord record;
        record.path = fields[1];
        record.size = std::strtoull(fields[2].c_str(), nullptr, 10);
        record.firstLineHash = fields[3];
        output = std::move(record);
    }
}

bool MineState::OpenAndLock(const std::string& path, std::string& problem)
{
    // Non-blocking: a FIFO given by mistake must not hang the open; it is refused below.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        problem = "cannot open the state file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "the state file " + path + " is not a regular file";
        return false;
    }
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    {
        std::lock_guard<std::mutex> guard(heldMutex);
        if (!HeldFiles().count({device, inode})) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                busy = errno == EWOULDBLOCK;
                problem = busy ? "another run holds the state file " + path + "; wait for it to end, or use another --state"
                               : "cannot lock the state file " + path + ": " + std::strerror(errno);
                return false;
            }
            HeldFiles().insert({device, inode});
            locked = true;
        }
    }
    return true;
}

// Line by line, so a large file is never held whole.
bool MineState::ReadExisting(const std::string& path, bool keepRequests, std::string& pending, std::uint64_t& whole,
                             bool& headerSeen, std::string& problem)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = "cannot read the state file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t from = 0;
        for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = pending.substr(from, end - from);
            whole += line.size() + 1;
            if (!headerSeen) {
                gbk = line == GbkHeader;
                if (line != Header && !gbk) {
                    problem = path + " is not a state file of karvelo-cli mine; it was left as it is";
                    return false;
                }
                headerSeen = true;
                continue;
            }
            ReadRecord(line, keepRequests);
        }
        pending.erase(0, from);
        // A file that does not begin like a state file is left at once, whatever its size.
        if (!headerSeen && pending.size() > Header.size()) {
            problem = path + " is not a state file of karvelo-cli mine; it was left as it is";
            return false;
        }
    }
    return true;
}

bool MineState::OpenFile(const std::string& path, bool keepRequests, std::string& problem)
{
    if (!OpenAndLock(path, problem)) return false;
    std::string pending;
    std::uint64_t whole = 0;
    bool headerSeen = false;
    if (!ReadExisting(path, keepRequests, pending, whole, headerSeen, problem)) return false;
    if (!headerSeen && !pending.empty() && !IsHeaderStart(pending)) {
        problem = path + " is not a state file of karvelo-cli mine; it was left as it is";
        return false;
    }
    // Known to be ours from here on. A line without its newline was cut short by a kill (a header
    // cut short too); it goes, so new lines start clean.
    if (!pending.empty() && ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        problem = "cannot repair the state file " + path + ": " + std::strerror(errno);
        return false;
    }
    // O_APPEND from here on: every record lands whole at the end.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, (flags | O_APPEND) & ~O_NONBLOCK) != 0) {
        problem = "cannot append to the state file " + path;
        return false;
    }
    if (!headerSeen && !Append(Header)) {
        problem = "cannot write the state file " + path + ": " + std::strerror(errno);
        return false;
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
        line += "\t" + Escape(ToFile(item.title)) + "\t" + Escape(ToFile(item.answer));
    return Append(line);
}

bool MineState::RecordWritten(const std::string& keyword) { return Append("W\t" + Escape(ToFile(keyword))); }

std::string MineState::FromFile(std::string text) const { return gbk ? GbkToUtf8(GbkText{std::move(text)}) : text; }

std::string MineState::ToFile(const std::string& text) const { return gbk ? Utf8ToGbk(text).bytes : text; }

bool MineState::RecordFormat(const std::string& name)
{
    if (!Append("F\t" + Escape(name))) return false;
    format = name;
    return true;
}

bool MineState::RecordOutput(const MineOutputRecord& record)
{
    if (!Append("O\t" + Escape(record.path) + "\t" + std::to_string(record.size) + "\t" + Escape(record.firstLineHash)))
        return false;
    output = record;
    records = true;
    return true;
}

}  // namespace karvelo
