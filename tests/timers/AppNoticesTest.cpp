/*
 * Checks how notices are stored, worded and dismissed in the user defaults. The text under
 * recoveryNotice holds one line per notice; side maps hold written times and cut notices by the
 * words of the line, and recoveryNoticeLeft records what was added along with the running count of
 * recovered timers. Reading joins these into a list, puts the day before lines of earlier days,
 * and brings back a recovery line that vanished from the text. Writing drops map entries whose
 * line is gone. Dates follow a Berlin calendar and a fixed now, so the results do not depend on
 * the machine.
 */
#include "timers/AppNotices.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quib {
namespace {

using Line = AppNotices::NoticeLine;
using ItemKind = CutNotice::Item::Kind;

class AppNoticesTest : public ::testing::Test {
protected:
    Instant berlinTime(int year, int month, int day, int hour, int minute, int second = 0) const {
        // Unwraps the result without a check, so pass local times that exist in Berlin.
        return *berlin.instant(year, month, day, hour, minute, second);
    }
    // An entry that ran for the hour before the given end. Tests that need a running timer reset
    // endedAt afterwards.
    static TimeEntry stopped(Instant end) {
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.startedAt = end - std::chrono::hours{1};
        entry.endedAt = end;
        return entry;
    }
    static PlistValue::Data data(const std::string& text) {
        return PlistValue::Data(text.begin(), text.end());
    }
    // Lists every key in the store, which lets a test show that nothing else was left behind.
    std::vector<std::string> keys() const {
        std::vector<std::string> names;
        for (const auto& [key, value] : store.dictionaryRepresentation()) names.push_back(key);
        return names;
    }
    std::vector<Line> lines(Instant at) const {
        return AppNotices::storedNoticeLines(store, at, berlin);
    }
    std::optional<std::string> notice(Instant at) const {
        return AppNotices::storedNotice(store, at, berlin);
    }
    // Returns nothing when the line has no usable written time, which is how tests see that a time
    // was dropped.
    std::optional<Instant> written(const std::string& line) const {
        auto times = AppNotices::writtenTimes(store.dictionaryRepresentation());
        auto found = times.find(line);
        if (found == times.end()) return std::nullopt;
        return found->second;
    }

    // Must come before now, whose initialiser uses the calendar.
    Calendar berlin{"Europe/Berlin"};
    UserDefaults store = UserDefaults::inMemory();
    Instant now = berlinTime(2025, 3, 15, 10, 0);
};

TEST_F(AppNoticesTest, LinesAreTheNonEmptyPiecesBetweenLineFeeds) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(AppNotices::noticeLines(std::nullopt), Lines{});
    EXPECT_EQ(AppNotices::noticeLines(""), Lines{});
    EXPECT_EQ(AppNotices::noticeLines("\n\n\n"), Lines{});
    EXPECT_EQ(AppNotices::noticeLines("\na\n\nb c\n"), (Lines{"a", "b c"}));
    // Lines are not trimmed: two spaces are a line, and only a piece of length zero is skipped.
    EXPECT_EQ(AppNotices::noticeLines("  \nx"), (Lines{"  ", "x"}));

    // A stored text without any line counts as no notice, not as an empty one.
    for (const char* text : {"", "\n\n"}) {
        store.setString("recoveryNotice", text);
        EXPECT_EQ(notice(now), std::nullopt) << text;
        EXPECT_TRUE(lines(now).empty());
    }
}

