/*
 * Pins down what the user reads about iCloud sync, from a status with its progress counts to one
 * line of text and finally to a drawn row. A SyncStatus gives the base wording, SyncProgress adds
 * what is left to upload and the phase it belongs to, and SyncRowStyle combines both with the
 * user's level names. The tables compare whole sentences, so a changed word, separator or plural
 * shows up as a failed case. The progress tests call begin, update and cancel in sequence on one
 * value, because each call builds on the counts left by the one before.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sync/cloud/CloudStore.hpp"
#include "sync/rowsync/SyncRowStyle.hpp"
#include "sync/rowsync/SyncStatus.hpp"

namespace quib::SyncStatusTest {
namespace {

// A fixed last sync time. Its value never reaches an expected text, because the formatter below
// ignores it; what matters is whether a time is present at all.
const Instant lastSync = fromUnixSeconds(1'766'000'000);

// Passed to line and make as their time formatter. It gives the same text for any instant, so the
// expected lines depend neither on the time zone nor on how a locale writes a time.
std::string timeText(Instant) {
    return "9:05";
}

// Leaves phase and total at their defaults, so these cases show how the bare counts are worded
// outside an upload phase.
SyncProgress progressOf(std::int64_t pending, std::int64_t orphans = 0, std::int64_t locked = 0) {
    SyncProgress progress;
    progress.pending = pending;
    progress.orphans = orphans;
    progress.locked = locked;
    return progress;
}

// Sets the phase directly instead of calling begin, so pending and total can be chosen freely,
// even with more pending than the total.
SyncProgress uploading(SyncProgress::Phase phase, std::int64_t pending, std::int64_t total) {
    SyncProgress progress;
    progress.phase = phase;
    progress.pending = pending;
    progress.total = total;
    return progress;
}

// The wording without progress or time. An unavailable status and a missing account share the
// opening "Not available · ", while errors begin with "Could not sync · ".
TEST(SyncStatusTest, ShortTexts) {
    const std::vector<std::pair<SyncStatus, std::string>> cases = {
        {SyncStatus::unavailable("this build is not signed for iCloud"),
         "Not available · this build is not signed for iCloud"},
        {SyncStatus::error("no internet connection"), "Could not sync · no internet connection"},
        {SyncStatus::off(), "Off"},
        {SyncStatus::noAccount(), "Not available · sign in to iCloud in System Settings"},
        {SyncStatus::idle(), "Up to date"},
        {SyncStatus::syncing(), "Syncing…"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(status.text(), text);
}

TEST(SyncStatusTest, OneLineStatuses) {
    using Phase = SyncProgress::Phase;
    struct Case {
        SyncStatus status;
        SyncProgress progress;
        std::optional<Instant> last;
        std::string line;
    };
    // Off and a missing account ignore the three pending entries. An error adds the last sync only
    // when there is one. Pending entries turn even an idle status into "Syncing…", and orphans and
    // locked records are appended after it. In an upload phase the line shows total minus pending
    // instead: 1204 - 2 gives "1,202 of 1,204", and 1 - 1 gives "0 of 1".
    const std::vector<Case> cases = {
        {SyncStatus::error("The disk is full."),
         {},
         lastSync,
         "Could not sync · The disk is full. Last synced 9:05"},
        {SyncStatus::error("The disk is full."),
         {},
         std::nullopt,
         "Could not sync · The disk is full."},
        {SyncStatus::off(), progressOf(3), lastSync, "Off"},
        {SyncStatus::noAccount(), progressOf(3), lastSync,
         "Not available · sign in to iCloud in System Settings"},
        {SyncStatus::idle(), progressOf(1), lastSync, "Syncing… 1 entry to upload"},
        {SyncStatus::idle(), progressOf(2), std::nullopt, "Syncing… 2 entries to upload"},
        {SyncStatus::syncing(), progressOf(0), lastSync, "Syncing…"},
        {SyncStatus::idle(), progressOf(0), std::nullopt, "Up to date"},
        {SyncStatus::idle(), progressOf(0, 1, 2), lastSync,
         "Up to date · 9:05 · 1 record waiting for its parent · 2 records can't be read on this "
         "Mac yet"},
        {SyncStatus::syncing(), progressOf(1204, 1204, 1), std::nullopt,
         "Syncing… 1,204 entries to upload · 1,204 records waiting for their parent · 1 record "
         "can't be read on this Mac yet"},
        {SyncStatus::idle(), uploading(Phase::firstSync, 1, 1), lastSync,
         "First sync · uploading 0 of 1 records"},
        {SyncStatus::syncing(), uploading(Phase::accountChanged, 2, 1204), lastSync,
         "Uploading to the new account · 1,202 of 1,204 records"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.line(c.progress, c.last, "en_US", timeText), c.line) << c.line;
    }
    // Digits are grouped by the locale passed in, not by that of the machine running the test:
    // German separates thousands with a dot.
    EXPECT_EQ(SyncStatus::count(1204, "de_DE"), "1.204");
}

TEST(SyncStatusTest, FailuresAreWordedByTheirCode) {
    using C = CloudErrorCode;
    // Several codes share one reason because the user can do the same thing about them.
    // limitExceeded has no sentence among these and shows the name of its code.
    const std::vector<std::pair<CloudErrorCode, std::string>> cases = {
        {C::networkUnavailable, "no internet connection"},
        {C::networkFailure, "no internet connection"},
        {C::serviceUnavailable, "iCloud is busy, Quib will try again"},
        {C::requestRateLimited, "iCloud is busy, Quib will try again"},
        {C::zoneBusy, "iCloud is busy, Quib will try again"},
        {C::quotaExceeded, "iCloud storage is full"},
        {C::accountTemporarilyUnavailable,
         "iCloud isn't ready on this Mac yet; check your Apple Account in System Settings"},
        {C::limitExceeded, "limitExceeded"},
    };
    for (const auto& [code, reason] : cases) {
        EXPECT_EQ(SyncStatus::failure(CloudError(code)), SyncStatus::error(reason)) << reason;
    }
    // Not being signed in becomes the noAccount status rather than an error, so it must not read
    // "Could not sync". Its reason is the same sentence that noAccount shows after "Not available
    // · ".
    EXPECT_EQ(SyncStatus::failure(CloudError(C::notAuthenticated)), SyncStatus::noAccount());
    EXPECT_EQ(SyncStatus::reason(CloudError(C::notAuthenticated)),
              "sign in to iCloud in System Settings");
    // With the code other, the reason is the message the error carries.
    EXPECT_EQ(SyncStatus::failure(CloudError(C::other, std::nullopt, std::nullopt, "gone wrong")),
              SyncStatus::error("gone wrong"));
    // An exception that is no CloudError is worded by its own message.
    EXPECT_EQ(SyncStatus::failure(std::runtime_error("database is locked")),
              SyncStatus::error("database is locked"));
}

TEST(SyncStatusTest, AStampIsTheTimeAloneOnlyOnTheSameDay) {
    const Calendar calendar = Calendar::utc();
    const Instant now = fromUnixSeconds(1'766'000'000);  // 19:33 UTC
    // Two hours before 19:33 is 17:33 on the same day, written 5:33 in the US style and without a
    // date.
    const std::string today =
        SyncStatus::stamp(now - std::chrono::hours(2), now, calendar, "en_US");
    // Twenty-four hours back the clock shows 19:33 again, so the time alone would mislead; the
    // stamp must name 16 December as well.
    const std::string before =
        SyncStatus::stamp(now - std::chrono::hours(24), now, calendar, "en_US");
    // The checks look for pieces of the stamp, which leaves the spacing and the afternoon mark
    // open.
    EXPECT_NE(today.find("5:33"), std::string::npos) << today;
    EXPECT_EQ(today.find("Dec"), std::string::npos) << today;
    EXPECT_NE(before.find("Dec 16"), std::string::npos) << before;
    EXPECT_NE(before.find("7:33"), std::string::npos) << before;
}

TEST(SyncProgressTest, PhasesBeginGrowAndEnd) {
    using Phase = SyncProgress::Phase;
    // For a sign-in the flag decides between a first sync and the normal phase. Sign-out is
    // checked with false and a switch of accounts with true.
    EXPECT_EQ(SyncProgress::phaseFor(SyncAccountChange::signIn, false), Phase::firstSync);
    EXPECT_EQ(SyncProgress::phaseFor(SyncAccountChange::signIn, true), Phase::normal);
    EXPECT_EQ(SyncProgress::phaseFor(SyncAccountChange::signOut, false), Phase::normal);
    EXPECT_EQ(SyncProgress::phaseFor(SyncAccountChange::switchAccounts, true),
              Phase::accountChanged);

    SyncProgress nothing;
    // With nothing to upload no phase starts, since an upload of zero records would have no
    // progress to show. The account notice is raised all the same: the account did change.
    nothing.begin(Phase::accountChanged, 0);
    EXPECT_EQ(nothing.phase, Phase::normal);
    EXPECT_EQ(nothing.total, 0);
    EXPECT_TRUE(nothing.showsAccountNotice);

    SyncProgress upload = uploading(Phase::firstSync, 3, 10);
    // Seven of ten are uploaded, (10 - 3) / 10. The comparison tolerates rounding because 0.7 has
    // no exact binary form.
    EXPECT_DOUBLE_EQ(upload.fraction(), 0.7);
    // Pending grows from 3 to 5 while uploading, so the total grows by the same 2, from 10 to 12.
    // The seven records already uploaded stay counted as seven.
    upload.update(5);
    EXPECT_EQ(upload.total, 12);
    EXPECT_EQ(upload.pending, 5);
    // The values are pending, orphans and locked, in that order. Pending falls from 5 to 4, which
    // is progress and leaves the total at 12.
    upload.update(SyncCounts{4, 2, 1});
    EXPECT_EQ(upload.total, 12);
    EXPECT_EQ(upload.orphans, 2);
    EXPECT_EQ(upload.locked, 1);
    // Reaching zero ends the phase and clears the total, so a later edit starts as normal syncing.
    upload.update(0);
    EXPECT_EQ(upload.phase, Phase::normal);
    EXPECT_EQ(upload.total, 0);

    // More pending than the total would give 5 - 7 = -2 uploaded; both the count and the fraction
    // stop at zero instead.
    SyncProgress behind = uploading(Phase::firstSync, 7, 5);
    EXPECT_EQ(behind.uploaded(), 0);
    EXPECT_EQ(behind.fraction(), 0);
    // Cancelling ends the phase but keeps the seven pending entries, which are still not uploaded.
    behind.cancel();
    EXPECT_EQ(behind.phase, Phase::normal);
    EXPECT_EQ(behind.pending, 7);

    SyncProgress normal;
    // Outside a phase, update stores the pending count and builds up no total. The total starts
    // with begin, which takes the number passed to it.
    normal.update(9);
    EXPECT_EQ(normal.total, 0);
    EXPECT_EQ(normal.pending, 9);
    normal.begin(Phase::firstSync, 4);
    EXPECT_EQ(normal.total, 4);
    EXPECT_FALSE(normal.showsAccountNotice);
    SyncProgress noticed = SyncProgress::make(true);
    noticed.acknowledgeAccountChange();
    EXPECT_FALSE(noticed.showsAccountNotice);
}

TEST(SyncRowStyleTest, EachStatusDrawsItsRow) {
    using Phase = SyncProgress::Phase;
    using Symbol = SyncRowStyle::Symbol;
    using Link = SyncRowStyle::Link;
    const LevelNames names = LevelNames::freelancer();
    // Both helper texts come from the class itself, so the table checks which of the two a row
    // picks. Their wording is checked in the next test.
    const std::string helper = SyncRowStyle::helperText(names);
    const std::string first = SyncRowStyle::firstSyncHelperText(names);
    struct Case {
        // Labels a failed case and also selects the case that raises the account notice, so
        // renaming "off" changes what the loop tests.
        std::string name;
        SyncStatus status;
        SyncProgress progress;
        bool isOn;
        std::optional<Symbol> symbol;
        std::optional<Link> link;
        std::optional<double> progressBar;
        std::string helper;
    };
    // A row that is not usable loses its link but keeps its symbol. Errors offer tryAgain; idle
    // and syncing rows offer syncNow, with the second value false while a sync runs. In an upload
    // phase the link gives way to a progress bar: 1 of 4 pending gives 0.75, and 4 of 4 gives 0.0,
    // which is an empty bar and not a missing one. The longer helper text belongs to the first
    // sync alone.
    const std::vector<Case> cases = {
        {"off", SyncStatus::off(), progressOf(2), true, std::nullopt, std::nullopt, std::nullopt,
         helper},
        {"unavailable",
         SyncStatus::unavailable("x"),
         {},
         true,
         Symbol::unavailable,
         std::nullopt,
         std::nullopt,
         helper},
        {"no account",
         SyncStatus::noAccount(),
         {},
         true,
         Symbol::unavailable,
         std::nullopt,
         std::nullopt,
         helper},
        {"error",
         SyncStatus::error("x"),
         {},
         true,
         Symbol::failed,
         Link{Link::Kind::tryAgain},
         std::nullopt,
         helper},
        {"error, not usable",
         SyncStatus::error("x"),
         {},
         false,
         Symbol::failed,
         std::nullopt,
         std::nullopt,
         helper},
        {"idle, one pending", SyncStatus::idle(), progressOf(1), true, Symbol::syncing,
         Link{Link::Kind::syncNow, true}, std::nullopt, helper},
        {"idle",
         SyncStatus::idle(),
         {},
         true,
         Symbol::upToDate,
         Link{Link::Kind::syncNow, true},
         std::nullopt,
         helper},
        {"idle, not usable",
         SyncStatus::idle(),
         {},
         false,
         Symbol::upToDate,
         std::nullopt,
         std::nullopt,
         helper},
        {"syncing",
         SyncStatus::syncing(),
         {},
         true,
         Symbol::syncing,
         Link{Link::Kind::syncNow, false},
         std::nullopt,
         helper},
        {"first sync", SyncStatus::syncing(), uploading(Phase::firstSync, 1, 4), true,
         Symbol::syncing, std::nullopt, 0.75, first},
        {"new account", SyncStatus::idle(), uploading(Phase::accountChanged, 4, 4), true,
         Symbol::syncing, std::nullopt, 0.0, helper},
    };
    for (const auto& c : cases) {
        SyncProgress progress = c.progress;
        // Raised for one case and lowered for the others, so the style is seen to pass on both
        // values.
        progress.showsAccountNotice = c.name == "off";
        const SyncRowStyle style = SyncRowStyle::make(c.status, progress, lastSync, c.isOn, "en_US",
                                                      names, Calendar::utc(), timeText);
        EXPECT_EQ(style.symbol, c.symbol) << c.name;
        EXPECT_EQ(style.link, c.link) << c.name;
        EXPECT_EQ(style.progress, c.progressBar) << c.name;
        EXPECT_EQ(style.helper, c.helper) << c.name;
        EXPECT_EQ(style.showsAccountNotice, c.name == "off") << c.name;
        // A row that is off has no line at all, although the status itself would word it as "Off".
        if (c.status.kind() == SyncStatus::Kind::off) {
            EXPECT_EQ(style.line, std::nullopt);
        } else {
            // The row must show the very line the status gives for the same progress, so the two
            // cannot drift apart.
            EXPECT_EQ(style.line, c.status.line(progress, lastSync, "en_US", timeText)) << c.name;
        }
    }
}

TEST(SyncRowStyleTest, TheSentencesUseTheUsersLevelNames) {
    EXPECT_EQ(SyncRowStyle::helperText(LevelNames::freelancer()),
              "Companies, Projects, To-dos and time entries in your private iCloud database. No "
              "Quib server.");
    // Changing the preset is enough to change the three level names inside the sentence; the rest
    // of the text stays the same.
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    EXPECT_EQ(SyncRowStyle::firstSyncHelperText(creator),
              "Channels, Videos, Tasks and time entries from this Mac are being copied to your "
              "private iCloud database. Anything your other Macs already synced is added here. "
              "Keep tracking as usual; if the Mac sleeps, sync carries on when it wakes.");
}

}  // namespace
}  // namespace quib::SyncStatusTest
