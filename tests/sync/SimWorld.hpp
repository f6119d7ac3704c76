#pragma once
// Several Macs in one process, each a data folder of its own opened as the tool opens it,
// writing through the services and the timer service and exchanging their logs directly:
// what each sends is what the other's position lacks. Everything random comes from one
// seed and every clock from one virtual time, so a run that fails replays exactly from
// its seed. Faults (interrupted receives, deliveries cut short, doubled or reversed, a Mac
// cut off for a while, a Mac whose clock runs ahead) stop before the closing exchange, and
// then every Mac must hold one history.
//
// The same Macs may instead share one temporary folder, each through a long-lived folder path
// as the app's runner keeps it, and sync by full passes: then a run is a sequence of seeded
// steps (writes, passes, time moving, restarts) with the folder's own faults (sends killed
// midway, skewed clocks, copies, a truncated batch, hostile entries), after which passes go
// round until nothing moves and the Macs must agree. One Mac may retire on the way: it stops
// writing and passing for good, its timers left running, and a seeded number of steps later
// another Mac forgets it; the Macs that still sync must then agree without it.
//
// Or they share one emulated cloud record store, each Mac a cloud path over its own handle,
// kept across passes until a restart drops it: the same steps, the faults that need no
// folder, and the store's own (no network, busy answers, lost answers, the account signed
// out, switched or not ready, keys missing, the feed's history expired, the zone deleted or
// its keys reset, records planted by a foreign writer). A Mac told that the zone was deleted
// or reset leaves, as the sentence tells its user, and its next pass joins afresh; a first
// join that a planted record holds back goes on once the user moves aside what the status
// names.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "services/Conflict.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib {
class ActionPath;
class Database;
class FolderPath;
}  // namespace quib

namespace quib::testing {

// The batches of a key folder that stand whole, as their claims state them.
std::vector<std::filesystem::path> wholeBatches(const std::filesystem::path& keyFolder);

// How the Macs exchange their logs.
enum class SimTransport {
    direct,  // wires handed from one database to the other
    folder,  // one shared folder and full sync passes
    cloud,   // one emulated cloud record store and full sync passes
};

// The store's faults on the step's Mac, per step, out of 1000; each lasts until that Mac's
// next pass is over, but the feed's history, a deleted zone and reset keys are the account's.
struct SimCloudFaults {
    int noNetwork = 25;
    int busy = 25;        // one to three busy answers, with or without a time to retry after
    int lostAnswer = 25;  // a write applied and its answer lost, or the path record left out
    int failedName = 10;  // the path record fails by name
    int account = 20;     // signed out, switched to another account, or not ready
    int keysMissing = 15;
    int expired = 10;  // the zone's feed history expires
    int foreign = 20;  // a foreign writer plants a record
    int zoneGone = 3;  // the user deletes the zone, or the account's encrypted data is reset
};

// The shared folder's faults, per step; every chance is out of 1000 so that a run of a few
// hundred steps still meets each of them.
struct SimFolderFaults {
    int killedSend = 40;      // the Mac's next send dies midway, then it restarts
    int restart = 20;         // the Mac drops its folder path and reopens its database
    int skew = 25;            // the Mac's clock goes ten minutes ahead or behind, or back
    int away = 10;            // the Mac stops syncing for days
    int conflictCopy = 15;    // a sync client's copy of a batch appears
    int truncatedBatch = 12;  // one of the Mac's own batches loses its second half
    int hostile = 20;         // a hostile entry is planted in the folder
    // The folder looks empty to a few passes of joined Macs (a share not mounted, a sync
    // client not started yet), then is back as it was; drawn from a stream of its own.
    int emptied = 8;

    // Litter under a Mac's key: a name that only looks like a batch's and the temporaries a
    // killed pass leaves, drawn from a stream of their own (SimWorldDamage.cpp), so that a
    // run that meets none of them goes as it would without them.
    int strayName = 10;       // a file named like a batch with more after its suffix
    int staleTemporary = 20;  // a placing's temporary, an hour old or fresh
    // Damage to a Mac's own files now and then, from the same stream (out of 1000 per step
    // each): plain text under the name of its next batch, one of its batches cut to half,
    // one of its claims emptied.
    int junkNextBatch = 5;
    int halvedOwnBatch = 5;
    int emptiedOwnClaim = 5;
    // What befalls a Mac's own files now and then, from the same stream: one of its claims
    // deleted with its batch left; a sync client's copy of one of its claims or batches,
    // which a user then moves aside by hand; the first half of one of its old batches
    // written under the name of its next batch.
    int lostOwnClaim = 5;
    int copySetAsideByHand = 5;
    int oldHalfUnderNextName = 5;
    // Out of 100, each time a Mac places a claim again under a name its earlier claim had,
    // naming another batch: one other Mac's sync client keeps the old copy of it for good,
    // with its time. Drawn from a stream of its own, and only then.
    int staleClaimCopy = 50;
    // A key folder's date put back to one it had before its newest files came, as rsync -a
    // or cp -a leave it (out of 1000 per step; SimWorldDatesBack.cpp); drawn from a stream of
    // its own, 0 leaves a run exactly as it was.
    int dateBack = 0;

