// Word lists read line by line from fixed blocks: the encoding is told from the first line that
// is not ASCII, the kind (text, CSV, JSON lines) from the first line that is not blank.
#include "library/word_list_reader.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/csv.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

constexpr std::size_t BlockBytes = std::size_t{1} << 20;
// No keyword line comes near this; past it a line is refused and skipped, never held whole.
constexpr std::size_t MaxLineBytes = std::size_t{1} << 20;

enum class Encoding { Undecided, Utf8, Gbk };
enum class Kind { Text, Csv, JsonLines };

std::string_view TrimmedAscii(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The encoding the lines of a first block are in, by how many lines each one reads: UTF-8 when
// they all read as UTF-8 (GBK text almost never does), else whichever reads more of them.
Encoding EncodingOf(std::string_view block)
{
    long utf8 = 0, gbk = 0, lines = 0;
    for (std::size_t at = 0; at < block.size();) {
        std::size_t stop = block.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = block.size();
        const std::string_view line = block.substr(at, stop - at);
        at = stop + 1;
        if (IsAscii(line)) continue;
        ++lines;
        utf8 += IsValidUtf8(line) ? 1 : 0;
        gbk += IsStrictGbk(line) ? 1 : 0;
    }
    if (lines == 0) return Encoding::Undecided;
    if (utf8 == lines || utf8 >= gbk) return Encoding::Utf8;
    return Encoding::Gbk;
}

// One physical line, its bytes without the line break.
struct Line {
    std::string bytes;
    long number = 0;
    bool tooLong = false;
};

}  // namespace

struct WordListReader::State {
    std::string path;
    int fd = -1;
    std::string block;     // bytes read and not yet taken
    std::size_t at = 0;
    bool end = false;      // the file gave all it has
    bool afterCr = false;  // the last line ended in CR: a LF right after it belongs to it
    long lineNumber = 0;
    Encoding encoding = Encoding::Undecided;
    Kind kind = Kind::Text;
    std::size_t column = 0;                  // the CSV's keyword column
    std::optional<WordListEntry> pending;    // the first line's entry, read to tell the kind

    ~State()
    {
        if (fd >= 0) close(fd);
    }

