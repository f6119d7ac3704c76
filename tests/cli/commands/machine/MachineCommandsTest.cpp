// The machine commands through `run`: the list's lines and JSON, renaming, forgetting with
// its question and stopped timers, their refusals, hostile names from other Macs, and the
// rejoin line the list and status end with.
#include "cli/commands/machine/MachineCommands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "cli/CommandFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "services/DataServices.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

// The three made-up keys in these tests share the start 3F2A, so a shorter start such as 3F2A5
// names this one alone while deskMac begins 3F2A9. The first eight characters are the short form
// the list prints.
const std::string oldMac = "3F2A5B7C-1111-4000-8000-000000000001";
const std::string deskMac = "3F2A91C0-2222-4000-8000-000000000002";
// The list ends with this sentence as it stands, while status puts "Notice: " in front of it.
const std::string forgottenSentence =
    "This Mac was forgotten on another Mac. What you do here stays here until it rejoins. "
    "(quib-cli machine rejoin)";

// The text must parse, milliseconds included, because the result is dereferenced without a check.
Instant storedAt(const std::string& text) {
    return *parseStoredInstant(text);
}

// The device table holds a machine's id as raw bytes, while log_seq and a time entry's deviceKey
// take the same key as text. Only device() needs this conversion.
DatabaseValue keyBlob(const std::string& key) {
    const Uuid id = *Uuid::parse(key);
    return Blob(id.bytes().begin(), id.bytes().end());
}

// Other Macs exist here only as rows: device() names one, seen() gives it a last activity and
// runningOn() gives it a timer. Each helper opens its own writable handle and drops it on return,
// and the tests then look at the same data folder through the commands. A machine that gets no
// seen() counts as never seen.
class MachineCommands : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // settingsStore() opens this same path with ".plist" added, so a setting changed there
        // reaches the commands.
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite").string();
        // A fixed clock makes "away 30 days or more" and the expected times repeatable.
        now = storedAt("2024-03-10 12:00:00.000");
        ok({"company", "add", "Acme"});
        ok({"project", "add", "Website", "-c", "Acme"});
        // Read after the commands above have written to the folder, since the key is dereferenced
        // and must exist by now.
        here = *openDatabase()->deviceKey();
    }

    // Replaces the row if the key has one already, which is how a test names this Mac or marks it
    // forgotten. With a forgottenAt the row also gets a forgottenSeq of 0; without one both
    // columns are null.
    void device(const std::string& key, const std::string& name,
                std::optional<std::string> forgottenAt = std::nullopt) {
        auto app = writable();
        app->write([&] {
            // The row is written under an action of its own, so tests that compare actionCount()
            // take their first count after their device() calls.
            ActionScope::scope(app->writer(), ActionKind::machineAnnounce, [&] {
                app->writer().execute(
                    "INSERT OR REPLACE INTO device(id, name, forgottenAt, forgottenSeq, createdAt, "
                    "updatedAt) VALUES (?, ?, ?, ?, '2024-01-01 00:00:00.000', "
                    "'2024-01-01 00:00:00.000')",
                    {keyBlob(key), name,
                     forgottenAt ? DatabaseValue(*forgottenAt) : DatabaseValue(std::monostate{}),
                     forgottenAt ? DatabaseValue(std::int64_t{0})
                                 : DatabaseValue(std::monostate{})});
            });
        });
    }
    // The last thing a machine did, as its sequence mark records it.
    void seen(const std::string& key, const std::string& wall) {
        // Written outside any action scope. The time goes in as the bare tick count of Instant,
        // not as the text the device row uses for its times.
        auto app = writable();
        app->write([&] {
            app->writer().execute(
                "INSERT OR REPLACE INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 4, ?)",
                {key, storedAt(wall).time_since_epoch().count()});
        });
    }
    // Leaves endedAt unset, which is what makes the entry a running timer. It takes the first
    // project fetched, which is General and not the Website added in SetUp, so the forget test
    // expects "Acme · General".
    Uuid runningOn(const std::string& key, const std::string& start) {
        auto app = writable();
        Database& db = app->writer();
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.projectId = fetchRecords<Project>(db).front().id;
        entry.startedAt = storedAt(start);
        // The key ties the timer to the other Mac; forgetting that Mac finds and ends its timers
        // by it.
        entry.deviceKey = key;
        entry.createdAt = entry.updatedAt = entry.startedAt;
        app->write([&] {
            ActionScope::scope(db, ActionKind::entryStart, [&] { insertRecord(db, entry); });
        });
        return entry.id;
    }
    UserDefaults settingsStore() const { return UserDefaults::file(root / "suite.plist"); }
    // Compared before and after a command to show that a refusal or a rename to the same name
    // recorded nothing.
    std::size_t actionCount() const { return actions().size(); }

    std::string here;
    std::vector<std::string> asked;
    // Replaces the prompt with a fixed answer and keeps each question. The list is not cleared
    // between calls, so asked.back() is the latest question and asked.size() shows whether a
    // command asked at all. Until this is called, forget without -y is refused because there is no
    // one to ask.
    void answering(bool yes) {
        confirm = [this, yes](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    }
};

