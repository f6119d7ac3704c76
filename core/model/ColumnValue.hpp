#pragma once
// One value of a table row as the database stores it, and the conversions
// every record uses for its columns: ids as 16-byte blobs, instants as UTC
// texts, truth values as 0 or 1, choices by raw name, absent optionals as NULL.
// The database layer binds and reads these values without knowing the records.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

using Blob = std::vector<std::uint8_t>;
// NULL, INTEGER, REAL, TEXT, BLOB.
using ColumnValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

inline bool isNull(const ColumnValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// A row whose values cannot make the record: a missing column, a value of
// another kind, an id that is no UUID, a time that is no stored instant, or a
// text that names no case of its choice.
class ColumnDecodeError : public std::runtime_error {
public:
    ColumnDecodeError(std::string_view table, std::string_view column, std::string_view problem);
    const std::string& table() const { return table_; }
    const std::string& column() const { return column_; }

private:
    std::string table_;
    std::string column_;
};

ColumnValue columnValue(const Uuid& id);
ColumnValue columnValue(Instant instant);
// An instant as a bound of a query (storedBoundText), where a typed range may reach past
// the years a stored time can have.
ColumnValue boundValue(Instant instant);
ColumnValue columnValue(bool value);
ColumnValue columnValue(std::int64_t value);
ColumnValue columnValue(const std::string& text);
// The id a stored value holds: 16 bytes, or the UUID text in either case; none for NULL or
// anything else. Values written by another machine may hold anything.
std::optional<Uuid> uuidInValue(const ColumnValue& value);

template <class T>
ColumnValue columnValue(const std::optional<T>& value) {
    if (!value) return std::monostate{};
    return columnValue(*value);
}

// One value of a row seen where it stands, without a copy: what a statement's current row
// holds, valid until that statement steps on. Texts and blobs are their bytes.
struct ColumnView {
    enum class Kind : std::uint8_t { null, integer, real, text, blob };
    Kind kind = Kind::null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes{};

    // A held value seen as a statement's row shows it; valid while the value lives.
    static ColumnView of(const ColumnValue& value);
};

// Reads the values of one row, given in the order of the record's columns: held values, or
// views of a statement's row, read alike.
class ColumnReader {
public:
    // Throws ColumnDecodeError when the count of values differs from the columns'.
    ColumnReader(std::string_view table, std::span<const std::string_view> columns,
                 std::span<const ColumnValue> values);
    ColumnReader(std::string_view table, std::span<const std::string_view> columns,
                 std::span<const ColumnView> views);

    Uuid uuid(std::size_t index) const;
    std::optional<Uuid> optionalUuid(std::size_t index) const;
    Instant instant(std::size_t index) const;
    std::optional<Instant> optionalInstant(std::size_t index) const;
    std::string text(std::size_t index) const;
    std::optional<std::string> optionalText(std::size_t index) const;
    std::int64_t integer(std::size_t index) const;
    bool boolean(std::size_t index) const;

    // A choice read back by the exact raw name; any other text fails the row.
    template <class Choice, class Parse>
    Choice choice(std::size_t index, Parse parse) const {
        const std::string raw = text(index);
        if (auto value = parse(raw)) return *value;
        fail(index, "\"" + raw + "\" is no case of this choice");
    }
    template <class Choice, class Parse>
    std::optional<Choice> optionalChoice(std::size_t index, Parse parse) const {
        if (cell(index).kind == ColumnView::Kind::null) return std::nullopt;
        return choice<Choice>(index, parse);
    }

private:
    [[noreturn]] void fail(std::size_t index, std::string_view problem) const;
    // The value at `index` as a view, whichever form the row came in.
    ColumnView cell(std::size_t index) const;

    std::string_view table_;
    std::span<const std::string_view> columns_;
    std::span<const ColumnValue> values_;
    std::span<const ColumnView> views_;
    bool viewed_ = false;
};

}  // namespace quib
