/*
 * Checks how a launch finds the crash of the launch before it and what it keeps in the settings
 * store. A watch is the record of one launch, its pid and time, stored by the folder the app runs
 * from, plus the incidents already offered. atLaunch reads the old record, looks for a log that
 * matches it and stores the new launch in its place, so the tests write a record first, add a log
 * and then launch again. The last two tests cover the store's limits and malformed values.
 */
#include "crash/CrashWatch.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "crash/CrashServiceFixtures.hpp"

namespace quib {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::CrashHome;

// Logs and records are both placed relative to this moment, so an offset of zero means an exact
// match.
const Instant kWatchLaunch = fromUnixSeconds(1'772'600'000);
const std::string kWatchFolder = "/Applications/Quib.app";
const std::string kWatchBundle(CrashLogs::defaultBundleID);

// A log of the app's process 4242, launched `offset` after kWatchLaunch.
void addWatchedAppLog(CrashHome& home, const std::string& incident, milliseconds offset,
                      const std::string& app = "Quib", std::int64_t pid = 4242) {
    // CrashHome::addLog sets neither pid nor procLaunch, which are what a watch compares, so the
    // log is put together here.
    Json header = testing::crashHeader(incident);
    header["app_name"] = app;
    header["bundleID"] = kWatchBundle;
    Json body = testing::crashBody();
    body["pid"] = pid;
    body["procLaunch"] = testing::stampOf(kWatchLaunch + offset);
    // Thirty seconds after the launch, and so before the next launch that the tests place at
    // sixty.
    body["captureTime"] = testing::stampOf(kWatchLaunch + seconds(30));
    testing::writeText(CrashLogs::reportsFolder(home.home.path()) / (app + "-" + incident + ".ips"),
                       testing::crashText(header, body));
}

TEST(CrashWatchTest, TheFirstLaunchOffersNothingAndIsRecorded) {
    CrashHome home;
    addWatchedAppLog(home, testing::incidentNumbered(1), milliseconds(0));
    // The log fits the pid and time given here, but those belong to the new launch. Matching goes
    // by the stored record, and on a first launch there is none.
    const auto launch =
        CrashWatch::atLaunch(4242, kWatchLaunch, home.store, home.logs(), kWatchFolder);
    EXPECT_FALSE(launch.crash);
    // `previous` is what was stored before this call, here a watch with nothing but its folder.
    EXPECT_EQ(launch.previous, CrashWatch({}, {}, {}, kWatchFolder));
    EXPECT_EQ(CrashWatch::in(home.store, kWatchFolder),
              CrashWatch(4242, kWatchLaunch, {}, kWatchFolder));
}

TEST(CrashWatchTest, OffersTheCrashOfThePreviousLaunchWithinTwoSeconds) {
    // The two seconds count in both directions and include the bound itself. At 2500 the half
    // second matters: a stamp cut to whole seconds would read as 2 and be offered. The last two
    // cases match in time but come from the tool or from another pid.
    const struct {
        milliseconds offset;
        const char* app;
        std::int64_t pid;
        bool offered;
    } cases[] = {
        {milliseconds(2000), "Quib", 4242, true},  {milliseconds(-2000), "Quib", 4242, true},
        {milliseconds(2500), "Quib", 4242, false}, {milliseconds(0), "quib-cli", 4242, false},
        {milliseconds(0), "Quib", 4243, false},
    };
    for (const auto& c : cases) {
        CrashHome home;
        addWatchedAppLog(home, testing::incidentNumbered(1), c.offset, c.app, c.pid);
        CrashWatch(4242, kWatchLaunch, {}, kWatchFolder).write(home.store);
        // Pid 5000 matches no log, so an offer can only come from the record written above. That
        // record is replaced whether or not a crash was offered.
        const auto launch = CrashWatch::atLaunch(5000, kWatchLaunch + seconds(60), home.store,
                                                 home.logs(), kWatchFolder);
        EXPECT_EQ(launch.crash.has_value(), c.offered) << c.offset.count() << " " << c.app;
        EXPECT_EQ(launch.previous.pid, 4242);
        EXPECT_EQ(CrashWatch::in(home.store, kWatchFolder).pid, 5000);
    }
}

TEST(CrashWatchTest, AnOfferedCrashIsNotOfferedAgainAndTheListShowsIt) {
    CrashHome home;
    const std::string incident = testing::incidentNumbered(1);
    addWatchedAppLog(home, incident, milliseconds(0));
    std::string lower = incident;
    // tolower is undefined for negative values, hence the cast to unsigned char. The incident is
    // marked in lower case and looked up in upper case below, so case must not matter.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CrashWatch(4242, kWatchLaunch, {}, kWatchFolder).write(home.store);
    CrashWatch::markOffered(lower, home.store, kWatchFolder);
    // Read through another folder: the offered incidents are shared by all folders, while pid and
    // launch belong to one.
    EXPECT_TRUE(CrashWatch::in(home.store, "").hasOffered(incident));
    EXPECT_EQ(CrashWatch::in(home.store, kWatchFolder).pid, 4242);  // the record kept as read
    EXPECT_FALSE(
        CrashWatch::in(home.store, kWatchFolder).crashToOffer(home.logs().all(), kWatchBundle));
    EXPECT_TRUE(home.service().list(std::nullopt).front().offered);
}

TEST(CrashWatchTest, KeepsTenFoldersAndTwentyOffers) {
    UserDefaults store = UserDefaults::inMemory();
    // Reads the store anew on each call, so the checks see what was written and not an earlier
    // copy.
    const auto runs = [&store] {
        return *store.storedDictionary(CrashWatch::storeKey)->at("runs").asDictionary();
    };
    // With the nine below this makes ten. The eleventh pushes this one out first, as a record
    // without a launch time counts as the oldest; the twelfth then pushes out folder0, the
    // earliest by date.
    CrashWatch({}, {}, {}, "undated").write(store);
    for (int i = 0; i < 9; ++i) {
        CrashWatch(i, kWatchLaunch + seconds(i), {}, "folder" + std::to_string(i)).write(store);
    }
    CrashWatch(99, kWatchLaunch + seconds(99), {}, "eleventh").write(store);
    EXPECT_EQ(runs().size(), 10u);
    EXPECT_FALSE(runs().contains("undated"));
    EXPECT_TRUE(runs().contains("eleventh"));
    CrashWatch(100, kWatchLaunch + seconds(100), {}, "twelfth").write(store);
    EXPECT_FALSE(runs().contains("folder0"));
    // A watch with neither pid nor launch stores an empty record.
    CrashWatch({}, {}, {}, "empty").write(store);
    // The record just written stays, although it has no date and ten others were there before it.
    EXPECT_EQ(*runs().at("empty").asDictionary(), PlistValue::Dictionary());

    CrashWatch watch;
    // `offering` returns a new watch and leaves its own unchanged, so the result has to be
    // assigned. The 21st incident drops the first one, number 0.
    for (int i = 0; i < 21; ++i) watch = watch.offering(testing::incidentNumbered(i));
    EXPECT_EQ(watch.offered.size(), 20u);
    EXPECT_FALSE(watch.hasOffered(testing::incidentNumbered(0)));
    EXPECT_TRUE(watch.hasOffered(testing::incidentNumbered(20)));
}

TEST(CrashWatchTest, ValuesOfTheWrongShapeReadAsAbsent) {
    UserDefaults store = UserDefaults::inMemory();
    store.set(
        CrashWatch::storeKey,
        PlistValue::dictionary(
            {{"runs", PlistValue::dictionary(
                          {{kWatchFolder, PlistValue::dictionary(
                                              {{"pid", PlistValue::string("4242")},
                                               {"launchedAt", PlistValue::date(kWatchLaunch)}})},
                           {"other", PlistValue::string("x")}})},
             {"offered", PlistValue::array({PlistValue::integer(1), PlistValue::string("AB")})}}));
    // Each value is judged by itself: the pid stored as text is absent, but the date beside it is
    // kept, and so is "AB" next to the integer.
    EXPECT_EQ(CrashWatch::in(store, kWatchFolder),
              CrashWatch({}, kWatchLaunch, {"AB"}, kWatchFolder));
    CrashWatch(1, kWatchLaunch, {"AB"}, "new").write(store);
    const auto stored = *store.storedDictionary(CrashWatch::storeKey);
    // Reading leaves the malformed record alone; the next write, even for another folder, drops
    // it.
    EXPECT_FALSE(stored.at("runs").asDictionary()->contains("other"));
}

}  // namespace
}  // namespace quib
