// The log commands through `run`: the list's lines, filters, values and JSON, and the fold's
// sentences, holds and JSON.
#include "cli/commands/log/LogCommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/commands/log/LogCompact.hpp"
#include "cli/commands/log/LogList.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"

namespace quib::cli::testing {
namespace {

// Both ids are whole upper-case UUIDs that differ in the last digit alone, so a filter that looked
// at only the first part would mix up their records.
const std::string target = "0A1B2C3D-0000-4000-8000-00000000000A";
const std::string otherTarget = "0A1B2C3D-0000-4000-8000-00000000000B";

// Every test starts from a database that has its tables but no actions, then adds rows by hand
// through `action`. That lets the tests compare the whole output, because nothing else can appear
// in the list.
class LogCommands : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A zone away from UTC makes the conversion show: an action stored at 12:00 UTC must print
        // as 13:00.
        zone = "Europe/Berlin";
        // The log needs its tables: the first company makes the database.
        ok({"company", "add", "Acme"});
        auto app = writable();
        // Clears whatever the setup itself logged; a row left here would turn up in each expected
        // list.
        app->writer().execute("DELETE FROM action");
    }

    // One action as another Mac's receive leaves it.
    void action(const std::string& machine, std::int64_t seq, std::int64_t atWall,
                std::int64_t atCount, const std::string& id, const std::string& fields,
                std::optional<std::string> group = std::nullopt,
                std::optional<std::string> seen = std::nullopt) {
        auto app = writable();
        // The parse result is used unchecked, so `id` must be a whole, valid UUID. The row holds
        // its raw bytes as a blob, not the text.
        const Uuid uuid = *Uuid::parse(id);
        // A group or seen that is not given goes in as NULL, which is how a test gets an action
        // without them. Kind, table and op are the same for each row, so tests tell rows apart by
        // machine, number, time, target and fields.
        app->writer().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, seen) VALUES (?, ?, ?, ?, 'company.edit', ?, 'company', ?, 'update', ?, ?)",
            {machine, seq, atWall, atCount,
             group ? DatabaseValue(*group) : DatabaseValue(std::monostate{}),
             Blob(uuid.bytes().begin(), uuid.bytes().end()), fields,
             seen ? DatabaseValue(*seen) : DatabaseValue(std::monostate{})});
    }
};

// 2024-03-10 12:00 UTC, 13:00 in Berlin.
constexpr std::int64_t noon = 1710072000000;

// The order is wall time, then count, then machine, then number. A:3 is a minute earlier and leads
// despite its count of 5. Of the three at noon, A:2 and B:1 share count 0 and go by machine, and
// A:1 comes last because its count is 1, though its number is the lowest.
TEST_F(LogCommands, ListsOldestFirstWithTiesByKeyThenNumber) {
    action("B", 1, noon, 0, target, "{}");
    action("A", 2, noon, 0, target, "{}");
    action("A", 1, noon, 1, target, "{}");
    action("A", 3, noon - 60000, 5, otherTarget, R"({"name":"'Acme'"})");
    EXPECT_EQ(ok({"log"}), "2024-03-10 12:59  A:3  company.edit  " + otherTarget +
                               "  name=Acme\n"
                               "2024-03-10 13:00  A:2  company.edit  " +
                               target +
                               "\n"
                               "2024-03-10 13:00  B:1  company.edit  " +
                               target +
                               "\n"
                               "2024-03-10 13:00  A:1  company.edit  " +
                               target + "\n");
    EXPECT_EQ(ok({"log"}), ok({"log", "list"}));
}