TEST_F(MachineCommands, ListsThisMacFirstWithWhenEachWasLastSeen) {
    device(here, "Desk Mac");
    device(oldMac, "Old MacBook");
    seen(oldMac, "2024-02-01 08:00:00.000");  // 38 days before now
    device(deskMac, "");
    const std::string text = ok({"machine", "list"});
    // Only the start of this Mac's line is compared, as its last seen time comes from the commands
    // SetUp ran.
    const std::string own = "Desk Mac  (this machine)  last seen ";
    ASSERT_EQ(text.rfind(own, 0), 0u) << text;
    EXPECT_NE(
        text.find("\nOld MacBook  last seen 2024-02-01 08:00  away 30 days or more  3F2A5B7C\n"),
        std::string::npos)
        << text;
    // An empty name shows as "Unnamed" with the short key, and a machine never seen is not called
    // away.
    EXPECT_NE(text.find("\nUnnamed (3F2A91C0)  never seen  3F2A91C0\n"), std::string::npos) << text;
    // The group without a subcommand gives the list.
    EXPECT_EQ(ok({"machine"}), text);

    const Json json = okJson({"machine", "list"});
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["here"], true);
    EXPECT_EQ(json[0]["name"], "Desk Mac");
    EXPECT_EQ(
        json[1],
        parseJson(R"({"key": ")" + oldMac +
                  R"(", "name": "Old MacBook", "here": false, "lastSeen": "2024-02-01T08:00:00Z",
                        "forgotten": false, "away": true, "earlierKeys": []})"));
    // JSON leaves out name and lastSeen when there are none; the "Unnamed" wording belongs to the
    // text output.
    EXPECT_EQ(json[2], parseJson(R"({"key": ")" + deskMac +
                                 R"(", "here": false, "forgotten": false, "away": false,
                                 "earlierKeys": []})"));
}

TEST_F(MachineCommands, RenamesAndSaysWhenTheNameIsTheSame) {
    device(oldMac, "");
    seen(oldMac, "2024-03-02 17:41:00.000");
    // The start of a key matches in any case. In the new name the line break becomes a space and
    // the outer spaces go, so "  Desk\nMac " is stored as "Desk Mac".
    EXPECT_EQ(run({"machine", "rename", "3f2a5b7c", "  Desk\nMac "}),
              (CLIResult{0, "Renamed Unnamed (3F2A5B7C) to Desk Mac.\n", ""}));
    // Taken after the first rename, so the equal count below shows that renaming to the same name
    // writes no action.
    const std::size_t written = actionCount();
    EXPECT_EQ(run({"machine", "rename", "desk mac", "Desk Mac"}),
              (CLIResult{0, "Desk Mac already has that name.\n", ""}));
    EXPECT_EQ(actionCount(), written);
    const Json json = okJson({"machine", "rename", "Desk Mac", "Old MacBook"});
    EXPECT_EQ(json["name"], "Old MacBook");
    EXPECT_EQ(json["lastSeen"], "2024-03-02T17:41:00Z");

    // "here" is matched in any case too. This Mac was given no name in this test, so only the
    // start of the answer is checked.
    EXPECT_EQ(ok({"machine", "rename", "HERE", "Studio"}).rfind("Renamed ", 0), 0u);
    EXPECT_EQ(ok({"machine", "rename", "Here", "Studio"}), "Studio already has that name.\n");
}

