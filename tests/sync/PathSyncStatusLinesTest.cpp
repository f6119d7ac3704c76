/*
 * Pins the text lines PathSyncStatusLines makes of a PathSyncStatus, word for word and in order.
 * Small builders make a status for a folder or for iCloud, each case changes a few members, and a
 * Shown supplies what comes from outside the status: how dates and folders are written, a view of
 * the folder read just now, the count to send. The folder cases are one parameterized table; the
 * iCloud cases and the treatment of odd characters are tests of their own. Waiting times are set
 * against the status's last pass, so no result depends on the clock of the machine that runs the
 * tests.
 */
#include "sync/PathSyncStatusLines.hpp"

#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quib::pathSyncStatusLinesTest {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Why = Skipped::Why;

// The status names this key "Studio" in the folder cases. Where no name is known, as in the iCloud
// cases, its lines fall back to the first eight characters, 5A000000.
const std::string keyS = "5A000000-0000-4000-8000-00000000005A";
// Has no entry in the names, so its lines show how a Mac without a name is told: as 7B000000.
const std::string keyU = "7B000000-0000-4000-8000-00000000007B";
const std::string keyV = "8C000000-0000-4000-8000-00000000008C";
const std::string keyW = "9C000000-0000-4000-8000-00000000009C";
// A snapshot's key rather than a Mac's. The refusal lines show its last group, 000000000001,
// because its first eight characters are zeros and would tell no snapshot from another.
const std::string snapshotKey = "00000000-0000-4000-8000-000000000001";
// A snapshot's key whose files are told as "the folded history". foldedFolder is the same key in
// lower case, as a share that changes the case of names would show it.
const std::string foldedKey = "00000000-1A2B-43C4-8D5E-018BCFE56800";
const std::string foldedFolder = "00000000-1a2b-43c4-8d5e-018bcfe56800";
// The one fixed moment that other times are counted from. It has to stay above joinedHead and
// lastSync, which are built from it when the program starts: constants of one source file are set
// up in the order they are written.
const Instant day0 = fromUnixSeconds(1'780'000'000);

// Writes a date as D and its Unix seconds, so the expected lines hang on neither locale nor time
// zone.
std::string shownDate(Instant at) {
    return "D" + std::to_string(unixSeconds(at));
}

PathSyncStatusLines::Shown shownWith() {
    PathSyncStatusLines::Shown shown;
    shown.date = shownDate;
    // The "~" in front shows that the folder went through this function: /sf has to appear as
    // ~/sf.
    shown.folder = [](const std::filesystem::path& folder) { return "~" + folder.string(); };
    return shown;
}

// Sync on through the folder /sf, nothing known yet.
PathSyncStatus folderOn() {
    // Not joined and without a path id or last pass; those lines then say so. Cases that need an
    // unjoined or a dateless status start here.
    PathSyncStatus status;
    status.config.enabled = true;
    status.config.path = SyncConfig::Path::folder;
    status.config.folder = "/sf";
    status.names = {{keyS, "Studio"}};
    return status;
}

// The folder status of a joined Mac with a path and a last pass.
PathSyncStatus joinedFolder() {
    PathSyncStatus status = folderOn();
    // Adds what the three lines of joinedHead tell. The last pass is an hour after the join, and
    // that is the moment the waits below are measured against.
    status.joined = true;
    status.joinedAt = day0;
    status.state.pathId = "C0FFEE-PATH";
    status.state.lastRunAt = day0 + 1h;
    return status;
}

// The path id C0FFEE-PATH is cut to its first four characters and an ellipsis.
const Lines joinedHead = {"Sync: on, through the folder ~/sf (path C0FF\u2026)",
                          "Joined: D" + std::to_string(unixSeconds(day0)),
                          "Last sync: D" + std::to_string(unixSeconds(day0 + 1h))};

// For a status whose first three lines are those of joinedFolder. A case that changes the join,
// the last pass or the path id has to write its lines out in full.
Lines withHead(Lines tail) {
    Lines lines = joinedHead;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

// Sets just the three members every entry needs. Size, claimLength, first, writer and modified
// keep their defaults, and their absence means something to the lines: a claim without a
// claimLength is told as one that cannot be read.
Skipped skipped(std::string name, std::optional<std::string> key, Why why) {
    Skipped entry;
    entry.name = std::move(name);
    entry.key = std::move(key);
    entry.why = why;
    return entry;
}

PathSyncStatus::ClockAhead clock(std::optional<std::string> name, std::int64_t aheadMs) {
    PathSyncStatus::ClockAhead entry;
    // The key is the same for each entry, so an entry without a name is told as 7B000000.
    entry.machine = keyU;
    entry.name = std::move(name);
    entry.aheadMs = aheadMs;
    return entry;
}

// The status is a function, so each case builds its own when it runs. `shown` may be null where
// the plain Shown is enough.
struct LinesCase {
    std::string name;
    std::function<PathSyncStatus()> status;
    std::function<void(PathSyncStatusLines::Shown&)> shown;
    Lines expected;
};

// gtest prints a parameter with this operator when a case fails; without it the message would show
// the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LinesCase& c) {
    return out << c.name;
}

class FolderLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FolderLines, SayWhatTheStatusHolds) {
    const LinesCase& c = GetParam();
    PathSyncStatusLines::Shown shown = shownWith();
    // An empty std::function throws when called, so the cases that pass nullptr are left out here.
    if (c.shown) c.shown(shown);
    // The whole list is compared, so a line too many, one missing or two in the other order fails
    // just as a wrong word does.
    EXPECT_EQ(PathSyncStatusLines::lines(c.status(), shown), c.expected);
}

const std::string heldSentence(PathSyncStatusLines::heldSentence);