    // The faults a rejoin answers, drawn from a stream of their own: a run that meets none
    // of them goes as it would without them.
    int forgetWorking = 6;  // another Mac forgets a Mac that goes on working
    int backup = 10;        // a copy of a Mac's data folder is put by, as a backup is taken
    int restore = 8;        // a Mac's data folder is put back to its last copy
    int slipIn = 40;        // out of 100 a rejoin: another writer changes the log in between
    int rejoinWithin = 25;  // a Mac whose status names a reason rejoins within these steps
};

// What a run draws its faults from; every chance is out of 100.
struct SimFaults {
    int interruptedReceive = 25;  // a receive stopped after a seeded number of steps
    int cutDelivery = 20;         // only the first part of the wires arrives
    int doubledDelivery = 15;     // some wires arrive twice
    int reversedDelivery = 15;    // the wires arrive last first
    int cutOffMachine = 10;       // per round: one Mac hears nothing for two to four rounds
    bool skewedMachine = true;    // the last Mac runs ten minutes ahead for a few rounds
};

struct SimOptions {
    int machines = 4;
    int rounds = 8;         // rounds of work and faulty deliveries
    int operationsMax = 3;  // each Mac does up to this many operations a round
    int deliveriesMax = 5;  // deliveries between random pairs a round
    int closingRounds = 3;  // full exchanges allowed before the Macs must agree
    // Writes each Mac's new actions and each exchange to standard error, with whether the
    // receiver's tables are still what its log gives: to find where a failing seed goes
    // astray.
    bool trace = false;
    SimFaults faults;

    SimTransport transport = SimTransport::direct;
    // Through the folder: the random steps before the faults stop, and the rounds of one
    // pass per Mac allowed until a whole round changes nothing.
    int steps = 100;
    int closingPasses = 20;
    // Through the folder: whether the Macs must reach one history. Off, the run checks what
    // every Mac's passes owe on their own (no errors left, only planted entries skipped,
    // tables that replay from the log, the folder's claims, nothing outside touched).
    bool converge = true;
    SimFolderFaults folderFaults;
    SimCloudFaults cloudFaults;
    // Through the folder, with three Macs or more: the chance (out of 100) that one Mac
    // retires in the run's middle and is forgotten later by another.
    int retireChance = 67;
    // Through the folder: each Mac on a copy of its own, kept in step with the shared one by
    // a sync client (SimWorldReplica.cpp): changes go up and down after seeded delays, in any
    // order, with their file times, and a name made on two sides becomes a conflict copy.
    bool replicas = false;
    // Through the folder: the chance (out of 1000, per step) that the step's Mac first picks
    // a side of one of its open questions; drawn from a stream of its own, so that a run
    // that never meets a question goes exactly as it would without picks.
    int pickChance = 250;
    // Through the folder: the chance (out of 1000, per step) that the step's Mac first moves
    // one of its companies to another currency (with the rescale of its projects' money) and
    // then, half the time, types a rate in the new one; drawn from a stream of its own, 0
    // leaves a run exactly as it was.
    int currencyChance = 0;
    // Through the folder: 1 or 2 for a file system that keeps modification times to the whole
    // second or to two seconds (SimWorldCoarse.cpp), with steps often back to back; 0 keeps
    // them as the disk does.
    int coarseSeconds = 0;
    // Through the folder: the last Mac turns sync on only once the others have joined one
    // start and sent their work, its clock ten minutes behind theirs or set to the second
    // the folder's identity file was made in, and on a copy of its own still empty then
    // (SimWorldNewcomer.cpp); off leaves a run exactly as it was.
    bool newcomer = false;
};

// The outcome of one run: empty `problems` when every Mac agreed.
struct SimReport {
    std::uint64_t seed = 0;
    std::vector<std::string> problems;
    int closingRoundsUsed = 0;  // full exchanges until the Macs agreed
    int operations = 0;         // operations the services carried out
    int refusedOperations = 0;  // operations the services refused (no write)
    int deliveries = 0;
    int interruptions = 0;  // receives stopped and rolled back, then retried
    int joins = 0;
    int rebuilds = 0;            // receives that rewrote the log from an earlier point
    int heldAhead = 0;           // receives that held actions of a clock running ahead
    int cuts = 0;                // timers cut by another Mac's stop
    std::int64_t actions = 0;    // actions in the agreed log
    std::int64_t questions = 0;  // open questions in the agreed log
    std::int64_t writers = 0;    // machines whose actions the agreed log holds