TEST_F(AppNoticesTest, ALineCarriesItsDayFromTheDayAfterItWasWritten) {
    const Instant lateEvening = berlinTime(2025, 11, 10, 23, 59);
    const auto shown = [&](std::optional<Instant> writtenAt, Instant at) {
        return AppNotices::shownLine("Slept.", writtenAt, at, berlin, AppNotices::noticeLocale);
    };
    // Just before midnight the line is still today's. One second later it carries its day: the
    // change of date counts, not the hours passed.
    EXPECT_EQ(shown(lateEvening, berlinTime(2025, 11, 10, 23, 59, 59)), "Slept.");
    EXPECT_EQ(shown(lateEvening, berlinTime(2025, 11, 11, 0, 0)), "Mon, 10 Nov: Slept.");
    // Midnight in Berlin: in UTC it is still the 10th, but days follow the calendar's zone.
    EXPECT_EQ(shown(berlinTime(2025, 11, 11, 0, 30), berlinTime(2025, 11, 12, 9, 0)),
              "Tue, 11 Nov: Slept.");
    // Across a new year the year is written.
    EXPECT_EQ(shown(berlinTime(2024, 12, 31, 18, 0), berlinTime(2025, 1, 1, 9, 0)),
              "Tue, 31 Dec 2024: Slept.");
    // No written time, or one later than now: shown as stored.
    EXPECT_EQ(shown(std::nullopt, berlinTime(2030, 1, 1, 9, 0)), "Slept.");
    // With the clock set back, the written time lies in the future and no day is added.
    EXPECT_EQ(shown(berlinTime(2025, 11, 12, 9, 0), lateEvening), "Slept.");
    // A listed line applies the same rule through its own method, using the time it carries.
    EXPECT_EQ(
        (Line{"Slept.", lateEvening, std::nullopt}.shown(berlinTime(2025, 11, 11, 8, 0), berlin)),
        "Mon, 10 Nov: Slept.");
}

TEST_F(AppNoticesTest, TheRecoverySentenceCountsTimersAndDatesAStopOfAnotherDay) {
    // The end lies 50 minutes after now and is still written as a time alone, because the sentence
    // compares days and not the order of the two instants.
    EXPECT_EQ(AppNotices::recoveryText({stopped(berlinTime(2025, 3, 15, 10, 50))}, now, berlin),
              "Quib did not quit cleanly. 1 timer was stopped at 10:50, the last time it was "
              "running.");
    TimeEntry running = stopped(now);
    // A timer without an end is counted but has no say in the time. That makes four timers, and
    // the latest end among the other three is 14 March at 17:05, whatever their order in the list.
    running.endedAt.reset();
    EXPECT_EQ(AppNotices::recoveryText({stopped(berlinTime(2025, 3, 14, 9, 0)), running,
                                        stopped(berlinTime(2025, 3, 14, 17, 5)),
                                        stopped(berlinTime(2025, 3, 13, 23, 0))},
                                       now, berlin),
              "Quib did not quit cleanly. 4 timers were stopped at 14 Mar 2025 at 17:05, the "
              "last time it was running.");
    // The same entries without the running one: the count falls to three and the time stays.
    EXPECT_EQ(AppNotices::recoveryText(
                  {stopped(berlinTime(2025, 3, 14, 9, 0)), stopped(berlinTime(2025, 3, 14, 17, 5)),
                   stopped(berlinTime(2025, 3, 13, 23, 0))},
                  now, berlin),
              "Quib did not quit cleanly. 3 timers were stopped at 14 Mar 2025 at 17:05, the "
              "last time it was running.");
    // The form that takes the count and the end directly. Zero uses the plural.
    EXPECT_EQ(AppNotices::recoveryText(0, now, now, berlin),
              "Quib did not quit cleanly. 0 timers were stopped at 10:00, the last time it was "
              "running.");
}

TEST_F(AppNoticesTest, RepeatedRecoveriesKeepOneLineThatCountsThemAll) {
    const Instant firstRun = berlinTime(2025, 3, 15, 9, 0);
    // The later of the two ends, 08:40, goes into the sentence.
    AppNotices::leaveRecoveryNotice(
        {stopped(berlinTime(2025, 3, 15, 8, 10)), stopped(berlinTime(2025, 3, 15, 8, 40))},
        firstRun, berlin, store);
    const std::string two =
        "Quib did not quit cleanly. 2 timers were stopped at 08:40, the last time it was running.";
    EXPECT_EQ(notice(firstRun), two);
    EXPECT_EQ(written(two), firstRun);

    // The second recovery's timer ended earlier than the first's: the line keeps the later end.
    AppNotices::leaveRecoveryNotice({stopped(berlinTime(2025, 3, 15, 8, 20))}, now, berlin, store);
    // The count adds up, 2 + 1 = 3, and the old sentence is replaced. One line then tells of all
    // recoveries instead of one line for each.
    const std::string three =
        "Quib did not quit cleanly. 3 timers were stopped at 08:40, the last time it was "
        "running.";
    EXPECT_EQ(store.storedString("recoveryNotice"), three);
    // The new words get the time of this recovery, and the time under the old words goes with
    // them.
    EXPECT_EQ(written(three), now);
    EXPECT_EQ(written(two), std::nullopt);
    // The running count is kept here as a number, so the next recovery need not read it out of the
    // sentence. The text tells which line in the notice to replace.
    const auto record = *store.storedDictionary("recoveryNoticeLeft");
    EXPECT_EQ(*record.at("count").asInt(), 3);
    EXPECT_EQ(*record.at("text").asString(), three);
    EXPECT_EQ(AppNotices::leftRecoveryText(store, now, berlin), three);
    EXPECT_EQ(lines(now), (std::vector<Line>{{three, now, std::nullopt}}));

    // The next day the line reads with its date, and the listing shows the day it was written.
    const Instant tomorrow = berlinTime(2025, 3, 16, 9, 0);
    // The sentence is worded anew for the day it is read, so the end now needs its date.
    const std::string dated =
        "Quib did not quit cleanly. 3 timers were stopped at 15 Mar 2025 at 08:40, the last "
        "time it was running.";
    EXPECT_EQ(AppNotices::leftRecoveryText(store, tomorrow, berlin), dated);
    // The two dates have different sources: the one in front is the day the line was written, the
    // one inside is when the timers ended.
    EXPECT_EQ(notice(tomorrow), "Sat, 15 Mar: " + dated);
}