TEST_F(MachineCommands, RefusalsWithTheirTextsAndExitCodes) {
    device(oldMac, "Old MacBook");
    // Two machines with one name force the refusal that asks for more of the key.
    device(deskMac, "Old MacBook");
    device(here, "Studio");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    // A machine that matches nothing exits with 2, the other refusals with 1. " here" with its
    // leading space is not trimmed into "here" and so matches nothing. "\n \n" is empty once
    // cleaned, and 61 characters is one over the limit.
    const Case cases[] = {
        {{"machine", "rename", "nothing", "X"},
         2,
         "error: No machine matches \"nothing\".\n  Studio\n  Old MacBook\n  Old MacBook\n"},
        {{"machine", "rename", "old macbook", "X"},
         1,
         "error: \"old macbook\" names more than one machine; give more of its key.\n"
         "  Old MacBook 3F2A5B7C\n  Old MacBook 3F2A91C0\n"},
        {{"machine", "rename", " here", "X"},
         2,
         "error: No machine matches \" here\".\n  Studio\n  Old MacBook\n  Old MacBook\n"},
        {{"machine", "rename", "3F2A5", "\n \n"}, 1, "error: A machine needs a name\n"},
        {{"machine", "rename", "3F2A5", std::string(61, 'x')},
         1,
         "error: A machine's name is at most 60 characters\n"},
        {{"machine", "forget", "here"},
         1,
         "error: Studio is the machine you are on; it cannot be forgotten here.\n"},
        {{"machine", "forget", "3F2A5"},
         1,
         "error: Nothing was forgotten: stdin is not a terminal, so there is no one to ask. Add "
         "--yes (-y) to forget it without being asked.\n"},
    };
    // Holds for the whole table and for the declined question after it: none of them may add an
    // action.
    const std::size_t before = actionCount();
    for (const Case& c : cases) {
        const CLIResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[2] << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.error) << c.arguments[2];
    }
    // With someone to ask who says no, the error is the short one, without the hint about --yes.
    answering(false);
    EXPECT_EQ(run({"machine", "forget", "3F2A5"}),
              (CLIResult{1, "", "error: Nothing was forgotten.\n"}));
    EXPECT_EQ(actionCount(), before);

    // Row sync on: another Mac is neither renamed nor forgotten; this one still is renamed,
    // and forgetting it is refused for being this Mac.
    settingsStore().setBool("iCloudSyncEnabled", true);
    const std::string rowSync =
        "error: Row sync, the older iCloud sync (sync.enabled), is on: another Mac cannot be "
        "forgotten or renamed from here, since forgetting it would end its running timer "
        "through iCloud. Nothing was changed.\n";
    EXPECT_EQ(run({"machine", "rename", "3F2A5", "X"}), (CLIResult{1, "", rowSync}));
    EXPECT_EQ(run({"machine", "forget", "3F2A5", "-y"}), (CLIResult{1, "", rowSync}));
    // Being this Mac is checked before row sync, so the text is the same as in the table above.
    EXPECT_EQ(run({"machine", "forget", "here", "-y"}).standardError,
              "error: Studio is the machine you are on; it cannot be forgotten here.\n");
    EXPECT_EQ(ok({"machine", "rename", "here", "Desk"}), "Renamed Studio to Desk.\n");
}

TEST_F(MachineCommands, ForgetAsksEndsItsTimersAndNamesThem) {
    device(oldMac, "Old MacBook");
    seen(oldMac, "2024-03-09 18:00:00.000");
    // Two different starts, so the equal ends below can only come from the last seen time of
    // 18:00.
    const Uuid first = runningOn(oldMac, "2024-03-09 16:00:00.000");
    const Uuid second = runningOn(oldMac, "2024-03-09 17:00:00.000");
    answering(true);
    const CLIResult result = run({"machine", "forget", "Old MacBook"});
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Forget Old MacBook? Its 2 running timers end at the last thing it did. "
                         "This cannot be undone. [y/N] "}));
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput,
              "Forgot Old MacBook. Stopped: Acme \u00B7 General; Acme \u00B7 General.\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(endOf(first), storedAt("2024-03-09 18:00:00.000"));
    EXPECT_EQ(endOf(second), storedAt("2024-03-09 18:00:00.000"));

    // A forgotten machine is still found by its plain name, though it is shown with "(forgotten)"
    // after it. Forgetting it again succeeds without a question, so asked stays at one.
    EXPECT_EQ(run({"machine", "forget", "old macbook"}),
              (CLIResult{0, "Old MacBook (forgotten) is forgotten already.\n", ""}));
    EXPECT_EQ(asked.size(), 1u);
    const Json again = okJson({"machine", "forget", oldMac});
    EXPECT_EQ(again["stopped"], Json::array());
    EXPECT_EQ(again["machine"]["forgotten"], true);

    // One timer, then none; with -y nothing is asked.
    device(deskMac, "Spare");
    // This Mac has no seen() call, so there is no last activity to end the timer at and it ends at
    // its own start, 09:00, with no length.
    runningOn(deskMac, "2024-03-10 09:00:00.000");
    // Declining keeps the timer running for the -y run below. That run succeeds although the
    // prompt would still answer no, which shows -y does not consult it.
    answering(false);
    (void)run({"machine", "forget", "Spare"});
    EXPECT_EQ(asked.back(),
              "Forget Spare? Its running timer ends at the last thing it did. This cannot be "
              "undone. [y/N] ");
    const Json json = okJson({"machine", "forget", "Spare", "-y"});
    ASSERT_EQ(json["stopped"].size(), 1u);
    EXPECT_EQ(json["stopped"][0]["onAnotherMac"], true);
    EXPECT_EQ(json["stopped"][0]["machine"], "Spare (forgotten)");
    EXPECT_EQ(json["stopped"][0]["endedAt"], "2024-03-10T09:00:00Z");  // never seen: its start

    const std::string third = "3F2A0000-3333-4000-8000-000000000003";
    device(third, "Idle one");
    (void)run({"machine", "forget", "Idle one"});
    // With no running timer the sentence about timers is left out.
    EXPECT_EQ(asked.back(), "Forget Idle one? This cannot be undone. [y/N] ");
}

