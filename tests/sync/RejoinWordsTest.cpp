/*
 * Pins the exact wording that a rejoin shows and the JSON form of its result. The sentence tests
 * put hand-built results through RejoinWords and compare whole strings, so a changed comma or
 * plural fails them. The JSON test writes a result, reads it back and then feeds in malformed
 * objects that must throw. The cases share one fixed id and one builder for successful results,
 * and nothing here touches a database or a folder.
 */
#include "sync/RejoinWords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/RejoinResult.hpp"

namespace quib::rejoinWordsTest {
namespace {

using Level = LevelNames::Level;
using Preset = LevelNames::Preset;

// Dereferenced while the program starts, so the text must parse as a UUID. The JSON test spells
// out the same text, upper case included.
const Uuid someId = *Uuid::parse("0A0B0C0D-1111-4222-8333-444455556666");

// Leaves failure unset and fixes the reason and both keys, so a case differs from another only in
// its counts and the records that came back.
Rejoin::Result rejoined(int reissued, int asked, std::vector<Rejoin::CameBack> back = {}) {
    Rejoin::Result result;
    result.rejoined = true;
    result.reason = Rejoin::Reason::forgotten;
    result.oldKey = "A";
    result.newKey = "B";
    result.reissued = reissued;
    result.asked = asked;
    result.cameBack = std::move(back);
    return result;
}

TEST(RejoinWordsTest, NoteForEachReason) {
    struct Case {
        Rejoin::Reason reason;
        const char* note;
    };
    const Case cases[] = {
        {Rejoin::Reason::forgotten,
         "This Mac was forgotten on another Mac. What you do here stays here until it rejoins."},
        {Rejoin::Reason::overtaken,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins."},
        {Rejoin::Reason::rivalLost,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins."},
        {Rejoin::Reason::behind,
         "This Mac's data differs from what it sent. Rejoin to go on syncing."},
    };
    // Two reasons share one text, so a failure prints the raw value to tell which of them broke.
    for (const auto& c : cases) {
        EXPECT_EQ(RejoinWords::note(c.reason), c.note) << Rejoin::rawValue(c.reason);
    }
}

TEST(RejoinSentenceTest, TheResultReadsAsOneSentence) {
    struct Case {
        const char* name;
        Rejoin::Result result;
        bool dryRun;
        std::string sentence;
    };
    // A count is named only when above zero and picks its own plural: 1 and 4 give "1 change sent
    // again, 4 questions". With nothing to list, the dry run ends in a full stop instead of a
    // colon. An empty title counts as no title, so the project with "" becomes "a project".
    const std::vector<Case> cases = {
        {"counts", rejoined(3, 1), false, "Rejoined. 3 changes sent again, 1 question."},
        {"counts, dry run", rejoined(3, 1), true,
         "Would rejoin: 3 changes sent again, 1 question."},
        {"nothing to count", rejoined(0, 0), false, "Rejoined."},
        {"nothing to count, dry run", rejoined(0, 0), true, "Would rejoin."},
        {"singular and plural", rejoined(1, 4), false,
         "Rejoined. 1 change sent again, 4 questions."},
        {"negative counts add nothing", rejoined(-1, -3), false, "Rejoined."},
        {"records back",
         rejoined(2, 0, {{"company", someId, "Acme"}, {"time_entry", someId, std::nullopt}}), false,
         "Rejoined. 2 changes sent again, 2 records came back. Back: Acme, an entry."},
        {"one record back", rejoined(0, 0, {{"project", someId, ""}}), true,
         "Would rejoin: 1 record came back. Back: a project."},
        {"nothing to rejoin", Rejoin::Result::nothing(), false, "Nothing to rejoin."},
        {"moved", Rejoin::Result::refused("moved"), false,
         "Not rejoined: the log kept changing while Quib worked it out. Nothing was changed."},
        {"full stops trimmed", Rejoin::Result::refused("..the folder. is needed."), true,
         "Not rejoined: the folder. is needed. Nothing was changed."},
        {"a refusal wins over counts",
         [] {
             // Keeps the counts 3 and 1 in place, so the expected sentence proves that they are
             // passed over once rejoined is false.
             Rejoin::Result r = rejoined(3, 1);
             r.rejoined = false;
             r.failure = "A file of this Mac's in the folder is not downloaded yet";
             return r;
         }(),
         false,
         "Not rejoined: A file of this Mac's in the folder is not downloaded yet. Nothing was "
         "changed."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RejoinWords::result(c.result, LevelNames::freelancer(), c.dryRun), c.sentence)
            << c.name;
    }
}

TEST(RejoinSentenceTest, ARecordWithoutATitleIsNamedByTheUsersLevelWords) {
    // The padding is deliberate: " Chore " must come out as "a Chore", and words that are blank
    // once trimmed must fall back to "to-do".
    const std::map<Level, LevelNames::Words> chores = {{Level::todo, {" Chore ", "Chores"}}};
    const std::map<Level, LevelNames::Words> blank = {{Level::todo, {" ", " "}}};
    struct Case {
        std::string table;
        Preset preset;
        std::map<Level, LevelNames::Words> custom;
        std::string label;
    };
    // Custom words count only under Preset::custom, which is why the freelancer case passes chores
    // and still expects "a to-do". The last four tables have no word of their own and share "a
    // record".
    const std::vector<Case> cases = {
        {"plan_item", Preset::creator, {}, "a task"},
        {"plan_item", Preset::custom, chores, "a Chore"},
        {"plan_item", Preset::custom, blank, "a to-do"},
        {"plan_item", Preset::freelancer, chores, "a to-do"},
        {"company", Preset::personal, {}, "a area"},
        {"company", Preset::creator, {}, "a channel"},
        {"project", Preset::creator, {}, "a video"},
        {"time_entry", Preset::creator, {}, "an entry"},
        {"device", Preset::freelancer, {}, "a record"},
        {"decision", Preset::freelancer, {}, "a record"},
        {"snapshot_head", Preset::freelancer, {}, "a record"},
        {"link_copy_skip", Preset::freelancer, {}, "a record"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RejoinWords::cameBackLabel({c.table, someId, std::nullopt}, c.preset, c.custom),
                  c.label)
            << c.table;
    }
    // A title stands by itself, with neither an article nor a level word, whatever the preset.
    EXPECT_EQ(RejoinWords::cameBackLabel({"company", someId, "Acme"}, Preset::personal, {}),
              "Acme");
}

TEST(RejoinSentenceTest, TheFixedTexts) {
    // The escape is one ellipsis character, not three full stops. The confirm text has none.
    EXPECT_EQ(RejoinWords::button, "Rejoin\u2026");
    EXPECT_EQ(RejoinWords::question, "Rejoin your other Macs?");
    EXPECT_EQ(RejoinWords::confirm, "Rejoin");
    EXPECT_EQ(RejoinWords::keeps,
              "Everything on this Mac is kept. What your other Macs never took goes to them "
              "again, and Quib may ask questions about what changed on both sides.");
}

TEST(RejoinResultTest, JsonCarriesAllEightKeysAndReadsBack) {
    const Rejoin::Result full = rejoined(2, 1, {{"company", someId, std::nullopt}});
    const Json json = full.toJson();
    // Compared as text, so the alphabetical key order counts, and so does writing an absent value
    // as null instead of dropping its key.
    EXPECT_EQ(writeJson(json),
              "{\"asked\":1,\"cameBack\":[{\"id\":\"0A0B0C0D-1111-4222-8333-444455556666\","
              "\"table\":\"company\",\"title\":null}],\"failure\":null,\"newKey\":\"B\","
              "\"oldKey\":\"A\",\"reason\":\"forgotten\",\"reissued\":2,\"rejoined\":true}");
    EXPECT_EQ(Rejoin::Result::fromJson(json), full);
    EXPECT_EQ(writeJson(Rejoin::Result::nothing().toJson()),
              "{\"asked\":0,\"cameBack\":[],\"failure\":null,\"newKey\":null,\"oldKey\":null,"
              "\"reason\":null,\"reissued\":0,\"rejoined\":false}");
    // Absent optionals read as absent; the counts are required.
    EXPECT_EQ(Rejoin::Result::fromJson(
                  parseJson(R"({"rejoined":false,"reissued":0,"asked":0,"cameBack":[]})")),
              Rejoin::Result::nothing());
    // In turn: a required count left out, a number where a boolean belongs, an unknown reason, and
    // an id that is no UUID. Parsing happens inside the expectation too, so a new case must be
    // well-formed JSON, or it passes without reaching fromJson.
    for (
        const char* bad :
        {R"({"rejoined":false,"asked":0,"cameBack":[]})",
         R"({"rejoined":1,"reissued":0,"asked":0,"cameBack":[]})",
         R"({"rejoined":true,"reason":"lost","reissued":0,"asked":0,"cameBack":[]})",
         R"({"rejoined":true,"reissued":0,"asked":0,"cameBack":[{"table":"company","id":"x"}]})"}) {
        EXPECT_ANY_THROW(Rejoin::Result::fromJson(parseJson(bad))) << bad;
    }
}

}  // namespace
}  // namespace quib::rejoinWordsTest
