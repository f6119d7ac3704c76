/*
 * Reads the foreign keys between logged tables from the database and files each under its child
 * table, by whether deleting the parent deletes the child row or clears its column. The lookup
 * then gives one table's list without adding an entry.
 */
#include "actionlog/SettleSchema.hpp"

#include <algorithm>
#include <cctype>

#include "database/Database.hpp"
#include "database/LoggedTable.hpp"

namespace quib::Settle {

Schema Schema::read(Database& db) {
    Schema schema;
    // Only the fixed list of tables is asked about, and the name travels as a bound
    // value: nothing taken from an action reaches SQL here.
    for (LoggedTable table : loggedTablesReplayOrder) {
        std::string name(tableName(table));
        if (!db.tableExists(name)) continue;
        for (const ForeignKeyInfo& key : db.foreignKeys(name)) {
            // A key to a parent outside the logged tables is passed over.
            if (!loggedTableNamed(key.table)) continue;
            std::string rule = key.onDelete;
            std::transform(rule.begin(), rule.end(), rule.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (rule == "CASCADE") {
                schema.cascade[name].emplace_back(key.from, key.table);
            } else if (rule == "SET NULL") {
                schema.setNull[name].emplace_back(key.from, key.table);
            }
        }
    }
    // Sorted, so that comparing two schemas does not depend on the order in which the database
    // lists its keys.
    for (auto* rules : {&schema.cascade, &schema.setNull}) {
        for (auto& [table, list] : *rules) std::sort(list.begin(), list.end());
    }
    return schema;
}

const Schema::Rules& Schema::of(const std::map<std::string, Rules>& rules, std::string_view table) {
    // Static, so the reference returned for an absent table stays valid.
    static const Rules none;
    auto found = rules.find(std::string(table));
    return found == rules.end() ? none : found->second;
}

}  // namespace quib::Settle
