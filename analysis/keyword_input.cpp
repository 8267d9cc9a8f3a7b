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

namespace karvelo {

namespace {

// Only this many lines left out are named one by one; the rest are counted.
constexpr std::size_t NamedNotes = 10;

// The text of a list as UTF-8, without the control characters no keyword may carry; false with the
// decoder's reason for bytes that are no text (a picture, an archive, a program).
bool DecodeList(std::string_view bytes, std::string& utf8, std::string& problem)
{
    DecodedText decoded = DecodeTextFile(bytes);
    if (!decoded.ok) {
        problem = decoded.problem;
        return false;
    }
    utf8 = DropControlCharactersUtf8(decoded.utf8);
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

    void Add(std::size_t line, std::string keyword, std::string seed, std::vector<Sighting> sightings)
    {
        if (keyword.size() > LongestAnalysedKeyword) {
            Note(line, "longer than " + std::to_string(LongestAnalysedKeyword) + " bytes; left out");
            return;
        }
        const std::size_t first = keyword.find_first_not_of(" \t\f");
        if (first == std::string::npos)
            return;
        read.rows.push_back({std::move(keyword), std::move(seed), std::move(sightings)});
    }

    void Finish()
    {
        if (leftOut > NamedNotes)
            read.notes.push_back(name + ": " + std::to_string(leftOut - NamedNotes) + " more lines left out");
    }

private:
    KeywordListRead& read;
    const std::string& name;
    std::size_t leftOut = 0;
};

}  // namespace

KeywordListRead ReadKeywordList(std::string_view bytes, const std::string& name)
{
    KeywordListRead read;
    std::string text;
    if (!DecodeList(bytes, text, read.problem)) {
        read.problem = name + " " + read.problem;
        return read;
    }
    Reader reader(read, name);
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
            // The records start on the line after the header.
            const std::size_t headerEnd = text.find('\n', static_cast<std::size_t>(head.data() - text.data()));
            const std::size_t offset = headerEnd == std::string::npos ? text.size() : headerEnd + 1;
            auto cell = [](const std::vector<std::string>& record, int column) {
                return column >= 0 && static_cast<std::size_t>(column) < record.size() ? UnguardedCsvCell(record[column])
                                                                                        : std::string();
            };
            for (CsvRecord& csv : ReadCsvRecords(std::string_view(text).substr(offset))) {
                const std::size_t line = csv.line;
                std::vector<std::string>& record = csv.fields;
                const std::size_t number = line + firstLine + 1;
                if (record.size() == 1 && record[0].empty())
                    continue;
                if (static_cast<std::size_t>(columns.keyword) >= record.size()) {
                    reader.Note(number, "has no keyword column; left out");
                    continue;
                }
                reader.Add(number, cell(record, columns.keyword), cell(record, columns.seed),
                           SightingsOf(cell(record, columns.source), RankOf(cell(record, columns.rank))));
            }
            reader.Finish();
            read.ok = true;
            return read;
        }
    }

    // The miner's JSON Lines: one object a line with a "keyword".
    if (!head.empty() && head.front() == '{') {
        const nlohmann::json first = nlohmann::json::parse(head, nullptr, false);
        if (first.is_object() && first.contains("keyword") && first["keyword"].is_string()) {
            read.format = "jsonl";
            auto text = [](const nlohmann::json& object, const char* key) {
                const auto found = object.find(key);
                return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
            };
            for (std::size_t i = firstLine; i < lines.size(); ++i) {
                if (lines[i].find_first_not_of(" \t") == std::string_view::npos)
                    continue;
                if (lines[i].size() > LongestAnalysedKeyword * 8) {
                    reader.Note(i + 1, "longer than any keyword record; left out");
                    continue;
                }
                const nlohmann::json object = nlohmann::json::parse(lines[i], nullptr, false);
                if (!object.is_object() || !object.contains("keyword") || !object["keyword"].is_string()) {
                    reader.Note(i + 1, "is no JSON object with a keyword; left out");
                    continue;
                }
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
                reader.Add(i + 1, text(object, "keyword"), text(object, "seed"), SightingsOf(sources, rank));
            }
            reader.Finish();
            read.ok = true;
            return read;
        }
    }

    read.format = "text";
    for (std::size_t i = 0; i < lines.size(); ++i)
        reader.Add(i + 1, std::string(lines[i]), {}, {});
    reader.Finish();
    read.ok = true;
    return read;
}

}  // namespace karvelo