    // Through the folder.
    int passes = 0;
    int passErrors = 0;      // passes that threw (recorded in the Mac's state)
    int killedSends = 0;     // sends that died midway
    int restarts = 0;        // restarts, the killed sends' included
    int planted = 0;         // hostile entries and copies put in the folder
    int truncated = 0;       // own batches cut short
    int ownDamaged = 0;      // junk under a next batch's name, batches halved, claims emptied
    int lostClaims = 0;      // own claims deleted, their batches left
    int copiesSetAside = 0;  // sync clients' copies of own files a user moved aside by hand
    int oldHalves = 0;       // halves of old own batches under the next batch's name
    int staleClaims = 0;     // old copies of claims placed again that a Mac's client keeps
    int emptied = 0;         // times the folder looked empty for a while
    int hiddenChanges = 0;   // changes a coarse file time left with the date seen before
    int datesPutBack = 0;    // key folders given back a date they had before
    int datesPutBackHidden = 0;  // of them, on a share that keeps no change time of its own
    std::int64_t sent = 0;   // actions sent
    std::int64_t files = 0;  // batch files written
    std::int64_t setAside = 0;
    std::int64_t pruned = 0;
    int folds = 0;
    int adoptions = 0;
    int quietAfter = 0;             // rounds of passes until one changed nothing
    std::int64_t ownActions = 0;    // actions the Macs wrote, each counted once
    int retired = 0;                // Macs that stopped for good (0 or 1)
    int forgotten = 0;              // forgets of the retired Mac carried out
    int vanished = 0;               // retired Macs of which no Mac or path kept anything
    std::int64_t forgottenSeq = 0;  // what the forget recorded
    int stoppedByForget = 0;        // the retired Mac's timers the forget ended
    int rejoins = 0;                // rejoins committed, in the steps or the closing rounds
    int forgottenWorking = 0;       // Macs forgotten by another while they worked
    int backups = 0;                // copies of a data folder put by
    int restores = 0;               // data folders put back to a copy
    int slips = 0;                  // writers that changed the log inside a rejoin
    int movedRejoins = 0;           // rejoins the log moved under through every attempt
    int movedAside = 0;             // own files a user moved aside when a rejoin was refused
    std::map<std::string, int> rejoinReasons;  // committed rejoins by their reason
    int picks = 0;                             // decisions the picks wrote
    int apartPicks = 0;                        // picks of a question another Mac had just picked
    int killedPicks = 0;                       // picks killed inside their transaction
    int overruled = 0;                         // notes of overruled picks in the end
    // Through copies of the folder.
    int replicated = 0;           // files the sync client moved up or down, or removed
    int clientCopies = 0;         // conflict copies it made of a name made on two sides
    int startedTwice = 0;         // Macs told they had started the folder beside another
    int otherStartsSetAside = 0;  // identity files of another start a user moved aside
    int newcomers = 0;            // Macs that turned sync on late, their clocks behind
    int newcomerStarts = 0;       // of them, those whose first pass started their empty copy
    int newcomersToldTwice = 0;   // times such a Mac was told it had started beside another
    // Newcomers whose first join went to another start than the one the others stood on: their
    // client had brought neither that start's identity file nor its Macs' claims in time, and
    // the newcomer became a Mac of a start of its own, as a Mac whose client keeps it apart
    // does, whatever its clock.
    int newcomersJoinedElsewhere = 0;
    // Newcomers that came once the others were all in on one start, and joined it.
    int newcomersJoinedTheirs = 0;
    int currencyChanges = 0;                   // companies moved to another currency
    int currencyPicks = 0;                     // picks of a currency question
    int moneyEdits = 0;                        // projects' figures edited by the currency form
    int sidesChecked = 0;                      // currency questions' sides picked on a copy
    // Through the store.
    int storeFaults = 0;   // faults armed on a handle or on the account
    int zonesGone = 0;     // zones deleted or reset
    int leaves = 0;        // Macs that left as the sentence told them
    int joinsCleared = 0;  // records a user moved aside that held a first join back
    // What each step did, one line a step, for a failing seed.
    std::vector<std::string> steps;

    // "seed N" and the problems, one a line, for a failing test's message; with the steps
    // of a run through the folder.
    std::string describe() const;
};

// Each row of `table` as one line of quoted values in column order, ordered by `order`.
std::vector<std::string> rowLines(Database& db, const std::string& table, const std::string& order);

class SimWorld {
public:
    SimWorld(std::uint64_t seed, SimOptions options);
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // The rounds with faults, then full exchanges until the Macs agree or the closing
    // rounds are spent; through the folder, the steps and then the closing passes.
    SimReport run();

