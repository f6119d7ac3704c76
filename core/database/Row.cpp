/*
 * Reads a fetched row's values by column name and converts them to the type the caller asks for.
 * Plain reads go through value, which throws when the column is absent, and end in mismatch when
 * the stored type does not fit. Optional reads first ask find, then hand a value that is not NULL
 * to the plain read, so both convert alike.
 */
#include "database/Row.hpp"

#include <sqlite3.h>

#include "database/DatabaseError.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

[[noreturn]] void mismatch(std::string_view column, std::string_view wanted) {
    throw DatabaseError("column " + std::string(column) + " does not hold " + std::string(wanted),
                        SQLITE_MISMATCH);
}

}  // namespace

// A linear search by exact, case-sensitive name; with duplicate names the first column wins.
// Indexing values_ by a name's position needs at least as many values as names.
const DatabaseValue* Row::find(std::string_view column) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == column) return &values_[i];
    }
    return nullptr;
}

// The reference points into this row, so it must not outlive it.
const DatabaseValue& Row::value(std::string_view column) const {
    const DatabaseValue* found = find(column);
    if (found == nullptr) {
        throw DatabaseError("no column named " + std::string(column), SQLITE_MISMATCH);
    }
    return *found;
}

std::int64_t Row::integer(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    mismatch(column, "an integer");
}

// An absent column gives none just as NULL does, while a value of another type still throws.
std::optional<std::int64_t> Row::optionalInteger(std::string_view column) const {
    const DatabaseValue* v = find(column);
    if (v == nullptr || isNull(*v)) return std::nullopt;
    return integer(column);
}

double Row::real(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // A whole number may be stored as an integer, so 3 reads as 3.0. Beyond 2^53 the conversion
    // can round.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    mismatch(column, "a number");
}

std::string Row::text(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    mismatch(column, "a text");
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    const DatabaseValue* v = find(column);
    if (v == nullptr || isNull(*v)) return std::nullopt;
    return text(column);
}

Blob Row::blob(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (const auto* b = std::get_if<Blob>(&v)) return *b;
    mismatch(column, "a blob");
}

bool Row::boolean(std::string_view column) const {
    const DatabaseValue& v = value(column);
    // Any integer but 0 is true, so 2 reads as true; a real or a text is a mismatch.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    mismatch(column, "a Boolean");
}

std::optional<bool> Row::optionalBoolean(std::string_view column) const {
    const DatabaseValue* v = find(column);
    if (v == nullptr || isNull(*v)) return std::nullopt;
    return boolean(column);
}

Uuid Row::uuid(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (const auto* b = std::get_if<Blob>(&v)) {
        // A blob or text that is no UUID falls through to the same mismatch as a value of another
        // type.
        if (auto id = Uuid::fromBlob(*b)) return *id;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto id = Uuid::parse(*s)) return *id;
    }
    mismatch(column, "a UUID");
}

std::optional<Uuid> Row::optionalUuid(std::string_view column) const {
    const DatabaseValue* v = find(column);
    if (v == nullptr || isNull(*v)) return std::nullopt;
    return uuid(column);
}

}  // namespace quib