TEST_F(AppNoticesTest, RecoveringTimersThatNeverEndedChangesNothing) {
    TimeEntry running = stopped(now);
    running.endedAt.reset();
    // Without an end there is no time to name, so a list of running timers is treated like the
    // empty list that follows.
    AppNotices::leaveRecoveryNotice({running}, now, berlin, store);
    AppNotices::leaveRecoveryNotice({}, now, berlin, store);
    EXPECT_TRUE(keys().empty());
}

TEST_F(AppNoticesTest, TheLeftLineSitsInPlaceOfItsTextOrAfterTheLines) {
    AppNotices::addNotice("Slept 9 hours.", now, berlin, store);
    AppNotices::leaveRecoveryNotice({stopped(berlinTime(2025, 3, 15, 9, 30))}, now, berlin, store);
    AppNotices::addNotice("Kept both timers.", now, berlin, store);
    const std::string recovery =
        "Quib did not quit cleanly. 1 timer was stopped at 09:30, the last time it was running.";
    // The lines stand in the order they were added; the recovery line gets no special place while
    // it is in the text.
    EXPECT_EQ(notice(now), "Slept 9 hours.\n" + recovery + "\nKept both timers.");

    // The app took the line over and rewrote it: the left line follows the record, in place.
    store.setString("recoveryNotice", "Slept 9 hours.\n" + recovery + "\nKept both timers.");
    EXPECT_EQ(lines(now)[1].text, recovery);

    // Someone else removed the line: the record's line comes back last, with its written time.
    store.setString("recoveryNotice", "Slept 9 hours.\nKept both timers.");
    const std::vector<Line> listed = lines(now);
    // Two lines come from the text and the third from the record.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2], (Line{recovery, now, std::nullopt}));

    // A record that counts nothing stands for no line.
    store.setDictionary("recoveryNoticeLeft", {{"count", PlistValue::integer(0)},
                                               {"end", PlistValue::real(1e9)},
                                               {"text", PlistValue::string(recovery)}});
    EXPECT_EQ(lines(now).size(), 2u);
    // A count stored as text is not read as a number, so the record gives no sentence.
    store.setDictionary("recoveryNoticeLeft", {{"count", PlistValue::string("3")}});
    EXPECT_EQ(AppNotices::leftRecoveryText(store, now, berlin), std::nullopt);
}

