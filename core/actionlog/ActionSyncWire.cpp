/*
 * Carries one logged action between the forms it takes: JSON text from a peer, a database row, and
 * a LoggedAction. Input passes through the constructor from Values, which puts the machine key and
 * the seen map into canonical form, so wires built from different sources can be compared. On the
 * way out, toJson and appendEncoded must describe the same members, and bindInsert and
 * insertArguments must give the same values in the same order. A new member therefore has to be
 * added to each of these, and to fromJson and loggedAction.
 */
#include "actionlog/ActionSyncWire.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "actionlog/BatchReader.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib::ActionSync {

namespace {

// An absent map and an empty one both become nullopt, so the two cannot make otherwise equal wires
// differ.
std::optional<SeenMap> canonicalSeen(const std::optional<SeenMap>& seen) {
    if (!seen || seen->empty()) return std::nullopt;
    return seenMaximum(seenPairs(*seen));
}

// Returns a pointer into `json`, or null when the key is missing. A member that is present but
// null is still returned, and the callers decide what that means.
const Json* wireMember(const Json& json, const char* key) {
    auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

// Only a missing member is refused here. One that is null gets through and then fails the type
// check of wireInteger, wireText or wireFlag.
const Json& requiredWireMember(const Json& json, const char* key) {
    const Json* value = wireMember(json, key);
    if (value == nullptr) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is missing");
    }
    return *value;
}

// A peer's number is taken only as a JSON integer the 64-bit range holds: a fraction or
// a number written with an exponent is refused, never cut or cast.
std::int64_t wireInteger(const Json& value, const std::string& key) {
    if (value.is_number_integer()) {
        // The JSON library keeps integers above the signed range as unsigned, and reading one as
        // signed would wrap it to a negative number. So 9223372036854775807 is taken and
        // 9223372036854775808 refused; negative numbers are stored as signed and skip this test.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodeError(key, "the member \"" + key + "\" is too large");
        }
        return value.get<std::int64_t>();
    }
    throw JsonDecodeError(key, "the member \"" + key + "\" is not a whole number");
}

