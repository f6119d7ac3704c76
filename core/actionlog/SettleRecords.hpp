#pragma once
// The vocabulary settling speaks about records: record and decision keys and their
// orders, record ids read out of field texts, field texts themselves, an order on
// SQL literals, and the units into which a table's fields fall for conflicts.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Uuid.hpp"

namespace quib::Settle {

// Field name to SQL literal text ("NULL", bare numbers, 'quoted', X'hex').
using Fields = std::map<std::string, std::string>;
// Unit name to the unit's field names, ascending.
using Units = std::map<std::string, std::vector<std::string>>;

// The fields of one action as settling holds them: in name order as Fields keeps them, in
// one flat row, since a long log keeps one per action and a map's node per field would
// outweigh the texts it holds.
class FieldRow {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    FieldRow() = default;
    explicit FieldRow(Fields&& fields);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const_iterator find(std::string_view name) const;
    std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
    // The field's text; a missing field throws std::out_of_range.
    const std::string& at(std::string_view name) const;
    Fields toFields() const;

    friend bool operator==(const FieldRow&, const FieldRow&) = default;

private:
    std::vector<value_type> entries_;
};

// Text order of settling: Unicode scalar values of the NFC forms. Plain bytes when
// both texts are ASCII; raw bytes break a tie between texts with one NFC form, so
// the order stays total.
bool textLess(std::string_view a, std::string_view b);

struct Rec {
    std::string table;
    Uuid id;

    friend bool operator==(const Rec&, const Rec&) = default;
    // Logged tables parents first (device first), any other table after them; then
    // the table text; then the id's upper-case text.
    friend bool operator<(const Rec& a, const Rec& b);
};

// The ids' own byte order as -1, 0 or 1, read eight bytes at a time: record maps compare
// ids on every step.
inline int idOrder(const Uuid& a, const Uuid& b) {
    auto half = [](const Uuid& id, std::size_t at) {
        std::uint64_t value = 0;
        std::memcpy(&value, id.bytes().data() + at, sizeof value);
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        return value;
    };
    for (std::size_t at : {std::size_t{0}, std::size_t{8}}) {
        const std::uint64_t x = half(a, at);
        const std::uint64_t y = half(b, at);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

struct RecUnit {
    Rec rec;
    std::string unit;

    friend bool operator==(const RecUnit&, const RecUnit&) = default;
    // Only so it can key an ordered map; settling gives it no meaning. Two records of one
    // table are told apart by their ids alone.
    friend bool operator<(const RecUnit& a, const RecUnit& b) {
        if (a.rec.table == b.rec.table) {
            if (int order = idOrder(a.rec.id, b.rec.id); order != 0) return order < 0;
            return a.unit < b.unit;
        }
        return a.rec < b.rec;
    }
};

struct DecisionKey {
    std::string table;
    Uuid record;
    std::string unit;

    friend bool operator==(const DecisionKey&, const DecisionKey&) = default;
    friend bool operator<(const DecisionKey& a, const DecisionKey& b);
};

// The record id a field text holds: X'<32 hex digits>' or a quoted hyphenated UUID.
std::optional<Uuid> recordID(std::optional<std::string_view> target);

// A JSON object whose every value is a string; anything else gives none. The parser
// is depth-limited, since the text may come from another Mac.
std::optional<Fields> fieldTexts(std::string_view json);

// NULL first; two decimal numbers by value; otherwise the unquoted texts by text order.
bool literalLess(std::string_view a, std::string_view b);

// The plain text of a quoted SQL text literal, or none.
std::optional<std::string> unquoted(std::optional<std::string_view> text);

// None for "id", "createdAt" and "updatedAt"; else the grouped unit or the field itself.
std::optional<std::string> unit(std::string_view table, std::string_view field);
Units units(std::string_view table, const Fields& fields);
// The unit's fields, ascending; the unit alone when the table groups nothing under it.
std::vector<std::string> fieldsOfUnit(std::string_view unit, std::string_view table);

}  // namespace quib::Settle

namespace quib {
struct LoggedAction;
namespace Settle {
// The units an action changes; empty for a delete or unreadable fields.
Units changedUnits(const LoggedAction& action);
}  // namespace Settle
}  // namespace quib

template <>
struct std::hash<quib::Settle::Rec> {
    std::size_t operator()(const quib::Settle::Rec& rec) const noexcept {
        return std::hash<quib::Uuid>{}(rec.id) ^ (std::hash<std::string>{}(rec.table) << 1);
    }
};
