/*
 * Checks the typed view of the stored defaults: how raw preferences become a DefaultsValues
 * snapshot, and how a live DefaultsSettings object keeps such values in step with a store and its
 * observers. Reading is strict, so a value of the wrong type or outside the choices gives the
 * default and not an error. Writing is less strict, since a setter stores what it is given and the
 * check comes on the next read. The tests also cover the calendar made from week start and zone,
 * the keys of report periods, and reloading after another store has written the same file.
 */
#include "settings/DefaultsValues.hpp"

#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "platform/PlistFile.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

using testing::TempFolder;

TEST(DefaultsValuesTest, EmptyStoreGivesTheDefaults) {
    auto values = DefaultsValues::read(UserDefaults::inMemory());
    EXPECT_EQ(values.reportsPeriod, ReportPeriod::preset(ReportPeriod::Case::today));
    // Weekdays are numbered from Sunday as 1, so 2 is Monday.
    EXPECT_EQ(values.weekStart, 2);
    EXPECT_EQ(values.billingIncrementMinutes, 0);
    EXPECT_TRUE(values.billingEnabled);
    EXPECT_FALSE(values.countsAgentTime);
    EXPECT_FALSE(values.asksAgentToName);
    EXPECT_EQ(values.levelNames, LevelNames::freelancer());
    EXPECT_EQ(values.dayTimeZone, std::nullopt);
    // An increment of 0 means off, so billing stays enabled while no rounding to increments
    // applies.
    EXPECT_FALSE(values.billsInIncrements());
    // Compares the whole value, so a field not named above is covered as well, and the defaults
    // used by read cannot drift from those of the type.
    EXPECT_EQ(values, DefaultsValues{});
}

// Each row stores one raw value and states what must be read from it. No conversion between plist
// types takes place: the string "3" and the real 3.0 are not taken as weekday 3.
TEST(DefaultsValuesTest, StoredValuesAreReadStrictly) {
    struct Case {
        const char* key;
        PlistValue stored;
        std::function<bool(const DefaultsValues&)> check;
    };
    // Rows with an unusable value expect the default, so it matters what that default is. The
    // integer 0 for billingEnabled leaves it on, because it is not a boolean, and "YES" leaves
    // agentAsksToName off. An increment of 7 is a number but not a choice, so it reads as 0.
    const Case cases[] = {
        {"weekStart", PlistValue::boolean(true), [](auto& v) { return v.weekStart == 2; }},
        {"weekStart", PlistValue::string("3"), [](auto& v) { return v.weekStart == 2; }},
        {"weekStart", PlistValue::real(3.0), [](auto& v) { return v.weekStart == 2; }},
        {"weekStart", PlistValue::integer(8), [](auto& v) { return v.weekStart == 2; }},
        {"weekStart", PlistValue::integer(1), [](auto& v) { return v.weekStart == 1; }},
        {"billingIncrementMinutes", PlistValue::integer(7),
         [](auto& v) { return v.billingIncrementMinutes == 0 && !v.billsInIncrements(); }},
        {"billingIncrementMinutes", PlistValue::integer(60),
         [](auto& v) { return v.billingIncrementMinutes == 60 && v.billsInIncrements(); }},
        {"billingEnabled", PlistValue::integer(0), [](auto& v) { return v.billingEnabled; }},
        {"billingEnabled", PlistValue::boolean(false), [](auto& v) { return !v.billingEnabled; }},
        {"agentTimeInTotals", PlistValue::boolean(true), [](auto& v) { return v.countsAgentTime; }},
        {"agentAsksToName", PlistValue::string("YES"), [](auto& v) { return !v.asksAgentToName; }},
        {"defaultReportsPeriod", PlistValue::string("lastMonth"),
         [](auto& v) {
             return v.reportsPeriod == ReportPeriod::preset(ReportPeriod::Case::lastMonth);
         }},
        {"defaultReportsPeriod", PlistValue::string("LastMonth"),
         [](auto& v) {
             // Stored period keys are matched with exact case, so "LastMonth" is unknown and gives
             // today.
             return v.reportsPeriod == ReportPeriod::preset(ReportPeriod::Case::today);
         }},
        {"defaultReportsPeriod", PlistValue::string("thisYear"),
         [](auto& v) {
             return v.reportsPeriod == ReportPeriod::preset(ReportPeriod::Case::today);
         }},
        {"dayTimeZone", PlistValue::string("Europe/Paris"),
         [](auto& v) { return v.dayTimeZone == "Europe/Paris"; }},
        {"dayTimeZone", PlistValue::string("Mars/Olympus"), [](auto& v) { return !v.dayTimeZone; }},
        {"dayTimeZone", PlistValue::integer(1), [](auto& v) { return !v.dayTimeZone; }},
        {"levelNamesPreset", PlistValue::string("creator"),
         [](auto& v) { return v.levelNames.preset == LevelNames::Preset::creator; }},
    };
    for (const auto& c : cases) {
        // A new store for each row keeps an earlier value from affecting the next check.
        auto store = UserDefaults::inMemory();
        store.set(c.key, c.stored);
        EXPECT_TRUE(c.check(DefaultsValues::read(store))) << c.key;
    }
}