    // Through the folder: one seeded step, one pass of a Mac (true when it joined, waited,
    // received, sent, set aside, pruned, adopted, folded or failed), a round of one pass per
    // Mac (true when none of them did), and the closing checks.
    void folderStep();
    bool pass(int machine);
    bool quietRound();
    // Whether a Mac that syncs first saw an own file unverified less than an hour ago.
    bool awaitsSetAside();
    // After the faults stop: rounds of passes and the rejoins a status asks for, each user
    // acting on what a refused rejoin told them, until a round moves nothing or the closing
    // passes are spent.
    void closingRounds();
    // The forget of the retired Mac when none was carried out in the steps: each Mac that
    // syncs passes once and the first that knows it forgets it; when none does and nothing
    // of it is left, it went with the copies that held it.
    void forgetRetiredOnceTheFaultsStop();
    // Every Mac whose status names a reason rejoins, a dry run first; true when one did.
    bool rejoinWhereNeeded();
    // The rejoin faults of one step (a forget of a Mac at work, a backup put by or put back),
    // then the rejoins that fall due in it.
    void rejoinFaults(int number);
    // One rejoin of the Mac as its user starts it, a dry run first; `busy` lets the writer
    // that slips in change the log before every attempt.
    bool rejoinOne(int machine, bool busy);
    void forgetWorking();
    void takeBackup(int machine);
    bool restoreBackup(int machine);
    // Puts the Mac's data folder back to its copy, however recent; false when it has none of
    // the key it has now.
    bool putBackCopy(int machine);
    // Whether the Mac's log holds the action, or its snapshot covers it.
    bool logHolds(int machine, const std::string& key, std::int64_t seq);
    // Whether the path may still hand the action to a Mac: through the store, a batch of
    // the zone holds it, or a record of a key no Mac writes under (a snapshot's) may; a
    // shared folder keeps every batch until a snapshot covers it.
    bool pathMayHold(const std::string& key, std::int64_t seq);
    // What the rejoins must leave: no status naming a reason, the entries each Mac held just
    // before its rejoin kept everywhere, each rejoined Mac listed once with its old keys.
    std::vector<std::string> rejoinProblems();
    std::vector<std::string> folderDisagreements();
    // The Mac stops writing and passing for good, as it stands; `by` forgets the retired
    // Mac (true when it could, that is, had heard of it).
    void retireNow(int machine);
    // As its user retires it: its last work, a last pass when they let it sync first, then
    // `retireNow`; false when it never joined.
    bool retire(int machine);
    // Not one action of the retired Mac, under any of its keys, is still to be held: what
    // it wrote went with the last logs and path that held it.
    bool retiredLeftNothing() const;
    // No Mac that still syncs holds the retired Mac's forget any more.
    bool forgetWasLost();
    // Whether the Mac itself, under any of its keys, wrote a forget of `key` that its log holds.
    bool wroteForget(int machine, const std::string& key);
    // Whether the Mac holds a forget of its present key.
    bool toldForgotten(int machine);
    // Moves aside, through the path, each own file the Mac's status says to move away.
    void moveAsideAsTold(int machine, Instant now);
    // With `earlierKeys`, a Mac that never heard of the key the retired Mac had at the end
    // forgets it by the newest of its earlier keys it did hear of, as its list shows it. A
    // Mac the retired one had forgotten is passed over unless `evenForgotten`.
    bool forgetRetired(const std::vector<int>& by, bool earlierKeys = false,
                       bool evenForgotten = false);
    const std::filesystem::path& sharedFolder() const { return shared_; }
    const std::filesystem::path& outsideFolder() const { return outside_; }
    // Through the store: the Mac's handle, whose account its user changes; one record of a
    // foreign writer in the zone the Macs share, once they all joined one path.
    EmulatedCloudStore& storeOf(int machine) const;
    void plantRecord();

    // Through the folder, without the random steps: every Mac writes and syncs day after day
    // until the log has folded twice and the folder was pruned of what those folds covered,
    // while one Mac lags behind them: put back to a copy of its data folder from before the
    // first of them, or joining only after them. Then the closing rounds, and the Macs must
    // agree (SimWorldLag.cpp).
    enum class Lag { putBack, lateJoin };
    SimReport runLaggingBehindTwoFolds(Lag lag);

    // The parts of a run, for tests that drive one step by step.
    void workRound(int round);
    void fullExchange();
    // Every difference between the Macs and every Mac's own fault, one line each.
    std::vector<std::string> disagreements();
    // Where the Macs' listings of questions, answered ones included, are not the same.
    std::vector<std::string> listingDisagreements();