std::string wireText(const Json& value, const char* key) {
    if (!value.is_string()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

bool wireFlag(const Json& value, const char* key) {
    if (!value.is_boolean()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not true or false");
    }
    return value.get<bool>();
}

// A missing member and a null one both read as absent, but a value of another type is still an
// error.
std::optional<std::string> optionalWireText(const Json& json, const char* key) {
    const Json* value = wireMember(json, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return wireText(*value, key);
}

// An absent text becomes SQL NULL, which keeps it apart from an empty text.
DatabaseValue wireColumn(const std::optional<std::string>& text) {
    if (!text) return std::monostate{};
    return *text;
}

}  // namespace

// `values` is taken by value, so its texts can be moved into the members. The machine key and the
// seen map are the two that are rebuilt instead of taken over as they come.
Wire::Wire(Values values)
    : machine(canonicalMachineKey(values.machine)),
      seq(values.seq),
      atWall(values.atWall),
      atCount(values.atCount),
      kind(std::move(values.kind)),
      group(std::move(values.group)),
      table(std::move(values.table)),
      target(values.target),
      op(std::move(values.op)),
      fields(std::move(values.fields)),
      background(values.background),
      seen(canonicalSeen(values.seen)),
      version(values.version),
      groupEnd(values.groupEnd),
      origin(std::move(values.origin)),
      saw(std::move(values.saw)) {}

// A copy made to be moved from: one list of the fields for both.
Wire::Wire(const LoggedAction& action) : Wire(LoggedAction(action)) {}

// Hands over to the constructor from Values, so the canonical forms are made in one place.
// ActionSync::seen is written out in full because a plain `seen` would find the member inside this
// class.
Wire::Wire(LoggedAction&& action)
    : Wire(Values{.machine = std::move(action.machine),
                  .seq = action.seq,
                  .atWall = action.atWall,
                  .atCount = action.atCount,
                  .kind = std::move(action.kind),
                  .group = std::move(action.group),
                  .table = std::move(action.table),
                  .target = action.target,
                  .op = std::move(action.op),
                  .fields = std::move(action.fields),
                  .background = action.background,
                  .seen = ActionSync::seen(action.seen),
                  .version = action.version,
                  .groupEnd = action.groupEnd,
                  .origin = std::move(action.origin),
                  .saw = std::move(action.saw)}) {}

Wire Wire::fromRow(const Row& row) {
    return Wire(LoggedAction::fromRow(row));
}

// Throws at the first member that is missing or of the wrong type, naming it in the error. Members
// it does not know are never looked at, so they cause no error.
Wire Wire::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "an action must be an object");
    Values values;
    values.machine = wireText(requiredWireMember(json, "machine"), "machine");
    values.seq = wireInteger(requiredWireMember(json, "seq"), "seq");
    values.atWall = wireInteger(requiredWireMember(json, "atWall"), "atWall");
    values.atCount = wireInteger(requiredWireMember(json, "atCount"), "atCount");
    values.kind = wireText(requiredWireMember(json, "kind"), "kind");
    values.group = optionalWireText(json, "group");
    values.table = wireText(requiredWireMember(json, "table"), "table");
    const std::string target = wireText(requiredWireMember(json, "target"), "target");
    // The text must parse as an id here; later steps use only the parsed form, and toJson writes
    // the id's own text and not the peer's spelling.
    std::optional<Uuid> id = Uuid::parse(target);
    if (!id) throw JsonDecodeError("target", "\"" + target + "\" is not an id");
    values.target = *id;
    values.op = wireText(requiredWireMember(json, "op"), "op");
    values.fields = wireText(requiredWireMember(json, "fields"), "fields");
    values.background = wireFlag(requiredWireMember(json, "background"), "background");
    if (const Json* seen = wireMember(json, "seen"); seen != nullptr && !seen->is_null()) {
        if (!seen->is_object())
            throw JsonDecodeError("seen", "the member \"seen\" is not an object");
        SeenMap map;
        // Errors inside the map are reported under "seen", not under the machine key whose number
        // was wrong.
        for (const auto& [key, seq] : seen->items()) map[key] = wireInteger(seq, "seen");
        values.seen = std::move(map);
    }
    values.version = wireInteger(requiredWireMember(json, "version"), "version");
    // Three states are kept apart: true, false, and not given at all. Only the last leaves
    // `groupEnd` empty.
    if (const Json* end = wireMember(json, "groupEnd"); end != nullptr && !end->is_null()) {
        values.groupEnd = wireFlag(*end, "groupEnd");
    }
    values.origin = optionalWireText(json, "origin");
    values.saw = optionalWireText(json, "saw");
    return Wire(std::move(values));
}

Wire Wire::decode(std::string_view text) {
    // The plain form is read straight from the text; anything else goes through the
    // document, which refuses with the exact error.
    if (std::optional<Wire> read = BatchReader::wire(text)) return std::move(*read);
    return fromJson(parseJson(text));
}

// Absent members are left out instead of written as null. `fields` goes out as a JSON string, not
// as a nested object, which is how fromJson expects it.
Json Wire::toJson() const {
    Json json = Json::object();
    json["machine"] = machine;
    json["seq"] = seq;
    json["atWall"] = atWall;
    json["atCount"] = atCount;
    json["kind"] = kind;
    if (group) json["group"] = *group;
    json["table"] = table;
    json["target"] = target.text();
    json["op"] = op;
    json["fields"] = fields;
    json["background"] = background;
    if (seen) {
        Json map = Json::object();
        for (const auto& [key, number] : *seen) map[key] = number;
        json["seen"] = std::move(map);
    }
    json["version"] = version;
    if (groupEnd) json["groupEnd"] = *groupEnd;
    if (origin) json["origin"] = *origin;
    if (saw) json["saw"] = *saw;
    return json;
}

