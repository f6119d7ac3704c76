/*
 * Checks how a cut, time lost on this Mac to another machine's edit or answer, is turned into a
 * notice item, a group key and name, and a sentence for the user. Each test starts from cutOf and
 * changes only the fields that decide the outcome. The answering machine takes precedence over the
 * editing one for the group and the wording.
 */
#include "actionlog/ActionSyncCut.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quib {
namespace {

using CutKind = CutNotice::Item::Kind;

const std::string cutDevbox = "BBBBBBBB-0000-4000-8000-0000000000B2";
const std::string cutLaptop = "CCCCCCCC-0000-4000-8000-0000000000C3";

// The result is a plain cut: it leaves opposite, moved and answeredBy unset, so its item has the
// kind "stopped" and its group is devbox.
ActionSync::Cut cutOf(double secondsLost) {
    ActionSync::Cut cut;
    cut.entry.id = *Uuid::parse("0E000000-0000-4000-8000-000000000001");
    cut.title = "Fix login bug";
    cut.machineKey = cutDevbox;
    cut.machineName = "devbox";
    cut.secondsLost = secondsLost;
    return cut;
}

TEST(ActionSyncCutTest, TheItemsKindFollowsOppositeThenAnswerThenMove) {
    struct Case {
        std::string name;
        bool opposite;
        bool moved;
        bool answered;
        CutKind kind;
        std::string notice;
    };
    // Combined flags fix the precedence: opposite beats answered, and answered beats moved. A move
    // alone changes the kind but not the sentence, and an opposite cut that was also answered
    // names the laptop.
    const std::vector<Case> cases{
        {"plain", false, false, false, CutKind::stopped,
         "Fix login bug: 5 min from this Mac dropped (devbox's edit won)"},
        {"moved", false, true, false, CutKind::moved,
         "Fix login bug: 5 min from this Mac dropped (devbox's edit won)"},
        {"answered and moved", false, true, true, CutKind::answered,
         "Fix login bug: 5 min from this Mac dropped (laptop's answer won)"},
        {"opposite and answered", true, false, true, CutKind::opposite,
         "Fix login bug: stopped here and on laptop at once; running on neither now"},
        {"opposite", true, true, false, CutKind::opposite,
         "Fix login bug: stopped here and on devbox at once; running on neither now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionSync::Cut cut = cutOf(300);
        cut.opposite = c.opposite;
        cut.moved = c.moved;
        if (c.answered) {
            cut.answeredBy = cutLaptop;
            cut.answeredByName = "laptop";
        }
        const CutNotice::Item item = cut.item();
        EXPECT_EQ(item.kind, c.kind);
        EXPECT_EQ(item.entryId, cut.entry.id);
        EXPECT_EQ(item.title, "Fix login bug");
        EXPECT_EQ(item.secondsLost, 300);
        EXPECT_EQ(cut.groupKey(), c.answered ? cutLaptop : cutDevbox);
        EXPECT_EQ(cut.notice(), c.notice);
    }
}

TEST(ActionSyncCutTest, TheGroupIsTheAnsweringMachineAndANamelessOneIsAnotherMac) {
    ActionSync::Cut cut = cutOf(300);
    // Only the key is set, not answeredByName. The name must then fall back to "Another Mac" and
    // not to devbox, which would credit the wrong machine.
    cut.answeredBy = cutLaptop;
    EXPECT_EQ(cut.groupKey(), cutLaptop);
    EXPECT_EQ(cut.groupName(), "Another Mac");
    EXPECT_EQ(cut.notice(),
              "Fix login bug: 5 min from this Mac dropped (Another Mac's answer won)");

    cut.answeredBy.reset();
    EXPECT_EQ(cut.groupName(), "devbox");
    cut.machineName.reset();
    EXPECT_EQ(cut.groupKey(), cutDevbox);
    EXPECT_EQ(cut.groupName(), "Another Mac");
}

TEST(ActionSyncCutTest, TheLossIsRoundedToWholeSecondsHalvesAwayFromZero) {
    // Minutes come from the rounded seconds: 89.5 becomes 90 s, and 1.5 min is shown as 2, whereas
    // 89.4 becomes 89 s and shows 1. For 3900.4 the 3900 s are 65 min, shown as "1 h 5 min".
    const std::vector<std::tuple<double, std::int64_t, std::string>> cases{
        {89.5, 90, "2 min"},   {89.4, 89, "1 min"},         {120.0, 120, "2 min"},
        {3600.0, 3600, "1 h"}, {3900.4, 3900, "1 h 5 min"},
    };
    for (const auto& [lost, seconds, minutes] : cases) {
        SCOPED_TRACE(lost);
        const ActionSync::Cut cut = cutOf(lost);
        EXPECT_EQ(cut.item().secondsLost, seconds);
        EXPECT_EQ(cut.notice(),
                  "Fix login bug: " + minutes + " from this Mac dropped (devbox's edit won)");
    }
}

}  // namespace
}  // namespace quib