    // One random operation of that Mac through the services or the timer service.
    void act(int machine);
    const SimReport& report() const { return report_; }

    // One Mac's state as lines: its nine tables, its log, inbox and open questions.
    std::vector<std::string> stateOf(int machine);
    // The open questions the Mac's whole log gives when rebuilt from nothing; it keeps
    // what it holds.
    std::vector<std::string> rebuiltQuestions(int machine);
    std::shared_ptr<AppDatabase> database(int machine) const;
    const std::string& keyOf(int machine) const;
    Instant now() const { return now_; }
    // Time moves on by `span`, and nothing else happens.
    void wait(std::chrono::seconds span) { now_ += span; }

    // Ships `from`'s log, as much as `to`'s position lacks, into `to`: the join while `to`
    // never joined, else a receive. `interruptAfter` stops the receive after that many
    // hundreds of SQLite steps, rolls it back and receives again.
    void deliver(int from, int to, std::optional<int> interruptAfter = std::nullopt);

private:
    // Where a send dies: during the batch's temporary file, after it, between the claim and
    // the batch, or before the claim is placed.
    enum class KillPoint { writingBatch, afterBatchWritten, afterClaim, beforeClaim };
    struct Machine {
        std::filesystem::path folder;
        std::shared_ptr<AppDatabase> app;
        std::string key;
        double skewSeconds = 0;
        int cutOffRounds = 0;
        // Through the folder.
        std::unique_ptr<FolderPath> path;
        // Through the store: the Mac's handle, and its path until a restart.
        std::shared_ptr<EmulatedCloudStore> store;
        std::unique_ptr<CloudPath> cloud;
        std::optional<KillPoint> kill;
        bool killed = false;
        std::optional<Instant> awayUntil;
        std::int64_t ownSeen = 0;  // the highest own seq counted in ownActions
        bool retired = false;      // writes and passes no more
        // The step by which the Mac's user rejoins, once its status named a reason.
        std::optional<int> rejoinAt;
        // The last copy of its data folder put by, and the key it was taken under.
        std::optional<std::string> backupKey;
        int backupStep = 0;
        std::int64_t backupTop = 0;  // its highest own seq then
        // The keys it had before each of its rejoins, oldest first.
        std::vector<std::string> oldKeys;
        // Through copies of the folder: its own copy, and what the sync client last agreed
        // with the shared folder on, by path below it.
        std::filesystem::path copy;
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> agreed;  // size, mtime ns
        // Since when its first join has waited for a file that cannot be read.
        std::optional<Instant> joinHeldSince;
        // What its sync client keeps of claims their owner placed again: the old bytes and
        // the old claim's time, by the claim's place in this Mac's view of the folder.
        std::map<std::filesystem::path, std::pair<std::string, double>> staleClaims;
    };

    // Who retires, when, and how many steps on another Mac forgets it: drawn from a stream
    // of its own, so that a run without a retiring Mac goes exactly as it did before.
    struct Retirement {
        int machine = 0;
        int retireAt = 0;
        int forgetAt = 0;
        bool forgotten = false;
        // The key its forget went to: the one it retired with, or an earlier one.
        std::string forgottenKey;
        // Nothing of it is left to forget: its work went with the last copies of it.
        bool vanished = false;
    };
    // The key the retired Mac was forgotten by, else the one it retired with.
    const std::string& retiredKey() const;

    std::uint64_t draw();
    std::uint64_t below(std::uint64_t bound);
    std::uint64_t planBelow(std::uint64_t bound);
    bool chance(int percent);

