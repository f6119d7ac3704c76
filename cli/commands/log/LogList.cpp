/*
 * Lists the actions of the log, optionally limited to one record or one machine, as one line of
 * text each or as JSON. LogList::run copies the logged actions into Output values inside a single
 * read, and both forms are made from those copies afterwards. Each stored column value becomes a
 * Value, which turns blobs into readable text and knows how to print itself in either form. Text
 * replies shorten long values; JSON carries them whole.
 */
#include "cli/commands/log/LogList.hpp"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSync.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OneLineText.hpp"
#include "database/Database.hpp"
#include "model/GraphemeCount.hpp"

namespace quib::cli {

namespace {

// Writes two digits per byte, high half first, so the byte 0x3F becomes "3f" and leading zeros are
// kept.
std::string hexText(const Blob& blob) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(blob.size() * 2);
    for (const std::uint8_t byte : blob) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// The shortest decimal that reads back as the same double, marked as a real.
std::string realText(double value) {
    // A stored 90 comes out of to_chars as "90" and is given ".0", so it cannot be mistaken for an
    // integer. 0.5 and 1e+30 already show that they are reals, and infinities and NaN are left as
    // they are.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Counted in graphemes, not bytes, so a cut does not split a character the reader sees as one.
constexpr std::size_t longestShownText = 40;

}  // namespace

// Blobs do not survive as a type of their own: one that Uuid::fromBlob accepts becomes the id's
// text, and another becomes hex. From here on both are handled as strings.
LogList::Value::Value(const ColumnValue& stored) {
    if (const auto* integer = std::get_if<std::int64_t>(&stored)) {
        value = *integer;
    } else if (const auto* real = std::get_if<double>(&stored)) {
        value = *real;
    } else if (const auto* text = std::get_if<std::string>(&stored)) {
        value = *text;
    } else if (const auto* blob = std::get_if<Blob>(&stored)) {
        if (const auto id = Uuid::fromBlob(*blob)) {
            value = id->text();
        } else {
            value = hexText(*blob);
        }
    } else {
        value = std::monostate{};
    }
}

std::string LogList::Value::text() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value)) return realText(*real);
    if (const auto* text = std::get_if<std::string>(&value)) {
        // Cut first, then kept on one line: a text another Mac wrote cannot break the line
        // or steer the terminal.
        if (graphemeCount(*text) <= longestShownText) return oneLineText(*text);
        // Keeps 37 graphemes and adds three dots, so a shortened value is 40 long, the same as the
        // longest one shown whole.
        return oneLineText(graphemePrefix(*text, longestShownText - 3)) + "...";
    }
    return "nil";
}

// Strings are given in full here, without the cut and the one-line treatment that text() applies.
// A missing value becomes null.
Json LogList::Value::toJson() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return nullptr;
}

// The kind of value counts too: the integer 1 and the real 1.0 are different, while two missing
// values are equal.
bool operator==(const LogList::Value& a, const LogList::Value& b) {
    // The variant compares reals with ==, so a NaN equals nothing, itself included.
    return a.value == b.value;
}

// Takes what it needs from the action by value, since run keeps these after the actions themselves
// are gone.
LogList::Output::Output(const LoggedAction& action)
    : id(action.id()),
      at(action.at()),
      machine(action.machine),
      kind(action.kind),
      target(action.target.text()),
      table(action.table),
      group(action.group),
      version(action.version) {
    for (const auto& [name, stored] : ActionLog::fieldValues(action)) {
        fields.emplace(name, Value(stored));
    }
    // When the seen data cannot be turned into a clock, `seen` stays empty and toJson leaves its
    // key out.
    if (auto clock = ActionSync::seen(action.seen)) {
        seen = std::map<std::string, std::int64_t>(clock->begin(), clock->end());
    }
}

Json LogList::Output::toJson(std::string_view zoneId) const {
    Json fieldsJson = Json::object();
    for (const auto& [name, value] : fields) fieldsJson[name] = value.toJson();
    Json json{{"id", id},
              {"at", jsonDate(at, zoneId)},
              {"machine", machine},
              {"kind", kind},
              {"target", target},
              {"table", table},
              {"fields", fieldsJson},
              {"version", version}};
    // Unlike a null field value, an absent group or clock has no key at all.
    if (group) json["group"] = *group;
    if (seen) json["seen"] = *seen;
    return json;
}

// Two spaces separate the columns and one space the fields, as in "name=Website version=2" at the
// end. An action without fields ends after its target, with no trailing spaces.
std::string LogList::line(const Output& output, const Calendar& calendar) {
    std::string text = dateTimeText(output.at, calendar) + "  " + output.id + "  " + output.kind +
                       "  " + output.target;
    std::string fields;
    // The map keeps its names in plain byte order.
    for (const auto& [name, value] : output.fields) {
        if (!fields.empty()) fields += ' ';
        fields += name + "=" + value.text();
    }
    if (!fields.empty()) text += "  " + fields;
    return text;
}

CommandOutput LogList::run(CLIContext& context, const std::optional<std::string>& record,
                           const std::optional<std::string>& machine) {
    std::optional<Uuid> target;
    if (record) {
        // Parsed before the database is read, so a malformed id is a usage error rather than an
        // empty list.
        target = Uuid::parse(*record);
        if (!target) {
            throw CLIError::usage("--record takes a record's id, as --ids or --json show it: " +
                                  *record + " is not one.");
        }
    }
    std::vector<Output> outputs;
    // The actions live only inside this block; what is kept from it is the converted outputs.
    context.db->read([&] {
        const std::vector<LoggedAction> actions =
            ActionLog::actions(context.db->writer(), target, machine);
        outputs.reserve(actions.size());
        for (const LoggedAction& action : actions) outputs.emplace_back(action);
    });
    CommandOutput output;
    for (const Output& one : outputs) {
        if (!output.text.empty()) output.text += '\n';
        output.text += line(one, context.calendar);
    }
    // The text and this test must come before the next statement, which moves `outputs` away. With
    // no actions the text says so, while the JSON is an empty array.
    if (outputs.empty()) output.text = "No actions.";
    output.json = [outputs = std::move(outputs)](std::string_view zoneId) {
        Json array = Json::array();
        for (const Output& one : outputs) array.push_back(one.toJson(zoneId));
        return array;
    };
    return output;
}

}  // namespace quib::cli