// Starts from an empty string; to join several wires in one buffer, appendEncoded can be called
// directly, as it only adds to `out`.
std::string Wire::encoded() const {
    std::string out;
    appendEncoded(out);
    return out;
}

// The order of the blocks below is part of the format, so a new member has to go in at its sorted
// place and not at the end.
void Wire::appendEncoded(std::string& out) const {
    // The members in the byte order of their keys, as a document's writer sorts them, each
    // value by the writer's own string and number rules.
    constexpr JsonStringEscapes escapes{.slashes = true};
    const auto number = [&out](std::int64_t value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer
        // always suffices and the result of to_chars needs no check.
        std::array<char, 24> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        out.append(digits.data(), written.ptr);
    };
    const auto text = [&out, escapes](std::string_view value) {
        appendJsonString(out, value, escapes);
    };
    out += R"({"atCount":)";
    number(atCount);
    out += R"(,"atWall":)";
    number(atWall);
    out += R"(,"background":)";
    out += background ? "true" : "false";
    out += R"(,"fields":)";
    text(fields);
    if (group) {
        out += R"(,"group":)";
        text(*group);
    }
    // Tests whether a value is given, not whether it is true: a groupEnd of false is written out
    // too.
    if (groupEnd) {
        out += R"(,"groupEnd":)";
        out += *groupEnd ? "true" : "false";
    }
    out += R"(,"kind":)";
    text(kind);
    out += R"(,"machine":)";
    text(machine);
    out += R"(,"op":)";
    text(op);
    if (origin) {
        out += R"(,"origin":)";
        text(*origin);
    }
    if (saw) {
        out += R"(,"saw":)";
        text(*saw);
    }
    // "seen" sorts before "seq" because they first differ at their third and fourth letters, where
    // e comes before q.
    if (seen) {
        // A map's keys come in the same byte order as a document's.
        out += R"(,"seen":{)";
        bool firstKey = true;
        for (const auto& [key, known] : *seen) {
            if (!firstKey) out += ',';
            firstKey = false;
            text(key);
            out += ':';
            number(known);
        }
        out += '}';
    }
    out += R"(,"seq":)";
    number(seq);
    out += R"(,"table":)";
    text(table);
    out += R"(,"target":)";
    text(target.text());
    out += R"(,"version":)";
    number(version);
    out += '}';
}

// An empty map gives nullopt and never "{}", so the column holds NULL whenever nothing was seen.
std::optional<std::string> Wire::seenText() const {
    if (!seen || seen->empty()) return std::nullopt;
    // writeJson's bytes for the map, written straight: every held and moved wire writes it.
    std::string out;
    // An estimate of 48 bytes a pair plus the two braces. A low guess only costs a further
    // allocation.
    out.reserve(seen->size() * 48 + 2);
    out += '{';
    for (const auto& [key, number] : *seen) {
        // The opening brace alone makes the size 1, so the first pair gets no comma. Two pairs
        // give {"A":3,"B":7}.
        if (out.size() > 1) out += ',';
        appendJsonString(out, key, {.slashes = true});
        out += ':';
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        out.append(digits.data(), end.ptr);
    }
    out += '}';
    return out;
}