    Instant machineNow(const Machine& machine) const;
    void receiveInto(int machine, std::vector<ActionSync::Wire> wires,
                     std::optional<int> interruptAfter);
    void operate(int machine);
    void count(const ActionSync::Receipt& receipt);
    void traceExchange(int machine, std::size_t wires, const ActionSync::Receipt& receipt);
    // Picks a side of a random open question of the Mac, now and then with another Mac
    // picking the same question before either syncs, or killed inside its transaction.
    void pickSome(int machine);
    // One pick; the decisions it wrote are kept. A kill after `killAfter` hundreds of SQLite
    // steps must leave the Mac as it was.
    void pickOn(int machine, const std::string& typed, const std::string& side,
                std::optional<int> killAfter);
    std::uint64_t pickBelow(std::uint64_t bound);
    // One of the Mac's companies moved to another currency, then, half the time, a rate of
    // one of its projects typed in it; now and then moved on again at once.
    void changeCurrency(int machine);
    // A figure of one of the Mac's existing projects edited, or the project made to bill
    // another way with figures of its own, in the currency its company shows: apart from
    // another Mac's currency change, it makes a currency question.
    void editMoneyApart(int machine);
    // Of an open currency question on the Mac: each side, picked on a copy of the Mac's
    // database, leaves every project the sides edit with the amounts the side names.
    std::vector<std::string> namedAmountProblems(int machine, const Conflict& question);
    // Every open question of every Mac is listed and counted, the settled log raises no two
    // currency questions under one id, and the sides of each open currency question name
    // what they leave.
    std::vector<std::string> currencyProblems();
    std::uint64_t currencyBelow(std::uint64_t bound);
    std::uint64_t rejoinBelow(std::uint64_t bound);
    std::uint64_t emptyBelow(std::uint64_t bound);
    // Now and then the folder looks empty to a few passes of the Macs that joined it, which
    // must change nothing there or in their path state, and then it is back.
    void emptyTheFolderAWhile();
    // After a pass: when the Mac's status names a reason, its user rejoins within a seeded
    // number of steps.
    void noteRejoinNeed(int machine);
    std::filesystem::path backupFolder(int machine) const;
    // Every committed pick the agreed log still holds either stands or, when it lost to
    // another side, is a note on its Mac, and no Mac notes anything else.
    std::vector<std::string> pickProblems();
    void setSkew(int machine, double seconds);
    std::shared_ptr<AppDatabase> open(int machine, bool create) const;
    // The hardware identity the Mac's data folder is opened with.
    static std::string hostOf(int machine);

    // Through the folder.
    SimReport runFolder();
    void openPath(int machine);
    void restart(int machine);
    // The seam's rename: dies where the Mac's kill point says.
    int renameOrDie(int machine, const std::filesystem::path& from,
                    const std::filesystem::path& to);
    void noteOwnActions(int machine);
    void plantHostile();
    void plantConflictCopy();
    void truncateOwnBatch(int machine);
    // The litter faults of one step (their chances in SimFolderFaults), on a Mac that syncs.
    void damageFaults();
    std::uint64_t damageBelow(std::uint64_t bound);
    // With coarse file times: every file and folder changed since the last look takes the
    // folder's own time, cut to the granule, before a pass reads them; and the time to the
    // next step, often within the granule.
    void coarsenFolderTimes();
    // Now and then a key folder's date put back (SimFolderFaults::dateBack); the change time
    // a folder path reads of a folder, given the date it shows and the disk's own change time;
    // whether this run's folder keeps no change time of its own; and, once the faults stop, a
    // day for the daily full listing to find what such a folder hid (true when it passed).
    void putADateBack();
    // Before each closing round: every key folder that gained files since the round before
    // shows that round's date again.
    void putDatesBackBeforeARound();
    // The copies a date may be put back in: each Mac's own where a sync client keeps them,
    // else the one folder; and a key folder's date set to `date`, counted (false where the
    // disk refuses).
    std::vector<std::filesystem::path> dateBackViews() const;
    bool setKeyFolderDate(const std::filesystem::path& folder, std::int64_t date);
    // The dates the key folders of a Mac's view show as its pass begins: one of them may be
    // put back later.
    void noteKeyFolderDates(const std::filesystem::path& view);
    double changeTimeOf(const std::filesystem::path& folder, double modified, double onDisk);
    bool keepsNoChangeTimes();
    bool waitADayForDatesPutBack();
    std::uint64_t dateBackBelow(std::uint64_t bound);
    bool changeTimesDrawn_ = false;
    bool noChangeTimes_ = false;
    bool datePutBackUnseen_ = false;
    // The dates each key folder of each Mac's view showed to a pass, and what each folder's change time
    // was when a change of it was last seen: the disk's own, and the world's.
    std::map<std::filesystem::path, std::set<std::int64_t>> keyFolderDates_;
    std::map<std::filesystem::path, std::pair<double, double>> changeTimes_;
    std::map<std::filesystem::path, std::int64_t> roundDates_;
    std::chrono::milliseconds stepPause();
    std::uint64_t coarseBelow(std::uint64_t bound);
    void plantStrayName(int machine);
    void plantTemporary(int machine);
    void plantJunkNextBatch(int machine);
    void halveAnOwnBatch(int machine);
    // One of the Mac's whole batches, drawn from the damage stream, and the path of its claim;
    // none when it has none.
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> anOwnBatchAndItsClaim(
        int machine);
    void emptyAnOwnClaim(int machine);
    void deleteAnOwnClaim(int machine);
    // Moves aside by hand a sync client's copy the Mac's status lists, or, when it lists
    // none, plants one of one of its own claims or batches for a later step.
    void setAsideACopyByHand(int machine);
    void plantOldHalfUnderNextName(int machine);
    // After a Mac placed a claim: when an earlier claim of that name said otherwise, another
    // Mac's sync client may keep the old copy (SimFolderFaults::staleClaimCopy).
    void noteClaimPlaced(int machine, const std::filesystem::path& at);
    std::uint64_t staleBelow(std::uint64_t bound);
    // A temporary that was an hour old before the closing passes and is still there.
    std::vector<std::string> temporaryProblems();
    void step(const std::string& line);
    bool allJoined();
    bool syncing(std::size_t machine) const { return !machines_.at(machine).retired; }
    void planRetirement();
    std::vector<std::string> retiredProblems();
    std::vector<std::string> claimProblems();
    std::vector<std::string> outsideProblems();

