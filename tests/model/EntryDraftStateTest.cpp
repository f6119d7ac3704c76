/*
 * Checks how an edit in progress on a time entry is compared with values stored in the meantime. A
 * state is built from the fields as loaded and, optionally, the fields now stored, while the
 * user's draft is handed in with each call. stale names the units where draft and stored both left
 * the loaded values and disagree. keepMine settles a unit inside the state, reload settles it by
 * writing to the draft, and banner puts the stored values into words.
 */
#include "model/EntryDraftState.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/Calendar.hpp"

namespace quib {
namespace {

using modeltest::at;

class EntryDraftStateTest : public ::testing::Test {
protected:
    Uuid site = Uuid::random();
    Uuid todo = Uuid::random();
    Uuid other = Uuid::random();
    EntryFields loaded{site, todo, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
                       "note"};
    Calendar utc = Calendar::utc();
};

// The draft differs from the loaded start, yet with no stored fields there is nothing to disagree
// with, so every query comes back empty and every change does nothing.
TEST_F(EntryDraftStateTest, WithoutStoredFieldsEverythingIsNeutral) {
    EntryDraftState state(loaded);
    EntryFields draft = loaded;
    draft.startedAt = at("2025-03-10 08:00:00.000");
    EXPECT_TRUE(state.stale(draft).empty());
    EXPECT_FALSE(state.banner({EntryUnit::start}, std::nullopt, utc, "en_GB"));
    const EntryDraftState before = state;
    // reload may write to the fields it is given, so it gets a copy and draft stays as the
    // expected value.
    EntryFields unchanged = draft;
    state.reload({EntryUnit::start}, unchanged);
    state.keepMine({EntryUnit::start});
    EXPECT_EQ(state, before);
    EXPECT_EQ(unchanged, draft);
}

TEST_F(EntryDraftStateTest, StaleOnlyWhereBothSidesChangedAndDisagree) {
    struct Row {
        std::string name;
        EntryFields draft;
        EntryFields stored;
        std::vector<EntryUnit> stale;
    };
    // Each call starts from a new copy of loaded, so a row differs from it only by its own change.
    auto with = [&](auto change) {
        EntryFields fields = loaded;
        change(fields);
        return fields;
    };
    // Two sides agree when they fall in the same whole second: 09:15:00.000 and 09:15:00.700 both
    // left the loaded 09:00, but the start is not stale.
    const std::vector<Row> rows{
        {"user left it alone",
         loaded,
         with([&](EntryFields& f) {
             // Start, end and project all change on the stored side. The untouched draft still
             // makes none of them stale.
             f.startedAt = at("2025-03-10 09:30:00.000");
             f.endedAt.reset();
             f.projectId = other;
         }),
         {}},
        {"both moved the start apart",
         with([&](EntryFields& f) { f.startedAt = at("2025-03-10 09:15:00.000"); }),
         with([&](EntryFields& f) { f.startedAt = at("2025-03-10 09:30:00.000"); }),
         {EntryUnit::start}},
        {"same whole second",
         with([&](EntryFields& f) { f.startedAt = at("2025-03-10 09:15:00.000"); }),
         with([&](EntryFields& f) { f.startedAt = at("2025-03-10 09:15:00.700"); }),
         {}},
        {"draft running, stored ended later",
         with([&](EntryFields& f) { f.endedAt.reset(); }),
         with([&](EntryFields& f) { f.endedAt = at("2025-03-10 10:05:00.000"); }),
         {EntryUnit::end}},
        {"to-do cleared here, changed there",
         with([&](EntryFields& f) { f.planItemId.reset(); }),
         with([&](EntryFields& f) { f.planItemId = other; }),
         {EntryUnit::place}},
        {"notes are in no unit",
         with([&](EntryFields& f) { f.note = "mine"; }),
         with([&](EntryFields& f) { f.note = "theirs"; }),
         {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EntryDraftState(loaded, row.stored).stale(row.draft), row.stale) << row.name;
    }
}

TEST_F(EntryDraftStateTest, ReloadAndKeepMineResolveTheUnits) {
    EntryFields stored = loaded;
    stored.startedAt = at("2025-03-10 09:30:00.000");
    EntryFields draft = loaded;
    draft.startedAt = at("2025-03-10 09:15:00.000");

    // keepMine gets no draft, so the 09:15 start cannot change. The unit stops being stale through
    // the state alone.
    EntryDraftState keep(loaded, stored);
    keep.keepMine({EntryUnit::start});
    EXPECT_TRUE(keep.stale(draft).empty());
    EXPECT_EQ(draft.startedAt, at("2025-03-10 09:15:00.000"));

    // This case must follow the keepMine one, because reload overwrites the shared draft's start,
    // 09:15 becoming 09:30.
    EntryDraftState take(loaded, stored);
    take.reload({EntryUnit::start}, draft);
    EXPECT_EQ(draft.startedAt, stored.startedAt);
    EXPECT_TRUE(take.stale(draft).empty());

    // stopped moves the end of the baseline, here from the loaded 10:00 to 11:00, even though the
    // stored fields still say 10:00.
    EntryDraftState stop(loaded, stored);
    stop.stopped(at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(stop.baseline.endedAt, at("2025-03-10 11:00:00.000"));
}

TEST_F(EntryDraftStateTest, BannerWordsTheStoredValuesInTheGivenOrder) {
    EntryFields stored = loaded;
    stored.startedAt = at("2025-03-10 09:41:00.000");
    // A stored entry without an end is worded as "running" instead of a time.
    stored.endedAt.reset();
    EntryDraftState state(loaded, stored);
    EXPECT_EQ(state.banner({EntryUnit::start}, std::nullopt, utc, "en_GB"),
              "Start changed to 09:41 while you had this open.");
    // The order of the list decides the order of the phrases, and only the first begins with a
    // capital.
    EXPECT_EQ(state.banner({EntryUnit::end, EntryUnit::start}, std::nullopt, utc, "en_GB"),
              "End changed to running and start changed to 09:41 while you had this open.");
    // The stored place equals the loaded one here, so banner words the units it is given without
    // checking that they changed.
    EXPECT_EQ(state.banner({EntryUnit::place}, std::nullopt, utc, "en_GB"),
              "Moved while you had this open.");
    stored.endedAt = at("2025-03-10 10:30:00.000");
    EntryDraftState ended(loaded, stored);
    EXPECT_EQ(ended.banner({EntryUnit::start, EntryUnit::end, EntryUnit::place},
                           std::string("Website"), utc, "en_GB"),
              "Start changed to 09:41 and end changed to 10:30 and moved to Website while you "
              "had this open.");
    // Without units there is no banner, even though the stored start and end differ from the
    // loaded ones.
    EXPECT_FALSE(ended.banner({}, std::nullopt, utc, "en_GB"));
}

// Names match exactly, including case, and an unknown or empty name gives no unit.
TEST_F(EntryDraftStateTest, UnitsByRawValue) {
    EXPECT_EQ(EntryUnits::named("place"), EntryUnit::place);
    EXPECT_EQ(EntryUnits::named("start"), EntryUnit::start);
    EXPECT_FALSE(EntryUnits::named("Place"));
    EXPECT_FALSE(EntryUnits::named(""));
}

}  // namespace
}  // namespace quib