TEST_F(LogCommands, ValuesPrintByTheirKind) {
    // These sit on either side of the limit: 40 characters print whole, while 41 are cut to the
    // first 37 plus three dots, 40 again. The z's start right after the cut, so none may show.
    const std::string text40(40, 'x');
    const std::string text41 = std::string(37, 'y') + "zzzz";
    // Each field value is an SQL literal held in a JSON string. A 16-byte blob prints as a UUID,
    // another blob as lower-case hex and an empty one as nothing; NULL prints as nil, and a
    // doubled quote inside text becomes one.
    action("A", 1, noon, 0, target,
           R"({"a":"X'0A1B2C3D000040008000000000000001'","b":"X'DEADBEEF'","c":"X''",)"
           R"("d":"NULL","e":"2.0","f":"-7","g":"')" +
               text40 + R"('","h":"')" + text41 + R"('","i":"'It''s'"})");
    EXPECT_EQ(ok({"log"}), "2024-03-10 13:00  A:1  company.edit  " + target +
                               "  a=0A1B2C3D-0000-4000-8000-000000000001 b=deadbeef c= d=nil "
                               "e=2.0 f=-7 g=" +
                               text40 + " h=" + std::string(37, 'y') + "... i=It's\n");

    // JSON keeps what the text line shortens or spells out: `h` comes whole, NULL is a real null,
    // and numbers are numbers rather than strings.
    const Json json = okJson({"log"});
    ASSERT_EQ(json.size(), 1u);
    const Json& fields = json[0]["fields"];
    EXPECT_TRUE(fields["d"].is_null());
    EXPECT_TRUE(fields["e"].is_number());
    EXPECT_EQ(fields["e"].get<double>(), 2.0);
    EXPECT_EQ(fields["f"].get<std::int64_t>(), -7);
    EXPECT_EQ(fields["h"].get<std::string>(), text41);
    EXPECT_EQ(fields["c"].get<std::string>(), "");
}

TEST_F(LogCommands, ALongTextIsCutByCharactersNotBytes) {
    // 41 flags, each two code points that make one character.
    std::string flags;
    // One flag takes 8 bytes in UTF-8, so the text is 41 characters but 82 code points and 328
    // bytes. Cutting by either smaller unit would keep fewer flags or split one.
    for (int i = 0; i < 41; ++i) flags += "\U0001F1E9\U0001F1EA";
    std::string cut;
    for (int i = 0; i < 37; ++i) cut += "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(LogList::Value(ColumnValue(flags)).text(), cut + "...");
    // 37 flags are 74 code points, over the limit if those were counted, yet the text comes back
    // without dots.
    EXPECT_EQ(LogList::Value(ColumnValue(cut)).text(), cut);
}

TEST_F(LogCommands, JsonCarriesEveryKeyAndLeavesAbsentOnesOut) {
    action("A", 1, noon, 0, target, "{}");
    action("A", 2, noon, 1, target, R"({"name":"'B'"})", "G1", R"({"A":1,"B":4})");
    const Json json = okJson({"log"});
    ASSERT_EQ(json.size(), 2u);
    // Comparing the whole object also proves that `group` and `seen` are missing, not null, when
    // the row has none. The time carries Berlin's offset.
    EXPECT_EQ(json[0], parseJson(R"({"id":"A:1","at":"2024-03-10T13:00:00+01:00","machine":"A",)"
                                 R"("kind":"company.edit","target":")" +
                                 target + R"(","table":"company","fields":{},"version":1})"));
    EXPECT_EQ(json[1]["group"], "G1");
    EXPECT_EQ(json[1]["seen"], parseJson(R"({"A":1,"B":4})"));
}

TEST_F(LogCommands, FiltersByRecordAndMachine) {
    action("A", 1, noon, 0, target, "{}");
    action("B", 1, noon, 1, target, "{}");
    action("A", 2, noon, 2, otherTarget, "{}");
    // Runs a command and returns the ids in the order the JSON lists them, so the checks below
    // cover order as well as choice.
    const auto ids = [&](std::vector<std::string> arguments) {
        std::vector<std::string> found;
        for (const Json& one : okJson(std::move(arguments))) found.push_back(one["id"]);
        return found;
    };
    std::string lower = target;
    // The cast matters because `tolower` is undefined for a negative `char`.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A record id matches in either case, since `target` is stored from upper-case text and asked
    // for in lower case. The machine key does not: "a" below finds nothing of "A".
    EXPECT_EQ(ids({"log", "--record", lower}), (std::vector<std::string>{"A:1", "B:1"}));
    EXPECT_EQ(ids({"log", "--machine", "A"}), (std::vector<std::string>{"A:1", "A:2"}));
    // Two filters together narrow the list: B:1 fails on the machine, A:2 on the record.
    EXPECT_EQ(ids({"log", "--machine", "A", "--record", target}),
              (std::vector<std::string>{"A:1"}));
    EXPECT_EQ(ids({"log", "--machine", "a"}), std::vector<std::string>{});
    EXPECT_EQ(ok({"log", "--machine", "nobody"}), "No actions.\n");
}