    // Through copies of the folder (SimWorldReplica.cpp): the folder the Mac's path sees.
    const std::filesystem::path& folderOf(int machine) const;
    // Now and then the client moves some of what changed, for some of the Macs.
    void replicateSome();
    // The client moves each name that differs between the Mac's copy and the shared folder
    // with the chance (out of 100); the count moved.
    int replicate(int machine, int percent);
    // One name of the Mac's copy against the shared folder; true when it moved anything.
    bool replicateName(int machine, const std::string& relative);
    // Every copy in step with the shared folder; true when anything moved.
    bool settleReplicas();
    // A Mac told it started the folder beside another leaves and joins again, as told; a
    // user moves an identity file of another start aside now and then. True when either.
    bool afterReplicaPass(int machine);
    std::uint64_t replicaBelow(std::uint64_t bound);
    std::uint64_t replicaState_ = 0;

    // A Mac that arrives late with its clock behind (SimWorldNewcomer.cpp): which, when, and
    // what it found.
    struct Newcomer {
        int machine = 0;
        int arrivesAt = 0;
        int deadline = 0;         // the step it comes by, whether the others are in or not
        bool sameSecond = false;  // its clock set to the second the folder's start was made
        int clockRightAfter = 0;  // steps after its arrival until its user puts it right
        bool arrived = false;
        bool clockRight = false;
        int arrivedAtStep = 0;
        std::set<int> joinedBefore;  // the Macs joined to the standing start when it came
        std::string standing;
        std::optional<std::string> joinedOnto;  // the start of its first join
    };
    std::optional<Newcomer> newcomer_;
    std::uint64_t newcomerState_ = 0;
    std::uint64_t newcomerBelow(std::uint64_t bound);
    void planNewcomer();
    // Whether the Mac is the newcomer and has not turned sync on yet: it does not pass, and
    // its client carries nothing.
    bool awaitsArrival(int machine) const;
    // Whether a newcomer is still to come: until it does, time moves on only by the steps'
    // pauses, so that it arrives within minutes of the folder's start, as a Mac set up the
    // same day does.
    bool newcomerOnItsWay() const { return newcomer_ && !newcomer_->arrived; }
    // At step `number`: the newcomer turns sync on once due and the others are in (at once
    // when `forced`), then, some steps on, its clock is put right.
    void arriveWhenDue(int number, bool forced = false);
    // A Mac was told it had started the folder beside another: a problem for one that had
    // joined before the newcomer came.
    void noteToldStartedTwice(int machine);
    // After each pass: the start of the newcomer's first join.
    void noteNewcomerPass(int machine);

    // Through the store.
    ActionPath& pathOf(Machine& machine);
    void openCloudPath(int machine);
    // Arms one of the store's faults when the draw falls within their chances (added to
    // `bound`); true when it did.
    bool cloudFault(int machine, std::uint64_t fault, std::uint64_t& bound);
    // The handle's faults end with the pass; a Mac told the zone is gone, or held to an
    // account its user is not signed into, leaves. True when it left.
    bool afterCloudPass(int machine);
    // A first join held back by records that cannot be read: the user moves aside what the
    // status names, as its join line says. True when something was moved.
    bool moveAsideWhatHoldsTheJoin(int machine);
    void clearCloudFaults(int machine);
    // Each Mac's stored index against a full relist, the claims against their batches, the
    // planted records as they were planted.
    std::vector<std::string> cloudProblems();