INSTANTIATE_TEST_SUITE_P(
    PathSyncStatusLines, FolderLines,
    ::testing::Values(
        LinesCase{"HeldWhateverElseIsKnown",
                  [] {
                      // With both kinds of sync on, one sentence stands for everything: neither
                      // the join, the last pass nor the error is told beside it.
                      PathSyncStatus status = joinedFolder();
                      status.config.rowSyncOn = true;
                      status.state.lastError = "boom";
                      return status;
                  },
                  nullptr,
                  {heldSentence}},
        LinesCase{"OffWithRowSyncOnIsOff",
                  [] {
                      // Row sync alone does not hold anything back, as path sync is off here; the
                      // held sentence needs both.
                      PathSyncStatus status;
                      status.config.rowSyncOn = true;
                      return status;
                  },
                  nullptr,
                  {"Sync: off"}},
        LinesCase{"OffWithAFolder",
                  [] {
                      // Off drops the join and the last pass but still names the folder, which
                      // stays in the settings.
                      PathSyncStatus status = joinedFolder();
                      status.config.enabled = false;
                      return status;
                  },
                  nullptr,
                  {"Sync: off", "Folder: ~/sf"}},
        LinesCase{"OffWithoutAFolder",
                  [] {
                      // The counterpart without a folder: the line about it goes away rather than
                      // standing empty.
                      PathSyncStatus status = folderOn();
                      status.config.enabled = false;
                      status.config.folder.reset();
                      return status;
                  },
                  nullptr,
                  {"Sync: off"}},
        LinesCase{"OnWithoutAFolder",
                  [] {
                      // Without a folder there is nothing to join or to have synced with, so the
                      // advice on how to choose one is the only line.
                      PathSyncStatus status = folderOn();
                      status.config.folder.reset();
                      return status;
                  },
                  nullptr,
                  {"Sync: on, but no folder is set; choose one in Settings \u203A System or with "
                   "`quib-cli config set logsync.folder`."}},
        LinesCase{"NothingKnownYet",
                  folderOn,
                  nullptr,
                  {"Sync: on, through the folder ~/sf", "Not joined yet: the first sync joins.",
                   "Last sync: never"}},
        // A folder refused for what it is is never promised a join; one that could not be
        // reached this time still is.
        LinesCase{"NotJoinedOnAFolderRefusedForWhatItIs",
                  [] {
                      // The status holds the last error as text, and that text is what sets a
                      // refused folder apart from an unreachable one. Building it through
                      // PathError keeps this case in step with the wording the sync itself would
                      // store; the last line shows that the description is the reason without
                      // anything added.
                      PathSyncStatus status = folderOn();
                      status.state.lastRunAt = day0;
                      status.state.lastError =
                          PathError::unsupportedFolder(FolderPath::probeFailedReason).description();
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf",
                   "Not joined: the last sync refused its folder; the last error says why.",
                   "Last sync: D" + std::to_string(unixSeconds(day0)),
                   "Last error: " + std::string(FolderPath::probeFailedReason)}},
        LinesCase{"NotJoinedAfterAFolderThatCouldNotBeReached",
                  [] {
                      PathSyncStatus status = folderOn();
                      status.state.lastRunAt = day0;
                      // The same state with another error text: the folder may be there next time,
                      // so the promise of a join stays.
                      status.state.lastError = "The sync folder cannot be reached: /sf is not there.";
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf", "Not joined yet: the first sync joins.",
                   "Last sync: D" + std::to_string(unixSeconds(day0)),
                   "Last error: The sync folder cannot be reached: /sf is not there."}},
        LinesCase{"WaitingToConfirmAnEmptyFolder",
                  [] {
                      PathSyncStatus status = folderOn();
                      status.state.lastRunAt = day0;
                      // A folder seen empty once is not joined at once. This mark turns the usual
                      // promise of a join into the request to run again.
                      status.state.emptySeenAt = day0;
                      // Each id is cut to four characters and gets an ellipsis, also one that was
                      // shorter than that: "12" becomes "12…".
                      status.state.pathFrom = {"ABCDEF", "12"};
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf", "Started from: ABCD\u2026, 12\u2026",
                   "Waiting to join: the folder is empty; run again in a minute to be its first "
                   "Mac.",
                   "Last sync: D" + std::to_string(unixSeconds(day0))}},
        LinesCase{"JoinedWithoutADate",
                  [] {
                      PathSyncStatus status = folderOn();
                      // joinedAt stays unset. The line then says yes instead of showing a date
                      // that is not known.
                      status.joined = true;
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf", "Joined: yes", "Last sync: never"}},
        LinesCase{"OneActionWaitingForAnEarlierOne",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // No reason is given beside the total, so the whole of it counts as waiting
                      // for an earlier action. One is told as "1 action", more as "3 actions" in
                      // the next case.
                      status.waiting = 1;
                      return status;
                  },
                  nullptr, withHead({"Waiting: 1 action (1 for an earlier action)"})},
        LinesCase{"ThreeActionsWaitingForEarlierOnes",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      status.waiting = 3;
                      return status;
                  },
                  nullptr, withHead({"Waiting: 3 actions (3 for an earlier action)"})},
        LinesCase{"EveryKindOfWait",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // The total includes the three reasons below, and the rest is what waits for
                      // an earlier action: 7 - 1 - 2 - 1 = 3. A new reason for waiting has to be
                      // taken off as well, or it would be told as part of that rest.
                      status.waiting = 7;
                      status.waitingForTime = 1;
                      status.waitingForOwnNumbers = 2;
                      status.waitingForNewerQuib = 1;
                      return status;
                  },
                  nullptr,
                  withHead({"Waiting: 7 actions (3 for an earlier action, 1 for its time, 2 for "
                            "this Mac's own actions to be checked in the folder, 1 for a newer "
                            "Quib)"})},
        LinesCase{"ClocksAheadShownInRoundedMinutesWithNothingWaiting",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // Whole minutes, half rounded up: 90'000 ms is 1.5 minutes and shows 2,
                      // 89'999 shows 1, 30'000 shows 1 and 150'000 shows 3. The last is held at a
                      // minimum of 1, so that even -400'000 does not give "0 minutes" or a
                      // negative number. The lines appear although nothing is counted as waiting.
                      status.clockAhead = {clock("Studio", 90'000), clock("Attic", 89'999),
                                           clock(std::nullopt, 30'000), clock("Den", 150'000),
                                           clock("Late", -400'000)};
                      return status;
                  },
                  nullptr,
                  withHead({"Studio's actions are stamped 2 minutes ahead of this Mac's clock; "
                            "they wait until they are due.",
                            "Attic's actions are stamped 1 minute ahead of this Mac's clock; they "
                            "wait until they are due.",
                            "7B000000's actions are stamped 1 minute ahead of this Mac's clock; "
                            "they wait until they are due.",
                            "Den's actions are stamped 3 minutes ahead of this Mac's clock; they "
                            "wait until they are due.",
                            "Late's actions are stamped 1 minute ahead of this Mac's clock; they "
                            "wait until they are due.",
                            "This Mac's clock may be behind: if its date and time are wrong, set "
                            "them right and sync again; if they are right, the clocks of Studio, "
                            "Attic, 7B000000, Den and Late run ahead."})},
        LinesCase{"OneMacsActionsWaitingForTheirTimeAndThisMacsOwnStampsAhead",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      status.waiting = 3;
                      // Equal to the total, so the rest for an earlier action is 0 and that part
                      // is left out of the brackets.
                      status.waitingForTime = 3;
                      // A day stays in minutes, 86'400'000 / 60'000 = 1440. With a single name the
                      // advice speaks of one clock that "runs" ahead, where the case above lists
                      // five that "run".
                      status.clockAhead = {clock("Desk", 86'400'000)};
                      // This Mac's own stamps ahead are told apart from the others' and last: here
                      // it is the other Macs that have to wait.
                      status.stampsAheadMs = 3'600'000;
                      return status;
                  },
                  nullptr,
                  withHead({"Waiting: 3 actions (3 for its time)",
                            "Desk's actions are stamped 1440 minutes ahead of this Mac's clock; "
                            "they wait until they are due.",
                            "This Mac's clock may be behind: if its date and time are wrong, set "
                            "them right and sync again; if they are right, Desk's clock runs "
                            "ahead.",
                            "This Mac stamps its work 60 minutes ahead of this Mac's clock: its "
                            "log holds a stamp that far ahead (this Mac's clock ran ahead once, or "
                            "is behind now), and stamps never go back. Your other Macs take its "
                            "new work only when their clocks reach those stamps; if this Mac's "
                            "date and time are wrong, set them right."})},
        LinesCase{"SkippedFilesEachToldOnce",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // Has a claimLength, so it was read and names a batch: it waits for that
                      // batch rather than counting as unreadable. Neither modified nor first is
                      // set, so no waiting time and no action number can be told.
                      Skipped claim = skipped("0000000000000000007.quibclaim", keyS, Why::partial);
                      claim.isClaim = true;
                      claim.claimLength = 40;
                      Skipped snapshotClaim = claim;
                      // The same claim under a snapshot's key. It is counted in the total but gets
                      // no line of its own.
                      snapshotClaim.key = snapshotKey;
                      // Ten entries, but one sentence per owner: a and g are both Studio's and are
                      // told once, and the file without a key is told as "a Mac's". Partial and
                      // wrong files get the same advice. The files not downloaded, the conflict
                      // copy and the foreign file are counted in the first line and need no advice
                      // here.
                      status.state.skipped = {
                          skipped("a.quibbatch", keyS, Why::partial),
                          skipped("b.quibbatch", keyU, Why::wrong),
                          skipped("c.quibbatch", keyS, Why::dataless),
                          skipped("d.quibbatch", keyS, Why::newer),
                          skipped("e (conflict).quibbatch", keyS, Why::conflictCopy),
                          skipped("notes.txt", std::nullopt, Why::foreign),
                          skipped("f.quibbatch", std::nullopt, Why::partial),
                          claim,
                          snapshotClaim,
                          skipped("g.quibbatch", keyS, Why::partial),
                      };
                      // g is among the skipped files too, yet as a file this Mac sent it also gets
                      // the sentence about not being downloaded. The 30 minutes up to the last
                      // pass are too short for the stronger wording.
                      status.state.unverified = {{keyS + "/g.quibbatch", day0 + 30min}};
                      return status;
                  },
                  nullptr,
                  withHead({
                      "Skipped: 10 files, \"a.quibbatch\" (it cannot be read) and 9 more",
                      "A file of Studio cannot be read. Move it away, or forget Studio if it is "
                      "gone.",
                      "A file of 7B000000 cannot be read. Move it away, or forget 7B000000 if it "
                      "is gone.",
                      "A file of a Mac cannot be read. Move it away, or forget a Mac if it is "
                      "gone.",
                      keyS + "/0000000000000000007.quibclaim waits for its batch from Studio.",
                      "d.quibbatch needs a newer Quib: update this Mac.",
                      "A file of this Mac's in the folder is not downloaded yet: g.quibbatch. "
                      "Nothing is sent or folded until it is.",
                  })},
        // A claim's batch may only be on its way: another Mac is advised to be forgotten only
        // once its claim has waited as long as a spoilt file, and this Mac's own claim is its
        // own to finish.
        LinesCase{"ClaimsWaitingForTheirBatch",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      const auto claimOf = [](std::string name, const std::string& key,
                                              std::chrono::seconds waited) {
                          // The claim was read, since it has a length, but it has no `first`, so
                          // the lines cannot say which actions wait for it.
                          Skipped claim = skipped(std::move(name), key, Why::partial);
                          claim.isClaim = true;
                          claim.claimLength = 300;
                          // Counts the wait back from the last pass, day0 + 1h, which is the
                          // moment the lines measure against.
                          claim.modified =
                              fractionalUnixSeconds(day0 + 1h) - double(waited.count());
                          return claim;
                      };
                      // Makes 7B000000 a key of this Mac's own. Its claim has waited two hours,
                      // longer than Studio's, and still no one is told to move or forget anything.
                      status.ownKeys = {keyU};
                      // The two sides of the hour: 3599 seconds still waits, 3600 is enough for
                      // the advice to move the claim away.
                      status.state.skipped = {
                          claimOf("0000000000000000003.claim", keyS, 3599s),
                          claimOf("0000000000000000004.claim", keyS, 3600s),
                          claimOf("0000000000000000005.claim", keyU, 7200s),
                      };
                      return status;
                  },
                  nullptr,
                  withHead({
                      "Skipped: 3 files, \"0000000000000000003.claim\" (its batch is not here "
                      "yet) and 2 more",
                      keyS + "/0000000000000000003.claim waits for its batch from Studio.",
                      keyS + "/0000000000000000004.claim names a file the folder does not hold. "
                             "Move it away, or forget Studio if it is gone.",
                      keyU + "/0000000000000000005.claim is this Mac's claim, waiting for its "
                             "batch: the next sync sends it.",
                  })},
        LinesCase{"UnverifiedFilesJudgedAgainstTheLastPass",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // Two days after the fixed moment. The sentences depend on how long before
                      // this pass a file was first found unverified: 48 hours for old, one hour
                      // for new.
                      status.state.lastRunAt = day0 + 48h;
                      Skipped shortFile = skipped("s.quibbatch", keyS, Why::partial);
                      // Shorter than the claim says, 10 against 20. That proves the file spoilt,
                      // so waiting cannot help: its sentence replaces both the one about a
                      // download and the general one about a file of Studio that cannot be read.
                      shortFile.size = 10;
                      shortFile.claimLength = 20;
                      status.state.skipped = {shortFile};
                      // Given as old, new, s but told as new, old, s: the lines follow the names
                      // and not the order of entry.
                      status.state.unverified = {{keyS + "/old.quibbatch", day0},
                                                 {keyS + "/new.quibbatch", day0 + 47h},
                                                 {keyS + "/s.quibbatch", day0 + 46h}};
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf (path C0FF\u2026)",
                   "Joined: D" + std::to_string(unixSeconds(day0)),
                   "Last sync: D" + std::to_string(unixSeconds(day0 + 48h)),
                   "Skipped: 1 file, \"s.quibbatch\" (it cannot be read)",
                   "A file of this Mac's in the folder is not downloaded yet: new.quibbatch. "
                   "Nothing is sent or folded until it is.",
                   "old.quibbatch has not downloaded since D" + std::to_string(unixSeconds(day0)) +
                       ". Move it away to go on.",
                   "s.quibbatch is spoilt: it is shorter than its claim says, and this Mac cannot "
                   "send it again. Move it away to go on: what it held that this Mac no longer has "
                   "then goes from your other Macs too."}},
        LinesCase{"AnUnverifiedFileWithoutAPassIsNotDownloadedYet",
                  [] {
                      PathSyncStatus status = folderOn();
                      status.joined = true;
                      // Without a last pass there is nothing to measure 1000 hours against, so the
                      // file counts as recent.
                      status.state.unverified = {{keyS + "/x.quibbatch", day0 - 1000h}};
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf", "Joined: yes", "Last sync: never",
                   "A file of this Mac's in the folder is not downloaded yet: x.quibbatch. "
                   "Nothing is sent or folded until it is."}},
        LinesCase{"AFolderReadTellsAPlaceholderFromAFileThatCannotBeReadYet",
                  [] {
                      PathSyncStatus status = folderOn();
                      status.joined = true;
                      // Two files in the same state. Just the view of the folder can tell them
                      // apart, so without one, as in the case above, the wording is that of a
                      // download.
                      status.state.unverified = {{keyS + "/p.quibbatch", day0},
                                                 {keyS + "/q.quibbatch", day0}};
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) {
                      PathSyncStatus::FolderView view;
                      // p is named as a placeholder, so it is still to be downloaded. q is not, so
                      // it is there and cannot be read, and the sentence must not promise a
                      // download.
                      view.placeholders = {keyS + "/p.quibbatch"};
                      shown.view = view;
                  },
                  {"Sync: on, through the folder ~/sf", "Joined: yes", "Last sync: never",
                   "A file of this Mac's in the folder is not downloaded yet: p.quibbatch. "
                   "Nothing is sent or folded until it is.",
                   "A file of this Mac's in the folder cannot be read yet: q.quibbatch. "
                   "Nothing is sent or folded until it can."}},
        LinesCase{
            "RejoinBehindAndTheChain",
            [] {
                PathSyncStatus status = joinedFolder();
                status.needsRejoin = Rejoin::Reason::rivalLost;
                // The first two numbers are told: actions from 12 differ, the folder holds to 9.
                // The third, the highest number lost, appears in no line. These lines show the key
                // even where a name is known, 5A000000 rather than Studio, and stand in the order
                // of the keys.
                status.state.behind = {{keyU, {12, 9, 40}}, {keyS, {3, 0, std::nullopt}}};
                return status;
            },
            [](PathSyncStatusLines::Shown& shown) {
                PathSyncStatus::FolderView view;
                // Has no effect on the lines: the count to send is taken from Shown, as the case
                // ManyToSend shows.
                view.toSend = 5;
                view.offChain = {"K/a", "K/b"};
                // The same name twice gives two lines, one for each snapshot that waits; they are
                // not folded into one.
                view.waitingOnNames = {"Studio", "Studio"};
                shown.view = view;
            },
            withHead({"Your other Macs moved on without this Mac's latest work. What you do "
                      "here stays here until it rejoins.",
                      "Behind: 5A000000's actions from 3 differ from what the folder holds "
                      "(to 0).",
                      "Behind: 7B000000's actions from 12 differ from what the folder holds "
                      "(to 9).",
                      "Not on the chain: 2 files no claim names, never read.",
                      "A snapshot from Studio names files the folder does not hold as its "
                      "own; it waits.",
                      "A snapshot from Studio names files the folder does not hold as its "
                      "own; it waits."})},
        // A claim that holds back another Mac's work names the Mac and the action: one that
        // names a batch waits for it the hour, one that cannot be read never waits. What this
        // Mac holds already is missing from nowhere.
        LinesCase{"ClaimsThatHoldBackAnotherMacsWork",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // Studio's actions up to 5 are here. A claim from 6 on holds work back,
                      // while those at 3 and 4 concern work this Mac has and get the plain
                      // sentences without an action number.
                      status.held = {{keyS, 5}};
                      const auto claimAt = [](std::int64_t seq, std::optional<std::int64_t> length,
                                              std::optional<std::int64_t> size,
                                              std::chrono::seconds waited) {
                          Skipped claim = skipped(claimName(seq), keyS, Why::partial);
                          claim.isClaim = true;
                          claim.first = seq;
                          claim.claimLength = length;
                          claim.size = size;
                          // Sets the age against the last pass, so 10 minutes lies within the hour
                          // and two hours lies past it.
                          claim.modified =
                              fractionalUnixSeconds(day0 + 1h) - double(waited.count());
                          return claim;
                      };
                      // In order: 6 waits within the hour and 7 is past it; 8 has no length, so it
                      // cannot be read; 9 has size 0 and is called empty. The age makes no
                      // difference to the last two, since waiting does not mend them. The lines
                      // keep this order, which is why the general sentence for 3 stands before the
                      // one for 4.
                      status.state.skipped = {
                          claimAt(6, 300, 50, 10min),  claimAt(7, 300, 50, 2h),
                          claimAt(8, std::nullopt, 30, 10min), claimAt(9, std::nullopt, 0, 10min),
                          claimAt(3, std::nullopt, 30, 2h),   claimAt(4, 300, 50, 10min),
                      };
                      return status;
                  },
                  nullptr,
                  withHead({
                      "Skipped: 6 files, \"0000000000000000006.claim\" (its batch is not here "
                      "yet) and 5 more",
                      keyS + "/0000000000000000006.claim waits for its batch from Studio: the sync "
                             "client has not delivered it yet, so Studio's work from its action 6 "
                             "on waits too.",
                      keyS + "/0000000000000000007.claim names a file this copy of the folder "
                             "does not hold, so Studio's work from its action 7 on does not reach "
                             "this Mac: the sync client keeps it back, or, if Studio's own copy "
                             "lacks it too, Studio's next sync sends it. Forget Studio if it is "
                             "gone.",
                      "Studio's work from its action 8 on does not reach this Mac: its claim " +
                          keyS + "/0000000000000000008.claim cannot be read. Move it away, or "
                                 "forget Studio if it is gone.",
                      "Studio's work from its action 9 on does not reach this Mac: its claim " +
                          keyS + "/0000000000000000009.claim is empty. Move it away, or forget "
                                 "Studio if it is gone.",
                      "A file of Studio cannot be read. Move it away, or forget Studio if it is "
                      "gone.",
                      keyS + "/0000000000000000004.claim waits for its batch from Studio.",
                  })},
        // A batch whose claim is not here waits for it the hour, judged against the last pass;
        // after it, the owner is said to give it back only where the owner's copy lacks it.
        // A claim the chain passed over for the newer batch at its seq is an old copy, whether
        // the batch it names is gone or stands with no claim after it.
        LinesCase{"BatchesWithoutTheirClaimAndOldClaims",
                  [] { return joinedFolder(); },
                  [](PathSyncStatusLines::Shown& shown) {
                      PathSyncStatus::FolderView view;
                      // Both files are counted in the line on the chain and are also told one by
                      // one below, as they appear in `unclaimed` too.
                      view.offChain = {keyS + "/a", keyU + "/b"};
                      const double lastRun = fractionalUnixSeconds(day0 + 1h);
                      // Each entry gives key, file, first and last action and when the file was
                      // written. A second decides: 3599 seconds is still a matter of delivery,
                      // 3600 makes the work one that does not arrive. Just the first action is
                      // told.
                      view.unclaimed = {{keyS, "a", 5, 9, lastRun - 3599},
                                        {keyU, "b", 41, 50, lastRun - 3600}};
                      // The key, the seq of the claim, the batch it names and the newer one that
                      // took its place. The flag on the second entry says that the named batch is
                      // still there, which changes "a file no longer there" to "an older batch,
                      // which no claim follows".
                      view.oldClaims = {{keyS, 12, "old.quibbatch", "new.quibbatch"},
                                        {keyU, 30, "older.quibbatch", "newer.quibbatch", true}};
                      shown.view = view;
                  },
                  withHead({"Not on the chain: 2 files no claim names, never read.",
                            "Studio's work from its action 5 on waits for its claim: " + keyS +
                                "/a is here, but the sync client has not delivered its claim "
                                "yet.",
                            "7B000000's work from its action 41 on does not reach this Mac: " +
                                keyU +
                                "/b has no claim in this copy of the folder. The sync client may "
                                "keep it back; if 7B000000's own copy lacks it too, 7B000000's "
                                "next sync gives it back.",
                            keyS + "/0000000000000000012.claim is an old copy: it names a file no "
                                   "longer there, and Studio's newer batch from its action 12 "
                                   "stands in its place, which this Mac takes. The sync client "
                                   "keeps an old copy of the claim.",
                            keyU + "/0000000000000000030.claim is an old copy: it names an older "
                                   "batch, which no claim follows, and 7B000000's newer batch "
                                   "from its action 30 stands in its place, which this Mac takes. "
                                   "The sync client keeps an old copy of the claim."})},
        // What the other Macs have seen of a Mac and this one lacks, where no file on the path
        // tells why: a folder this copy leaves out, files not delivered yet, or without the
        // folder read only what is known. A file that tells it is the one sentence.
        LinesCase{"WorkTheOtherMacsHaveSeen",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // The highest action held of each Mac. The lines start one past it: Studio
                      // from 4, 7B000000 from 11. A Mac missing here counts as 0, so 8C000000
                      // starts at 1.
                      status.held = {{keyS, 3}, {keyU, 10}};
                      // The highest action the other Macs have seen of each key; it gives the end
                      // of each range.
                      status.seenOf = {{keyS, 9}, {keyU, 12}, {keyV, 4}, {keyW, 2}};
                      // Seen up to 2 and nothing held, 9C000000 would get a line about missing
                      // work too. Its unreadable claim at action 1 already tells why, so that line
                      // is left out.
                      Skipped claim = skipped(claimName(1), keyW, Why::partial);
                      claim.isClaim = true;
                      claim.first = 1;
                      status.state.skipped = {claim};
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) {
                      PathSyncStatus::FolderView view;
                      // The folders this copy has. Studio's is there, so its files are still on
                      // their way; 7B000000 and 8C000000 have none, so the advice is to sync the
                      // whole folder. Neither can be said without a view, as the next case shows.
                      view.keys = {keyS, keyW};
                      shown.view = view;
                  },
                  withHead({"Skipped: 1 file, \"0000000000000000001.claim\" (it cannot be read)",
                            "9C000000's work from its action 1 on does not reach this Mac: its "
                            "claim " + keyW + "/0000000000000000001.claim cannot be read. Move it "
                                              "away, or forget 9C000000 if it is gone.",
                            "Studio's work from its action 4 to 9 has not reached this copy of the "
                            "folder yet, though your other Macs have seen it: the sync client has "
                            "not delivered it yet.",
                            "7B000000's work from its action 11 to 12 does not reach this Mac: "
                            "your other Macs have seen it, but this copy of the folder holds no "
                            "folder of 7B000000's. The sync client may leave that folder out; set "
                            "it to sync the whole folder.",
                            "8C000000's work from its action 1 to 4 does not reach this Mac: your "
                            "other Macs have seen it, but this copy of the folder holds no folder "
                            "of 8C000000's. The sync client may leave that folder out; set it to "
                            "sync the whole folder."})},
        LinesCase{"WorkTheOtherMacsHaveSeenWithoutTheFolderRead",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      status.held = {{keyS, 3}};
                      // Seen up to 0 is not past what is held, also 0, so 7B000000 gets no line.
                      // The sentence for Studio names no sync client, as nobody looked into the
                      // folder.
                      status.seenOf = {{keyS, 9}, {keyU, 0}};
                      return status;
                  },
                  nullptr,
                  withHead({"Studio's work from its action 4 to 9 has not reached this Mac, "
                            "though your other Macs have seen it."})},
        // A share that changes the case of names hides a Mac's folder: it is neither "not
        // Quib's" nor silent.
        LinesCase{"AKeyFolderUnderAChangedCase",
                  [] {
                      PathSyncStatus status = folderOn();
                      status.state.lastRunAt = day0;
                      // The entry has no key and counts as foreign, because its name is not
                      // spelled as a key is. What it really is comes from `writer` below.
                      Skipped folder = skipped("5a000000-0000-4000-8000-00000000005a",
                                               std::nullopt, Why::foreign);
                      // Turns "not Quib's" into the words about the changed case, replaces the
                      // promise of a join, and gives the name for the last line. Nothing of
                      // Studio's is held, so its work is missing from action 1 on.
                      folder.writer = keyS;
                      status.state.skipped = {folder};
                      return status;
                  },
                  nullptr,
                  {"Sync: on, through the folder ~/sf",
                   "Waiting to join: another Mac's folder stands in the folder under a changed "
                   "name, which this Mac cannot read; set the share or the sync client to keep "
                   "names as they are.",
                   "Last sync: D" + std::to_string(unixSeconds(day0)),
                   "Skipped: 1 file, \"5a000000-0000-4000-8000-00000000005a\" (its name's case "
                   "was changed)",
                   "Studio's work from its action 1 on does not reach this Mac: Studio's folder "
                   "stands in this copy of the folder as \"5a000000-0000-4000-8000-00000000005a\", "
                   "its name's case changed. The share or the sync client changes names; set it "
                   "to keep them as they are."}},
        // A snapshot's key is no Mac: its files hold the history a Mac folded, which that Mac
        // answers for. A Mac's name opens a line as the user gave it.
        LinesCase{"TheFilesOfASnapshotAreTheFoldedHistory",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // A name that starts in lower case: its line has to begin with "vm's",
                      // although "The folded history" gets a capital letter when it opens a line.
                      status.names[keyV] = "vm";
                      // With size 0 the claim is called empty. The advice to forget names the Mac
                      // that folded the history, since a snapshot's key is nothing a user could
                      // forget.
                      Skipped claim = skipped(claimName(1), foldedKey, Why::partial);
                      claim.isClaim = true;
                      claim.first = 1;
                      claim.size = 0;
                      Skipped folder = skipped(foldedFolder, std::nullopt, Why::foreign);
                      // Ties the folder in lower case to the snapshot's key, so the line speaks of
                      // the folded history instead of a Mac.
                      folder.writer = foldedKey;
                      status.state.skipped = {skipped("a.quibbatch", foldedKey, Why::partial),
                                              claim, folder};
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) {
                      PathSyncStatus::FolderView view;
                      const double lastRun = fractionalUnixSeconds(day0 + 1h);
                      // A minute and an hour before the last pass, the same limit as for a Mac's
                      // batches. The entry of keyV stands between the history's lines to show that
                      // an ordinary Mac keeps its own wording.
                      view.unclaimed = {{foldedKey, "b", 1, 40, lastRun - 60},
                                        {foldedKey, "c", 41, 50, lastRun - 3600},
                                        {keyV, "d", 3, 4, lastRun - 60}};
                      view.oldClaims = {{foldedKey, 12, "old.quibbatch", "new.quibbatch"}};
                      shown.view = view;
                  },
                  withHead({
                      "Skipped: 3 files, \"a.quibbatch\" (it cannot be read) and 2 more",
                      "A file of the folded history cannot be read. Move it away, or forget the "
                      "Mac that folded it if it is gone.",
                      "The folded history from its action 1 on does not reach this Mac: its "
                      "claim " + foldedKey + "/0000000000000000001.claim is empty. Move it away, "
                                             "or forget the Mac that folded it if it is gone.",
                      "The folded history from its action 1 on does not reach this Mac: its "
                      "folder stands in this copy of the folder as \"" + foldedFolder +
                          "\", its name's case changed. The share or the sync client changes "
                          "names; set it to keep them as they are.",
                      "The folded history from its action 1 on waits for its claim: " +
                          foldedKey + "/b is here, but the sync client has not delivered its "
                                      "claim yet.",
                      "The folded history from its action 41 on does not reach this Mac: " +
                          foldedKey + "/c has no claim in this copy of the folder. The sync "
                                      "client may keep it back; if the folding Mac's own copy "
                                      "lacks it too, that Mac's next sync gives it back.",
                      "vm's work from its action 3 on waits for its claim: " + keyV +
                          "/d is here, but the sync client has not delivered its claim yet.",
                      foldedKey + "/0000000000000000012.claim is an old copy: it names a file "
                                  "no longer there, and the folded history's newer batch from "
                                  "its action 12 stands in its place, which this Mac takes. The "
                                  "sync client keeps an old copy of the claim.",
                  })},
        // Work a snapshot held here folded comes with that snapshot, and here only a rejoin
        // brings it: the rejoin's sentence tells it, and no sync client is said to owe it.
        LinesCase{"WorkAFoldExplainsIsToldOnlyByWhatKeepsTheSnapshot",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      status.needsRejoin = Rejoin::Reason::overtaken;
                      // Studio's work is here to 14 and seen to 18, so 15..18 are missing; of
                      // 7B000000 11 and 12 are.
                      status.held = {{keyS, 14}, {keyU, 10}};
                      status.seenOf = {{keyS, 18}, {keyU, 12}};
                      // The snapshot folded Studio's actions to 18, which explains the whole gap,
                      // so no line is made for it. For 7B000000 it reaches 10, below the 12 that
                      // were seen, so that gap is told as one of delivery.
                      status.foldedTo = {{keyS, 18}, {keyU, 10}};
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) {
                      PathSyncStatus::FolderView view;
                      // Both folders are present. Otherwise the line for 7B000000 would say that
                      // its folder is left out.
                      view.keys = {keyS, keyU};
                      shown.view = view;
                  },
                  withHead({"Your other Macs moved on without this Mac's latest work. What you "
                            "do here stays here until it rejoins.",
                            "7B000000's work from its action 11 to 12 has not reached this copy "
                            "of the folder yet, though your other Macs have seen it: the sync "
                            "client has not delivered it yet."})},
        LinesCase{"RefusedSnapshotWithoutItsDate",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // refusedSince is not set, so the sentence goes without a "since" rather
                      // than with a made-up date.
                      status.state.refusedSnapshot = snapshotKey;
                      return status;
                  },
                  nullptr,
                  withHead({"A snapshot from another Mac (000000000001) is not taken: taking it "
                            "would lose entries of this Mac's, so what it covers does not "
                            "arrive."})},
        LinesCase{"FailingPassesADayAfterTheJoinOverdueTheFold",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // Exactly a day after the join. lastFoldAt is not set, so the join stands in
                      // for the last fold, and at 24 hours the missing fold is told.
                      status.state.lastRunAt = day0 + 24h;
                      // Told twice in different ways: in full as the last error, and as the short
                      // reason why nothing was folded.
                      status.state.lastError =
                          "The sync folder cannot be reached: /sf is not there.";
                      status.state.refusedSnapshot = snapshotKey;
                      // Gives the refusal its date; compare the case above, which has none.
                      status.state.refusedSince = day0;
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) { shown.toSend = 1; },
                  {"Sync: on, through the folder ~/sf (path C0FF\u2026)",
                   "Joined: D" + std::to_string(unixSeconds(day0)),
                   "Last sync: D" + std::to_string(unixSeconds(day0 + 24h)),
                   "A snapshot from another Mac (000000000001) is not taken since D" +
                       std::to_string(unixSeconds(day0)) +
                       ": taking it would lose entries of this Mac's, so what it covers does not "
                       "arrive.",
                   "Last error: The sync folder cannot be reached: /sf is not there.",
                   "No fold since D" + std::to_string(unixSeconds(day0)) +
                       ": the folder could not be reached.",
                   "To send: 1 action"}},
        LinesCase{"AFailingPassWithinADayOfTheLastFold",
                  [] {
                      PathSyncStatus status = joinedFolder();
                      // A second short of a day before the last pass: day0 + 1h minus 23:59:59.
                      // The error is told, but no fold is called overdue. The join alone, an hour
                      // old, would not have been enough either.
                      status.state.lastFoldAt = day0 + 1h - 24h + 1s;
                      status.state.lastError = "boom";
                      return status;
                  },
                  [](PathSyncStatusLines::Shown& shown) { shown.toSend = 0; },
                  withHead({"Last error: boom"})},
        LinesCase{"ManyToSend", joinedFolder,
                  [](PathSyncStatusLines::Shown& shown) {
                      shown.toSend = 40;
                      // The folder's own count is the argument's, never the view's.
                      PathSyncStatus::FolderView view;
                      // Differs from the 40 above, so the expected line shows which of the two
                      // counts was used.
                      view.toSend = 7;
                      shown.view = view;
                  },
                  withHead({"To send: 40 actions"})}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

