/*
 * Tests the notice that tells a user which time from this Mac was dropped in favour of another
 * machine. Items carry an entry, its title, the seconds lost and a kind, and the kind picks the
 * sentence. A notice words itself from its items, grows through adding, which returns a new
 * notice, and passes through storedText and readStored as JSON, where anything incomplete reads as
 * no notice.
 */
#include "actionlog/CutNotice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

using Kind = CutNotice::Item::Kind;

const Uuid firstId = *Uuid::parse("11111111-2222-3333-4444-555555555555");
// Has letters, unlike firstId, so it can show that an id in lower case reads as the same one.
const Uuid secondId = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

CutNotice::Item item(Uuid id, std::string title, std::int64_t seconds, Kind kind) {
    return CutNotice::Item{id, std::move(title), seconds, kind};
}

TEST(CutNotice, MinutesRoundHalvesAwayFromZeroAndShowHours) {
    struct Case {
        std::int64_t seconds;
        std::string text;
    };
    // Seconds are rounded to whole minutes before hours are split off: 3570 is 59.5 minutes,
    // becomes 60 and shows as "1 h" without a minutes part. Negative times round away from zero
    // too, -90 being -1.5 and so -2, and both parts carry the sign.
    const std::vector<Case> cases = {
        {29, "0 min"}, {30, "1 min"},    {89, "1 min"},        {90, "2 min"},
        {3570, "1 h"}, {3540, "59 min"}, {5400, "1 h 30 min"}, {7140, "1 h 59 min"},
        {7200, "2 h"}, {0, "0 min"},     {-90, "-2 min"},      {-5400, "-1 h -30 min"}};
    for (const Case& c : cases) EXPECT_EQ(CutNotice::minutes(c.seconds), c.text) << c.seconds;
}

TEST(CutNotice, ItemSentencesByKind) {
    struct Case {
        Kind kind;
        std::string plain;
        std::string named;
    };
    // moved and stopped share their wording. opposite names no time at all, so the 120 seconds
    // given below, 2 min elsewhere, don't show in it.
    const std::vector<Case> cases = {
        {Kind::moved, "asdf: 2 min from this Mac dropped",
         "asdf: 2 min from this Mac dropped (devbox's edit won)"},
        {Kind::stopped, "asdf: 2 min from this Mac dropped",
         "asdf: 2 min from this Mac dropped (devbox's edit won)"},
        {Kind::answered, "asdf: 2 min from this Mac dropped (by an answer)",
         "asdf: 2 min from this Mac dropped (devbox's answer won)"},
        {Kind::opposite, "asdf: stopped on both Macs at once; running on neither now",
         "asdf: stopped here and on devbox at once; running on neither now"},
    };
    for (const Case& c : cases) {
        const CutNotice::Item cut = item(firstId, "asdf", 120, c.kind);
        EXPECT_EQ(cut.line(), c.plain);
        EXPECT_EQ(cut.line("devbox"), c.named);
    }
}

TEST(CutNotice, OneItemIsItsOwnSentenceSeveralAreACountWithLines) {
    CutNotice one{"KEY", "devbox", {item(firstId, "asdf", 120, Kind::moved)}};
    EXPECT_EQ(one.text(), "asdf: 2 min from this Mac dropped (devbox's edit won)");
    EXPECT_TRUE(one.lines().empty());

    // With a second item the text turns into a count that names the machine, so the lines below it
    // use the plain form without the name.
    CutNotice two = one.adding({item(secondId, "Fix login bug", 5400, Kind::answered)});
    EXPECT_EQ(two.text(), "2 entries changed on devbox");
    EXPECT_EQ(two.lines(), (std::vector<std::string>{
                               "asdf: 2 min from this Mac dropped",
                               "Fix login bug: 1 h 30 min from this Mac dropped (by an answer)"}));

    // No items take the counting form as well; the single sentence is for exactly one.
    EXPECT_EQ((CutNotice{"KEY", "devbox", {}}).text(), "0 entries changed on devbox");
}

