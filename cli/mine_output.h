// Where `karvelo-cli mine` writes its keywords: stdout or a file in txt, csv or jsonl, and what an
// earlier run left in that file when a run is taken up again.
#pragma once

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "mine/mine_engine.h"
#include "mine/mine_state.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

// rank, the keyword's place in the answer that found it, came last so that older readers keep their
// columns.
inline const std::vector<std::string> CsvHeader = {"keyword", "source", "seed", "parent", "depth", "answer", "rank"};
inline constexpr char Bom[] = "\xEF\xBB\xBF";

// The bytes of a regular file; a directory, FIFO or device is refused without
// reading it, so the command never blocks or reads for ever.
inline bool ReadInputFile(const std::string& what, const std::string& path, std::string& content, std::string& problem)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        problem = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        problem = "the " + what + " " + path + " is not a regular file";
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

// What a failed write says: the system's own words, and for a full disk the user's language.
inline std::string WriteProblem(int error)
{
    if (error == ENOSPC) return "\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4\xE4\xB8\x8D\xE8\xB6\xB3";  // 磁盘空间不足
    return error == 0 ? "write failed" : std::strerror(error);
}

class Output {
public:
    explicit Output(std::string format) : format(std::move(format)) {}
    ~Output()
    {
        if (file && file != stdout) std::fclose(file);
    }

    bool OpenStdout(std::string& problem)
    {
        file = stdout;
        return Begin(problem);
    }

    // A new output, replacing whatever the path holds; not read.
    bool Create(const std::string& path, bool append, std::string& problem)
    {
        file = std::fopen(path.c_str(), append ? "ab" : "wb");
        if (!file) {
            openFailed = true;
            problem = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return Begin(problem);
    }

    // An output an earlier run of the state file wrote: what it holds is read into `written`, and
    // a record cut short by a kill is cut off, never anything below `keep` bytes. Without
    // `mayCut`, a cut-off record is refused instead.
    bool Resume(const std::string& path, std::uint64_t keep, bool mayCut, std::vector<std::string>& written, std::string& problem)
    {
        std::string content;
        if (!ReadInputFile("output file", path, content, problem)) return false;
        const std::size_t whole = ReadWritten(content, written);
        if (whole < keep) {
            problem = path + " is shorter than when the state file's run last wrote it; it was left as it is";
            return false;
        }
        if (whole < content.size()) {
            if (!mayCut) {
                problem = path + " ends in a cut-off line and the state file (of an older karvelo-cli) does not say it "
                                 "wrote it; it was left as it is";
                return false;
            }
            if (truncate(path.c_str(), static_cast<off_t>(whole)) != 0) {
                problem = "cannot repair " + path + ": " + std::strerror(errno);
                return false;
            }
        }
        const std::size_t lineEnd = content.find('\n');
        if (lineEnd != std::string::npos && lineEnd < whole) firstLine = content.substr(0, lineEnd), firstLineDone = true;
        // A file an older run began without the rank column goes on without it: one file, one header.
        if (format == "csv" && firstLineDone) {
            const std::vector<CsvRecord> header = ReadCsvRecords(firstLine);
            rankColumn = !header.empty() && std::find(header[0].fields.begin(), header[0].fields.end(), "rank") !=
                                                header[0].fields.end();
        }
        size = whole;
        file = std::fopen(path.c_str(), "ab");
        if (!file) {
            openFailed = true;
            problem = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return whole > 0 || Begin(problem);
    }

    bool Write(const MinedKeyword& keyword)
    {
        std::string line;
        const std::string text = keyword.keyword;
        if (format == "csv") {
            std::vector<std::string> fields = {text, keyword.source, keyword.seed, keyword.parent,
                                               std::to_string(keyword.depth), keyword.answer};
            if (rankColumn) fields.push_back(keyword.rank > 0 ? std::to_string(keyword.rank) : std::string());
            line = CsvRow(fields);
        } else if (format == "jsonl") {
            nlohmann::ordered_json object;
            object["keyword"] = text;
            object["source"] = keyword.source;
            object["seed"] = keyword.seed;
            object["parent"] = keyword.parent;
            object["depth"] = keyword.depth;
            object["answer"] = keyword.answer;
            object["rank"] = keyword.rank > 0 ? nlohmann::ordered_json(keyword.rank) : nlohmann::ordered_json();
            line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        } else {
            line = text + "\n";
        }
        ++lines;
        return Put(line);
    }

    // The record the state file keeps of this output.
    MineOutputRecord Record(const std::string& absolutePath) const
    {
        return {absolutePath, size, firstLineDone ? FirstLineHash(firstLine) : std::string()};
    }

    long Lines() const { return lines; }
    int Error() const { return error; }
    bool OpenFailed() const { return openFailed; }

private:
    bool Begin(std::string& problem)
    {
        if (format != "csv") return true;
        if (!Put(std::string(Bom) + CsvRow(CsvHeader))) {
            problem = "cannot write the output: " + WriteProblem(error);
            return false;
        }
        return true;
    }

    // One line, then flushed: a reader sees every keyword the moment it is found.
    bool Put(const std::string& line)
    {
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
            error = errno;
            return false;
        }
        if (!firstLineDone) {
            const std::size_t end = line.find('\n');
            firstLine += line.substr(0, end);
            firstLineDone = end != std::string::npos;
        }
        size += line.size();
        return true;
    }

    // The keywords an earlier run wrote; the end of the last whole record.
    std::size_t ReadWritten(const std::string& content, std::vector<std::string>& written) const
    {
        std::size_t whole = content.rfind('\n');
        whole = whole == std::string::npos ? 0 : whole + 1;
        if (format == "csv") {
            const std::size_t start = content.compare(0, 3, Bom) == 0 ? 3 : 0;
            std::size_t complete = 0;
            const std::vector<CsvRecord> records = ReadCsvRecords(std::string_view(content).substr(start));
            for (std::size_t i = 0; i < records.size() && records[i].complete; ++i) {
                const std::vector<std::string>& fields = records[i].fields;
                if (!fields.empty() && !(i == 0 && fields[0] == "keyword"))
                    written.push_back(UnguardedCsvCell(fields[0]));
                complete = records[i].end;
            }
            return complete == 0 ? 0 : start + complete;
        }
        std::stringstream lines(content.substr(0, whole));
        std::string line;
        while (std::getline(lines, line)) {
            if (format == "jsonl") {
                const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
                if (object.is_object() && object.contains("keyword") && object["keyword"].is_string())
                    written.push_back(object["keyword"].get<std::string>());
            } else if (!line.empty()) {
                written.push_back(line);
            }
        }
        return whole;
    }

    std::string format;
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    std::string firstLine;
    bool firstLineDone = false;
    long lines = 0;
    int error = 0;
    bool openFailed = false;
    bool rankColumn = true;
};

}  // namespace karvelo