TEST(DefaultsValuesTest, IncrementTitles) {
    EXPECT_EQ(DefaultsValues::billingIncrementTitle(0), "Off");
    // A negative increment is titled like zero, so the title never shows a nonsensical number of
    // minutes.
    EXPECT_EQ(DefaultsValues::billingIncrementTitle(-5), "Off");
    EXPECT_EQ(DefaultsValues::billingIncrementTitle(1), "1 min");
    EXPECT_EQ(DefaultsValues::billingIncrementTitle(15), "15 min");
}

TEST(DefaultsValuesTest, CalendarTakesWeekStartAndAKnownZone) {
    // The arguments are the zone, the first weekday and the minimum days in the first week. The
    // result should take the first two from the values and keep the last from this base.
    Calendar base("America/New_York", 1, 4);
    DefaultsValues values;
    values.weekStart = 2;
    values.dayTimeZone = "Europe/Paris";
    Calendar made = values.calendar(base);
    EXPECT_EQ(made.zoneId(), "Europe/Paris");
    EXPECT_EQ(made.firstWeekday(), 2);
    EXPECT_EQ(made.minimumDaysInFirstWeek(), 4);
    // A new calendar is returned and the base is left as it was, so one base can serve several
    // calls.
    EXPECT_EQ(base.zoneId(), "America/New_York");
    EXPECT_EQ(base.firstWeekday(), 1);
    // An unknown zone leaves the base's zone.
    Calendar kept = DefaultsValues::calendar(base, 7, std::string("Nowhere/Place"));
    EXPECT_EQ(kept.zoneId(), "America/New_York");
    EXPECT_EQ(kept.firstWeekday(), 7);
    // No zone at all behaves like an unknown one: the base's zone stays and only the first weekday
    // would change.
    EXPECT_EQ(DefaultsValues::calendar(base, 3, std::nullopt).zoneId(), "America/New_York");
}

TEST(ReportPeriodTest, PresetKeys) {
    using C = ReportPeriod::Case;
    for (auto kind :
         {C::today, C::yesterday, C::thisWeek, C::lastWeek, C::thisMonth, C::lastMonth}) {
        auto period = ReportPeriod::preset(kind);
        ASSERT_TRUE(period.presetKey());
        // Key and period have to convert both ways, or a period saved under its key would come
        // back as another one.
        EXPECT_EQ(ReportPeriod::fromPresetKey(*period.presetKey()), period);
    }
    auto custom = ReportPeriod::custom(*DayKey::parse("2024-01-01"), *DayKey::parse("2024-01-31"));
    // A custom period has no key, which is why it cannot be stored as the default period.
    EXPECT_EQ(custom.presetKey(), std::nullopt);
    // The two ranges differ only in their last day, so equality has to look at the dates and not
    // just at the kind.
    EXPECT_NE(custom,
              ReportPeriod::custom(*DayKey::parse("2024-01-01"), *DayKey::parse("2024-01-30")));
    EXPECT_EQ(ReportPeriod::fromPresetKey("ThisWeek"), std::nullopt);
}

TEST(DefaultsSettingsTest, MakingItRemovesAZoneNoOneBears) {
    auto store = UserDefaults::inMemory();
    store.setString("dayTimeZone", "Mars/Olympus");
    // Making the object has a side effect: a stored zone that cannot be resolved is removed from
    // the store, not merely ignored.
    DefaultsSettings settings(store);
    EXPECT_EQ(settings.dayTimeZone(), std::nullopt);
    EXPECT_FALSE(store.contains("dayTimeZone"));
    store.setString("dayTimeZone", "Europe/Paris");
    DefaultsSettings paris(store);
    EXPECT_EQ(paris.dayTimeZone(), "Europe/Paris");
    // A known zone survives construction untouched.
    EXPECT_EQ(store.storedString("dayTimeZone"), "Europe/Paris");
}