TEST_F(AppNoticesTest, AddingALineKeepsOneOccurrenceADay) {
    const Instant morning = berlinTime(2025, 3, 14, 8, 0);
    AppNotices::addNotice("Slept.", morning, berlin, store);
    // The same words on the same day add nothing, and the time stays at 8:00, when the line first
    // appeared.
    AppNotices::addNotice("Slept.", berlinTime(2025, 3, 14, 20, 0), berlin, store);
    EXPECT_EQ(store.storedString("recoveryNotice"), "Slept.");
    EXPECT_EQ(written("Slept."), morning);

    // The next day the old one keeps its day in its words and the new one goes last.
    AppNotices::addNotice("Slept.", now, berlin, store);
    EXPECT_EQ(store.storedString("recoveryNotice"), "Fri, 14 Mar: Slept.\nSlept.");
    EXPECT_EQ(written("Slept."), now);
    // The day is now part of the words. With a written time as well, the line would be shown with
    // its date twice.
    EXPECT_EQ(written("Fri, 14 Mar: Slept."), std::nullopt);
    EXPECT_EQ(notice(now), "Fri, 14 Mar: Slept.\nSlept.");

    // A line stored without a written time gets one; no second line is added.
    store.setString("recoveryNotice", "Old line.\nSlept.");
    AppNotices::addNotice("Old line.", now, berlin, store);
    EXPECT_EQ(store.storedString("recoveryNotice"), "Old line.\nSlept.");
    EXPECT_EQ(written("Old line."), now);

    // Every line the tool added is listed for the app's next start, once.
    const auto record = *store.storedDictionary("recoveryNoticeLeft");
    EXPECT_EQ(record.at("lines"),
              PlistValue::array({PlistValue::string("Slept."), PlistValue::string("Old line.")}));
    // The count belongs to recoveries; plain notices do not start one.
    EXPECT_FALSE(record.contains("count"));
}

TEST_F(AppNoticesTest, WritesKeepTheMapsToTheLinesOfTheNotice) {
    const CutNotice cut{"KEY", "devbox", {{Uuid::random(), "asdf", 120, ItemKind::moved}}};
    // Sets up each kind of leftover in one write. "Stale." has entries in both maps but no line in
    // the text. "Gone soon." has a line, but its time is a string and its cut notice does not
    // decode. The left record holds a number where a list belongs.
    store.update([&](PlistValue::Dictionary& defaults) {
        defaults["recoveryNotice"] = PlistValue::string(cut.text() + "\nGone soon.");
        defaults["recoveryNoticeWritten"] =
            PlistValue::dictionary({{cut.text(), PlistValue::real(1742029200.25)},
                                    {"Stale.", PlistValue::real(1742029200)},
                                    {"Gone soon.", PlistValue::string("not a time")}});
        defaults["recoveryNoticeCuts"] =
            PlistValue::dictionary({{cut.text(), PlistValue::data(data(cut.storedText()))},
                                    {"Stale.", PlistValue::data(data(cut.storedText()))},
                                    {"Gone soon.", PlistValue::data(data("{\"machine\":1}"))}});
        defaults["recoveryNoticeLeft"] =
            PlistValue::dictionary({{"lines", PlistValue::integer(1)}});
    });

    const std::vector<Line> before = lines(now);
    ASSERT_EQ(before.size(), 2u);
    // The cut notice comes back whole from its stored text.
    EXPECT_EQ(before[0].cut, cut);
    // Times are stored in seconds with a fraction, so 1742029200.25 comes back as 1742029200250
    // milliseconds.
    EXPECT_EQ(before[0].writtenAt, Instant{Milliseconds{1742029200250}});
    // Values that cannot be read count as missing; the line itself is still listed.
    EXPECT_EQ(before[1], (Line{"Gone soon.", std::nullopt, std::nullopt}));

    // Adding a line saves the maps again, and this is when the stale and unreadable entries
    // disappear. The readable ones pass through unchanged.
    AppNotices::addNotice("New.", now, berlin, store);
    const auto defaults = store.dictionaryRepresentation();
    EXPECT_EQ(AppNotices::writtenTimes(defaults),
              (AppNotices::WrittenTimes{{cut.text(), Instant{Milliseconds{1742029200250}}},
                                        {"New.", now}}));
    EXPECT_EQ(AppNotices::cutNotices(defaults), (AppNotices::CutNotices{{cut.text(), cut}}));
    // A left record's "lines" of the wrong kind starts over.
    EXPECT_EQ(store.storedDictionary("recoveryNoticeLeft")->at("lines"),
              PlistValue::array({PlistValue::string("New.")}));

    // Maps that would be empty are removed, not stored empty.
    PlistValue::Dictionary kept = defaults;
    // The cut's words are not in the list passed here, so no cut notice is left to store. The call
    // changes the maps and leaves the notice text in place.
    AppNotices::saveNoticeMaps({}, {"New."}, kept);
    EXPECT_FALSE(kept.contains("recoveryNoticeWritten"));
    EXPECT_FALSE(kept.contains("recoveryNoticeCuts"));
    EXPECT_TRUE(kept.contains("recoveryNotice"));
}

