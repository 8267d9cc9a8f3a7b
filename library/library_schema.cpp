// The shape of each schema version, and comparing a file with it.
#include "library/library_schema.h"

#include <algorithm>
#include <map>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

namespace karvelo {

// Built once; each entry lists, in order, its version, new tables, columns added to older tables,
// new indexes and former indexes.
const std::vector<SchemaStep>& SchemaSteps()
{
    static const std::vector<SchemaStep> steps = {
        {1,
         {
             {"library_info", {"name", "value"}},
             {"runs",
              {"id", "uuid", "kind", "started", "ended", "settings", "new_keywords", "known_keywords", "requests", "failed",
               "ending"}},
             {"keywords",
              {"id", "key", "text", "status", "first_seen", "last_seen", "times_seen", "source", "parent", "seed", "level",
               "answer", "first_run", "sources", "best_rank"}},
             {"keyword_sources", {"source", "keyword_id", "best_rank", "times"}},
             {"sightings", {"run_id", "keyword_id", "source", "best_rank", "times", "first_seen", "last_seen"}},
             {"requests", {"id", "run_id", "seq", "source", "query", "query_text", "page", "time", "outcome", "items"}},
             {"exclusions", {"word", "containing"}},
         },
         {},
         {"requests_by_query"},
         {"keywords_by_level", "keywords_by_first_seen"}},
        {2,
         {{"keyword_analysis",
           {"keyword_id", "group_name", "intents", "heat", "words", "duplicate_of", "analysed", "min_group"}}},
         {},
         {}},
        {3,
         {{"result_lists", {"key", "keyword", "fetched"}}, {"result_list_items", {"key", "rank", "question_id"}}},
         {{"keyword_analysis", {"result_group", "result_overlap"}}},
         {"result_lists_by_time"}},
    };
    return steps;
}

std::string SchemaDifference(SQLite::Database& database, int version)
{
    std::map<std::string, std::vector<std::string>> tables;
    std::set<std::string> indexes;
    std::set<std::string> former;
    // Steps are applied oldest first up to version, so at version 3 keyword_analysis gets its 8
    // columns from step 2 and then result_group and result_overlap from step 3, 10 in all.
    for (const SchemaStep& step : SchemaSteps()) {
        if (step.version > version) break;
        for (const SchemaTable& table : step.tables)
            tables[table.name].assign(table.columns.begin(), table.columns.end());
        for (const SchemaTable& table : step.addedColumns)
            tables[table.name].insert(tables[table.name].end(), table.columns.begin(), table.columns.end());
        indexes.insert(step.indexes.begin(), step.indexes.end());
        // Former indexes are gathered separately: they may exist in the file but are never
        // required.
        former.insert(step.formerIndexes.begin(), step.formerIndexes.end());
    }

    std::set<std::string> foundTables;
    std::set<std::string> foundIndexes;
    // SQLite's own tables and the indexes it makes for keys are no part of the shape.
    SQLite::Statement objects(database,
                              "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (objects.executeStep()) {
        const std::string type = objects.getColumn(0).getString();
        const std::string name = objects.getColumn(1).getString();
        // Any other kind of object, such as a view or trigger, fails at once.
        if (type == "table")
            foundTables.insert(name);
        else if (type == "index")
            foundIndexes.insert(name);
        else
            return "it holds a " + type + " " + name + " no Karvelo library has";
    }
    // Checks run as missing tables, extra tables, missing indexes, extra indexes and then columns,
    // and the first difference found is the only one reported.
    for (const auto& [name, columns] : tables)
        if (!foundTables.count(name)) return "it has no table " + name;
    for (const std::string& name : foundTables)
        if (!tables.count(name)) return "table " + name + " is no part of library schema " + std::to_string(version);
    for (const std::string& name : indexes)
        if (!foundIndexes.count(name)) return "it has no index " + name;
    // An extra index is allowed when it is a former index of any version up to this one.
    for (const std::string& name : foundIndexes)
        if (!indexes.count(name) && !former.count(name)) return "index " + name + " is no part of library schema " + std::to_string(version);

    for (const auto& [name, columns] : tables) {
        std::set<std::string> found;
        SQLite::Statement info(database, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, name);
        while (info.executeStep())
            found.insert(info.getColumn(0).getString());
        for (const std::string& column : columns)
            if (!found.count(column)) return "table " + name + " has no column " + column;
        // Columns are compared as sets in both directions, so their order in the file is not
        // checked.
        for (const std::string& column : found)
            if (std::find(columns.begin(), columns.end(), column) == columns.end())
                return "table " + name + " has a column " + column + " no Karvelo library has";
    }
    // An empty string means the file matches the version exactly.
    return {};
}

}  // namespace karvelo
