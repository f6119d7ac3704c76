#pragma once
// The foreign-key rules of the logged tables that matter when a parent row goes.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quib {
class Database;
}

namespace quib::Settle {

struct Schema {
    // (child column, parent table), sorted by column then parent.
    using Rules = std::vector<std::pair<std::string, std::string>>;

    std::map<std::string, Rules> cascade;  // child table to its ON DELETE CASCADE columns
    std::map<std::string, Rules> setNull;  // child table to its ON DELETE SET NULL columns

    // Asks the database about the logged tables only; throws the database's error.
    static Schema read(Database& db);

    // One table's rules of `rules` (cascade or setNull); none for a table without any.
    static const Rules& of(const std::map<std::string, Rules>& rules, std::string_view table);

    friend bool operator==(const Schema&, const Schema&) = default;
};

}  // namespace quib::Settle
