/*
 * Turns field values into SQL literals and reads a record's title back out of such literals.
 * sqlLiteral dispatches on the type a value holds and hands reals to realLiteral. cameBack asks
 * titleField which field names the record, looks that field up among the literal texts and strips
 * its quoting through Settle::unquoted. No state is kept between calls.
 */
#include "sync/RejoinValues.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <variant>

#include "actionlog/SettleRecords.hpp"

namespace quib::Rejoin {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a table added
// without a decision here.
std::optional<std::string_view> titleField(LoggedTable table) {
    switch (table) {
        case LoggedTable::company:
        case LoggedTable::project:
        case LoggedTable::repositoryLink:
            return "name";
        case LoggedTable::planItem:
            return "title";
        case LoggedTable::timeEntry:
            return "note";
        case LoggedTable::linkCopySkip:
        case LoggedTable::device:
        case LoggedTable::decision:
        case LoggedTable::snapshotHead:
            break;
    }
    return std::nullopt;
}

// Plain notation while the decimal exponent lies in [-4, 16), so that ordinary amounts
// read as written; a whole value keeps ".0" so that the literal stays a real.
std::string realLiteral(double value) {
    if (std::isnan(value)) return "NULL";  // SQLite stores no NaN: it reads back as NULL
    // 9e999 lies beyond the range of a double, so SQLite reads it back as infinity, for which it
    // has no literal of its own.
    if (std::isinf(value)) return value < 0 ? "-9e999" : "9e999";
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double, at most 17, so the buffer has room to spare.
    char scientific[64];
    auto [end, error] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                      std::chars_format::scientific);
    if (error != std::errc{}) return "NULL";
    std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t e = text.find('e');
    // From here the number is its bare digits and a decimal exponent: 1234.5 arrives as
    // "1.2345e+03" and becomes digits "12345" with exponent 3.
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int size = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        // The exponent has at least two digits: 1.5e-7 becomes "1.5e-07", and 1e16 becomes
        // "1e+16".
        if (size < 10) out += '0';
        return out + std::to_string(size);
    }
    // 0.00123 has digits "123" and exponent -3, so two zeros go between the point and the digits.
    if (exponent < 0) {
        return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // The number of digits before the point. For 1200 it is 4 while digits is "12", so two zeros
    // are added to give "1200.0"; 1234.5 is cut after four digits instead.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0') + ".0";
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace

CameBack cameBack(const ActionSync::Record& record,
                  const std::map<std::string, std::string>& fields) {
    CameBack back{.table = std::string(tableName(record.table)), .id = record.id, .title = {}};
    if (std::optional<std::string_view> field = titleField(record.table)) {
        // A field absent from the map leaves the title unset, just as for a table without a title
        // field.
        if (auto it = fields.find(std::string(*field)); it != fields.end()) {
            back.title = Settle::unquoted(it->second);
        }
    }
    return back;
}

std::string sqlLiteral(const DatabaseValue& value) {
    // std::visit compiles only if each alternative has an overload. Integers and reals stay apart:
    // 1 gives "1", 1.0 gives "1.0".
    struct Literal {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(double number) const { return realLiteral(number); }
        std::string operator()(const std::string& text) const {
            std::string out = "'";
            for (char c : text) {
                out += c;
                if (c == '\'') out += '\'';
            }
            return out + "'";
        }
        std::string operator()(const Blob& bytes) const {
            static constexpr char hex[] = "0123456789ABCDEF";
            std::string out = "X'";
            for (std::uint8_t byte : bytes) {
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
            return out + "'";
        }
    };
    return std::visit(Literal{}, value);
}

}  // namespace quib::Rejoin