TEST(PathSyncStatusLines, NamesFromTheFolderAndOtherMacsStayOnOneLine) {
    PathSyncStatus status = joinedFolder();
    // A crafted file name that would retitle the terminal window and ring its bell, and a
    // Mac whose name breaks the line.
    status.state.skipped = {skipped("evil\x1b]0;owned\x07\n.quibbatch", keyS, Why::wrong)};
    // The escape character is dropped and the rest of the sequence stays as plain text, which
    // gives "Stu[2Jdio". The name is told twice in one sentence, and both places have to be
    // treated.
    status.names[keyS] = "Stu\x1b[2Jdio";
    // The return and the line feed together become one mark (⏎), not two. The tab in the error
    // below gets a mark of its own (⇥).
    status.clockAhead = {clock("Den\r\nRm -rf", 120'000)};
    status.state.lastError = "bad\tname";

    const Lines lines = PathSyncStatusLines::lines(status, shownWith());

    EXPECT_EQ(lines, withHead({
                         "Den\u23CERm -rf's actions are stamped 2 minutes ahead of this Mac's "
                         "clock; they wait until they are due.",
                         "This Mac's clock may be behind: if its date and time are wrong, set them "
                         "right and sync again; if they are right, Den\u23CERm -rf's clock runs "
                         "ahead.",
                         "Skipped: 1 file, \"evil]0;owned\u23CE.quibbatch\" (it says other than "
                         "its name)",
                         "A file of Stu[2Jdio cannot be read. Move it away, or forget Stu[2Jdio "
                         "if it is gone.",
                         "Last error: bad\u21E5name",
                     }));
}

TEST(PathSyncStatusLines, KeysAreCutByCharacterNeverInsideOne) {
    PathSyncStatus status = joinedFolder();
    // Five characters of two bytes each in UTF-8. A cut after four bytes would leave two of them;
    // counted by character, four remain and then the ellipsis. An odd limit in bytes would even
    // split one.
    status.state.pathId = "\u00E9\u00E9\u00E9\u00E9\u00E9";
    // A key of nine such characters stands in for a name and is cut to eight, the same length as
    // 7B000000.
    status.state.skipped = {
        skipped("x", "\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC", Why::partial)};

    const Lines lines = PathSyncStatusLines::lines(status, shownWith());

    // Stops the test before the fixed places below reach past the end of a shorter list. Index 4
    // comes after the three head lines and the line that counts the skipped files.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Sync: on, through the folder ~/sf (path \u00E9\u00E9\u00E9\u00E9\u2026)");
    EXPECT_EQ(lines[4],
              "A file of \u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC cannot be read. Move it "
              "away, or forget \u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC if it is gone.");
}

// --- iCloud ------------------------------------------------------------------------------

PathSyncStatus iCloudOn() {
    PathSyncStatus status;
    status.config.enabled = true;
    status.config.path = SyncConfig::Path::icloud;
    // No date goes with it, so the line reads "Joined: yes". No names are set either, so a Mac
    // shows up as the start of its key.
    status.joined = true;
    status.state.pathId = "ZONE-1";
    status.state.lastRunAt = day0;
    return status;
}

// Kept apart because iCloudOn has its last pass at day0 itself, not an hour later as joinedFolder
// has.
const std::string lastSync = "Last sync: D" + std::to_string(unixSeconds(day0));

TEST(PathSyncStatusLines, OnICloudWithoutANoteOrAnAnswer) {
    EXPECT_EQ(PathSyncStatusLines::lines(iCloudOn(), shownWith()),
              (Lines{"Sync: on, through iCloud (path ZONE\u2026)", "Joined: yes", lastSync}));
    // Off on iCloud leaves a single line: there is no folder to name.
    PathSyncStatus off = iCloudOn();
    off.config.enabled = false;
    EXPECT_EQ(PathSyncStatusLines::lines(off, shownWith()), (Lines{"Sync: off"}));
}

TEST(PathSyncStatusLines, OnICloudTheNoteAndTheAnswerAreTold) {
    PathSyncStatus status = iCloudOn();
    PathNote note;
    // Appears with a capital letter beside the path id; without a note the brackets hold the id
    // alone.
    note.environment = "production";
    // Later than the `now` set below, day0 + 1h, so the wait is still on and is told with its
    // time.
    note.retryAfter = double(unixSeconds(day0 + 2h));
    note.quotaExceeded = true;
    note.locked = {"rec-1", "rec-2", "rec-3"};
    note.relisted = double(unixSeconds(day0));
    // What the whole listing found different from what this Mac knew; the line gives their number,
    // not their names.
    note.differences = {"rec-9"};
    // On iCloud the count to send comes from the note and not from Shown.
    note.toSend = 2;
    note.offChain = {"K/a"};
    note.waitingOnNames = {"Studio"};
    status.state.pathNote = note;
    // None of these three records leads to a line here: on iCloud, records not downloaded and
    // conflict copies are not even counted as skipped.
    status.state.skipped = {skipped("r1", keyS, Why::dataless),
                            skipped("r2", keyS, Why::conflictCopy),
                            skipped("r3", keyS, Why::dataless)};
    // Says the same as the line made from retryAfter, without the time. It is therefore left out,
    // and no "Last error" line appears.
    status.state.lastError = "iCloud asked Quib to wait until later.";
    PathSyncStatusLines::Shown shown = shownWith();
    // Not available and without a reason; the sentence then gives the missing signature as the
    // reason.
    shown.iCloud = ICloudAvailability::Answer{false, std::nullopt};
    shown.now = day0 + 1h;
    // Marks a time with T, so the expected lines show that the end of the wait is written as a
    // time and the day of the listing as a date.
    shown.time = [](Instant at) { return "T" + std::to_string(unixSeconds(at)); };

    EXPECT_EQ(
        PathSyncStatusLines::lines(status, shown),
        (Lines{
            "Sync: on, through iCloud (path ZONE\u2026, Production)",
            "iCloud cannot be used: this build is not signed for iCloud.",
            "Joined: yes",
            lastSync,
            "iCloud asked Quib to wait until T" + std::to_string(unixSeconds(day0 + 2h)) + ".",
            std::string(PathSyncStatusLines::quotaSentence),
            "Locked: 3 records, \"rec-1\" and 2 more. " +
                std::string(PathSyncStatusLines::lockedAdvice),
            "Not on the chain: 1 record no claim names, never read.",
            "A snapshot from Studio names records iCloud does not hold as its own; it waits.",
            "iCloud was listed whole on D" + std::to_string(unixSeconds(day0)) +
                ": 1 record differed from what this Mac knew.",
            "To send: 2 actions",
        }));

    // Once the wait is over, and with the sentences repeated as the last error, each is said
    // once, in the last-error line.
    shown.now = day0 + 3h;
    // Equal to a sentence the note would add. It must then stand in the last-error line alone.
    status.state.lastError = std::string(PathSyncStatusLines::quotaSentence);
    // A single record, to show the line without "and 2 more".
    note.locked = {"rec-1"};
    note.toSend = 0;
    status.state.pathNote = note;
    const Lines later = PathSyncStatusLines::lines(status, shown);
    // std::count compares whole lines, so the last-error line, which has words in front of the
    // sentence, is not counted.
    EXPECT_EQ(
        std::count(later.begin(), later.end(), std::string(PathSyncStatusLines::quotaSentence)), 0);
    EXPECT_NE(std::find(later.begin(), later.end(),
                        "Last error: " + std::string(PathSyncStatusLines::quotaSentence)),
              later.end());
    EXPECT_NE(
        std::find(later.begin(), later.end(),
                  "Locked: 1 record, \"rec-1\". " + std::string(PathSyncStatusLines::lockedAdvice)),
        later.end());
    EXPECT_EQ(
        std::find_if(later.begin(), later.end(),
                     [](const std::string& line) { return line.starts_with("iCloud asked"); }),
        later.end());

    // Now the advice is what the last error repeats. The line about the locked record stays but
    // ends after its name, so the advice is read once.
    status.state.lastError = std::string(PathSyncStatusLines::lockedAdvice);
    const Lines advised = PathSyncStatusLines::lines(status, shown);
    EXPECT_NE(std::find(advised.begin(), advised.end(), "Locked: 1 record, \"rec-1\"."),
              advised.end());
}

TEST(PathSyncStatusLines, OnICloudTheUnavailableReasonIsSaidOnce) {
    PathSyncStatus status = iCloudOn();
    // The same words the answer below leads to. The sentence stands near the top, and no
    // last-error line follows.
    status.state.lastError = "iCloud cannot be used: quib-cli is not inside Quib.app.";
    status.state.skipped = {skipped("r1", keyS, Why::partial)};
    // The key is macless in the line and just "own" is shown. On iCloud there is no placeholder to
    // wait for, so the record "cannot be read yet" instead of "not downloaded yet".
    status.state.unverified = {{keyS + "/own", day0}};
    PathSyncStatusLines::Shown shown = shownWith();
    shown.iCloud = ICloudAvailability::Answer{false, ICloudAvailability::notInApp};
    // The note is not set at all here, and still this count must not step in for it.
    shown.toSend = 9;  // the folder's count: iCloud takes its note's

    EXPECT_EQ(PathSyncStatusLines::lines(status, shown),
              (Lines{"Sync: on, through iCloud (path ZONE\u2026)",
                     "iCloud cannot be used: quib-cli is not inside Quib.app.", "Joined: yes",
                     lastSync, "Skipped: 1 record, \"r1\" (it cannot be read)",
                     "A record of 5A000000 cannot be read. Move it aside, or forget 5A000000 if "
                     "it is gone.",
                     "A record of this Mac's in iCloud cannot be read yet: own. Nothing is sent "
                     "or folded until it can."}));
}

// A claim's lines on iCloud: no sync client, no copy of a folder; a record is moved aside.
TEST(PathSyncStatusLines, OnICloudAClaimThatHoldsBackAnotherMacsWork) {
    PathSyncStatus status = iCloudOn();
    // Claims from 6 on hold back work, as in the folder case with the same numbers.
    status.held = {{keyS, 5}};
    const auto claimAt = [](std::int64_t seq, std::optional<std::int64_t> length,
                            std::chrono::seconds waited) {
        Skipped claim = skipped(claimName(seq), keyS, Why::partial);
        claim.isClaim = true;
        claim.first = seq;
        claim.claimLength = length;
        claim.size = 50;
        // iCloudOn has its last pass at day0, so the age counts back from there.
        claim.modified = fractionalUnixSeconds(day0) - double(waited.count());
        return claim;
    };
    // One within the hour, one past it and one without a length. Past the hour the advice differs
    // from that for a folder: iCloud is asked directly, so the line says outright that it does not
    // hold the record and tells the user to move the claim aside.
    status.state.skipped = {claimAt(6, 300, 10min), claimAt(7, 300, 2h),
                            claimAt(8, std::nullopt, 10min)};
    const Lines lines = PathSyncStatusLines::lines(status, shownWith());
    // Leaves out the lines on sync, join, last pass and the count of skipped records, which other
    // tests pin. The list needs at least those four lines, or the range would begin past its end.
    EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
              (Lines{keyS + "/0000000000000000006.claim waits for its batch from 5A000000: iCloud "
                            "has not delivered it yet, so 5A000000's work from its action 6 on "
                            "waits too.",
                     keyS + "/0000000000000000007.claim names a record iCloud does not hold, so "
                            "5A000000's work from its action 7 on does not reach this Mac. Move it "
                            "aside, or forget 5A000000 if it is gone.",
                     "5A000000's work from its action 8 on does not reach this Mac: its claim " +
                         keyS + "/0000000000000000008.claim cannot be read. Move it aside, or "
                                "forget 5A000000 if it is gone."}));
}

TEST(PathSyncStatusLines, Words) {
    // Some of these words stand in brackets after a file name in the status lines, so they read as
    // part of a sentence and have no capital letter or full stop.
    EXPECT_EQ(PathSyncStatusLines::words(Why::conflictCopy), "a conflict copy");
    EXPECT_EQ(PathSyncStatusLines::words(Why::partial), "it cannot be read");
    EXPECT_EQ(PathSyncStatusLines::words(Why::dataless), "not downloaded yet");
    EXPECT_EQ(PathSyncStatusLines::words(Why::wrong), "it says other than its name");
    EXPECT_EQ(PathSyncStatusLines::words(Why::newer), "it needs a newer Quib");
    EXPECT_EQ(PathSyncStatusLines::words(Why::foreign), "not Quib's");

    using PathSync::WaitReason;
    // The flag chooses between iCloud and a folder: true speaks of a record to move aside, false
    // of the folder. These are whole clauses with a full stop, unlike the words for a skipped
    // file.
    EXPECT_EQ(PathSyncStatusLines::words(WaitReason::unreadable, true),
              "a record in iCloud cannot be read; move it aside, or forget its Mac if it is gone.");
    EXPECT_EQ(PathSyncStatusLines::words(WaitReason::snapshot, false),
              "a snapshot in the folder is not whole yet.");
    EXPECT_EQ(PathSyncStatusLines::words(WaitReason::confirming, true),
              "iCloud holds nothing yet; run again in a minute to be its first Mac.");

    // The argument is the path this Mac uses, and the sentence names the other one. The second
    // call passes a whole status, whose path is iCloud, and has to come to the sentence about a
    // folder.
    EXPECT_EQ(PathSyncStatusLines::otherSentence(SyncConfig::Path::folder),
              "Macs syncing through iCloud do not see this Mac's work, nor it theirs.");
    EXPECT_EQ(PathSyncStatusLines::otherSentence(iCloudOn()),
              "Macs syncing through a folder do not see this Mac's work, nor it theirs.");
    // Each path gives the other, so applying it twice leads back to the start.
    EXPECT_EQ(PathSyncStatusLines::other(SyncConfig::Path::folder), SyncConfig::Path::icloud);
    EXPECT_EQ(PathSyncStatusLines::other(SyncConfig::Path::icloud), SyncConfig::Path::folder);
}

}  // namespace
}  // namespace quib::pathSyncStatusLinesTest