    std::uint64_t seed_;
    SimOptions options_;
    std::uint64_t state_;
    std::uint64_t planState_;
    std::uint64_t pickState_;
    std::uint64_t rejoinState_;
    std::uint64_t emptyState_;
    std::uint64_t damageState_;
    std::uint64_t staleState_;
    // The bytes and time of the last claim placed under each name.
    std::map<std::filesystem::path, std::pair<std::string, double>> placedClaims_;
    std::uint64_t currencyState_;
    std::uint64_t coarseState_;
    std::uint64_t dateBackState_;
    // What each file and folder's time was after the last look of coarsenFolderTimes:
    // seconds and nanoseconds as the disk holds them.
    std::map<std::filesystem::path, std::pair<std::int64_t, std::int64_t>> coarseTimes_;
    int stepNumber_ = 0;
    // The records (hex ids) a Mac's own committed action deleted.
    std::set<std::string> deleted_;
    // A split a Mac's own committed action made: the entry cut, the end it gave that entry
    // and the new half (hex ids), and the half's insert: its key, seq and seen clock (keys
    // in canonical form). A fold takes the splits out of the log; two halves cut alike still
    // hold the same time after it, and of two cuts of one entry that never saw each other,
    // the half of the one that gave way still went with it. A split sent again under a new
    // key is remembered once more, under that key. `order` counts the splits in the order
    // they were written: a Mac put back to an older copy writes its numbers again, so a clock
    // that reaches a split's number may have seen only the first action of that number.
    struct WrittenSplit {
        std::string from;
        std::string end;
        std::string half;
        std::string writer;
        std::int64_t seq = 0;
        std::map<std::string, std::int64_t> seen;
        std::int64_t order = 0;
        friend auto operator<=>(const WrittenSplit&, const WrittenSplit&) = default;
    };
    std::set<WrittenSplit> splits_;
    std::int64_t splitsWritten_ = 0;
    // Whether one of the two splits' inserts, under any key it was written with, was written
    // knowing the other's.
    bool eitherCutSawTheOther(const WrittenSplit& a, const WrittenSplit& b) const;
    // An end a Mac's own committed action gave an entry (an add, an edit, a stop, a cut, or
    // the same sent again under a new key after a rejoin), with the action's key, seq and
    // seen clock, counted in `splitsWritten_`'s order. A fold takes these out of the log
    // too; the world still knows which change of an entry's end never saw a cut of it.
    struct WrittenEnd {
        std::string entry;
        std::string end;
        std::string writer;
        std::int64_t seq = 0;
        std::map<std::string, std::int64_t> seen;
        std::int64_t order = 0;
        friend auto operator<=>(const WrittenEnd&, const WrittenEnd&) = default;
    };
    std::set<WrittenEnd> ends_;
    // Whether the half went with its cut because the entry it was cut from now ends where a
    // change that never saw the cut put it (the question on that end was answered for the
    // change), or it was cut from a half that went so: what `goneWithItsCut` reads in the
    // log until a fold, from what the world saw written.
    bool cutGaveWayToAnotherEnd(Database& db, const std::string& half, int depth) const;
    // An entry a rejoining Mac held just before its committed rejoin (hex ids), and the
    // action of the log that made it there.
    struct HeldEntry {
        std::string id;
        std::string project;
        std::string company;
        std::string writer;  // empty when a snapshot holds it
        std::int64_t seq = 0;
        // The entries it was split from, nearest first, as far as the log then showed.
        std::vector<std::string> splitFrom;
        friend auto operator<=>(const HeldEntry&, const HeldEntry&) = default;
    };
    struct HeldBeforeRejoin {
        int machine = 0;
        std::set<std::string> ownKeys;  // the keys that rejoined so far, the last included
        std::set<HeldEntry> entries;
    };
    std::set<HeldEntry> heldEntries(int machine);
    std::vector<HeldBeforeRejoin> heldBeforeRejoin_;
    // The committed picks: the Mac and the decision's action id.
    std::vector<std::pair<int, std::string>> picks_;
    std::optional<Retirement> retirement_;
    Uuid::SeededSource ids_;
    Instant now_;
    std::unique_ptr<TestClock> clock_;
    std::filesystem::path root_;
    std::vector<Machine> machines_;
    SimReport report_;
    std::filesystem::path shared_;
    std::filesystem::path outside_;
    // Every own action a Mac wrote: key, then seq.
    std::set<std::pair<std::string, std::int64_t>> written_;
    // File ids ("KEY/name", or a name at the root) of what the run put in the folder, and
    // the hostile ones among them by their place, which the Macs must leave standing.
    std::set<std::string> plantedIds_;
    std::map<std::filesystem::path, std::string> hostile_;
    // The temporaries planted, with the simulated time they carry.
    std::map<std::filesystem::path, Instant> temporaries_;
    Instant closingFrom_{};  // when the faults stopped
    // A rejoin in the closing rounds was refused for an own file not downloaded yet.
    bool waitsForDownload_ = false;
    // A user moved a file aside as a refused rejoin told, and will try again.
    bool movedAsideAsTold_ = false;
    int closingRounds_ = 0;
    // Through the store.
    std::shared_ptr<EmulatedCloudStore::Backing> backing_;
    std::map<std::string, CloudRecord> plantedRecords_;
};

}  // namespace quib::testing
