#include "actionlog/SettleRecords.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "actionlog/LoggedAction.hpp"
#include "database/LoggedTable.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::Settle {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Position in the parents-first list of logged tables; past the end for any other.
// Record order asks this for every comparison, so the names are matched directly.
std::size_t tableRank(std::string_view table) {
    static const std::array<std::string_view, loggedTablesReplayOrder.size()> names = [] {
        std::array<std::string_view, loggedTablesReplayOrder.size()> list{};
        for (std::size_t rank = 0; rank < list.size(); ++rank) {
            list[rank] = tableName(loggedTablesReplayOrder[rank]);
        }
        return list;
    }();
    for (std::size_t rank = 0; rank < names.size(); ++rank) {
        if (names[rank] == table) return rank;
    }
    return names.size();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text a decimal number: sign, digits, an optional fraction, an optional
// exponent; no "inf", "nan" or hex forms.
std::optional<double> decimalNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars reads no leading '+' and ignores the locale.
    std::string_view body = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

std::string plainText(std::string_view text) {
    if (text.size() > 1 && text.front() == '\'' && text.back() == '\'') {
        return *unquoted(text);
    }
    return std::string(text);
}

// Reads an object of strings straight into the map, building no tree; any other value
// stops the read at once, so nesting never goes past the one object.
struct FieldsReader {
    Fields fields;
    std::string pending;
    int depth = 0;

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(Json::number_integer_t) { return false; }
    bool number_unsigned(Json::number_unsigned_t) { return false; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool start_array(std::size_t) { return false; }
    bool end_array() { return false; }
    bool start_object(std::size_t) { return ++depth == 1; }
    bool end_object() {
        --depth;
        return true;
    }
    bool key(Json::string_t& name) {
        pending = std::move(name);
        return true;
    }
    bool string(Json::string_t& value) {
        if (depth != 1) return false;
        fields.insert_or_assign(std::move(pending), std::move(value));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }
};

// Fields texts in the flat form this system writes, read without the library's lexer; any
// other text (escapes, other bytes, other values, malformed) gives none and goes to it.
std::optional<Fields> plainFieldTexts(std::string_view json) {
    Fields fields;
    bool allTexts = true;
    const bool plain = readPlainJsonObject(json, [&](const PlainJsonMember& member) {
        if (!member.text) {
            allTexts = false;
            return;
        }
        // A repeated name keeps its last value, as the library reader does.
        fields.insert_or_assign(fields.end(), std::string(member.key), std::string(*member.text));
    });
    if (!plain || !allTexts) return std::nullopt;
    return fields;
}

struct UnitRule {
    std::string_view table;
    std::string_view field;
    std::string_view unit;
};

// Ascending by table, then field, so a unit's fields come out in order.
constexpr std::array<UnitRule, 15> unitRules = {{
    {"company", "archivedAt", "archived"},
    {"company", "currencyCode", "currency"},
    {"company", "isArchived", "archived"},
    {"project", "amountMinor", "money"},
    {"project", "archivedAt", "archived"},
    {"project", "billingType", "money"},
    {"project", "capReset", "money"},
    {"project", "currencyCode", "money"},
    {"project", "isArchived", "archived"},
    {"project", "prepaidSeconds", "money"},
    {"project", "rateMinor", "money"},
    {"time_entry", "endedAt", "end"},
    {"time_entry", "planItemId", "place"},
    {"time_entry", "projectId", "place"},
    {"time_entry", "stretches", "end"},
}};

bool inNoUnit(std::string_view field) {
    return field == "id" || field == "createdAt" || field == "updatedAt";
}

// The unit a field falls in, as a view of the rule or of the field itself.
std::optional<std::string_view> unitView(std::string_view table, std::string_view field) {
    if (inNoUnit(field)) return std::nullopt;
    for (const UnitRule& rule : unitRules) {
        if (rule.table == table && rule.field == field) return rule.unit;
    }
    return field;
}

}  // namespace

bool textLess(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a < b;
    std::string na = nfc(a);
    std::string nb = nfc(b);
    // UTF-8 byte order is the order of the scalar values.
    if (na != nb) return na < nb;
    return a < b;
}

bool operator<(const Rec& a, const Rec& b) {
    if (a.table == b.table) return idOrder(a.id, b.id) < 0;
    std::size_t ra = tableRank(a.table);
    std::size_t rb = tableRank(b.table);
    if (ra != rb) return ra < rb;
    if (a.table != b.table) return textLess(a.table, b.table);
    // Byte order of the id is the order of its upper-case hex text.
    return idOrder(a.id, b.id) < 0;
}

bool operator<(const DecisionKey& a, const DecisionKey& b) {
    if (a.table != b.table) return textLess(a.table, b.table);
    if (a.record != b.record) return a.record < b.record;
    if (a.unit != b.unit) return textLess(a.unit, b.unit);
    return false;
}

std::optional<Uuid> recordID(std::optional<std::string_view> target) {
    if (!target) return std::nullopt;
    std::string_view text = *target;
    if (text.size() >= 2 && (text[0] == 'X' || text[0] == 'x') && text[1] == '\'') {
        if (text.size() != 35 || text.back() != '\'') return std::nullopt;
        Uuid::Bytes bytes{};
        for (std::size_t i = 0; i < 16; ++i) {
            int high = hexDigit(text[2 + 2 * i]);
            int low = hexDigit(text[3 + 2 * i]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        return Uuid(bytes);
    }
    if (text.size() > 1 && text.front() == '\'' && text.back() == '\'') {
        return Uuid::parse(*unquoted(text));
    }
    return std::nullopt;
}

std::optional<Fields> fieldTexts(std::string_view json) {
    // As the shared parser does: JSON never holds a raw NUL, and the parser would stop there.
    if (json.find('\0') != std::string_view::npos) return std::nullopt;
    if (std::optional<Fields> plain = plainFieldTexts(json)) return plain;
    FieldsReader reader;
    if (!Json::sax_parse(json.begin(), json.end(), &reader)) return std::nullopt;
    return std::move(reader.fields);
}

bool literalLess(std::string_view a, std::string_view b) {
    if (a == b) return false;
    if (a == "NULL") return true;
    if (b == "NULL") return false;
    if (!a.starts_with('\'') && !b.starts_with('\'')) {
        std::optional<double> x = decimalNumber(a);
        std::optional<double> y = decimalNumber(b);
        if (x && y) return *x < *y;
    }
    return textLess(plainText(a), plainText(b));
}

std::optional<std::string> unquoted(std::optional<std::string_view> target) {
    if (!target) return std::nullopt;
    std::string_view text = *target;
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
    std::string_view inner = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out.push_back(inner[i]);
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
}

std::optional<std::string> unit(std::string_view table, std::string_view field) {
    std::optional<std::string_view> view = unitView(table, field);
    if (!view) return std::nullopt;
    return std::string(*view);
}

FieldRow::FieldRow(Fields&& fields) {
    entries_.reserve(fields.size());
    for (auto& [name, text] : fields) entries_.emplace_back(name, std::move(text));
}

FieldRow::const_iterator FieldRow::find(std::string_view name) const {
    auto at = std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const value_type& entry, std::string_view wanted) { return entry.first < wanted; });
    return at != entries_.end() && at->first == name ? at : entries_.end();
}

const std::string& FieldRow::at(std::string_view name) const {
    auto found = find(name);
    if (found == end()) throw std::out_of_range("no field " + std::string(name));
    return found->second;
}

Fields FieldRow::toFields() const { return Fields(entries_.begin(), entries_.end()); }

Units units(std::string_view table, const Fields& fields) {
    std::vector<const std::string*> names;
    names.reserve(fields.size());
    bool ascii = true;
    for (const auto& entry : fields) {
        names.push_back(&entry.first);
        ascii = ascii && isAscii(entry.first);
    }
    // The map holds byte order already, which is text order for ASCII names.
    if (!ascii) {
        std::stable_sort(
            names.begin(), names.end(),
            [](const std::string* x, const std::string* y) { return textLess(*x, *y); });
    }
    Units result;
    for (const std::string* name : names) {
        std::optional<std::string_view> u = unitView(table, *name);
        if (!u) continue;
        // Most fields are their own unit and come in order: the end is the usual place.
        auto at = result.end();
        if (result.empty() || std::prev(at)->first != *u) {
            at = result.find(std::string(*u));
            if (at == result.end()) at = result.emplace_hint(result.end(), std::string(*u),
                                                             std::vector<std::string>{});
        } else {
            at = std::prev(at);
        }
        at->second.push_back(*name);
    }
    return result;
}

std::vector<std::string> fieldsOfUnit(std::string_view unitName, std::string_view table) {
    std::vector<std::string> fields;
    for (const UnitRule& rule : unitRules) {
        if (rule.table == table && rule.unit == unitName) {
            fields.emplace_back(rule.field);
        }
    }
    if (fields.empty()) fields.emplace_back(unitName);
    return fields;
}

Units changedUnits(const LoggedAction& action) {
    if (action.op == "delete") return {};
    return units(action.table, fieldTexts(action.fields).value_or(Fields{}));
}

}  // namespace quib::Settle