// The positions 1 to 16 must match the order of insertArguments, as both fill the same columns.
void Wire::bindInsert(Statement& statement) const {
    // The wire's own texts are read where they stand: every caller runs the insert before
    // the wire changes, and a long receive binds a million of them.
    const auto optionalText = [&](int position, const std::optional<std::string>& text) {
        if (text) {
            statement.bindInPlace(position, *text);
        } else {
            // NULL is bound explicitly because SQLite keeps earlier bindings when a statement is
            // reset, and a reused insert would otherwise store the previous wire's text.
            statement.bind(position, nullptr);
        }
    };
    statement.bindInPlace(1, machine).bind(2, seq).bind(3, atWall).bind(4, atCount);
    statement.bindInPlace(5, kind);
    optionalText(6, group);
    statement.bindInPlace(7, table).bind(8, target).bindInPlace(9, op).bindInPlace(10, fields);
    statement.bind(11, std::int64_t{background ? 1 : 0});
    // This text is made here and is gone after the block, so it is not bound in place as the
    // wire's own members are.
    if (std::optional<std::string> seenAs = seenText()) {
        statement.bind(12, *seenAs);
    } else {
        statement.bind(12, nullptr);
    }
    statement.bind(13, version);
    // NULL, 0 and 1 stand for not given, false and true, the same three states fromJson keeps
    // apart.
    if (groupEnd) {
        statement.bind(14, std::int64_t{*groupEnd ? 1 : 0});
    } else {
        statement.bind(14, nullptr);
    }
    optionalText(15, origin);
    optionalText(16, saw);
}

// The list form of bindInsert, which owns copies of the texts and so does not depend on the wire
// staying alive.
std::vector<DatabaseValue> Wire::insertArguments() const {
    const Uuid::Bytes& bytes = target.bytes();
    std::vector<DatabaseValue> arguments;
    arguments.reserve(16);
    arguments.emplace_back(machine);
    arguments.emplace_back(seq);
    arguments.emplace_back(atWall);
    arguments.emplace_back(atCount);
    arguments.emplace_back(kind);
    arguments.push_back(wireColumn(group));
    arguments.emplace_back(table);
    // The id is stored as its raw bytes in a blob, not as its text form.
    arguments.emplace_back(Blob(bytes.begin(), bytes.end()));
    arguments.emplace_back(op);
    arguments.emplace_back(fields);
    arguments.emplace_back(std::int64_t{background ? 1 : 0});
    arguments.push_back(wireColumn(seenText()));
    arguments.emplace_back(version);
    if (groupEnd) {
        arguments.emplace_back(std::int64_t{*groupEnd ? 1 : 0});
    } else {
        arguments.emplace_back(std::monostate{});
    }
    arguments.push_back(wireColumn(origin));
    arguments.push_back(wireColumn(saw));
    return arguments;
}

LoggedAction Wire::loggedAction() const {
    // What the row of insertArguments reads back as, without making the row: a rejoin turns
    // a whole folder of wires into actions.
    LoggedAction action;
    action.machine = machine;
    action.seq = seq;
    action.atWall = atWall;
    action.atCount = atCount;
    action.kind = kind;
    action.group = group;
    action.table = table;
    action.target = target;
    action.op = op;
    action.fields = fields;
    action.background = background;
    // The map goes back to text, the form a LoggedAction holds, and it is the canonical map that
    // is written. An action turned into a wire and back can therefore differ from the original in
    // its seen text.
    action.seen = seenText();
    action.version = version;
    action.groupEnd = groupEnd;
    action.origin = origin;
    action.saw = saw;
    return action;
}

}  // namespace quib::ActionSync

// Leaving out members such as `kind` and `op` does no harm to lookups: wires equal in all members
// still hash alike, and those that differ only in a skipped member merely share a hash.
std::size_t std::hash<quib::ActionSync::Wire>::operator()(
    const quib::ActionSync::Wire& wire) const noexcept {
    // Wires of one log differ in machine and seq almost always; the rest only settles ties.
    std::size_t seed = std::hash<std::string>{}(wire.machine);
    // The shifts bring in the seed so far, so the order of the calls counts: the same numbers in
    // `seq` and `atWall` swapped round generally give another hash.
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::int64_t>{}(wire.seq));
    mix(std::hash<std::int64_t>{}(wire.atWall));
    mix(std::hash<std::int64_t>{}(wire.atCount));
    mix(std::hash<std::string>{}(wire.fields));
    mix(std::hash<quib::Uuid>{}(wire.target));
    return seed;
}
