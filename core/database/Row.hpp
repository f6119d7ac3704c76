#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/DatabaseValue.hpp"

namespace quib {

class Uuid;

// One fetched row: column names and values, detached from its statement.
// Typed reads throw DatabaseError (SQLITE_MISMATCH) when a column is missing or
// its value does not convert; the optional reads give none for NULL.
class Row {
public:
    Row() = default;
    Row(std::vector<std::string> names, std::vector<DatabaseValue> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<DatabaseValue>& values() const { return values_; }
    const DatabaseValue& operator[](std::size_t column) const { return values_.at(column); }

    bool has(std::string_view column) const { return find(column) != nullptr; }
    // The value of the first column of that name; throws when there is none.
    const DatabaseValue& value(std::string_view column) const;

    std::int64_t integer(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    double real(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    Blob blob(std::string_view column) const;
    bool boolean(std::string_view column) const;
    std::optional<bool> optionalBoolean(std::string_view column) const;
    // A 16-byte blob or a UUID text.
    Uuid uuid(std::string_view column) const;
    std::optional<Uuid> optionalUuid(std::string_view column) const;

private:
    const DatabaseValue* find(std::string_view column) const;

    std::vector<std::string> names_;
    std::vector<DatabaseValue> values_;
};

}  // namespace quib