TEST_F(MachineCommands, HostileNamesShowOnOneLineAndWholeInJSON) {
    // An escape sequence, a line break and more length than rename would accept, put straight into
    // the row as another Mac's name could arrive.
    const std::string hostile = "Evil\x1b[2J\n" + std::string(300, 'x');
    device(oldMac, hostile);
    const std::string text = ok({"machine", "list"});
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    const std::size_t lineStart = text.find("Evil");
    ASSERT_NE(lineStart, std::string::npos);
    EXPECT_NE(text.find("3F2A5B7C", lineStart), std::string::npos);
    // The short key must come before the next line break after the name, so the break inside the
    // name cannot split the machine's line in two.
    EXPECT_LT(text.find("3F2A5B7C", lineStart), text.find('\n', lineStart)) << text;
    // JSON gives the stored name unchanged, escape character and all.
    EXPECT_EQ(okJson({"machine", "list"})[1]["name"], hostile);

    // The answer quotes the old name, so it has to be cleaned there as well; its single line break
    // is the one that ends the line.
    const CLIResult renamed = run({"machine", "rename", "3F2A5B7C", "Tidy"});
    EXPECT_EQ(renamed.standardOutput.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(renamed.standardOutput.begin(), renamed.standardOutput.end(), '\n'), 1);
    // The first machine is called Tidy by now, so a second hostile name is needed for the list of
    // machines in the no-match error.
    device(deskMac, hostile);
    const CLIResult missing = run({"machine", "forget", "nothing"});
    EXPECT_EQ(missing.standardError.find('\x1b'), std::string::npos);
}

TEST_F(MachineCommands, TheRejoinLineEndsTheListAndStatus) {
    EXPECT_EQ(okJson({"status"})["needsRejoin"], nullptr);
    {
        auto app = writable();
        PathState state;
        // The entry is under this Mac's own key, which makes status report "behind".
        state.behind = {{here, PathState::Behind{3, 0, std::nullopt}}};
        app->write([&] { writePathChecks(app->writer(), true, state); });
    }
    EXPECT_EQ(okJson({"status"})["needsRejoin"], "behind");
    {
        auto app = writable();
        // Empties the state again, so that the "forgotten" answer below comes from the device row
        // alone.
        app->write([&] { writePathChecks(app->writer(), true, PathState{}); });
    }
    device(here, "Desk Mac", "2024-03-01 00:00:00.000");
    const std::string status = ok({"status"});
    EXPECT_NE(status.find("\n\nNotice: " + forgottenSentence + "\n"), std::string::npos) << status;
    EXPECT_EQ(okJson({"status"})["needsRejoin"], "forgotten");
    const std::string list = ok({"machine", "list"});
    const std::string ending = "\n\n" + forgottenSentence + "\n";
    // Keeps the subtraction below from wrapping around when the output is shorter than the
    // expected ending.
    ASSERT_GE(list.size(), ending.size());
    EXPECT_EQ(list.substr(list.size() - ending.size()), ending) << list;
    // The sentence is for the text output only; the JSON array holds just the one machine.
    EXPECT_EQ(okJson({"machine", "list"}).size(), 1u);
}

TEST_F(MachineCommands, HelpGivesTheGroupsTexts) {
    const std::string help = ok({"machine", "--help"});
    // Fragments are searched for instead of comparing the whole help, but the spacing inside each
    // example line has to match exactly.
    for (const char* line : {"List the machines Quib knows, rename, forget or rejoin.",
                             "quib-cli machine [<subcommand>]",
                             "  quib-cli machine rename here \"Desk Mac\"   # this machine",
                             "  quib-cli machine rejoin --dry-run        # when the others moved "
                             "on from this one"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n---\n" << help;
    }
    const std::string rename = ok({"machine", "rename", "--help"});
    EXPECT_NE(rename.find("The machine: here, its name, its key or the start of"),
              std::string::npos)
        << rename;
    EXPECT_NE(rename.find("At most 60 characters, on one line."), std::string::npos);
    EXPECT_NE(ok({"machine", "forget", "--help"}).find("  quib-cli machine forget 3F2A -y"),
              std::string::npos);
    const std::string rejoin = ok({"machine", "rejoin", "--help"});
    for (const char* line :
         {"Say what a rejoin would do, and write nothing.", "Rejoin without asking first.",
          "  quib-cli machine rejoin --dry-run", "  quib-cli machine rejoin -y --json"}) {
        EXPECT_NE(rejoin.find(line), std::string::npos) << line << "\n---\n" << rejoin;
    }
}

}  // namespace
}  // namespace quib::cli::testing
