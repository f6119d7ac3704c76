/*
 * Looks a key up as given first and, when no row matches and the key is an id's blob, again as
 * each of its two texts.
 */
#include "database/RecordAccess.hpp"

namespace quib {

namespace recordaccess {

std::vector<ColumnValue> textForms(const ColumnValue& key) {
    const auto* blob = std::get_if<Blob>(&key);
    if (!blob) return {};
    const std::optional<Uuid> id = Uuid::fromBlob(*blob);
    if (!id) return {};
    return {ColumnValue(id->text()), ColumnValue(id->lowerText())};
}

}  // namespace recordaccess

std::optional<ColumnValue> storedKey(Database& db, std::string_view table, std::string_view column,
                                     const ColumnValue& key) {
    const std::string sql = "SELECT " + quoteIdentifier(column) + " FROM " +
                            quoteIdentifier(table) + " WHERE " + quoteIdentifier(column) +
                            " = ? LIMIT 1";
    // Only the presence of a row counts, and the answer is the value that was bound. A text key
    // costs one query, an id's blob at most three.
    if (db.queryRow(sql, {key})) return key;
    for (const ColumnValue& form : recordaccess::textForms(key)) {
        if (db.queryRow(sql, {form})) return form;
    }
    return std::nullopt;
}

}  // namespace quib