    bool Fill(std::string& problem)
    {
        if (end) return false;
        if (fd < 0) {
            end = true;
            return false;
        }
        block.erase(0, at);
        at = 0;
        const std::size_t had = block.size();
        block.resize(had + BlockBytes);
        for (;;) {
            const ssize_t got = read(fd, block.data() + had, BlockBytes);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                block.resize(had);
                problem = "cannot read " + path + ": " + std::strerror(errno);
                return false;
            }
            block.resize(had + static_cast<std::size_t>(got));
            if (got == 0) end = true;
            return got > 0;
        }
    }

    // The next physical line (LF, CRLF or a lone CR ends it); false at the end of the file.
    bool NextLine(Line& line, std::string& problem)
    {
        line.bytes.clear();
        line.tooLong = false;
        bool any = false;
        for (;;) {
            if (at == block.size()) {
                if (!Fill(problem)) {
                    if (!problem.empty()) return false;
                    if (!any) return false;
                    line.number = ++lineNumber;
                    return true;
                }
            }
            if (afterCr) {
                afterCr = false;
                if (block[at] == '\n') {
                    ++at;
                    continue;
                }
            }
            const std::size_t stop = block.find_first_of("\r\n", at);
            const std::size_t until = stop == std::string::npos ? block.size() : stop;
            any = any || until > at || stop != std::string::npos;
            if (!line.tooLong) {
                if (line.bytes.size() + (until - at) > MaxLineBytes) {
                    line.tooLong = true;
                    std::string().swap(line.bytes);
                } else {
                    line.bytes.append(block, at, until - at);
                }
            }
            at = until;
            if (stop == std::string::npos) continue;
            afterCr = block[at] == '\r';
            ++at;
            line.number = ++lineNumber;
            return true;
        }
    }

    // A line's text in UTF-8; false, with why, when it is in no encoding the file can be in.
    bool Decode(std::string& bytes, std::string& why)
    {
        if (IsAscii(bytes)) return true;
        if (encoding == Encoding::Undecided) {
            if (IsValidUtf8(bytes))
                encoding = Encoding::Utf8;
            else if (IsStrictGbk(bytes))
                encoding = Encoding::Gbk;
        }
        if (encoding == Encoding::Gbk) {
            if (!IsStrictGbk(bytes)) {
                why = "is not valid GBK";
                return false;
            }
            bytes = GbkToUtf8(GbkText{bytes});
            return true;
        }
        if (!IsValidUtf8(bytes)) {
            why = "is not valid UTF-8";
            return false;
        }
        return true;
    }

    // The next line as an entry of a plain list or of JSON lines, or as the raw text of a CSV line.
    bool NextDecoded(Line& line, std::string& refused, std::string& problem)
    {
        if (!NextLine(line, problem)) return false;
        refused.clear();
        if (line.tooLong)
            refused = "is longer than " + SizeText(MaxLineBytes);
        else
            Decode(line.bytes, refused);
        return true;
    }

    bool NextText(WordListEntry& entry, std::string& problem)
    {
        Line line;
        for (;;) {
            if (!NextDecoded(line, entry.refused, problem)) return false;
            if (entry.refused.empty() && TrimmedAscii(line.bytes).empty()) continue;
            entry.text = std::move(line.bytes);
            entry.line = line.number;
            return true;
        }
    }

    bool NextJson(WordListEntry& entry, std::string& problem)
    {
        Line line;
        for (;;) {
            if (!NextDecoded(line, entry.refused, problem)) return false;
            entry.line = line.number;
            entry.text.clear();
            if (!entry.refused.empty()) return true;
            if (TrimmedAscii(line.bytes).empty()) continue;
            const nlohmann::json object = nlohmann::json::parse(line.bytes, nullptr, false);
            if (!object.is_object() || !object.contains("keyword") || !object["keyword"].is_string())
                entry.refused = "is not a JSON object with a \"keyword\"";
            else
                entry.text = object["keyword"].get<std::string>();
            return true;
        }
    }

    // One CSV record, which a quoted cell may carry over several lines.
    bool NextRecord(std::vector<std::string>& fields, WordListEntry& entry, std::string& problem)
    {
        fields.assign(1, std::string());
        bool quoted = false;    // inside a quoted cell
        bool cellStart = true;
        std::size_t size = 0;
        Line line;
        bool first = true;
        for (;;) {
            std::string refused;
            if (!NextDecoded(line, refused, problem)) {
                if (first) return false;
                return problem.empty();  // a quote left open at the end: the record as it stands
            }
            if (first) {
                entry.line = line.number;
                entry.refused.clear();
            } else {
                fields.back() += '\n';
            }
            first = false;
            if (!refused.empty() && entry.refused.empty()) entry.refused = refused;
            size += line.bytes.size();
            if (size > MaxLineBytes && entry.refused.empty()) entry.refused = "is longer than " + SizeText(MaxLineBytes);
            for (std::size_t i = 0; i < line.bytes.size(); ++i) {
                const char c = line.bytes[i];
                if (quoted) {
                    if (c != '"') {
                        if (entry.refused.empty()) fields.back() += c;
                    } else if (i + 1 < line.bytes.size() && line.bytes[i + 1] == '"') {
                        if (entry.refused.empty()) fields.back() += '"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else if (c == ',') {
                    fields.emplace_back();
                    cellStart = true;
                    continue;
                } else if (c == '"' && cellStart) {
                    quoted = true;
                } else if (entry.refused.empty()) {
                    fields.back() += c;
                }
                cellStart = false;
            }
            if (!quoted) return true;
        }
    }

    bool NextCsv(WordListEntry& entry, std::string& problem)
    {
        std::vector<std::string> fields;
        for (;;) {
            if (!NextRecord(fields, entry, problem)) return false;
            if (!entry.refused.empty()) {
                entry.text.clear();
                return true;
            }
            if (fields.size() == 1 && TrimmedAscii(fields[0]).empty()) continue;
            entry.text = fields.size() > column ? UnguardedCsvCell(std::move(fields[column])) : std::string();
            if (TrimmedAscii(entry.text).empty()) continue;
            return true;
        }
    }

    // Reads the first line that is not blank and tells the list's kind by it.
    bool TellKind(std::string& problem)
    {
        Line line;
        std::string refused;
        for (;;) {
            if (!NextDecoded(line, refused, problem)) return problem.empty();
            if (!refused.empty() || !TrimmedAscii(line.bytes).empty()) break;
        }
        std::string head = line.bytes;
        if (refused.empty() && lineNumber == 1 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
        const std::string_view trimmed = TrimmedAscii(head);
        if (refused.empty() && !trimmed.empty() && trimmed.front() == '{') {
            const nlohmann::json object = nlohmann::json::parse(trimmed, nullptr, false);
            if (object.is_object() && object.contains("keyword") && object["keyword"].is_string()) {
                kind = Kind::JsonLines;
                pending = WordListEntry{object["keyword"].get<std::string>(), line.number, {}};
                return true;
            }
        }
        if (refused.empty()) {
            // A header: at least two cells, one of them `keyword`, quoted or not. A list whose
            // first keyword is the word "keyword" is still a list.
            const std::vector<CsvRecord> records = ReadCsvRecords(head);
            if (!records.empty() && records[0].fields.size() >= 2) {
                const std::vector<std::string>& cells = records[0].fields;
                for (std::size_t i = 0; i < cells.size(); ++i)
                    if (TrimmedAscii(cells[i]) == "keyword") {
                        kind = Kind::Csv;
                        column = i;
                        return true;
                    }
            }
        }
        kind = Kind::Text;
        pending = WordListEntry{std::move(head), line.number, refused};
        return true;
    }
};

WordListReader::WordListReader() = default;
WordListReader::~WordListReader() = default;
WordListReader::WordListReader(WordListReader&&) noexcept = default;
WordListReader& WordListReader::operator=(WordListReader&&) noexcept = default;

const std::string& WordListReader::Path() const
{
    static const std::string none;
    return state ? state->path : none;
}

bool WordListReader::Open(const std::string& path, std::string& problem)
{
    state = std::make_unique<State>();
    state->path = path;
    problem.clear();
    const std::string name = path.empty() ? std::string("the empty path") : path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        problem = name + (S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file");
        return false;
    }
    state->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (state->fd < 0) {
        problem = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    if (fstat(state->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = name + (S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file");
        return false;
    }
    if (!state->Fill(problem) && !problem.empty()) return false;
    const std::string_view start(state->block);
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") {
        // UTF-16 lists are rare and small (a spreadsheet's "Unicode text"): decoded whole.
        const DecodedText decoded = ReadTextFile(path);
        if (!decoded.ok) {
            problem = decoded.problem;
            return false;
        }
        close(state->fd);
        state->fd = -1;
        state->block = decoded.utf8;
        state->end = true;
        state->encoding = Encoding::Utf8;
    } else if (start.find('\0') != std::string_view::npos) {
        problem = name + " holds NUL bytes, so it is not text (a UTF-16 file needs its byte-order mark)";
        return false;
    } else if (start.substr(0, 3) == "\xEF\xBB\xBF") {
        state->encoding = Encoding::Utf8;
    } else {
        // Told from the whole lines of the first block; one with no other letters than ASCII
        // leaves it to the first line that has some.
        const std::size_t lastBreak = start.find_last_of("\r\n");
        state->encoding = EncodingOf(state->end || lastBreak == std::string_view::npos ? start : start.substr(0, lastBreak));
    }
    return state->TellKind(problem);
}

bool WordListReader::Next(WordListEntry& entry, std::string& problem)
{
    problem.clear();
    if (!state) return false;
    if (state->pending) {
        entry = std::move(*state->pending);
        state->pending.reset();
        return true;
    }
    switch (state->kind) {
    case Kind::Csv:
        return state->NextCsv(entry, problem);
    case Kind::JsonLines:
        return state->NextJson(entry, problem);
    default:
        return state->NextText(entry, problem);
    }
}

}  // namespace karvelo
