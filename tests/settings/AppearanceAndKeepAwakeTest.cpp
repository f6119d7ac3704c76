/*
 * Exercises appearance settings, the keep-awake switch and the launch-at-login message without
 * touching the real system. Tests plant values in an in-memory store, build the settings object on
 * it, then compare what the object reports with what the store holds. KeepAwake is handed the time
 * on most calls and reports holding through a callback, so hours pass without waiting and each
 * change can be counted. Loading or reloading only restores its state; a later update acts on it,
 * starting the hold or ending an expired one.
 */
#include <gtest/gtest.h>

#include "settings/AppearanceSettings.hpp"
#include "settings/KeepAwake.hpp"
#include "settings/LaunchAtLoginError.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;

// Offsets from one fixed instant, not clock times: at(10, 30) is ten and a half hours after it,
// whatever the time zone.
Instant at(int hour, int minute = 0, int second = 0) {
    return Instant(Milliseconds(1'700'000'000'000)) + std::chrono::hours(hour) +
           std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// The store keeps deadlines as fractional seconds since the epoch, so at(0) becomes 1700000000.0.
double seconds(Instant t) {
    return static_cast<double>(t.time_since_epoch().count()) / 1000.0;
}

TEST(AppearanceSettings, ReadsStrictlyAndFallsBack) {
    UserDefaults store = UserDefaults::inMemory();
    AppearanceSettings empty(store);
    EXPECT_EQ(empty.mode(), AppearanceMode::system);
    EXPECT_EQ(empty.theme(), Theme::azure);
    EXPECT_EQ(empty.textSize(), TextSize::regular);
    EXPECT_EQ(empty.icon(), AppIconStyle::system);

    // Names are case-sensitive: "Dark" and the unknown "huge" fall back to the defaults, while
    // "light" matches and is taken.
    store.setString("appearanceMode", "Dark");
    store.setString("textSize", "huge");
    store.setString("appIcon", "light");
    store.setString("theme", "sunset");
    AppearanceSettings odd(store);
    EXPECT_EQ(odd.mode(), AppearanceMode::system);
    EXPECT_EQ(odd.textSize(), TextSize::regular);
    EXPECT_EQ(odd.icon(), AppIconStyle::light);
    EXPECT_EQ(appearance::isDark(odd.icon()), false);
    EXPECT_EQ(odd.themeId(), "azure");
    EXPECT_EQ(store.storedString("theme"), "sunset");  // reading rewrites nothing

    // A value of the wrong type is treated like a missing one and is not converted.
    store.setInt("appearanceMode", 1);
    EXPECT_EQ(AppearanceSettings(store).mode(), AppearanceMode::system);
}

TEST(AppearanceSettings, AssignmentsWriteAndReloadTellsObservers) {
    UserDefaults store = UserDefaults::inMemory();
    AppearanceSettings settings(store);
    std::vector<AppearanceSettings::Property> told;
    settings.onChange = [&](AppearanceSettings::Property p) { told.push_back(p); };

    // The unknown id is written and announced as given; only theme() resolves it to azure.
    settings.setThemeId("sunset");
    EXPECT_EQ(store.storedString("theme"), "sunset");
    EXPECT_EQ(settings.theme(), Theme::azure);
    settings.setMode(AppearanceMode::system);  // unchanged: written, nobody told
    EXPECT_EQ(store.storedString("appearanceMode"), "system");
    EXPECT_EQ(told, std::vector{AppearanceSettings::Property::themeId});

    told.clear();
    // Removing the mode key brings back the default, which was already in force, so the theme is
    // the only change observers hear of.
    store.setString("theme", "mint");
    store.remove("appearanceMode");
    settings.reload();
    EXPECT_EQ(settings.themeId(), "mint");
    EXPECT_EQ(settings.theme(), Theme::mint);
    EXPECT_EQ(told, std::vector{AppearanceSettings::Property::themeId});
    EXPECT_FALSE(store.contains("appearanceMode"));  // reload wrote nothing
}

TEST(Theme, NamesAndScales) {
    EXPECT_EQ(Theme::named(std::nullopt), Theme::azure);
    EXPECT_EQ(Theme::named("Mono"), Theme::azure);
    EXPECT_EQ(Theme::named("mono"), Theme::mono);
    // Adding or dropping a theme must change this count too. Each theme has to carry the shared
    // surface colours.
    EXPECT_EQ(Theme::all().size(), 8u);
    for (const Theme& t : Theme::all()) {
        EXPECT_EQ(t.backgroundLightHex, Theme::surfaceLightHex);
        EXPECT_EQ(t.backgroundDarkHex, Theme::surfaceDarkHex);
    }
    EXPECT_EQ(appearance::scale(TextSize::large), 1.12);
    EXPECT_EQ(appearance::scale(TextSize::compact), 0.88);
    EXPECT_EQ(appearance::textSizeNamed("Large"), std::nullopt);
}

// Records each call in order, so repeated calls show up as well. The callback captures this, so
// the log must be declared before the KeepAwake that uses it and outlive it.
struct HoldLog {
    std::vector<bool> calls;
    KeepAwake::Hold hold() {
        return [this](bool v) { calls.push_back(v); };
    }
};

TEST(KeepAwake, ReadsTheStoreAndDropsAPassedDeadline) {
    UserDefaults store = UserDefaults::inMemory();
    // "hours3" is no known choice and the integer 1 is not accepted as a bool, so both settings
    // fall back.
    store.setString("keepAwakeChoice", "hours3");
    store.setInt("keepAwakeOn", 1);
    HoldLog log;
    KeepAwake odd(log.hold(), at(10), store);
    EXPECT_EQ(odd.choice(), KeepAwakeChoice::whileTimerRuns);
    EXPECT_FALSE(odd.isOn());

    store.setBool("keepAwakeOn", true);
    store.setString("keepAwakeChoice", "hour1");
    // The deadline passed an hour before construction. The constructor itself turns the switch off
    // and cleans the store, with no update needed.
    store.setDouble("keepAwakeDeadline", seconds(at(9)));
    KeepAwake passed(log.hold(), at(10), store);
    EXPECT_FALSE(passed.isOn());
    EXPECT_FALSE(store.contains("keepAwakeDeadline"));
    EXPECT_EQ(store.storedBool("keepAwakeOn"), false);

    store.setBool("keepAwakeOn", true);
    // With an hour left the switch comes back on, but nothing is held until an update. That update
    // arrives at the deadline itself, which already counts as expired.
    store.setDouble("keepAwakeDeadline", seconds(at(11)));
    KeepAwake future(log.hold(), at(10), store);
    EXPECT_TRUE(future.isOn());
    EXPECT_EQ(future.deadline(), at(11));
    EXPECT_FALSE(future.isHolding());
    EXPECT_TRUE(log.calls.empty());
    future.update(false, at(11));  // exactly at the deadline
    EXPECT_FALSE(future.isOn());
}

TEST(KeepAwake, HoldsWhileATimerRuns) {
    HoldLog log;
    UserDefaults store = UserDefaults::inMemory();
    KeepAwake k(log.hold(), at(10), store);
    // No choice is given, so the current one stays, here the default of holding only while a timer
    // runs.
    k.turnOn(std::nullopt, at(10));
    EXPECT_EQ(k.look(), KeepAwakeLook::waiting);
    EXPECT_EQ(k.status(at(10), false), "While a timer runs");
    k.update(true, at(10, 1));
    EXPECT_EQ(k.look(), KeepAwakeLook::holding);
    EXPECT_EQ(k.status(at(10, 1), true), "Until the timer stops");
    // Only a change of state reaches the callback: four updates, true, true, false, false, produce
    // just one call each way.
    k.update(true, at(10, 2));
    k.update(false, at(10, 3));
    k.update(false, at(10, 4));
    EXPECT_EQ(log.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(k.look(), KeepAwakeLook::waiting);
    k.toggle(at(10, 5));
    EXPECT_EQ(k.look(), KeepAwakeLook::off);
    EXPECT_EQ(k.status(at(10, 5), false), "Off");
}

TEST(KeepAwake, TimedChoicesCountDown) {
    HoldLog log;
    UserDefaults store = UserDefaults::inMemory();
    // turnOn counts from the time passed to it, so ten o'clock plus two hours gives at(12).
    // setChoice takes no time and reads this clock instead.
    Instant clock = at(10, 10);
    KeepAwake k(log.hold(), at(10), store, [&] { return clock; });
    k.turnOn(KeepAwakeChoice::hours2, at(10));
    EXPECT_EQ(k.deadline(), at(12));
    EXPECT_EQ(store.storedDouble("keepAwakeDeadline"), seconds(at(12)));
    EXPECT_EQ(store.storedString("keepAwakeChoice"), "hours2");
    EXPECT_TRUE(k.isHolding());
    EXPECT_EQ(k.status(at(10, 30), false), "1h 30m left");
    // Thirty seconds are left and minutes are rounded down, hence "0m". Past the deadline the
    // remainder stops at zero and does not go negative.
    EXPECT_EQ(k.status(at(11, 59, 30), false), "0m left");
    EXPECT_EQ(k.remaining(at(13)), 0.0);

    // A new choice while on counts from the present clock.
    k.setChoice(KeepAwakeChoice::minutes30);
    EXPECT_EQ(k.deadline(), at(10, 40));
    std::vector<KeepAwake::Property> told;
    k.onChange = [&](KeepAwake::Property p) { told.push_back(p); };
    // Picking the choice already in force, with the clock unmoved, announces nothing.
    k.setChoice(KeepAwakeChoice::minutes30);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(k.status(at(10, 10), false), "30m left");

    k.turnOn(KeepAwakeChoice::indefinitely, at(10, 20));
    EXPECT_EQ(k.deadline(), std::nullopt);
    // Having no deadline means the key is absent, so a stale one from the earlier choice must be
    // removed.
    EXPECT_FALSE(store.contains("keepAwakeDeadline"));
    EXPECT_EQ(k.status(at(10, 20), false), "On");
}

TEST(KeepAwake, ReloadTakesInOutsideChangesWithoutWriting) {
    HoldLog log;
    UserDefaults store = UserDefaults::inMemory();
    KeepAwake k(log.hold(), at(10), store);
    std::vector<KeepAwake::Property> told;
    k.onChange = [&](KeepAwake::Property p) { told.push_back(p); };
    store.setBool("keepAwakeOn", true);
    store.setString("keepAwakeChoice", "indefinitely");
    k.reload(at(10));
    EXPECT_TRUE(k.isOn());
    EXPECT_EQ(k.choice(), KeepAwakeChoice::indefinitely);
    // The choice is announced before the switch, and the comparison depends on that order.
    EXPECT_EQ(told, (std::vector{KeepAwake::Property::choice, KeepAwake::Property::isOn}));
    EXPECT_FALSE(k.isHolding());
    EXPECT_TRUE(log.calls.empty());
    // No timer runs, yet the hold starts, because this choice does not depend on one.
    k.update(false, at(10, 1));
    EXPECT_TRUE(k.isHolding());
}

TEST(KeepAwake, RefreshStoredDeadline) {
    UserDefaults store = UserDefaults::inMemory();
    store.setBool("keepAwakeOn", true);
    store.setString("keepAwakeChoice", "hour1");
    // Works on the store alone, with no KeepAwake object: one hour from at(10) is at(11). The
    // second call must delete that value, since the new choice has no end.
    KeepAwake::refreshStoredDeadline(store, at(10));
    EXPECT_EQ(store.storedDouble("keepAwakeDeadline"), seconds(at(11)));
    store.setString("keepAwakeChoice", "indefinitely");
    KeepAwake::refreshStoredDeadline(store, at(10));
    EXPECT_FALSE(store.contains("keepAwakeDeadline"));
}

// Hands out ids by counting what was taken, so the first is 1. A refused request returns nothing
// and is not recorded.
struct FakeInhibitor : SleepInhibitor {
    std::vector<std::string> taken;
    std::vector<std::uint64_t> released;
    bool failDisplay = false;
    std::optional<std::uint64_t> take(std::string_view type, std::string_view name) override {
        EXPECT_EQ(name, "Quib is keeping this Mac awake");
        if (failDisplay && type == "PreventUserIdleDisplaySleep") return std::nullopt;
        taken.emplace_back(type);
        return taken.size();
    }
    void release(std::uint64_t id) override { released.push_back(id); }
};

TEST(PowerAssertionHold, TakesBothAndReleasesTogether) {
    auto inhibitor = std::make_shared<FakeInhibitor>();
    // With the display assertion refused, the hold keeps the system one it did get. Releasing must
    // then pass on id 1 alone, and just once although hold(false) is called twice.
    inhibitor->failDisplay = true;
    PowerAssertionHold hold(inhibitor);
    hold(true);
    hold(true);  // already holding
    EXPECT_EQ(inhibitor->taken, std::vector<std::string>{"PreventUserIdleSystemSleep"});
    hold(false);
    hold(false);
    EXPECT_EQ(inhibitor->released, std::vector<std::uint64_t>{1});
}

TEST(KeepAwake, ShortDurations) {
    // Seconds are cut off, not rounded: 3599 gives "59m". From an hour up the minutes take two
    // digits, so 3900 reads "1h 05m".
    const std::pair<double, const char*> cases[] = {
        {0, "0m"}, {59, "0m"}, {3599, "59m"}, {3600, "1h 00m"}, {3900, "1h 05m"}, {17999, "4h 59m"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(keepawake::shortDuration(s), text);
}

TEST(LaunchAtLoginError, SentenceClearsWhenTheAskedStateIsRead) {
    LaunchAtLoginError e;
    e.statusRead(true);
    EXPECT_EQ(e, LaunchAtLoginError());
    // The sentence goes with the state that was asked for, here on. Reading off leaves it in
    // place; reading on clears it.
    e.request(true, "Could not register.");
    e.statusRead(false);
    EXPECT_EQ(e.message(), "Could not register.");
    e.statusRead(true);
    EXPECT_EQ(e.message(), std::nullopt);
    e.request(false, "Again.");
    // A new request without an error also clears the sentence, before any status is read.
    e.request(false, std::nullopt);
    EXPECT_EQ(e.message(), std::nullopt);
}

}  // namespace
}  // namespace quib