TEST(DefaultsSettingsTest, AssignmentsWriteAndTellOnlyOnChange) {
    auto store = UserDefaults::inMemory();
    DefaultsSettings settings(store);
    std::vector<DefaultsSettings::Property> told;
    settings.addObserver([&](DefaultsSettings::Property p) { told.push_back(p); });

    // The setter does not check its argument: 9 is stored as given, while a fresh read finds it is
    // no weekday and gives 2.
    settings.setWeekStart(9);
    EXPECT_EQ(store.storedInt("weekStart"), 9);
    EXPECT_EQ(DefaultsValues::read(store).weekStart, 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], DefaultsSettings::Property::weekStart);

    // The same value again: nobody is told, the store is written all the same.
    store.remove("weekStart");
    // The key was removed beforehand, so finding it again below proves that the setter wrote even
    // though its own value had not changed.
    settings.setWeekStart(9);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(store.storedInt("weekStart"), 9);

    settings.setReportsPeriod(ReportPeriod::preset(ReportPeriod::Case::lastWeek));
    EXPECT_EQ(store.storedString("defaultReportsPeriod"), "lastWeek");
    settings.setReportsPeriod(
        ReportPeriod::custom(*DayKey::parse("2024-02-01"), *DayKey::parse("2024-02-10")));
    // A custom period has no key to store, so the last preset stays in the store. The object
    // itself does change, and observers are told.
    EXPECT_EQ(store.storedString("defaultReportsPeriod"), "lastWeek");
    EXPECT_EQ(told.back(), DefaultsSettings::Property::reportsPeriod);

    settings.setBillingEnabled(false);
    settings.setBillingIncrementMinutes(15);
    settings.setCountsAgentTime(true);
    settings.setAsksAgentToName(true);
    settings.setDayTimeZone("Asia/Tokyo");
    EXPECT_EQ(store.storedBool("billingEnabled"), false);
    EXPECT_EQ(store.storedInt("billingIncrementMinutes"), 15);
    EXPECT_EQ(store.storedBool("agentTimeInTotals"), true);
    EXPECT_EQ(store.storedBool("agentAsksToName"), true);
    EXPECT_EQ(store.storedString("dayTimeZone"), "Asia/Tokyo");
    settings.setDayTimeZone(std::nullopt);
    // No zone is stored as an absent key, the same form that setting day.time-zone to "local"
    // leaves behind.
    EXPECT_FALSE(store.contains("dayTimeZone"));
    EXPECT_EQ(settings.values().billingIncrementMinutes, 15);
}

TEST(DefaultsSettingsTest, ReloadCatchesUpWithoutWriting) {
    TempFolder folder;
    // Two stores over one file stand in for the app and another process.
    auto app = UserDefaults::file(folder / "prefs.plist");
    DefaultsSettings settings(app);
    std::vector<DefaultsSettings::Property> told;
    settings.addObserver([&](DefaultsSettings::Property p) { told.push_back(p); });

    // Another process writes the store.
    auto tool = UserDefaults::file(folder / "prefs.plist");
    tool.setBool("billingEnabled", false);
    tool.setInt("weekStart", 42);  // not a choice: reads as the default, which is unchanged
    // Taken after the other store has finished writing, so a later difference could only come from
    // the reload.
    auto before = PlistFile(folder / "prefs.plist").stamp();

    settings.reload();
    EXPECT_FALSE(settings.billingEnabled());
    EXPECT_EQ(settings.weekStart(), 2);
    // Only billingEnabled is reported. The 42 reads as 2, which is what the object already held,
    // so it counts as no change.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], DefaultsSettings::Property::billingEnabled);
    EXPECT_FALSE(settings.isReloading());
    EXPECT_EQ(PlistFile(folder / "prefs.plist").stamp(), before);
    // Reloading leaves the unusable value where it is. Writing back a corrected one would alter
    // the file that another process has just written.
    EXPECT_EQ(tool.storedInt("weekStart"), 42);
}

}  // namespace
}  // namespace quib
