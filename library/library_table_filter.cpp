// A table's filter: one SQL function a row that looks for the text in every column.
#include <cstring>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "library/library_table_internal.h"

namespace karvelo::table_detail {

namespace {

// Whether the text holds the needle, byte for byte, or with ASCII letters in either case when
// `folded` (the needle then in lower case): what LIKE '%needle%' finds, without its pattern matching.
bool Holds(const char* text, std::size_t textBytes, const char* needle, std::size_t needleBytes, bool folded)
{
    if (textBytes < needleBytes) return false;
    if (!folded) return memmem(text, textBytes, needle, needleBytes) != nullptr;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + needleBytes <= textBytes; ++at) {
        std::size_t same = 0;
        while (same < needleBytes && lower(text[at + same]) == needle[same])
            ++same;
        if (same == needleBytes) return true;
    }
    return false;
}

// karvelo_holds_text(needle, folded, text...): whether any text holds the needle (see Holds). A
// filter over a million keywords asks it once a row, where instr() or LIKE was asked once a column,
// and memmem finds a text far faster than instr(), which steps a character at a time.
void HoldsText(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const int needleBytes = sqlite3_value_bytes(values[0]);
    const bool folded = sqlite3_value_int(values[1]) != 0;
    if (needle && needleBytes > 0)
        for (int i = 2; i < count; ++i) {
            if (sqlite3_value_type(values[i]) == SQLITE_NULL) continue;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
            const int textBytes = sqlite3_value_bytes(values[i]);
            if (text && Holds(text, static_cast<std::size_t>(textBytes), needle, static_cast<std::size_t>(needleBytes),
                              folded)) {
                sqlite3_result_int(context, 1);
                return;
            }
        }
    sqlite3_result_int(context, 0);
}

// The text with ASCII letters in lower case, as Holds compares a folded needle.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HasAsciiLetter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

void RegisterHoldsText(SQLite::Database& db)
{
    // Registering again replaces the same function: cheap, and a reader opened anywhere has it.
    sqlite3_create_function_v2(db.getHandle(), "karvelo_holds_text", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &HoldsText, nullptr, nullptr, nullptr);
}

std::string TextFilter(SQLite::Database& db, const std::string& containing, bool analysis, std::size_t sources)
{
    RegisterHoldsText(db);
    // ASCII letters in either case, as LIKE has them; a needle without them byte for byte.
    std::string sql = HasAsciiLetter(containing) ? "(karvelo_holds_text(:text, 1" : "(karvelo_holds_text(:text, 0";
    for (const char* column : {"k.text", "k.seed", "k.parent", "k.answer", "k.source"})
        sql += std::string(", ") + column;
    if (analysis)
        sql += ", a.group_name, a.intents";
    sql += ")";
    for (std::size_t i = 0; i < sources; ++i)
        sql += " OR k.source = :source" + std::to_string(i);
    return sql + ")";
}

std::string LikeStartsWith(const std::string& text)
{
    std::string pattern;
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

std::string TextFilterNeedle(const std::string& containing)
{
    return HasAsciiLetter(containing) ? AsciiLower(containing) : containing;
}

}  // namespace karvelo::table_detail
