/*
 * Exercises the menu bar choices from both ends: raw strings planted in a UserDefaults store are
 * read through MenuBarSettings, and typed assignments are read back as raw strings. The settings
 * object holds its own copy of the values, so a change made directly in the store shows only after
 * reload(), and an observer hears of a property when its held value changes. The later tests leave
 * the store aside and check which choices are offered and shown with billing on or off, and how
 * raw values map to choices.
 */
#include "app/MenuBarSettings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/CompanyHeaderValue.hpp"

namespace quib::testing {
namespace {

using MenuProperty = MenuBarSettings::Property;

// An unset field leaves its key out of the store altogether, which is a different case from a key
// holding a string that doesn't match.
struct Stored {
    std::optional<std::string> extra;
    std::optional<std::string> follow;
    std::optional<std::string> whenIdle;
};

// Writes the strings past the typed setters, so that spellings the setters would not produce can
// be planted.
UserDefaults storeWith(const Stored& stored) {
    UserDefaults store = UserDefaults::inMemory();
    if (stored.extra) store.setString(MenuBarSettings::extraKey, *stored.extra);
    if (stored.follow) store.setString(MenuBarSettings::followKey, *stored.follow);
    if (stored.whenIdle) store.setString(MenuBarSettings::whenIdleKey, *stored.whenIdle);
    return store;
}

TEST(MenuBarSettings, ReadsOnlyExactRawValuesAndFallsBackWithoutWriting) {
    const Uuid company = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    struct Case {
        Stored stored;
        MenuBarExtraInfo extra;
        MenuBarFollow follow;
        MenuBarIdleStyle whenIdle;
    };
    // The keys are judged one by one: a bad string falls back without touching its neighbours. In
    // the second row "total-time" and "Icon" miss and become totalTime, while "oldest" is kept. In
    // the fourth the id is valid, but the capital in "Company:" is enough to fall back to newest.
    const std::vector<Case> cases = {
        {{}, MenuBarExtraInfo::totalTime, MenuBarFollow::newest(), MenuBarIdleStyle::totalTime},
        {{"total-time", "oldest", "Icon"},
         MenuBarExtraInfo::totalTime,
         MenuBarFollow::oldest(),
         MenuBarIdleStyle::totalTime},
        {{"money", "company:not-a-uuid", "icon"},
         MenuBarExtraInfo::money,
         MenuBarFollow::newest(),
         MenuBarIdleStyle::icon},
        {{"nothing", "Company:" + company.text(), "totalTime"},
         MenuBarExtraInfo::nothing,
         MenuBarFollow::newest(),
         MenuBarIdleStyle::totalTime},
        {{"Money", "company:" + company.text(), std::nullopt},
         MenuBarExtraInfo::totalTime,
         MenuBarFollow::following(company),
         MenuBarIdleStyle::totalTime},
    };
    for (const Case& c : cases) {
        UserDefaults store = storeWith(c.stored);
        // Taken before the settings exist, so a write made by the constructor or by a getter would
        // show in the comparison below.
        const auto before = store.dictionaryRepresentation();
        const MenuBarSettings settings(store);
        EXPECT_EQ(settings.extra(), c.extra);
        EXPECT_EQ(settings.follow(), c.follow);
        EXPECT_EQ(settings.whenIdle(), c.whenIdle);
        EXPECT_EQ(store.dictionaryRepresentation(), before);
    }
}

TEST(MenuBarSettings, EveryAssignmentWritesAndOnlyAChangeTells) {
    UserDefaults store = UserDefaults::inMemory();
    MenuBarSettings settings(store);
    std::vector<MenuProperty> told;
    settings.observe([&](MenuProperty property) { told.push_back(property); });
    // An empty store already reads as totalTime, so this assignment changes nothing and the
    // observer stays silent, yet the key is now written out.
    settings.setExtra(MenuBarExtraInfo::totalTime);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(store.storedString(MenuBarSettings::extraKey), "totalTime");
    const Uuid company = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    settings.setFollow(MenuBarFollow::following(company));
    settings.setWhenIdle(MenuBarIdleStyle::icon);
    // Two entries for three assignments, in the order they were made; the unchanged extra is
    // missing.
    EXPECT_EQ(told, (std::vector<MenuProperty>{MenuProperty::follow, MenuProperty::whenIdle}));
    EXPECT_EQ(store.storedString(MenuBarSettings::followKey),
              "company:11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(store.storedString(MenuBarSettings::whenIdleKey), "icon");
}

TEST(MenuBarSettings, AReloadTakesOverAnotherWritersValueWithoutWritingBack) {
    UserDefaults store = UserDefaults::inMemory();
    MenuBarSettings settings(store);
    std::vector<MenuProperty> told;
    settings.observe([&](MenuProperty property) { told.push_back(property); });
    store.setString(MenuBarSettings::followKey, "oldest");
    // "bogus" reads as totalTime, which is what the settings already hold. So the reload reports
    // follow alone, and the unreadable string stays in the store as it was.
    store.setString(MenuBarSettings::extraKey, "bogus");
    const auto before = store.dictionaryRepresentation();
    settings.reload();
    EXPECT_EQ(settings.follow(), MenuBarFollow::oldest());
    EXPECT_EQ(told, std::vector<MenuProperty>{MenuProperty::follow});
    EXPECT_EQ(store.dictionaryRepresentation(), before);
    // Writes go on after the reload.
    settings.setWhenIdle(MenuBarIdleStyle::icon);
    EXPECT_EQ(store.storedString(MenuBarSettings::whenIdleKey), "icon");
}

TEST(MenuBarSettings, AStoreThatCannotBeWrittenThrowsAfterTakingTheValue) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so it needs a writable string, and the folder's path can
    // be taken only after the call.
    std::string pattern = (fs::temp_directory_path() / "quib-menubar-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    UserDefaults store = UserDefaults::file(folder / "defaults.plist");
    MenuBarSettings settings(store);
    std::vector<MenuProperty> told;
    settings.observe([&](MenuProperty property) { told.push_back(property); });
    // The store's write lock cannot be opened, so no write can land.
    fs::create_directory(folder / "defaults.plist.lock");
    // By the time the error reaches the caller the new value is held and the observer has been
    // told; only the store lacks it. A caller that catches the error must not assume the old value
    // is back.
    EXPECT_THROW(settings.setExtra(MenuBarExtraInfo::nothing), DefaultsStoreError);
    EXPECT_EQ(settings.extra(), MenuBarExtraInfo::nothing);
    EXPECT_EQ(told, std::vector<MenuProperty>{MenuProperty::extra});
    EXPECT_FALSE(store.storedString(MenuBarSettings::extraKey));
    fs::remove_all(folder);
}

TEST(MenuBarChoices, MoneyIsOfferedAndShownOnlyWhileBillingIsOn) {
    EXPECT_EQ(MenuBarExtraInfos::choices(true),
              (std::vector<MenuBarExtraInfo>{MenuBarExtraInfo::nothing, MenuBarExtraInfo::money,
                                             MenuBarExtraInfo::totalTime}));
    EXPECT_EQ(
        MenuBarExtraInfos::choices(false),
        (std::vector<MenuBarExtraInfo>{MenuBarExtraInfo::nothing, MenuBarExtraInfo::totalTime}));
    struct Case {
        MenuBarExtraInfo value;
        bool billing;
        MenuBarExtraInfo effective;
    };
    // Only money depends on billing: with billing off it is shown as totalTime. The value nothing
    // passes through unchanged, as it is a choice and not a gap to fill.
    for (const Case& c : std::vector<Case>{
             {MenuBarExtraInfo::money, false, MenuBarExtraInfo::totalTime},
             {MenuBarExtraInfo::money, true, MenuBarExtraInfo::money},
             {MenuBarExtraInfo::nothing, false, MenuBarExtraInfo::nothing},
             {MenuBarExtraInfo::totalTime, true, MenuBarExtraInfo::totalTime},
         }) {
        EXPECT_EQ(MenuBarExtraInfos::effective(c.value, c.billing), c.effective);
    }
    // The company header follows the same rule with its own pair: money needs billing, and time
    // stands in for it.
    EXPECT_EQ(
        companyHeaderValueChoices(true),
        (std::vector<CompanyHeaderValue>{CompanyHeaderValue::time, CompanyHeaderValue::money}));
    EXPECT_EQ(companyHeaderValueChoices(false),
              std::vector<CompanyHeaderValue>{CompanyHeaderValue::time});
    EXPECT_EQ(effective(CompanyHeaderValue::money, false), CompanyHeaderValue::time);
    EXPECT_EQ(effective(CompanyHeaderValue::money, true), CompanyHeaderValue::money);
    EXPECT_EQ(effective(CompanyHeaderValue::time, false), CompanyHeaderValue::time);
}

TEST(MenuBarChoices, RawValuesAndTitles) {
    // Running over all() takes in values added there later, so a new one has to survive the round
    // trip too.
    for (const MenuBarExtraInfo value : MenuBarExtraInfos::all()) {
        EXPECT_EQ(MenuBarExtraInfos::fromRawValue(MenuBarExtraInfos::rawValue(value)), value);
    }
    EXPECT_EQ(MenuBarExtraInfos::title(MenuBarExtraInfo::money), "Today's money");
    EXPECT_EQ(MenuBarIdleStyles::title(MenuBarIdleStyle::icon), "Icon only");
    EXPECT_EQ(MenuBarIdleStyles::fromRawValue("totalTime"), MenuBarIdleStyle::totalTime);
    EXPECT_FALSE(MenuBarIdleStyles::fromRawValue("TotalTime"));
}

}  // namespace
}  // namespace quib::testing