TEST_F(LogCommands, ARecordThatIsNoWholeIdIsRefusedBeforeReading) {
    // The first eight characters, 0A1B2C3D, begin both test ids, so a prefix could not name one
    // record. It is refused rather than answered with an empty list.
    const CLIResult result = run({"log", "--record", target.substr(0, 8)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("--record takes a record's id, as --ids or --json show "
                                        "it: 0A1B2C3D is not one."),
              std::string::npos)
        << result.standardError;
}

TEST_F(LogCommands, AnEmptyLogSaysSo) {
    EXPECT_EQ(ok({"log"}), "No actions.\n");
    EXPECT_EQ(okJson({"log"}), Json::array());
}

TEST_F(LogCommands, AnActionWhoseFieldsCannotBeReadFailsTheList) {
    // `[1]` is valid JSON but an array, not an object of fields. The command must fail with
    // nothing on standard output, so that a partial list is never taken for a whole one.
    action("A", 1, noon, 0, target, "[1]");
    const CLIResult result = run({"log"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
}

TEST_F(LogCommands, CompactWithNothingToFoldSaysSoInTextAndJson) {
    EXPECT_EQ(ok({"log", "compact"}), "Nothing to fold.\n");
    // The keys stay the same when nothing folds, with nulls and zeros for values, so a reader of
    // the JSON need not test for their presence.
    EXPECT_EQ(okJson({"log", "compact", "--dry-run"}),
              parseJson(R"({"compacted":false,"cut":null,"snapshot":null,"folded":0,"rows":0,)"
                        R"("frozen":0,"heldBy":[]})"));
}

// The fold's day is the log's, which runs on the system's clock.
class LogCompactRun : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        now = systemNow();
        // Minus 172800 seconds is two days back, which puts the first company's actions before the
        // latest midnight UTC and gives the fold something to take.
        environment["QUIB_CLOCK_SKEW_SECONDS"] = "-172800";
        ok({"company", "add", "Old"});
        // The skew has to go before the second write, or "New" would be dated two days back as
        // well.
        environment.erase("QUIB_CLOCK_SKEW_SECONDS");
        // Today's write tries no fold: the day's try was the first write's.
        ok({"company", "add", "New"});
    }
    std::int64_t snapshots() const {
        return openDatabase()->writer().scalarInteger("SELECT COUNT(*) FROM log_snapshot");
    }
};

TEST_F(LogCompactRun, ADryRunSaysWhatARealRunThenDoes) {
    // The dry run must come first, since the real run uses up what there is to fold. Its text is
    // kept and compared at the end with one rebuilt from the real run's JSON.
    const std::string dry = ok({"log", "compact", "--dry-run"});
    EXPECT_TRUE(dry.starts_with("Would fold ")) << dry;
    // No snapshot row may exist yet: a dry run only reports.
    EXPECT_EQ(snapshots(), 0);

    const Json json = okJson({"log", "compact"});
    EXPECT_EQ(json["compacted"], true);
    EXPECT_TRUE(json["cut"].get<std::string>().ends_with("T00:00:00Z")) << json.dump();
    EXPECT_EQ(snapshots(), 1);
    // Puts the noun in the singular for exactly 1, as in "1 record", and adds an "s" for other
    // counts, 0 included.
    const auto counted = [&](const char* key, const std::string& word) {
        const auto count = json[key].get<std::int64_t>();
        return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
    };
    // The snapshot id is compared too, so both runs must arrive at the same one.
    EXPECT_EQ(dry, "Would fold " + counted("folded", "action") + " before " +
                       json["cut"].get<std::string>() + " into " + counted("rows", "record") +
                       ", snapshot " + json["snapshot"].get<std::string>() + ".\n");
}

TEST(LogCompactWords, SentencesAndHoldLines) {
    Compaction::Result folded;
    // Milliseconds for 2024-03-10 00:00 UTC, the same moment as the text in `cut`.
    folded.cut = Instant(std::chrono::milliseconds(1710028800000));
    folded.snapshot = "00000000-1A2B-43C4-8D5E-018BCFE56800";
    folded.folded = 1;
    folded.rows = 1;
    const std::string cut = "2024-03-10T00:00:00Z";
    EXPECT_EQ(LogCompact::sentence(folded, cut, false),
              "Folded 1 action before 2024-03-10T00:00:00Z into 1 record, snapshot "
              "00000000-1A2B-43C4-8D5E-018BCFE56800.");
    folded.folded = 2;
    folded.rows = 3;
    // A non-zero `frozen` adds a second sentence. It follows the dry-run flag like the first:
    // "would freeze" here, "froze" for the real run below.
    folded.frozen = 1;
    EXPECT_EQ(LogCompact::sentence(folded, cut, true),
              "Would fold 2 actions before 2024-03-10T00:00:00Z into 3 records, snapshot "
              "00000000-1A2B-43C4-8D5E-018BCFE56800. Copies of 1 agent entry would freeze.");
    folded.frozen = 2;
    EXPECT_TRUE(
        LogCompact::sentence(folded, cut, false).ends_with(" Copies of 2 agent entries froze."));

    Compaction::Result refused;
    refused.failure = "the fold would change 1 record";
    // With a failure set, the sentence gives that text and no line for the hold; the reason
    // `guardFailed` shows up only in the JSON.
    refused.heldBy = {{std::nullopt, std::nullopt, Compaction::Reason::guardFailed}};
    EXPECT_EQ(LogCompact::sentence(refused, std::nullopt, false),
              "Not folded: the fold would change 1 record. Quib tries again tomorrow.");
    const Json json = LogCompact::toJson(refused, std::nullopt);
    EXPECT_EQ(json["failure"], "the fold would change 1 record");
    EXPECT_EQ(json["heldBy"],
              parseJson(R"([{"machine":null,"name":null,"reason":"guardFailed"}])"));

    Compaction::Result held;
    // One line follows for each hold, in this order. A machine goes by its name, or without one by
    // the first eight characters of its key, here 3F2A5B7C. With neither, the name is empty and
    // leaves the three spaces that open the third line. The last reason speaks of this Mac and
    // names no machine.
    held.heldBy = {
        {"3F2A5B7C-1111-4000-8000-000000000001", "Desk Mac", Compaction::Reason::noActionSince},
        {"3F2A5B7C-1111-4000-8000-000000000001", std::nullopt, Compaction::Reason::joining},
        {std::nullopt, std::nullopt, Compaction::Reason::notSeen},
        {std::nullopt, std::nullopt, Compaction::Reason::syncOff}};
    EXPECT_EQ(LogCompact::sentence(held, std::nullopt, false),
              "Nothing to fold yet:\n"
              "  Desk Mac has written nothing here since the midnight UTC.\n"
              "  3F2A5B7C's first work is in the folder and not here yet: it is joining.\n"
              "   had not seen all of it when it next wrote.\n"
              "  Sync is off: this Mac folds again once it syncs, or after `quib-cli logsync "
              "leave`.");

    Compaction::Result notWorth;
    notWorth.heldBy = {{std::nullopt, std::nullopt, Compaction::Reason::notWorth}};
    // The dry-run flag is true here and was false for the holds above, yet the heading is the
    // same: with nothing folded there is no "Would".
    EXPECT_EQ(LogCompact::sentence(notWorth, std::nullopt, true),
              "Nothing to fold yet:\n"
              "  Too little is new since the last snapshot to be worth another yet.");
    EXPECT_EQ(LogCompact::toJson(notWorth, std::nullopt)["heldBy"],
              parseJson(R"([{"machine":null,"name":null,"reason":"notWorth"}])"));
}

}  // namespace
}  // namespace quib::cli::testing