TEST_F(AppNoticesTest, DismissingCountsEveryListedLineAndLeavesNoKey) {
    AppNotices::addNotice("Slept.", now, berlin, store);
    AppNotices::leaveRecoveryNotice({stopped(berlinTime(2025, 3, 15, 9, 30))}, now, berlin, store);
    const CutNotice cut{"KEY", "devbox", {{Uuid::random(), "asdf", 120, ItemKind::moved}}};
    // Stores the cut notice directly under a line of its own choosing, which the text set below
    // then contains.
    store.update([&](PlistValue::Dictionary& defaults) {
        AppNotices::saveCutNotices({{"Cut.", cut}}, {"Cut."}, defaults);
    });
    store.setString("other", "kept");
    // The record's line was removed from the text; it is listed all the same, and counted.
    store.setString("recoveryNotice", "Slept.\nCut.");
    // Two lines come from the text and one from the recovery record.
    ASSERT_EQ(lines(now).size(), 3u);

    // The result is the number of lines the user saw, not the number left in the text, which would
    // be 2.
    EXPECT_EQ(AppNotices::dismissNotice(store, now, berlin), 3);
    // All notice keys are gone, the maps and the left record among them. A key that is not a
    // notice stays.
    EXPECT_EQ(keys(), std::vector<std::string>{"other"});
    EXPECT_EQ(AppNotices::dismissNotice(store, now, berlin), 0);
}

TEST_F(AppNoticesTest, NothingToDismissWritesNothing) {
    // The process id and the test's name keep runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("quib-notices-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an interrupted run is removed first.
    std::filesystem::remove_all(folder);
    UserDefaults file = UserDefaults::file(folder / "prefs.plist");
    EXPECT_EQ(AppNotices::dismissNotice(file, now, berlin), 0);
    // Dismissing nothing must not create the file.
    EXPECT_FALSE(std::filesystem::exists(folder / "prefs.plist"));

    // Through the file, written times come back to the millisecond and cut notices whole.
    AppNotices::addNotice("Slept.", now + Milliseconds{123}, berlin, file);
    // A second object on the same file can see no more than what was really written to it.
    UserDefaults reopened = UserDefaults::file(folder / "prefs.plist");
    EXPECT_EQ(AppNotices::storedNoticeLines(reopened, now, berlin),
              (std::vector<Line>{{"Slept.", now + Milliseconds{123}, std::nullopt}}));
    EXPECT_EQ(AppNotices::dismissNotice(reopened, now, berlin), 1);
    // The dismissal went through the other object, yet this one sees it too, so its reads do not
    // rest on values kept from before.
    EXPECT_EQ(AppNotices::storedNotice(file, now, berlin), std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST_F(AppNoticesTest, TheStoredZoneNoticeMustDecodeAndNameKnownZones) {
    EXPECT_EQ(AppNotices::storedZoneNotice(store), std::nullopt);
    // daysZone may be missing; the notice then compares equal to one made from two zones.
    store.setData("zoneNotice", data(R"({"from":"Europe/Berlin","to":"Asia/Tokyo"})"));
    EXPECT_EQ(AppNotices::storedZoneNotice(store), ZoneNotice("Europe/Berlin", "Asia/Tokyo"));
    // Here daysZone is present, and the order of the keys makes no difference.
    store.setData("zoneNotice",
                  data(R"({"daysZone":"Europe/Berlin","to":"Asia/Tokyo","from":"Europe/Berlin"})"));
    EXPECT_EQ(AppNotices::storedZoneNotice(store),
              ZoneNotice("Europe/Berlin", "Asia/Tokyo", "Europe/Berlin"));

    // An unknown zone in either field, a missing field and text that is not JSON each discard the
    // whole notice; no part of it is used.
    for (const char* bad : {R"({"from":"Europe/Berlin","to":"Mars/Olympus"})",
                            R"({"from":"Europe/Berlin","to":"Asia/Tokyo","daysZone":"Nowhere"})",
                            R"({"from":"Europe/Berlin"})", "not json"}) {
        store.setData("zoneNotice", data(bad));
        EXPECT_EQ(AppNotices::storedZoneNotice(store), std::nullopt) << bad;
    }
    // The notice is kept as data; a text is not one.
    store.setString("zoneNotice", R"({"from":"Europe/Berlin","to":"Asia/Tokyo"})");
    EXPECT_EQ(AppNotices::storedZoneNotice(store), std::nullopt);
}

}  // namespace
}  // namespace quib
