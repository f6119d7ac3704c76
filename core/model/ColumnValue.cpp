/*
 * Turns record fields into database values and reads rows back with strict checks of kind. Writing
 * goes through the columnValue overloads, one for each field type. Reading goes through
 * ColumnReader, which brings held values and statement views to one ColumnView form, so each typed
 * getter is written once. A value that does not fit ends in fail, which throws with the table and
 * column named; the optional getters accept NULL as absent and leave everything else to the strict
 * ones.
 */
#include "model/ColumnValue.hpp"

namespace quib {

ColumnDecodeError::ColumnDecodeError(std::string_view table, std::string_view column,
                                     std::string_view problem)
    : std::runtime_error("cannot read " + std::string(table) + "." + std::string(column) + ": " +
                         std::string(problem)),
      table_(table),
      column_(column) {}

// Never throws, unlike ColumnReader::uuid: a value that holds no id simply gives none.
std::optional<Uuid> uuidInValue(const ColumnValue& value) {
    if (const Blob* blob = std::get_if<Blob>(&value)) return Uuid::fromBlob(*blob);
    if (const std::string* text = std::get_if<std::string>(&value)) return Uuid::parse(*text);
    return std::nullopt;
}

ColumnValue columnValue(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

ColumnValue columnValue(Instant instant) {
    return storedInstantText(instant);
}

ColumnValue boundValue(Instant instant) {
    return storedBoundText(instant);
}

ColumnValue columnValue(bool value) {
    // The explicit 64-bit integer puts the value in the INTEGER alternative, the only kind
    // ColumnReader::boolean accepts.
    return std::int64_t{value ? 1 : 0};
}

ColumnValue columnValue(std::int64_t value) {
    return value;
}

ColumnValue columnValue(const std::string& text) {
    return text;
}

// The reader keeps only views of the table name, columns and values, so all three must outlive it.
ColumnReader::ColumnReader(std::string_view table, std::span<const std::string_view> columns,
                           std::span<const ColumnValue> values)
    : table_(table), columns_(columns), values_(values) {
    // Equal counts let one index serve both the value and its column name. The getters do not
    // check the index, so it must be below that count. "*" stands for the row as a whole, as no
    // single column is at fault.
    if (columns.size() != values.size()) {
        throw ColumnDecodeError(table, "*",
                                "expected " + std::to_string(columns.size()) + " values, got " +
                                    std::to_string(values.size()));
    }
}

// viewed_ records which span holds the row; cell relies on it, as the other span stays empty.
ColumnReader::ColumnReader(std::string_view table, std::span<const std::string_view> columns,
                           std::span<const ColumnView> views)
    : table_(table), columns_(columns), views_(views), viewed_(true) {
    if (columns.size() != views.size()) {
        throw ColumnDecodeError(table, "*",
                                "expected " + std::to_string(columns.size()) + " values, got " +
                                    std::to_string(views.size()));
    }
}

ColumnView ColumnView::of(const ColumnValue& value) {
    ColumnView view;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        view.kind = Kind::integer;
        view.integer = *integer;
    } else if (const auto* real = std::get_if<double>(&value)) {
        view.kind = Kind::real;
        view.real = *real;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        view.kind = Kind::text;
        // Text and blob views borrow the bytes of `value`; nothing is copied.
        view.bytes = *text;
    } else if (const auto* blob = std::get_if<Blob>(&value)) {
        view.kind = Kind::blob;
        view.bytes = std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size());
    }
    // NULL matches no branch above and keeps the default kind, null.
    return view;
}

ColumnView ColumnReader::cell(std::size_t index) const {
    if (viewed_) return views_[index];
    return ColumnView::of(values_[index]);
}

// Being [[noreturn]], this lets the getters end in a call to it without a return value.
void ColumnReader::fail(std::size_t index, std::string_view problem) const {
    throw ColumnDecodeError(table_, columns_[index], problem);
}

Uuid ColumnReader::uuid(std::size_t index) const {
    const ColumnView value = cell(index);
    if (value.kind == ColumnView::Kind::blob) {
        // The view carries blob bytes as characters; they are seen as unsigned bytes again for the
        // id.
        const std::span<const std::uint8_t> blob(
            reinterpret_cast<const std::uint8_t*>(value.bytes.data()), value.bytes.size());
        if (auto id = Uuid::fromBlob(blob)) return *id;
        fail(index, "a blob of " + std::to_string(blob.size()) + " bytes is no id");
    }
    // Rows written by older versions may hold the id's text.
    if (value.kind == ColumnView::Kind::text) {
        if (auto id = Uuid::parse(value.bytes)) return *id;
        fail(index, "\"" + std::string(value.bytes) + "\" is no id");
    }
    fail(index, value.kind == ColumnView::Kind::null ? "missing id" : "expected an id");
}

std::optional<Uuid> ColumnReader::optionalUuid(std::size_t index) const {
    // Only NULL counts as absent: a malformed id still throws, so damaged data is not mistaken for
    // a missing value.
    if (cell(index).kind == ColumnView::Kind::null) return std::nullopt;
    return uuid(index);
}

Instant ColumnReader::instant(std::size_t index) const {
    const ColumnView value = cell(index);
    if (value.kind == ColumnView::Kind::text) {
        if (auto instant = parseStoredInstant(value.bytes)) return *instant;
        // SQLite's own datetime() writes whole seconds.
        if (value.bytes.size() == 19) {
            if (auto instant = parseStoredInstant(std::string(value.bytes) + ".000"))
                return *instant;
        }
        fail(index, "\"" + std::string(value.bytes) + "\" is no stored time");
    }
    fail(index, value.kind == ColumnView::Kind::null ? "missing time" : "expected a time text");
}

std::optional<Instant> ColumnReader::optionalInstant(std::size_t index) const {
    if (cell(index).kind == ColumnView::Kind::null) return std::nullopt;
    return instant(index);
}

std::string ColumnReader::text(std::size_t index) const {
    const ColumnView value = cell(index);
    // The copy lets the result outlive the statement's current row.
    if (value.kind == ColumnView::Kind::text) return std::string(value.bytes);
    fail(index, value.kind == ColumnView::Kind::null ? "missing text" : "expected a text");
}

std::optional<std::string> ColumnReader::optionalText(std::size_t index) const {
    if (cell(index).kind == ColumnView::Kind::null) return std::nullopt;
    return text(index);
}

std::int64_t ColumnReader::integer(std::size_t index) const {
    const ColumnView value = cell(index);
    // No conversion between kinds: a REAL 3.0 or a text "3" fails.
    if (value.kind == ColumnView::Kind::integer) return value.integer;
    fail(index, value.kind == ColumnView::Kind::null ? "missing integer" : "expected an integer");
}

bool ColumnReader::boolean(std::size_t index) const {
    const ColumnView value = cell(index);
    // Any integer other than 0 reads as true, so 2 is accepted and would be written back as 1.
    if (value.kind == ColumnView::Kind::integer) return value.integer != 0;
    fail(index, value.kind == ColumnView::Kind::null ? "missing truth value" : "expected 0 or 1");
}

}  // namespace quib
