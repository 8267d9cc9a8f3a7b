// Keyword lists as people and the miner leave them: plain text (UTF-8 or GBK, one keyword a line),
// or the CSV and JSON Lines that mining writes, with their seed, source and position columns.
#include "analysis/keyword_input.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "analysis/words.h"
#include "base/csv.h"
#include "text/charset.h"
#include "text/gbk.h"

namespace karvelo {

namespace {

// A JSON line may carry a long answer beside its keyword; the keyword's own limit applies to the
// keyword. A line beyond this is no record of ours.
constexpr std::size_t LongestJsonLine = 4 * 1024 * 1024;

// Only this many lines left out are named one by one; the rest are counted.
constexpr std::size_t NamedNotes = 10;

// What is said of one line of a list, and whether it was left out.
struct LineNote {
    std::size_t line;
    std::string why;
    bool leftOut;
};

bool HasHighBytes(std::string_view line)
{
    return std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The text of a list as UTF-8, without the control characters no keyword may carry; false with the
// decoder's reason for bytes that are no text (a picture, an archive, a program). One rule for every
// line, with or without a byte-order mark: a line in UTF-8 is taken as it is, a line that is whole
// GBK is read as GBK (and named, in a list that is otherwise UTF-8), and any other line is left out
// and named. `lineNotes` gets what is said of each; left-out lines stay empty, so numbers hold.
bool DecodeList(std::string_view bytes, std::string& utf8, std::string& problem,
                std::vector<LineNote>& lineNotes)
{
    const bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (!bom && (bytes.find('\0') != std::string_view::npos || bytes.substr(0, 2) == "\xFF\xFE" ||
                 bytes.substr(0, 2) == "\xFE\xFF" || IsValidUtf8Text(bytes))) {
        DecodedText decoded = DecodeTextFile(bytes);
        if (!decoded.ok) {
            problem = decoded.problem;
            return false;
        }
        utf8 = DropControlCharactersUtf8(decoded.utf8);
        return true;
    }
    if (bom)
        bytes.remove_prefix(3);
    // A list of some UTF-8 lines is a UTF-8 list, whatever its other lines are.
    bool someUtf8 = bom;
    for (std::size_t from = 0; from < bytes.size() && !someUtf8;) {
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
        const std::string_view line = bytes.substr(from, end - from);
        someUtf8 = HasHighBytes(line) && IsValidUtf8Text(line);
        from = end + 1;
    }
    if (!someUtf8) {
        // Bytes that are not even mostly GBK are no text at all.
        DecodedText decoded = DecodeTextFile(bytes);
        if (!decoded.ok) {
            problem = decoded.problem;
            return false;
        }
    }
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    std::size_t number = 0;
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
        const std::string_view line = bytes.substr(from, end - from);
        ++number;
        if (IsValidUtf8Text(line) && (someUtf8 || !HasHighBytes(line))) {
            text.append(line);
        } else if (IsStrictGbk(line)) {
            text += DecodeTextFile(line).utf8;
            if (someUtf8)
                lineNotes.push_back({number, "is GBK, not UTF-8; read as GBK", false});
        } else {
            lineNotes.push_back({number, "is neither UTF-8 nor GBK text; left out", true});
        }
        if (end < bytes.size())
            text += '\n';
        from = end + 1;
    }
    utf8 = DropControlCharactersUtf8(text);
    return true;
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

int RankOf(const std::string& text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoi(text.c_str());
}

// "baidu|so", "baidu:3 so:7" and the like: the sources of a row, each with its position when given.
std::vector<Sighting> SightingsOf(const std::string& sources, int rank)
{
    std::vector<Sighting> sightings;
    std::string token;
    auto flush = [&] {
        if (token.empty())
            return;
        Sighting sighting;
        const std::size_t colon = token.find(':');
        sighting.source = LowerAscii(token.substr(0, colon));
        sighting.rank = colon == std::string::npos ? rank : RankOf(token.substr(colon + 1));
        if (!sighting.source.empty())
            MergeSightings(sightings, {sighting});
        token.clear();
    };
    for (char c : sources) {
        if (c == '|' || c == ';' || c == ',' || c == ' ' || c == '/')
            flush();
        else
            token += c;
    }
    flush();
    return sightings;
}

struct Columns {
    int keyword = -1;
    int seed = -1;
    int source = -1;
    int rank = -1;
};

int ColumnOf(const std::vector<std::string>& header, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        for (std::size_t i = 0; i < header.size(); ++i)
            if (LowerAscii(header[i]) == name)
                return static_cast<int>(i);
    return -1;
}

class Reader {
public:
    Reader(KeywordListRead& read, const std::string& name) : read(read), name(name) {}

    void Note(std::size_t line, const std::string& why)
    {
        ++leftOut;
        if (leftOut <= NamedNotes)
            read.notes.push_back(name + " line " + std::to_string(line) + ": " + why);
    }

    // The one rule for what a keyword may hold, whatever it came in: no control character (a JSON
    // escape can carry one past the decoder) and no line break or tab, which would split an output row.
    static std::string Clean(const std::string& text)
    {
        std::string clean = DropControlCharactersUtf8(text);
        for (char& c : clean)
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        return clean;
    }

    void Add(std::size_t line, std::string keyword, std::string seed, std::vector<Sighting> sightings)
    {
        keyword = Clean(keyword);
        seed = Clean(seed);
        if (keyword.size() > LongestAnalysedKeyword) {
            Note(line, "longer than " + std::to_string(LongestAnalysedKeyword) + " bytes; left out");
            return;
        }
        const std::size_t first = keyword.find_first_not_of(" \t\f");
        if (first == std::string::npos)
            return;
        read.rows.push_back({std::move(keyword), std::move(seed), std::move(sightings)});
    }

    // A line taken in another way than the rest (read as GBK): named, but not left out.
    void Tell(std::size_t line, const std::string& why)
    {
        if (++told <= NamedNotes)
            read.notes.push_back(name + " line " + std::to_string(line) + ": " + why);
    }

    void Finish()
    {
        if (told > NamedNotes)
            read.notes.push_back(name + ": " + std::to_string(told - NamedNotes) + " more lines read as GBK");
        if (leftOut > NamedNotes)
            read.notes.push_back(name + ": " + std::to_string(leftOut - NamedNotes) + " more lines left out");
    }

private:
    KeywordListRead& read;
    const std::string& name;
    std::size_t leftOut = 0;
    std::size_t told = 0;
};

}  // namespace

namespace {

// The miner's CSV after its header; false with the problem for records no reader can trust.
bool ReadCsvRows(std::string_view text, std::size_t offset, std::size_t firstNumber, const Columns& columns,
                 Reader& reader, std::string& problem)
{
    auto cell = [](const std::vector<std::string>& record, int column) {
        return column >= 0 && static_cast<std::size_t>(column) < record.size() ? UnguardedCsvCell(record[column])
                                                                                : std::string();
    };
    const std::string_view body = text.substr(offset);
    std::size_t start = 0;
    bool trusted = true;
    ForEachCsvRecord(body, [&](CsvRecord& csv) {
        const std::size_t number = csv.line + firstNumber;
        // A quote never closed swallows every row after it: nothing read from there can be trusted.
        if (!csv.complete && std::count(body.begin() + start, body.end(), '"') % 2 == 1) {
            problem = "line " + std::to_string(number) + " opens a quote that is never closed";
            trusted = false;
            return false;
        }
        start = csv.end;
        const std::vector<std::string>& record = csv.fields;
        if (record.size() == 1 && record[0].empty())
            return true;
        if (static_cast<std::size_t>(columns.keyword) >= record.size()) {
            reader.Note(number, "has no keyword column; left out");
            return true;
        }
        reader.Add(number, cell(record, columns.keyword), cell(record, columns.seed),
                   SightingsOf(cell(record, columns.source), RankOf(cell(record, columns.rank))));
        return true;
    });
    return trusted;
}

// Whether a line is one of the miner's JSON records: an object with a keyword.
bool IsKeywordObject(const nlohmann::json& object)
{
    return object.is_object() && object.contains("keyword") && object["keyword"].is_string();
}

void ReadJsonRow(const nlohmann::json& object, std::size_t number, Reader& reader)
{
    auto text = [&object](const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    int rank = 0;
    for (const char* key : {"best_rank", "rank", "position"})
        if (const auto found = object.find(key); found != object.end() && found->is_number_integer() && rank == 0)
            rank = std::max(0, static_cast<int>(std::min<long long>(found->get<long long>(), 1000000000)));
    std::string sources;
    for (const char* key : {"sources", "source"}) {
        const auto found = object.find(key);
        if (found == object.end() || !sources.empty())
            continue;
        if (found->is_string())
            sources = found->get<std::string>();
        else if (found->is_array())
            for (const nlohmann::json& item : *found)
                if (item.is_string())
                    sources += item.get<std::string>() + "|";
    }
    reader.Add(number, text("keyword"), text("seed"), SightingsOf(sources, rank));
}

// Lines looked at to tell what a list is.
constexpr std::size_t SampledLines = 50;

// Whether the list is JSON Lines: its first line opens an object and one of its first lines is a
// keyword record (a damaged first line does not make the rest plain text).
bool LooksLikeJsonLines(const std::vector<std::string_view>& lines, std::size_t firstLine)
{
    if (firstLine >= lines.size() || lines[firstLine].empty() || lines[firstLine].front() != '{')
        return false;
    for (std::size_t i = firstLine, seen = 0; i < lines.size() && seen < SampledLines; ++i) {
        if (lines[i].find_first_not_of(" \t") == std::string_view::npos || lines[i].size() > LongestJsonLine)
            continue;
        ++seen;
        if (IsKeywordObject(nlohmann::json::parse(lines[i], nullptr, false)))
            return true;
    }
    return false;
}

// Whether the lines are CSV records (three fields or more, the same number on most lines) rather
// than keywords that hold a comma.
bool LooksLikeCsv(const std::vector<std::string_view>& lines, std::size_t firstLine)
{
    std::size_t seen = 0, same = 0, fields = 0;
    for (std::size_t i = firstLine; i < lines.size() && seen < SampledLines; ++i) {
        if (lines[i].find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const std::vector<CsvRecord> records = ReadCsvRecords(lines[i]);
        const std::size_t count = records.empty() ? 0 : records.front().fields.size();
        if (seen++ == 0)
            fields = count;
        same += count == fields ? 1 : 0;
    }
    return fields >= 3 && seen >= 2 && same * 10 >= seen * 8;
}

}  // namespace

KeywordListRead ReadKeywordList(std::string_view bytes, const std::string& name)
{
    KeywordListRead read;
    std::string text;
    std::vector<LineNote> lineNotes;
    if (!DecodeList(bytes, text, read.problem, lineNotes)) {
        read.problem = name + " " + read.problem;
        return read;
    }
    Reader reader(read, name);
    for (const auto& [line, why, leftOut] : lineNotes)
        leftOut ? reader.Note(line, why) : reader.Tell(line, why);
    const std::vector<std::string_view> lines = Lines(text);
    std::size_t firstLine = 0;
    while (firstLine < lines.size() && lines[firstLine].find_first_not_of(" \t") == std::string_view::npos)
        ++firstLine;
    const std::string_view head = firstLine < lines.size() ? lines[firstLine] : std::string_view();

    // The miner's CSV starts with its header, which names a keyword column.
    if (head.find(',') != std::string_view::npos && head.size() <= LongestAnalysedKeyword) {
        const std::vector<CsvRecord> headRecords = ReadCsvRecords(head);
        Columns columns;
        if (!headRecords.empty()) {
            const std::vector<std::string>& header = headRecords.front().fields;
            columns.keyword = ColumnOf(header, {"keyword"});
            columns.seed = ColumnOf(header, {"seed"});
            columns.source = ColumnOf(header, {"sources", "source"});
            columns.rank = ColumnOf(header, {"best_rank", "rank", "position"});
        }
        if (columns.keyword >= 0) {
            read.format = "csv";
            const std::size_t headerEnd = text.find('\n', static_cast<std::size_t>(head.data() - text.data()));
            const std::size_t offset = headerEnd == std::string::npos ? text.size() : headerEnd + 1;
            std::string problem;
            if (!ReadCsvRows(text, offset, firstLine + 1, columns, reader, problem)) {
                read.problem = name + " " + problem;
                read.rows.clear();
                return read;
            }
            reader.Finish();
            read.ok = true;
            return read;
        }
        if (LooksLikeCsv(lines, firstLine)) {
            read.problem = name + " is CSV, but its first line is no header naming a keyword column";
            return read;
        }
    }

    // The miner's JSON Lines: one object a line with a "keyword".
    if (LooksLikeJsonLines(lines, firstLine)) {
        read.format = "jsonl";
        for (std::size_t i = firstLine; i < lines.size(); ++i) {
            if (lines[i].find_first_not_of(" \t") == std::string_view::npos)
                continue;
            if (lines[i].size() > LongestJsonLine) {
                reader.Note(i + 1, "longer than any keyword record; left out");
                continue;
            }
            const nlohmann::json object = nlohmann::json::parse(lines[i], nullptr, false);
            if (!IsKeywordObject(object)) {
                reader.Note(i + 1, "is no JSON object with a keyword; left out");
                continue;
            }
            ReadJsonRow(object, i + 1, reader);
        }
        reader.Finish();
        read.ok = true;
        return read;
    }

    read.format = "text";
    for (std::size_t i = 0; i < lines.size(); ++i)
        reader.Add(i + 1, std::string(lines[i]), {}, {});
    reader.Finish();
    read.ok = true;
    return read;
}

}  // namespace karvelo
