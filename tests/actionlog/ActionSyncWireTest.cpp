/*
 * Checks the form in which a logged action travels between machines. A Wire is built from plain
 * values, peer JSON, a LoggedAction or a database row, and each route must bring machine keys to
 * one spelling and merge seen entries. Going out, it becomes compact JSON, a LoggedAction or
 * sixteen insert arguments, and the round trips must give back an equal Wire. Absent optional
 * members stay distinct from false or empty ones. The last test covers the receipt's starting
 * state and the texts of its refusal reasons.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/Row.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib::ActionSyncWireTest {
namespace {

using ActionSync::Wire;

// Both spell one UUID and differ only in letter case; the upper-case form is the one a Wire holds.
const std::string lowerKey = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const std::string upperKey = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const Uuid record = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Leaves the five optional members unset. The slash inside fields is what appears as \/ in the
// encoding test.
Wire::Values plainValues() {
    return {.machine = "memory",
            .seq = 7,
            .atWall = 1'700'000'000'000,
            .atCount = 2,
            .kind = "company.create",
            .table = "company",
            .target = record,
            .op = "insert",
            .fields = R"({"name":"'a/b'"})",
            .background = false};
}

// Sets all five optional members. Its keys are already in canonical form, so a round trip can be
// compared without allowing for changed keys.
Wire fullWire() {
    Wire::Values values = plainValues();
    values.group = "G1";
    values.seen = ActionSync::SeenMap{{"memory", 3}, {upperKey, 9}};
    values.groupEnd = true;
    values.origin = upperKey;
    values.saw = R"({"name":"'a'"})";
    return Wire(values);
}

// The members a peer writes when it leaves every optional one out.
Json plainJson() {
    return Json{{"machine", "memory"},
                {"seq", 7},
                {"atWall", 1'700'000'000'000},
                {"atCount", 2},
                {"kind", "k"},
                {"table", "company"},
                {"target", record.text()},
                {"op", "insert"},
                {"fields", "{}"},
                {"background", false},
                {"version", 1}};
}

// Runs each key through three constructions, because a route that skipped normalising would give
// one machine two identities. Names that are not UUIDs, such as "Laptop", keep their case.
TEST(ActionSyncWireTest, MachineKeysBecomeCanonical) {
    struct Case {
        std::string given;
        std::string held;
    };
    for (const Case& c : std::vector<Case>{{lowerKey, upperKey},
                                           {upperKey, upperKey},
                                           {"memory", "memory"},
                                           {"Laptop", "Laptop"}}) {
        Wire::Values values = plainValues();
        values.machine = c.given;
        EXPECT_EQ(Wire(values).machine, c.held) << c.given;
        Json json = plainJson();
        json["machine"] = c.given;
        EXPECT_EQ(Wire::fromJson(json).machine, c.held) << c.given;
        LoggedAction action = Wire(plainValues()).loggedAction();
        // The raw key is put in after the action is made, so only the constructor taking a
        // LoggedAction can normalise it.
        action.machine = c.given;
        EXPECT_EQ(Wire(action).machine, c.held) << c.given;
    }
}

TEST(ActionSyncWireTest, SeenKeysMergeAndAnEmptySeenIsAbsent) {
    struct Case {
        std::optional<ActionSync::SeenMap> given;
        std::optional<ActionSync::SeenMap> held;
    };
    // The two merge cases swap which spelling has the larger number. Keeping the first or the last
    // entry would give 3 in one of them; only taking the maximum gives 5 in both.
    const std::vector<Case> cases = {
        {ActionSync::SeenMap{}, std::nullopt},
        {ActionSync::SeenMap{{lowerKey, 3}, {upperKey, 5}}, ActionSync::SeenMap{{upperKey, 5}}},
        {ActionSync::SeenMap{{lowerKey, 5}, {upperKey, 3}}, ActionSync::SeenMap{{upperKey, 5}}},
        {ActionSync::SeenMap{{"memory", 1}}, ActionSync::SeenMap{{"memory", 1}}},
    };
    for (const Case& c : cases) {
        Wire::Values values = plainValues();
        values.seen = c.given;
        const Wire wire(values);
        EXPECT_EQ(wire.seen, c.held);
        Json json = plainJson();
        if (c.given) {
            // Creating the object before filling it makes the empty map travel as {} instead of as
            // a missing member, and {} too must be read as absent.
            json["seen"] = Json::object();
            for (const auto& [key, seq] : *c.given) json["seen"][key] = seq;
        }
        EXPECT_EQ(Wire::fromJson(json).seen, c.held);
    }
    const Wire empty(plainValues());
    EXPECT_FALSE(empty.toJson().contains("seen"));
    EXPECT_EQ(empty.seenText(), std::nullopt);
    // Index 11 is the seen column, which must hold NULL here and not the text {}.
    EXPECT_TRUE(isNull(empty.insertArguments()[11]));
}

TEST(ActionSyncWireTest, EncodesCompactWithSortedKeysAndEscapedSlashes) {
    // The fields and saw values travel as strings, so their inner quotes are escaped, while seen
    // is a nested object. Keys sort by byte, which puts "atCount" before "atWall" and the
    // upper-case UUID before "memory". A fixed order gives equal wires the same text.
    EXPECT_EQ(fullWire().encoded(),
              R"({"atCount":2,"atWall":1700000000000,"background":false,)"
              R"("fields":"{\"name\":\"'a\/b'\"}","group":"G1","groupEnd":true,)"
              R"("kind":"company.create","machine":"memory","op":"insert",)"
              R"("origin":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","saw":"{\"name\":\"'a'\"}",)"
              R"("seen":{"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE":9,"memory":3},"seq":7,)"
              R"("table":"company","target":"11111111-2222-4333-8444-555555555555","version":1})");
    EXPECT_EQ(fullWire().seenText(), R"({"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE":9,"memory":3})");
}

TEST(ActionSyncWireTest, JsonRoundTripsAndOptionalMembersStayAbsent) {
    EXPECT_EQ(Wire::decode(fullWire().encoded()), fullWire());

    const Wire plain = Wire::fromJson(plainJson());
    EXPECT_EQ(plain.group, std::nullopt);
    EXPECT_EQ(plain.seen, std::nullopt);
    EXPECT_EQ(plain.groupEnd, std::nullopt);
    EXPECT_EQ(plain.origin, std::nullopt);
    EXPECT_EQ(plain.saw, std::nullopt);
    const std::string text = plain.encoded();
    for (const char* key : {"\"group\"", "\"seen\"", "\"groupEnd\"", "\"origin\"", "\"saw\""}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    // An unset groupEnd must not come back as false: it has three states, and equality and the
    // insert arguments tell them apart.
    EXPECT_EQ(Wire::decode(text).groupEnd, std::nullopt);

    Json nulls = plainJson();
    // An explicit null in an optional member means the same as leaving it out.
    for (const char* key : {"group", "seen", "groupEnd", "origin", "saw"}) nulls[key] = nullptr;
    EXPECT_EQ(Wire::fromJson(nulls), plain);

    Json later = plainJson();
    // A higher version number is kept as sent, not refused or reset to 1.
    later["version"] = 2;
    EXPECT_EQ(Wire::fromJson(later).version, 2);
}

TEST(ActionSyncWireTest, MalformedPeerJsonFailsDecoding) {
    struct Case {
        std::string key;
        Json value;  // null: the member is left out
    };
    // Peer JSON is read more strictly than a stored seen text: 2.5 is refused here, where
    // ActionSync::seen would cut it to 2. Even 5.0 is refused for seq, booleans and numbers do not
    // stand in for each other, and 9223372036854775808 is one past the 64-bit limit.
    const std::vector<Case> cases = {
        {"background", nullptr},
        {"version", nullptr},
        {"machine", nullptr},
        {"target", nullptr},
        {"seq", 1.5},
        {"seq", 1e30},
        {"seq", 5.0},
        {"seq", "5"},
        {"seq", Json::parse("9223372036854775808")},
        {"atWall", Json::parse("18446744073709551615")},
        {"version", true},
        {"background", 1},
        {"target", "not-a-uuid"},
        {"target", record.lowerText() + "0"},
        {"fields", Json::object()},
        {"group", 3},
        {"groupEnd", "true"},
        {"seen", Json::array({1})},
        {"seen", Json{{"memory", 2.5}}},
        {"seen", Json{{"memory", "2"}}},
    };
    for (const Case& c : cases) {
        Json json = plainJson();
        if (c.value.is_null()) {
            json.erase(c.key);
        } else {
            json[c.key] = c.value;
        }
        try {
            Wire::fromJson(json);
            ADD_FAILURE() << c.key << " " << c.value.dump();
        } catch (const JsonDecodeError& error) {
            // The error names the top-level member, so a bad number inside seen is reported as
            // "seen" and not as "memory".
            EXPECT_EQ(error.key(), c.key) << c.value.dump();
        }
    }
    EXPECT_THROW(Wire::fromJson(Json::array()), JsonDecodeError);
    EXPECT_THROW(Wire::decode(R"({"seq":1)"), JsonParseError);
    // The brackets balance, so the grammar is satisfied; it is the depth of nesting that the
    // parser refuses.
    EXPECT_THROW(Wire::decode(std::string(100, '[') + std::string(100, ']')), JsonParseError);
    // A lower-case target is the same id.
    Json lower = plainJson();
    lower["target"] = record.lowerText();
    EXPECT_EQ(Wire::fromJson(lower).target, record);
}

TEST(ActionSyncWireTest, EqualityCoversEveryValue) {
    Wire other = fullWire();
    other.saw = R"({"name":"'b'"})";
    EXPECT_NE(other, fullWire());
    other = fullWire();
    other.groupEnd = false;
    EXPECT_NE(other, fullWire());
    // Equal wires must hash alike, or unordered containers would fail to find them.
    EXPECT_EQ(std::hash<Wire>{}(fullWire()), std::hash<Wire>{}(Wire(fullWire())));
}

TEST(ActionSyncWireTest, IdentityAndRoundTripThroughTheLog) {
    Wire::Values values = plainValues();
    values.machine = "A";
    EXPECT_EQ(Wire(values).id(), "A:7");

    for (const Wire& wire : {fullWire(), Wire(plainValues())}) {
        const LoggedAction action = wire.loggedAction();
        EXPECT_EQ(action.id(), wire.id());
        // The action holds seen as text and the wire holds it as a map, so the next check also
        // covers parsing that text back.
        EXPECT_EQ(action.seen, wire.seenText());
        EXPECT_EQ(Wire(action), wire);
        const std::vector<DatabaseValue> arguments = wire.insertArguments();
        ASSERT_EQ(arguments.size(), 16u);
        // The target is bound as the raw bytes of the UUID, not its text. Background, at index 10,
        // becomes integer 0, and groupEnd, at index 13, is NULL when unset, not 0.
        EXPECT_EQ(arguments[7], DatabaseValue(Blob(record.bytes().begin(), record.bytes().end())));
        EXPECT_EQ(arguments[10], DatabaseValue(std::int64_t{0}));
        EXPECT_EQ(arguments[13],
                  wire.groupEnd ? DatabaseValue(std::int64_t{1}) : DatabaseValue(std::monostate{}));
    }
}

TEST(ActionSyncWireTest, SeenTextIsTheMapAsTheJsonWriterWritesIt) {
    // Covers what a writer can get wrong: slashes, quotes, backslashes, control characters,
    // multi-byte UTF-8, a byte that is never valid UTF-8, and both ends of the 64-bit range.
    const std::vector<ActionSync::SeenMap> maps = {
        {{"memory", 3}, {upperKey, 9}},
        {{"a/b", 1}, {"quote\"d", -2}, {"back\\slash", 0}},
        {{std::string("tab\tand\x01"), std::numeric_limits<std::int64_t>::max()}},
        {{"caf\xc3\xa9", 5}, {"bad\xff", std::numeric_limits<std::int64_t>::min()}},
        {{"<&>", 12}},
    };
    for (const ActionSync::SeenMap& map : maps) {
        Wire::Values values = plainValues();
        values.seen = map;
        const Wire wire(values);
        Json json = Json::object();
        // Builds the expected text from the wire's own map, so it is compared after any merging of
        // keys.
        for (const auto& [key, seq] : *wire.seen) json[key] = seq;
        EXPECT_EQ(wire.seenText(), writeJson(json, {.pretty = false, .escapeSlashes = true}));
    }
}

TEST(ActionSyncWireTest, BoundInsertArgumentsAreTheInsertArguments) {
    Database db = Database::openInMemory();
    for (const Wire& wire : {fullWire(), Wire(plainValues())}) {
        // Selecting bare parameters hands the bound values back without needing a table.
        // Parameters count from 1 and columns from 0, so ?8 returns as column 7, the target.
        Statement statement = db.prepare(
            "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16");
        wire.bindInsert(statement);
        ASSERT_TRUE(statement.step());
        const std::vector<DatabaseValue> arguments = wire.insertArguments();
        for (int column = 0; column < 16; ++column) {
            EXPECT_EQ(statement.value(column), arguments[static_cast<std::size_t>(column)])
                << column;
        }
        statement.reset();
        // A wire made from an action it takes over is the wire made from a copy.
        LoggedAction action = wire.loggedAction();
        // The temporary copy is what the first wire takes over, which leaves action whole for the
        // second.
        EXPECT_EQ(Wire(LoggedAction(action)), Wire(action));
    }
}

TEST(ActionSyncWireTest, UnreadableSeenTextsFailTheWire) {
    LoggedAction action = Wire(plainValues()).loggedAction();
    action.seen = R"({"memory":"x"})";
    // The braces matter: as a statement, Wire(action); would declare a new variable named action
    // instead of converting the existing one.
    EXPECT_THROW(Wire{action}, ReplayError);
    action.seen = "{";
    EXPECT_THROW(Wire{action}, JsonParseError);
    // A row of the log reads the same columns.
    std::vector<std::string> names = {"machine",    "seq",  "atWall", "atCount", "kind",
                                      "grp",        "tbl",  "target", "op",      "fields",
                                      "background", "seen", "version"};
    std::vector<DatabaseValue> row = Wire(plainValues()).insertArguments();
    // The names follow the order of the insert arguments. Cutting the row to 13 values drops the
    // last three, groupEnd among them, and the row must still be readable without those columns.
    row.resize(names.size());
    row[11] = std::string("{\"memory\":4,\"" + lowerKey + "\":2}");
    const Wire read = Wire::fromRow(Row(names, row));
    EXPECT_EQ(read.seen, (ActionSync::SeenMap{{"memory", 4}, {upperKey, 2}}));
    row[11] = std::string("[]");
    EXPECT_THROW(Wire::fromRow(Row(names, row)), ReplayError);
    // Name and value are removed together so the row stays consistent. The column lost is version,
    // which is required, so the failure is a DatabaseError and not a ReplayError.
    names.pop_back();
    row.pop_back();
    EXPECT_THROW(Wire::fromRow(Row(names, row)), DatabaseError);
}

TEST(ActionSyncWireTest, ReceiptsStartEmptyAndReasonsReadTheirTexts) {
    const ActionSync::Receipt receipt;
    EXPECT_TRUE(receipt.applied.empty() && receipt.refused.empty() && receipt.cuts.empty());
    EXPECT_EQ(receipt.duplicates + receipt.waiting + receipt.replayed + receipt.kept, 0);
    EXPECT_FALSE(receipt.forgottenHere || receipt.rebuilt || receipt.overtakenHere);
    ActionSync::Receipt other;
    // One refused entry is enough to make two receipts unequal.
    other.refused.push_back({.id = "A:1", .reason = ActionSync::Reason::forgotten});
    EXPECT_NE(other, receipt);

    for (auto reason : {ActionSync::Reason::clash, ActionSync::Reason::forgotten,
                        ActionSync::Reason::overtaken}) {
        EXPECT_EQ(ActionSync::reasonNamed(ActionSync::reasonText(reason)), reason);
    }
    EXPECT_EQ(ActionSync::reasonText(ActionSync::Reason::overtaken), "overtaken");
    // Matching is exact, and an unknown text gives no reason instead of throwing.
    for (const char* text : {"Clash", "", "refused"}) {
        EXPECT_EQ(ActionSync::reasonNamed(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quib::ActionSyncWireTest
