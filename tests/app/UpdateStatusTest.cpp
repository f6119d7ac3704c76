/*
 * Pins down how an update status is read from stored fields, moved on by events and adjusted to
 * the running build, and how the update switch is stored and shared. Reading judges fields one by
 * one, writing leaves out those without a value, and recording returns a changed copy, so the
 * tests can chain steps and compare whole statuses. Classification turns an error's domain, code
 * and description into a meaning. The switch tests change a store and watch the hand-over callback
 * and the change notices.
 */
#include "app/UpdateStatus.hpp"

#include <gtest/gtest.h>

#include "app/UpdateSettings.hpp"

namespace quib {
namespace {

using Outcome = UpdateStatus::Outcome;
using Offer = UpdateStatus::Offer;
using Event = UpdateStatus::Event;
using Meaning = UpdateStatus::ErrorMeaning;

// Whole seconds, one hour apart, so both times survive storage unchanged.
const Instant t1 = fromUnixSeconds(1714546800);
const Instant t2 = fromUnixSeconds(1714550400);

// Takes a plist value rather than a string, so that a test can store a version of the wrong type.
PlistValue::Dictionary waitingOffer(PlistValue version) {
    PlistValue::Dictionary offer;
    offer["version"] = std::move(version);
    return offer;
}

TEST(UpdateStatusTest, Reading) {
    EXPECT_EQ(UpdateStatus::in(UserDefaults::inMemory()), UpdateStatus::never());
    EXPECT_EQ(UpdateStatus::fromFields(std::nullopt), UpdateStatus::never());

    PlistValue::Dictionary fields;
    fields["outcome"] = PlistValue::string("found");
    auto offer = waitingOffer(PlistValue::string("2.4"));
    // A build held as a real number is accepted: 104.0 reads as 104.
    offer["build"] = PlistValue::real(104.0);
    fields["waiting"] = PlistValue::dictionary(offer);
    UpdateStatus read = UpdateStatus::fromFields(fields);
    EXPECT_EQ(read.outcome, Outcome::never);  // no lastCheckedAt
    EXPECT_EQ(read.waiting, Offer("2.4", 104));

    fields["lastCheckedAt"] = PlistValue::date(t1);
    // Unknown words and values of the wrong type read as never, even with a check time present.
    // The stored word for notOffered is the hyphenated form used below.
    fields["outcome"] = PlistValue::string("up to date");
    EXPECT_EQ(UpdateStatus::fromFields(fields).outcome, Outcome::never);
    fields["outcome"] = PlistValue::string("not-offered");
    EXPECT_EQ(UpdateStatus::fromFields(fields).outcome, Outcome::notOffered);
    fields["outcome"] = PlistValue::integer(2);
    EXPECT_EQ(UpdateStatus::fromFields(fields).outcome, Outcome::never);

    // An offer needs a text version: a number or a missing version drops the whole offer. A build
    // of the wrong type drops just the build, as the text "104" below shows.
    fields["waiting"] = PlistValue::dictionary(waitingOffer(PlistValue::integer(24)));
    EXPECT_EQ(UpdateStatus::fromFields(fields).waiting, std::nullopt);
    fields["waiting"] = PlistValue::dictionary({});
    EXPECT_EQ(UpdateStatus::fromFields(fields).waiting, std::nullopt);
    auto textBuild = waitingOffer(PlistValue::string("2.4"));
    textBuild["build"] = PlistValue::string("104");
    fields["waiting"] = PlistValue::dictionary(textBuild);
    EXPECT_EQ(UpdateStatus::fromFields(fields).waiting, Offer("2.4"));

    // A wrong type costs just its own field; the check time beside it is still read.
    fields["error"] = PlistValue::integer(1);
    fields["declinedAt"] = PlistValue::string("yesterday");
    read = UpdateStatus::fromFields(fields);
    EXPECT_EQ(read.error, std::nullopt);
    EXPECT_EQ(read.declinedAt, std::nullopt);
    EXPECT_EQ(read.lastCheckedAt, t1);
}

TEST(UpdateStatusTest, WritingAndReadingBack) {
    UserDefaults store = UserDefaults::inMemory();
    // Fields without a value are left out of the dictionary, so the never status is stored as a
    // single outcome entry.
    UpdateStatus::never().write(store);
    EXPECT_EQ(store.storedDictionary("updateStatus"),
              (PlistValue::Dictionary{{"outcome", PlistValue::string("never")}}));

    // An empty error text is not the same as no error: it is stored as an empty string and comes
    // back as one.
    UpdateStatus full{t1, Outcome::failed, "", Offer("2.5", 120, t2), t2, "Busy", t2, "disk full"};
    full.write(store);
    EXPECT_EQ(UpdateStatus::in(store), full);
    EXPECT_EQ(store.storedDictionary("updateStatus")->at("error"), PlistValue::string(""));
}

TEST(UpdateStatusTest, BuildFromText) {
    // Spaces and tabs around the number are dropped, and one sign is allowed.
    EXPECT_EQ(Offer::withBuildString("1", " 120\t").build, 120);
    EXPECT_EQ(Offer::withBuildString("1", "+7").build, 7);
    EXPECT_EQ(Offer::withBuildString("1", "-7").build, -7);
    // The whole text must be one integer that fits. A leading newline is refused although a space
    // or tab is not, and the long run of nines gives no build instead of a wrapped number.
    for (const char* bad : {"", " ", "12a", "+", "+-5", "1.0", "99999999999999999999", "\n5"}) {
        EXPECT_EQ(Offer::withBuildString("1", bad).build, std::nullopt) << bad;
    }
}

TEST(UpdateStatusTest, Recording) {
    const Offer found("2.4", 110);
    // Starts with both an error and an install error, so the comparisons below show that a
    // completed check clears the two of them.
    const UpdateStatus earlier{t1,           Outcome::upToDate, "old",        std::nullopt,
                               std::nullopt, std::nullopt,      std::nullopt, "was"};
    const UpdateStatus afterFound = earlier.recording(Event::found(found), t2, 104);
    EXPECT_EQ(afterFound, (UpdateStatus{t2, Outcome::found, std::nullopt, found}));

    EXPECT_EQ(earlier.recording(Event::noUpdate(Offer("1.0", 104)), t2, 104),
              (UpdateStatus{t2, Outcome::upToDate}));
    // Build 105 is above the running 104, so the offer is kept and marked notOffered. The equal
    // build 104 just before gives upToDate with no offer.
    EXPECT_EQ(earlier.recording(Event::noUpdate(Offer("1.1", 105)), t2, 104),
              (UpdateStatus{t2, Outcome::notOffered, std::nullopt, Offer("1.1", 105)}));
    EXPECT_EQ(earlier.recording(Event::noUpdate(std::nullopt), t2, 104).outcome, Outcome::upToDate);

    // A failed check keeps the offer that an earlier check found.
    const UpdateStatus failed = afterFound.recording(Event::failed("offline"), t1, 104);
    EXPECT_EQ(failed.outcome, Outcome::failed);
    EXPECT_EQ(failed.error, "offline");
    EXPECT_EQ(failed.waiting, found);

    // A failed install adds its text and leaves the check time and outcome alone: the t1 passed in
    // does not replace t2. An empty text is kept as a message.
    const UpdateStatus installFailed = afterFound.recording(Event::installFailed(""), t1, 104);
    EXPECT_EQ(installFailed.installError, "");
    EXPECT_EQ(installFailed.lastCheckedAt, t2);
    EXPECT_EQ(installFailed.outcome, Outcome::found);

    // A skip applies when its offer matches the waiting one: 2.4 with build 110 matches although
    // this one also carries a time. The outcome becomes notOffered and the install error goes, but
    // the offer stays. Build 111 does not match and changes nothing, and skipping again gives the
    // same status.
    const UpdateStatus skipped =
        installFailed.recording(Event::skipped(Offer("2.4", 110, t1)), t1, 104);
    EXPECT_EQ(skipped.outcome, Outcome::notOffered);
    EXPECT_EQ(skipped.installError, std::nullopt);
    EXPECT_EQ(skipped.waiting, found);
    EXPECT_EQ(afterFound.recording(Event::skipped(Offer("2.4", 111)), t1, 104), afterFound);
    EXPECT_EQ(skipped.recording(Event::skipped(found), t1, 104), skipped);

    // The two marks stand side by side: answering with the held build leaves the refusal in place,
    // and neither touches the outcome.
    const UpdateStatus declined = afterFound.declining("Busy", t1).answeringWithHeldBuild(t2);
    EXPECT_EQ(declined.declinedAt, t1);
    EXPECT_EQ(declined.declinedReason, "Busy");
    EXPECT_EQ(declined.heldAnswerAt, t2);
    EXPECT_EQ(declined.outcome, Outcome::found);
}

TEST(UpdateStatusTest, CurrentForTheRunningBuild) {
    // An offer without a build cannot be compared with the running one, so it stays even for build
    // 999.
    const UpdateStatus noBuild{t1, Outcome::found, std::nullopt, Offer("2.4")};
    EXPECT_EQ(noBuild.current(999), noBuild);
    const UpdateStatus found{t1,           Outcome::found, std::nullopt, Offer("2.4", 105),
                             std::nullopt, std::nullopt,   std::nullopt, "x"};
    // Running build 105 has reached the offered 105, so the offer and install error go and found
    // becomes upToDate. At 104 nothing changes.
    EXPECT_EQ(found.current(105), (UpdateStatus{t1, Outcome::upToDate}));
    EXPECT_EQ(found.current(104), found);
    UpdateStatus failed = found;
    failed.outcome = Outcome::failed;
    // A failed outcome is kept although the offer goes; it is not turned into upToDate.
    EXPECT_EQ(failed.current(105).outcome, Outcome::failed);
    EXPECT_EQ(failed.current(105).waiting, std::nullopt);
}

TEST(UpdateStatusTest, Classification) {
    const std::string framework(UpdateStatus::frameworkDomain);
    struct Case {
        std::string domain;
        std::int64_t code;
        std::string description;
        Meaning meaning;
    };
    // Domain and code count together: 1001 means no update in the framework's domain, is ignored
    // in the first row's domain and is a failed check under NSURLErrorDomain. In the framework's
    // domain 2000 and 4999 are install failures and 5000 a failed check, so a range test spanning
    // the first two must let 4007 and 4008 out first. A blank description gives way to a sentence
    // with domain and code, others are trimmed, and domains match by case.
    const Case cases[] = {
        {"com.dravilon.quib.updates", 1001, "x", {Meaning::Case::ignore, ""}},
        {framework, 1001, "x", {Meaning::Case::noUpdate, ""}},
        {framework, 4007, "x", {Meaning::Case::ignore, ""}},
        {framework, 4008, "x", {Meaning::Case::ignore, ""}},
        {framework,
         2000,
         "  ",
         {Meaning::Case::installFailed, "The install failed (" + framework + " 2000)."}},
        {framework, 4999, " Disk full\n", {Meaning::Case::installFailed, "Disk full"}},
        {framework,
         5000,
         "",
         {Meaning::Case::failed, "The check failed (" + framework + " 5000)."}},
        {"NSURLErrorDomain", 1001, "Offline", {Meaning::Case::failed, "Offline"}},
        {"COM.DRAVILON.QUIB.UPDATES",
         -1,
         "",
         {Meaning::Case::failed, "The check failed (COM.DRAVILON.QUIB.UPDATES -1)."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateStatus::classify(c.domain, c.code, c.description), c.meaning)
            << c.domain << " " << c.code;
    }
}

TEST(UpdateSettingsTest, TheSwitch) {
    UserDefaults store = UserDefaults::inMemory();
    EXPECT_TRUE(UpdateSettings(store).check());
    // Integer 0 and the text "off" are not Booleans, so the switch stays on; a stored false turns
    // it off.
    store.setInt("updatesCheck", 0);
    EXPECT_TRUE(UpdateSettings(store).check());
    store.setString("updatesCheck", "off");
    EXPECT_TRUE(UpdateSettings::stored(store));
    store.setBool("updatesCheck", false);
    EXPECT_FALSE(UpdateSettings(store).check());
    // Removes the key so that the settings object below starts from the default of on.
    store.remove("updatesCheck");

    UpdateSettings settings(store);
    std::vector<bool> handed;
    int told = 0;
    settings.handOver = [&](bool value) { handed.push_back(value); };
    settings.changes().observe([&](auto) { ++told; });
    // Setting the value already in force does nothing: the default is not written to the store and
    // neither callback runs.
    settings.setCheck(true);
    EXPECT_FALSE(store.contains("updatesCheck"));
    EXPECT_TRUE(handed.empty());
    // A real change is stored, handed over and announced, once each.
    settings.setCheck(false);
    EXPECT_EQ(store.storedBool("updatesCheck"), false);
    EXPECT_EQ(handed, std::vector<bool>{false});
    EXPECT_EQ(told, 1);
}

TEST(UpdateSettingsTest, ReloadTakesInAnotherProcessesWrite) {
    UserDefaults store = UserDefaults::inMemory();
    UpdateSettings settings(store);
    std::vector<bool> handed;
    settings.handOver = [&](bool value) { handed.push_back(value); };
    // Another handle stands for the other process; the value stays an integer-free Boolean.
    UserDefaults other = store;
    other.setBool("updatesCheck", false);
    // Reload takes in the other handle's value and hands it over as a change made here would be.
    // The second reload finds nothing new, so the count stays at one.
    settings.reload();
    EXPECT_FALSE(settings.check());
    EXPECT_EQ(handed, std::vector<bool>{false});
    EXPECT_EQ(store.storedBool("updatesCheck"), false);
    settings.reload();
    EXPECT_EQ(handed.size(), 1u);
    // After a reload the user's own change is written again.
    settings.setCheck(true);
    EXPECT_EQ(store.storedBool("updatesCheck"), true);

    // Of the pairs tried here, true with false is the one refused; when the first argument is
    // false, the second need not be true.
    EXPECT_FALSE(UpdateSettings::mayStart(true, false));
    EXPECT_TRUE(UpdateSettings::mayStart(false, false));
    EXPECT_TRUE(UpdateSettings::mayStart(true, true));
    EXPECT_FALSE(UpdateSettings::mayCheck(true, false));
    EXPECT_TRUE(UpdateSettings::mayCheck(true, true));
    EXPECT_TRUE(UpdateSettings::mayCheck(false, false));
}

}  // namespace
}  // namespace quib