TEST(CutNotice, AddingAnEntryAlreadyListedSumsItsLossInItsPlace) {
    const CutNotice held{
        "KEY", "devbox", {item(firstId, "old", 60, Kind::moved), item(secondId, "b", 30, Kind::moved)}};
    // The entry with firstId is matched by id, not title: its loss becomes 60 + 90 = 150, title
    // and kind come from the newer item, and it keeps its position. An unknown id goes to the end.
    const CutNotice merged = held.adding(
        {item(firstId, "new", 90, Kind::answered), item(Uuid::random(), "c", 10, Kind::stopped)});
    ASSERT_EQ(merged.items.size(), 3u);
    EXPECT_EQ(merged.items[0], item(firstId, "new", 150, Kind::answered));
    EXPECT_EQ(merged.items[1], held.items[1]);
    EXPECT_EQ(merged.items[2].title, "c");
    EXPECT_EQ(merged.machineKey, "KEY");
    EXPECT_EQ(merged.machine, "devbox");
    // The notice it was made from is left as it was.
    EXPECT_EQ(held.items[0].secondsLost, 60);
}

TEST(CutNotice, StoredFormReadsBackAndRefusesWhatIsIncomplete) {
    // The quotes in the title must survive escaping, and an item with 0 seconds lost is stored
    // like the others.
    const CutNotice notice{"9D3F/KEY",
                           "Studio",
                           {item(firstId, "a \"quoted\" title", 61, Kind::opposite),
                            item(secondId, "b", 0, Kind::stopped)}};
    const std::string stored = notice.storedText();
    EXPECT_EQ(stored.find('\n'), std::string::npos);
    EXPECT_NE(stored.find("\"entryId\":\"11111111-2222-3333-4444-555555555555\""),
              std::string::npos)
        << stored;
    EXPECT_EQ(CutNotice::readStored(stored), notice);

    // Any order of members, and an id in lower case, read alike.
    EXPECT_EQ(CutNotice::readStored(R"({"items":[{"kind":"moved","secondsLost":5,"title":"t",)"
                                    R"("entryId":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}],)"
                                    R"("machine":"m","machineKey":"k"})"),
              (CutNotice{"k", "m", {item(secondId, "t", 5, Kind::moved)}}));

    // A notice of one item given as its members.
    const auto withItem = [](const std::string& members) {
        return R"({"machineKey":"k","machine":"m","items":[{)" + members + "}]}";
    };
    const std::string id = R"("entryId":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",)";
    // Proves that the helper and the id make a readable notice, so the refusals below come from
    // the one member that differs.
    ASSERT_TRUE(
        CutNotice::readStored(withItem(id + R"("title":"t","secondsLost":1,"kind":"moved")")));
    // Members must be present and of the right type: a number is no machine name, an object no
    // list of items, and 1.5 no whole count of seconds. An unknown kind or an entryId that isn't a
    // UUID refuses the whole notice, not just its item.
    const std::vector<std::string> unreadable = {
        "",
        "not json",
        R"({"machine":"m","items":[]})",
        R"({"machineKey":"k","machine":"m"})",
        R"({"machineKey":"k","machine":3,"items":[]})",
        R"({"machineKey":"k","machine":"m","items":{}})",
        withItem(R"("entryId":"x","title":"t","secondsLost":1,"kind":"moved")"),
        withItem(id + R"("title":"t","secondsLost":1,"kind":"lost")"),
        withItem(id + R"("title":"t","secondsLost":1.5,"kind":"moved")"),
        withItem(id + R"("title":"t","kind":"moved")"),
        withItem(id + R"("secondsLost":1,"kind":"moved")"),
    };
    for (const std::string& text : unreadable) {
        EXPECT_EQ(CutNotice::readStored(text), std::nullopt) << text;
    }
}

TEST(CutNotice, KindNamesAreExact) {
    // Stored notices hold kinds by name, so each name has to lead back to its own kind.
    for (Kind kind : {Kind::moved, Kind::stopped, Kind::answered, Kind::opposite}) {
        EXPECT_EQ(CutNotice::kindNamed(CutNotice::kindName(kind)), kind);
    }
    EXPECT_EQ(CutNotice::kindName(Kind::answered), "answered");
    EXPECT_EQ(CutNotice::kindNamed("Moved"), std::nullopt);
    EXPECT_EQ(CutNotice::kindNamed(""), std::nullopt);
}

}  // namespace
}  // namespace quib
