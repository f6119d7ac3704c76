#include "SimWorld.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionReplay.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/PathNames.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "timers/TimerService.hpp"

namespace quib::testing {
namespace {

// A whole number from the environment, for the long runs of bench/converge; none when
// unset or not a number.
std::optional<std::uint64_t> simVariable(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

// The seeds a run covers: the one QUIB_SIM_SEED names, else QUIB_SIM_SEEDS many from
// QUIB_SIM_FIRST_SEED (1), else the few fixed ones CI runs (`fixed`).
std::vector<std::uint64_t> simSeeds(std::vector<std::uint64_t> fixed = {1, 3}) {
    if (auto seed = simVariable("QUIB_SIM_SEED")) return {*seed};
    if (auto count = simVariable("QUIB_SIM_SEEDS")) {
        const std::uint64_t first = simVariable("QUIB_SIM_FIRST_SEED").value_or(1);
        std::vector<std::uint64_t> seeds;
        for (std::uint64_t i = 0; i < *count; ++i) seeds.push_back(first + i);
        return seeds;
    }
    return fixed;
}

// Whether the cases went untried can be asked only of several seeds: one seed alone, replayed
// or given to one run of a long form's split, need not reach every case.
bool oneSeedOnly() { return simSeeds().size() < 2; }

int count(const std::map<std::string, int>& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

SimOptions simOptions() {
    SimOptions options;
    if (auto rounds = simVariable("QUIB_SIM_ROUNDS")) options.rounds = static_cast<int>(*rounds);
    options.trace = simVariable("QUIB_SIM_TRACE").value_or(0) != 0;
    if (auto machines = simVariable("QUIB_SIM_MACHINES"); machines && *machines >= 2) {
        options.machines = static_cast<int>(*machines);
    }
    return options;
}

// Through the shared folder: QUIB_SIM_STEPS steps (100) before the faults stop.
SimOptions folderOptions() {
    SimOptions options = simOptions();
    options.transport = SimTransport::folder;
    if (auto steps = simVariable("QUIB_SIM_STEPS")) options.steps = static_cast<int>(*steps);
    if (auto picks = simVariable("QUIB_SIM_PICKS")) options.pickChance = static_cast<int>(*picks);
    // QUIB_SIM_REPLICAS=1 puts each Mac on a copy of its own that a sync client keeps in step.
    options.replicas = simVariable("QUIB_SIM_REPLICAS").value_or(0) != 0;
    // QUIB_SIM_NEWCOMER=1 has the last Mac turn sync on late, its clock behind the others'.
    options.newcomer = simVariable("QUIB_SIM_NEWCOMER").value_or(0) != 0;
    // QUIB_SIM_CURRENCY (out of 1000 per step, 0) sets how often a Mac moves a company to
    // another currency.
    if (auto moves = simVariable("QUIB_SIM_CURRENCY")) {
        options.currencyChance = static_cast<int>(*moves);
    }
    // QUIB_SIM_EMPTIED (out of 1000 per step) sets how often the folder looks empty a while.
    if (auto emptied = simVariable("QUIB_SIM_EMPTIED")) {
        options.folderFaults.emptied = static_cast<int>(*emptied);
    }
    // QUIB_SIM_OWN_DAMAGE (out of 1000 per step, 5) sets how often each damage to a Mac's
    // own files happens: junk under its next batch's name, a batch halved, a claim emptied;
    // QUIB_SIM_JUNK, QUIB_SIM_HALVED and QUIB_SIM_EMPTIED_CLAIM set one of them alone, 0 none.
    if (auto damage = simVariable("QUIB_SIM_OWN_DAMAGE")) {
        options.folderFaults.junkNextBatch = static_cast<int>(*damage);
        options.folderFaults.halvedOwnBatch = static_cast<int>(*damage);
        options.folderFaults.emptiedOwnClaim = static_cast<int>(*damage);
    }
    if (auto junk = simVariable("QUIB_SIM_JUNK")) {
        options.folderFaults.junkNextBatch = static_cast<int>(*junk);
    }
    if (auto halved = simVariable("QUIB_SIM_HALVED")) {
        options.folderFaults.halvedOwnBatch = static_cast<int>(*halved);
    }
    if (auto emptied = simVariable("QUIB_SIM_EMPTIED_CLAIM")) {
        options.folderFaults.emptiedOwnClaim = static_cast<int>(*emptied);
    }
    // QUIB_SIM_COARSE (1 or 2) keeps the folder's file times to the whole second or to two.
    if (auto coarse = simVariable("QUIB_SIM_COARSE")) {
        options.coarseSeconds = static_cast<int>(*coarse);
    }
    // QUIB_SIM_DATE_BACK (out of 1000 per step, 0) sets how often a key folder's date is put
    // back to one it had before its newest files came.
    if (auto back = simVariable("QUIB_SIM_DATE_BACK")) {
        options.folderFaults.dateBack = static_cast<int>(*back);
    }
    // QUIB_SIM_REJOIN_FAULTS=0 leaves out the faults a rejoin answers, to tell their failures
    // from the others'.
    if (simVariable("QUIB_SIM_REJOIN_FAULTS") == std::optional<std::uint64_t>(0)) {
        options.folderFaults.forgetWorking = 0;
        options.folderFaults.backup = 0;
        options.folderFaults.restore = 0;
        options.folderFaults.slipIn = 0;
    }
    return options;
}

// Through one emulated cloud record store: the folder's steps, QUIB_SIM_STEPS of them.
SimOptions cloudOptions() {
    SimOptions options = folderOptions();
    options.transport = SimTransport::cloud;
    if (auto gone = simVariable("QUIB_SIM_ZONE_GONE")) {
        options.cloudFaults.zoneGone = static_cast<int>(*gone);
    }
    return options;
}

// Runs one seed twice, each in a world of its own, and expects the same steps, problems and
// final rows of every Mac: a failing seed must replay exactly. Answers the second run's report.
SimReport expectSameTwice(std::uint64_t seed, const SimOptions& options) {
    std::vector<std::vector<std::string>> first;
    SimReport firstReport;
    {
        SimWorld world(seed, options);
        firstReport = world.run();
        for (int i = 0; i < options.machines; ++i) first.push_back(world.stateOf(i));
    }
    SimWorld again(seed, options);
    const SimReport report = again.run();
    for (int i = 0; i < options.machines; ++i) {
        EXPECT_EQ(again.stateOf(i), first[static_cast<std::size_t>(i)]) << "mac" << i;
    }
    EXPECT_EQ(report.steps, firstReport.steps);
    EXPECT_EQ(report.problems, firstReport.problems);
    return report;
}

TEST(SimWorld, MachinesAgreeOnceTheFaultsStop) {
    int interruptions = 0;
    int joins = 0;
    for (const std::uint64_t seed : simSeeds()) {
        SimWorld world(seed, simOptions());
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GT(report.operations, 0) << "seed " << seed;
        // A merged join writes again only what the log lacks, so the agreed log may hold
        // fewer actions than the operations made; it holds the work of several Macs.
        EXPECT_GT(report.actions, 0) << "seed " << seed;
        EXPECT_GE(report.writers, 2) << "seed " << seed;
        EXPECT_LE(report.closingRoundsUsed, 3) << "seed " << seed;
        interruptions += report.interruptions;
        joins += report.joins;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d operations (%d refused), %d deliveries, %d interrupted, "
                "%d rebuilt, %d held ahead, %d cut, %lld actions, %lld questions, "
                "agreed after %d full exchange(s)\n",
                static_cast<unsigned long long>(seed), report.operations, report.refusedOperations,
                report.deliveries, report.interruptions, report.rebuilds, report.heldAhead,
                report.cuts, static_cast<long long>(report.actions),
                static_cast<long long>(report.questions), report.closingRoundsUsed);
        }
    }
    EXPECT_GT(interruptions, 0) << "no receive was interrupted: the fault went untried";
    EXPECT_GE(joins, 4) << "every Mac joins once";
}

// Seeds whose Macs once disagreed after twenty rounds: a Mac's own change groups left open
// questions (and, for 138, a time entry's start) that its log rebuilt from nothing does not
// give, until every group re-settled the records it touched that a question is about.
TEST(SimWorld, SeedsThatOnceDisagreedAgree) {
    SimOptions options;
    options.rounds = 20;
    for (const std::uint64_t seed : std::vector<std::uint64_t>{104, 106, 112, 117, 138}) {
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
    }
}

// The smallest case found (two Macs, seed 7, ten rounds; QUIB_SIM_TRACE=1 shows it): the
// other Mac deleted a company while this one archived its project, so the merged log keeps
// the company for the project (a "parentDeleted" question); this Mac later deletes the
// project itself. The other Mac, receiving that delete, drops the company as the log's
// replay does; the Mac that wrote it must do the same in its own change group.
TEST(SimWorld, ADeleteHereLetsGoOfTheParentItsRecordKeptAlive) {
    SimOptions options;
    options.machines = 2;
    options.rounds = 10;
    SimWorld world(7, options);
    const SimReport report = world.run();
    EXPECT_TRUE(report.problems.empty()) << report.describe();
}

TEST(SimWorld, ASeedReplaysExactly) {
    SimOptions options;
    options.rounds = 4;
    std::vector<std::vector<std::string>> first;
    SimReport firstReport;
    {
        SimWorld world(11, options);
        firstReport = world.run();
        for (int i = 0; i < options.machines; ++i) first.push_back(world.stateOf(i));
    }
    SimWorld again(11, options);
    const SimReport report = again.run();
    for (int i = 0; i < options.machines; ++i) {
        EXPECT_EQ(again.stateOf(i), first[static_cast<std::size_t>(i)]) << "mac" << i;
    }
    EXPECT_EQ(report.operations, firstReport.operations);
    EXPECT_EQ(report.refusedOperations, firstReport.refusedOperations);
    EXPECT_EQ(report.interruptions, firstReport.interruptions);
    EXPECT_EQ(report.actions, firstReport.actions);
}

// Seed 117 through the folder: a snapshot left one Mac's own actions out, so the others
// refused them until it rejoined; it rejoins in the closing rounds and the Macs agree.
TEST(SimWorld, AMacTheOthersMovedOnFromRejoinsAndTheyAgree) {
    SimWorld world(117, folderOptions());
    const SimReport report = world.run();
    EXPECT_TRUE(report.problems.empty()) << report.describe();
    EXPECT_GE(report.rejoins, 1) << report.describe();
}

// Seed 217 through the folder, a thousand steps (seed 193 went this way until the folder's
// listings stood on the key folders' change times too): a Mac put back to an older copy,
// forgotten meanwhile below work that copy held, rejoins from behind; that work comes again
// under its new key, and every Mac still holds the entries it held before.
TEST(SimWorld, AMacPutBackBelowAForgetOfItRejoinsWithTheWorkPastTheForget) {
    SimOptions options = folderOptions();
    options.steps = 1000;
    SimWorld world(217, options);
    const SimReport report = world.run();
    EXPECT_TRUE(report.problems.empty()) << report.describe();
    EXPECT_GE(report.restores, 1) << report.describe();
    EXPECT_GE(count(report.rejoinReasons, "behind"), 1) << report.describe();
}

// A Mac that lags behind two folds and the prunes after them, put back to a copy from before
// them or joining only after them, finds what it needs in the newest snapshot (rejoining
// where its own numbers went on without it) and the Macs agree.
TEST(SimWorld, AMacLaggingBehindTwoFoldsAndTheirPrunesStillAgrees) {
    for (const SimWorld::Lag lag : {SimWorld::Lag::putBack, SimWorld::Lag::lateJoin}) {
        SimOptions options = folderOptions();
        options.machines = 3;
        SimWorld world(7, options);
        const SimReport report = world.runLaggingBehindTwoFolds(lag);
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GE(report.folds, 2) << report.describe();
        EXPECT_GT(report.pruned, 0) << report.describe();
        if (lag == SimWorld::Lag::putBack) {
            EXPECT_EQ(report.restores, 1) << report.describe();
        }
    }
}

// A seed on which the folder looks empty to the Macs that joined it for a few passes: each
// such pass fails and leaves the folder empty, and once the folder is back they agree.
TEST(SimWorld, MacsAgreeAfterTheFolderLookedEmptyForAWhile) {
    SimOptions options = folderOptions();
    options.folderFaults.emptied = 60;
    SimWorld world(5, options);
    const SimReport report = world.run();
    EXPECT_TRUE(report.problems.empty()) << report.describe();
    EXPECT_GE(report.emptied, 1) << report.describe();
}

// A Mac's own files damaged often: plain text under its next batch's name, one of its batches
// cut to half, one of its claims emptied. Each Mac sets such a file aside and sends its range
// again from its log, gives a claim back to the batch its log proves, or waits on one it
// cannot vouch for, and in the end all agree with nothing left unverified. Seeds 69, 73 and 84
// once stayed apart: a batch cut short beside a sync client's copy of it, whose hour ran out
// after the last pass of a round; plain text beside the batch at an emptied claim's seq; an
// emptied claim under a key its Mac had left by a rejoin.
TEST(SimWorld, MacsMendTheirOwnDamagedFilesAndAgree) {
    int damaged = 0;
    const std::vector<std::uint64_t> seeds =
        simSeeds({4, 11, 69, 73, 84});
    for (const std::uint64_t seed : seeds) {
        SimOptions options = folderOptions();
        options.machines = 3;
        options.folderFaults.junkNextBatch = 60;
        options.folderFaults.halvedOwnBatch = 60;
        options.folderFaults.emptiedOwnClaim = 60;
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        damaged += report.ownDamaged;
    }
    EXPECT_GT(damaged, 0) << "no own file was damaged: the faults went untried";
}

// What befalls a Mac's own files, often: one of its claims deleted with its batch left, a
// sync client's copy of one of its claims or batches that a user moves aside by hand, the
// first half of one of its old batches under the name of its next one. The Mac gives a lost
// claim back, the copy alone goes, and the half goes aside without making the Mac behind; in
// the end all agree with nothing left unverified. Each fixed seed once left the Macs apart
// with its fault alone (the last with all three): a later Mac never got the work past a lost
// claim or past the claim a copy's move by hand took along, or a Mac stayed behind for good
// over an old half.
TEST(SimWorld, MacsMendLostClaimsCopiesMovedByHandAndOldHalvesAndAgree) {
    struct Run {
        std::uint64_t seed;
        bool lost;
        bool copy;
        bool half;
    };
    std::vector<Run> runs = {{6, true, false, false},
                             {8, false, true, false},
                             {10, false, false, true},
                             {12, true, true, true}};
    if (simVariable("QUIB_SIM_SEED") || simVariable("QUIB_SIM_SEEDS")) {
        runs.clear();
        for (const std::uint64_t seed : simSeeds()) runs.push_back({seed, true, true, true});
    }
    SimReport total;
    for (const Run& run : runs) {
        SimOptions options = folderOptions();
        options.machines = 3;
        options.folderFaults.lostOwnClaim = run.lost ? 40 : 0;
        options.folderFaults.copySetAsideByHand = run.copy ? 40 : 0;
        options.folderFaults.oldHalfUnderNextName = run.half ? 40 : 0;
        SimWorld world(run.seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        total.lostClaims += report.lostClaims;
        total.copiesSetAside += report.copiesSetAside;
        total.oldHalves += report.oldHalves;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf("seed %llu: %d claims lost, %d copies moved by hand, %d old halves, "
                        "%lld set aside, %d rejoins\n",
                        static_cast<unsigned long long>(run.seed), report.lostClaims,
                        report.copiesSetAside, report.oldHalves,
                        static_cast<long long>(report.setAside), report.rejoins);
            std::fflush(stdout);
        }
    }
    if (runs.size() < 2) return;
    EXPECT_GT(total.lostClaims, 0) << "no claim was lost: the fault went untried";
    EXPECT_GT(total.copiesSetAside, 0) << "no copy was moved by hand: the fault went untried";
    EXPECT_GT(total.oldHalves, 0) << "no old half was written: the fault went untried";
}

// A Mac's batch and its claim go aside by hand, and the Mac, having written more since,
// sends those numbers again in one longer batch under a claim of the same name. The other
// Mac's sync client keeps the old copy of that claim, with its time, for good: it names a
// batch that is gone. That Mac must still take the owner's work from the newer batch at that
// seq, and both agree; following the old copy alone, it stopped there for good.
TEST(SimWorld, AMacWhoseClientKeepsAnOldCopyOfAClaimPlacedAgainTakesTheNewerBatch) {
    namespace fs = std::filesystem;
    SimOptions options = folderOptions();
    options.machines = 2;
    options.folderFaults.staleClaimCopy = 100;
    SimWorld world(5, options);
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    ASSERT_EQ(world.folderDisagreements(), std::vector<std::string>{});

    (void)CompanyService(world.database(0))
        .add("Sent once", "#336699", "EUR", std::nullopt, false, true, world.now());
    world.pass(0);
    const fs::path keyFolder = world.sharedFolder() / world.keyOf(0);
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(keyFolder)) {
        if (entry.path().extension() == ".quibbatch" && entry.path() > newest) newest = entry.path();
    }
    ASSERT_FALSE(newest.empty());
    const auto first = batchNameFirst(newest.filename().string());
    ASSERT_TRUE(first);
    const fs::path aside = world.sharedFolder() / "spoilt" / world.keyOf(0);
    fs::create_directories(aside);
    fs::rename(newest, aside / newest.filename());
    fs::rename(keyFolder / claimName(*first), aside / claimName(*first));

    world.wait(std::chrono::minutes(5));
    (void)CompanyService(world.database(0))
        .add("Written since", "#336699", "EUR", std::nullopt, false, true, world.now());
    world.pass(0);
    ASSERT_EQ(world.report().staleClaims, 1) << "the claim was not placed again";
    ASSERT_TRUE(fs::exists(keyFolder / claimName(*first)));

    world.closingRounds();
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    EXPECT_EQ(world.report().rejoins, 0);
}

TEST(SimWorld, MacsSharingAFolderAgreeOnceTheFaultsStop) {
    SimReport total;
    const std::vector<std::uint64_t> seeds =
        simSeeds({1, 2, 3});
    for (const std::uint64_t seed : seeds) {
        const SimOptions options = folderOptions();
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GT(report.operations, 0) << "seed " << seed;
        EXPECT_GT(report.ownActions, 0) << "seed " << seed;
        total.passes += report.passes;
        total.planted += report.planted;
        total.killedSends += report.killedSends;
        total.truncated += report.truncated;
        total.retired += report.retired;
        total.forgotten += report.forgotten;
        total.picks += report.picks;
        total.apartPicks += report.apartPicks;
        total.killedPicks += report.killedPicks;
        total.overruled += report.overruled;
        total.rejoins += report.rejoins;
        total.ownDamaged += report.ownDamaged;
        EXPECT_EQ(report.forgotten + report.vanished, report.retired) << "seed " << seed;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d steps, %d operations (%d refused), %lld own actions, %d passes "
                "(%d failed), %lld sent in %lld files, %d sends killed, %d restarts, "
                "%d planted, %d truncated, %lld set aside, %d folds, %d adoptions, "
                "%lld pruned, %d cut, %d picks (%d apart, %d killed, %d overruled), "
                "%d forgotten at work, %d restored, %d rejoins (%d behind, %d forgotten, "
                "%d slipped into, %d moved, %d files moved aside), %lld actions, %lld "
                "questions, quiet after %d round(s)%s\n",
                static_cast<unsigned long long>(seed), options.steps, report.operations,
                report.refusedOperations, static_cast<long long>(report.ownActions), report.passes,
                report.passErrors, static_cast<long long>(report.sent),
                static_cast<long long>(report.files), report.killedSends, report.restarts,
                report.planted, report.truncated, static_cast<long long>(report.setAside),
                report.folds, report.adoptions, static_cast<long long>(report.pruned), report.cuts,
                report.picks, report.apartPicks, report.killedPicks, report.overruled,
                report.forgottenWorking, report.restores, report.rejoins,
                count(report.rejoinReasons, "behind"), count(report.rejoinReasons, "forgotten"),
                report.slips, report.movedRejoins, report.movedAside,
                static_cast<long long>(report.actions), static_cast<long long>(report.questions),
                report.quietAfter,
                report.retired == 0 ? ""
                                    : (", a Mac retired and was forgotten up to " +
                                       std::to_string(report.forgottenSeq) + ", " +
                                       std::to_string(report.stoppedByForget) + " timer(s) ended")
                                          .c_str());
            if (report.emptied > 0) {
                std::printf("seed %llu: the folder looked empty %d time(s)\n",
                            static_cast<unsigned long long>(seed), report.emptied);
            }
            if (report.ownDamaged > 0) {
                std::printf("seed %llu: %d own file(s) damaged\n",
                            static_cast<unsigned long long>(seed), report.ownDamaged);
            }
            if (options.replicas) {
                std::printf("seed %llu: the sync client carried %d file(s), made %d conflict "
                            "cop(ies); %d Mac(s) told they started beside another, %d other "
                            "start(s) set aside, %d file(s) moved away that held a join back\n",
                            static_cast<unsigned long long>(seed), report.replicated,
                            report.clientCopies, report.startedTwice, report.otherStartsSetAside,
                            report.joinsCleared);
            }
            if (report.newcomers > 0) {
                std::printf("seed %llu: a newcomer came, its clock behind; %d start(s) of its "
                            "own beside the folder's, joined the others' start %d time(s) and "
                            "another %d, told it started beside another %d time(s)\n",
                            static_cast<unsigned long long>(seed), report.newcomerStarts,
                            report.newcomersJoinedTheirs, report.newcomersJoinedElsewhere,
                            report.newcomersToldTwice);
            }
            if (options.coarseSeconds > 0) {
                std::printf("seed %llu: %d change(s) kept the date seen before them\n",
                            static_cast<unsigned long long>(seed), report.hiddenChanges);
            }
            std::fflush(stdout);
        }
    }
    if (oneSeedOnly()) return;
    EXPECT_GT(total.passes, 0);
    EXPECT_GT(total.planted, 0) << "nothing was planted in the folder: the faults went untried";
    EXPECT_GT(total.killedSends, 0) << "no send died midway: the fault went untried";
    EXPECT_GT(total.truncated, 0) << "no batch was cut short: the fault went untried";
    EXPECT_GT(total.forgotten, 0) << "no Mac retired and was forgotten: the case went untried";
    EXPECT_GT(total.picks, 0) << "no Mac picked a side: the case went untried";
    // A run told to damage no own file (QUIB_SIM_OWN_DAMAGE=0) has no such faults to try.
    const SimFolderFaults faults = folderOptions().folderFaults;
    if (faults.junkNextBatch + faults.halvedOwnBatch + faults.emptiedOwnClaim > 0) {
        EXPECT_GT(total.ownDamaged, 0) << "no own file was damaged: the faults went untried";
    }
}

// Each Mac on a copy of the folder of its own, kept in step by a sync client: changes go up
// and down late and in any order, and the identity file of two Macs that each started their
// empty copy, or of a Mac that synced before its client brought the folder down, becomes a
// conflict copy. Every Mac picks the identity that was made first; one that had joined
// another start leaves and joins again as it is told, and all agree. Seeds 2 and 6 once left
// Macs refused for good as in another folder, where the smaller id of two stood; seed 20 left
// one so whose start another Mac's user had set aside before it saw its start lose, and seed
// 14 one that, told to leave and join again, waited for good on a batch of its own that the
// folder had cut short while it was refused.
TEST(SimWorld, MacsEachOnACopyKeptInStepByASyncClientAgree) {
    const std::vector<std::uint64_t> seeds =
        simSeeds({2, 6, 14, 20});
    SimReport total;
    for (const std::uint64_t seed : seeds) {
        SimOptions options = folderOptions();
        options.replicas = true;
        options.machines = 3;
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GT(report.replicated, 0) << "seed " << seed;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d files carried, %d conflict copies, %d Macs told they "
                "started beside another, %d other starts set aside, %d joins, %d passes "
                "(%d failed), quiet after %d round(s)\n",
                static_cast<unsigned long long>(seed), report.replicated, report.clientCopies,
                report.startedTwice, report.otherStartsSetAside, report.joins, report.passes,
                report.passErrors, report.quietAfter);
            std::fflush(stdout);
        }
        total.clientCopies += report.clientCopies;
        total.startedTwice += report.startedTwice;
        total.otherStartsSetAside += report.otherStartsSetAside;
    }
    if (oneSeedOnly()) return;
    EXPECT_GT(total.clientCopies, 0) << "no name was made on two sides: the case went untried";
    EXPECT_GT(total.startedTwice, 0) << "no Mac had joined another start: the case went untried";
}

// Four Macs on copies whose files keep whole-second times. In seeds 18 and 20 the user of a
// Mac that had joined no start yet moved aside the start another Mac had joined first, which
// its copy showed losing before that Mac's work came down; the Mac then became the first of
// its own start, refused the other's work as overtaken, and every Mac lacked it for good.
TEST(SimWorld, AMacThatJoinedNoStartMovesNoneAsideAndTheMacsAgree) {
    const std::vector<std::uint64_t> seeds =
        simSeeds({18, 20});
    for (const std::uint64_t seed : seeds) {
        SimOptions options = folderOptions();
        options.replicas = true;
        options.coarseSeconds = 1;
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GT(report.clientCopies, 0) << "seed " << seed << ": no start was made twice";
    }
}

// A Mac that turns sync on once the others have joined the folder, its clock ten minutes behind
// theirs or in the very second the folder was started: through the shared folder, and on copies
// kept by a sync client, where its first pass starts its empty copy and the client then puts
// that start beside the folder's. Its start is older by its clock, or as old; it still joins the
// start the others stand on, and none of them is told to leave for its arrival. In seed 41 a
// Mac retired as the faults stopped and the others' copies had not brought its work down when
// their users went to forget it; in seed 44 the first Mac of a start that lost retired, was
// forgotten, and its start stayed listed, as no Mac could set aside a start its claims named.
TEST(SimWorld, ANewcomerWhoseClockIsBehindJoinsTheStartTheOthersStandOn) {
    const std::vector<std::uint64_t> seeds =
        simSeeds({1, 2, 3, 4, 41, 44});
    SimReport total;
    for (const bool replicas : {false, true}) {
        for (const std::uint64_t seed : seeds) {
            SCOPED_TRACE(replicas ? "on copies" : "through the folder");
            SimOptions options = folderOptions();
            options.replicas = replicas;
            options.newcomer = true;
            options.machines = 3;
            SimWorld world(seed, options);
            const SimReport report = world.run();
            EXPECT_TRUE(report.problems.empty()) << report.describe();
            EXPECT_EQ(report.newcomers, 1) << "seed " << seed;
            if (simVariable("QUIB_SIM_SEEDS")) {
                std::printf("seed %llu%s: %d newcomer start(s) beside the folder's, %d joined "
                            "the others', %d elsewhere, told twice %d time(s), %d Macs told they "
                            "started beside another, %d conflict copies, quiet after %d "
                            "round(s)\n",
                            static_cast<unsigned long long>(seed), replicas ? " (copies)" : "",
                            report.newcomerStarts, report.newcomersJoinedTheirs,
                            report.newcomersJoinedElsewhere,
                            report.newcomersToldTwice, report.startedTwice, report.clientCopies,
                            report.quietAfter);
                std::fflush(stdout);
            }
            total.newcomerStarts += report.newcomerStarts;
            if (replicas) total.newcomersJoinedTheirs += report.newcomersJoinedTheirs;
        }
    }
    if (oneSeedOnly()) return;
    EXPECT_GT(total.newcomerStarts, 0)
        << "no newcomer started its copy beside the folder: the case went untried";
    EXPECT_GT(total.newcomersJoinedTheirs, 0)
        << "no newcomer on a copy joined the start the others stood on: the case went untried";
}

// Companies moved to other currencies, now and then twice in a row, while other Macs edit
// their projects' money: the currency questions are listed and counted, each side names what
// it leaves, they are picked either way, and every Mac settles to the same amounts.
TEST(SimWorld, MacsMovingCompaniesToOtherCurrenciesAgreeWhateverTheyPick) {
    SimReport total;
    const std::vector<std::uint64_t> seeds =
        simSeeds({1, 2, 3, 4});
    for (const std::uint64_t seed : seeds) {
        SimOptions options = folderOptions();
        if (!simVariable("QUIB_SIM_CURRENCY")) options.currencyChance = 80;
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        total.currencyChanges += report.currencyChanges;
        total.currencyPicks += report.currencyPicks;
        total.moneyEdits += report.moneyEdits;
        total.sidesChecked += report.sidesChecked;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d currency changes, %d money edits, %d currency picks, %d sides "
                "checked, %d picks\n",
                static_cast<unsigned long long>(seed), report.currencyChanges, report.moneyEdits,
                report.currencyPicks, report.sidesChecked, report.picks);
            std::fflush(stdout);
        }
    }
    if (oneSeedOnly()) return;
    EXPECT_GT(total.currencyChanges, 0) << "no company changed its currency: the case went untried";
    EXPECT_GT(total.moneyEdits, 0) << "no project's money was edited: the case went untried";
    EXPECT_GT(total.currencyPicks, 0) << "no currency question was picked: the case went untried";
    EXPECT_GT(total.sidesChecked, 0) << "no side's amounts were checked: the case went untried";
}

// Folders that keep file times to the whole second or to two seconds (SimWorldCoarse.cpp),
// most steps back to back: a key folder changed again within the granule in which a Mac
// listed it keeps the date that Mac saw. Nothing here puts a Mac's data back, so no Mac is
// ever behind on its own key, and all agree. Seed 8 once left a Mac that had listed its own
// folder just before a send taking those names on, sending the same numbers again, clashing
// with its own claim and rejoining for nothing, at either granule.
TEST(SimWorld, MacsOnAFolderKeepingCoarseFileTimesNeverFallBehindAndAgree) {
    struct Run {
        std::uint64_t seed;
        int granule;
    };
    std::vector<Run> runs = {{8, 1}, {8, 2}};
    if (simVariable("QUIB_SIM_SEED") || simVariable("QUIB_SIM_SEEDS")) {
        runs.clear();
        const int granule = std::max(folderOptions().coarseSeconds, 1);
        for (const std::uint64_t seed : simSeeds()) runs.push_back({seed, granule});
    }
    int hidden = 0;
    for (const Run& run : runs) {
        SimOptions options = folderOptions();
        options.coarseSeconds = run.granule;
        options.folderFaults.forgetWorking = 0;
        options.folderFaults.backup = 0;
        options.folderFaults.restore = 0;
        options.folderFaults.slipIn = 0;
        SimWorld world(run.seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_EQ(count(report.rejoinReasons, "behind"), 0) << report.describe();
        hidden += report.hiddenChanges;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf("seed %llu: %d s, %d change(s) kept the date seen before them, %d "
                        "rejoins (%d behind)\n",
                        static_cast<unsigned long long>(run.seed), run.granule,
                        report.hiddenChanges, report.rejoins,
                        count(report.rejoinReasons, "behind"));
            std::fflush(stdout);
        }
    }
    if (runs.size() < 2) return;
    EXPECT_GT(hidden, 0) << "no change kept the date seen before it: the fault went untried";
}

// A key folder given back a date it had before its newest files came, as rsync -a or cp -a
// leave it (SimWorldDatesBack.cpp), through the folder and through copies of it, on whole
// seconds: a Mac that had listed the folder under that date took it for unchanged for good and
// never read the newest work in it (seeds 5, 8 and 9 ended with Macs lacking another's
// actions), and a Mac whose own folder was so put back sent one batch again at every pass
// (seed 7 was never quiet). On a disk the folder's change time tells (seeds 5 and 7); a share
// that keeps none of its own hides the change until each Mac lists every key folder in full,
// as it does once a day (seeds 8 and 9).
TEST(SimWorld, MacsReadEveryKeyFolderWhoseDateWasPutBack) {
    struct Run {
        std::uint64_t seed;
        bool replicas;
    };
    std::vector<Run> runs = {{5, false}, {8, false}, {7, true}, {9, true}};
    const bool chosen = simVariable("QUIB_SIM_SEED") || simVariable("QUIB_SIM_SEEDS");
    if (chosen) {
        runs.clear();
        for (const std::uint64_t seed : simSeeds()) runs.push_back({seed, folderOptions().replicas});
    }
    int putBack = 0;
    int hidden = 0;
    for (const Run& run : runs) {
        SimOptions options = folderOptions();
        options.replicas = run.replicas;
        options.coarseSeconds = std::max(options.coarseSeconds, 1);
        if (!simVariable("QUIB_SIM_DATE_BACK")) options.folderFaults.dateBack = 40;
        SimWorld world(run.seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        putBack += report.datesPutBack;
        hidden += report.datesPutBackHidden;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf("seed %llu: %d date(s) put back, %d where the share keeps no change time\n",
                        static_cast<unsigned long long>(run.seed), report.datesPutBack,
                        report.datesPutBackHidden);
            std::fflush(stdout);
        }
    }
    if (runs.size() < 2) return;
    EXPECT_GT(putBack, hidden) << "no date was put back where the change time tells";
    EXPECT_GT(hidden, 0) << "no date was put back where the share keeps no change time";
}

TEST(SimWorld, MacsSharingAStoreAgreeOnceTheFaultsStop) {
    SimReport total;
    for (const std::uint64_t seed : simSeeds()) {
        const SimOptions options = cloudOptions();
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        EXPECT_GT(report.operations, 0) << "seed " << seed;
        EXPECT_GT(report.ownActions, 0) << "seed " << seed;
        EXPECT_EQ(report.forgotten + report.vanished, report.retired) << "seed " << seed;
        total.passes += report.passes;
        total.planted += report.planted;
        total.storeFaults += report.storeFaults;
        total.forgotten += report.forgotten;
        total.restarts += report.restarts;
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d steps, %d operations (%d refused), %lld own actions, %d passes "
                "(%d failed), %lld sent in %lld files, %d restarts, %d store faults, "
                "%d zones gone, %d leaves, %d planted, %d moved aside to join, %lld set aside, "
                "%d folds, %d adoptions, "
                "%lld pruned, %d picks, %d rejoins, %lld actions, quiet after %d round(s)%s\n",
                static_cast<unsigned long long>(seed), options.steps, report.operations,
                report.refusedOperations, static_cast<long long>(report.ownActions), report.passes,
                report.passErrors, static_cast<long long>(report.sent),
                static_cast<long long>(report.files), report.restarts, report.storeFaults,
                report.zonesGone, report.leaves, report.planted, report.joinsCleared,
                static_cast<long long>(report.setAside), report.folds, report.adoptions,
                static_cast<long long>(report.pruned), report.picks, report.rejoins,
                static_cast<long long>(report.actions), report.quietAfter,
                report.retired == 0 ? "" : ", a Mac retired and was forgotten");
            std::fflush(stdout);
        }
    }
    if (oneSeedOnly()) return;
    EXPECT_GT(total.passes, 0);
    EXPECT_GT(total.storeFaults, 0) << "no store fault was armed: the faults went untried";
    EXPECT_GT(total.planted, 0) << "nothing was planted in the zone: the case went untried";
    EXPECT_GT(total.forgotten, 0) << "no Mac retired and was forgotten: the case went untried";
}

TEST(SimWorld, ASeedThroughTheStoreReplaysExactly) {
    SimOptions options = cloudOptions();
    options.machines = 3;
    options.steps = 40;
    const SimReport report = expectSameTwice(21, options);
    EXPECT_GT(report.storeFaults, 0) << report.describe();
}

// A Mac that first joins while switched to another account is held to that account once
// it is back on its user's own: its user leaves and turns sync on, as the sentence says, and
// the Macs agree. A foreign writer's record lands in the zone the Macs share even while mac0
// is switched to the other account, which by then holds a zone of its own.
TEST(SimWorld, AMacThatJoinedUnderAnotherAccountLeavesAndTheMacsAgree) {
    const std::string other = "_quib-sim-other-user";
    SimOptions options = cloudOptions();
    options.machines = 2;
    SimWorld world(9, options);
    bool joined = false;
    for (int round = 0; round < 4 && !joined; ++round) {
        world.storeOf(1).signIn(other);
        world.quietRound();
        Database& db = world.database(1)->writer();
        joined = world.database(1)->read([&] { return PathState::joined(db); });
    }
    ASSERT_TRUE(joined);
    const PathState state =
        world.database(1)->read([&] { return PathState::read(world.database(1)->writer()); });
    const auto probe = CloudPath::parseProbe(state.probed);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->account, other);
    ASSERT_EQ(world.storeOf(1).account(), EmulatedCloudStore::defaultAccount);

    for (int round = 0; round < 8 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.report().leaves, 1);
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});

    world.storeOf(0).signIn(other);
    world.plantRecord();
    world.storeOf(0).signIn(std::string(EmulatedCloudStore::defaultAccount));
    ASSERT_EQ(world.report().planted, 1);
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
}

// The faults a rejoin answers, made frequent enough for a short run to meet each: a Mac
// forgotten by another while it works, a data folder put back to an older copy, a writer
// slipping in between a rejoin's read and its write. Each Mac rejoins some steps after its
// status names a reason, a dry run first; in the end no status names one, no entry a Mac
// held before its rejoin is lost, and each rejoined Mac is listed once with its old keys.
TEST(SimWorld, MacsForgottenAtWorkOrPutBackRejoinAndAgree) {
    SimReport total;
    const std::vector<std::uint64_t> seeds =
        simSeeds({10});
    for (const std::uint64_t seed : seeds) {
        SimOptions options = folderOptions();
        options.machines = 3;
        if (!simVariable("QUIB_SIM_STEPS")) options.steps = 60;
        options.retireChance = 0;
        options.folderFaults.forgetWorking = 40;
        options.folderFaults.backup = 30;
        options.folderFaults.restore = 60;
        options.folderFaults.slipIn = 60;
        SimWorld world(seed, options);
        const SimReport report = world.run();
        EXPECT_TRUE(report.problems.empty()) << report.describe();
        if (simVariable("QUIB_SIM_SEEDS")) {
            std::printf(
                "seed %llu: %d forgotten at work, %d restored, %d slipped into, %d moved, "
                "%d rejoins (%d behind, %d forgotten, %d overtaken)\n",
                static_cast<unsigned long long>(seed), report.forgottenWorking, report.restores,
                report.slips, report.movedRejoins, report.rejoins,
                count(report.rejoinReasons, "behind"), count(report.rejoinReasons, "forgotten"),
                count(report.rejoinReasons, "overtaken"));
            std::fflush(stdout);
        }
        total.forgottenWorking += report.forgottenWorking;
        total.restores += report.restores;
        total.slips += report.slips;
        total.rejoins += report.rejoins;
        for (const auto& [reason, count] : report.rejoinReasons) {
            total.rejoinReasons[reason] += count;
        }
    }
    EXPECT_GT(total.forgottenWorking, 0) << "no Mac was forgotten at work: the fault went untried";
    EXPECT_GT(total.restores, 0) << "no data folder was put back: the fault went untried";
    EXPECT_GT(total.slips, 0) << "no writer slipped into a rejoin: the fault went untried";
    EXPECT_GT(total.rejoinReasons["forgotten"], 0);
    EXPECT_GT(total.rejoinReasons["behind"], 0);
}

TEST(SimWorld, ASeedThroughTheFolderReplaysExactly) {
    SimOptions options = folderOptions();
    options.machines = 3;
    options.steps = 40;
    expectSameTwice(21, options);
    // On file times kept to two seconds too: what the disk's own stamps were never reaches
    // the course.
    options.coarseSeconds = 2;
    expectSameTwice(21, options);
}

// The closing checks through the folder see what no Mac should leave: an entry nobody
// planted that the passes skip, a claim whose batch is missing, a file outside the folder
// changed.
TEST(SimWorld, TheFolderChecksSeeWhatNoPassMayLeave) {
    SimOptions options = folderOptions();
    options.machines = 2;
    SimWorld world(9, options);
    for (int round = 0; round < 3 && !world.quietRound(); ++round) {
    }
    ASSERT_EQ(world.folderDisagreements(), std::vector<std::string>{});

    const std::filesystem::path keyFolder = world.sharedFolder() / world.keyOf(0);
    std::filesystem::create_directories(keyFolder);
    const std::string batch = Batch::name(7, 9, world.keyOf(0));
    std::ofstream(keyFolder / claimName(7), std::ios::binary)
        << R"({"batch":")" + batch + R"(","format":1,"length":10})";
    std::ofstream(world.sharedFolder() / "stray.txt", std::ios::binary) << "?";
    std::ofstream(world.outsideFolder() / "precious", std::ios::binary) << "changed";
    world.pass(1);

    const std::vector<std::string> problems = world.folderDisagreements();
    const auto has = [&problems](const std::string& text) {
        return std::any_of(problems.begin(), problems.end(), [&text](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("mac1: skipped stray.txt")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(has("without its batch " + batch)) << ::testing::PrintToString(problems);
    EXPECT_TRUE(has("a file outside the shared folder changed"))
        << ::testing::PrintToString(problems);
}

// A Mac's newest batch loses its second half before another Mac read it, and the Mac's data
// folder is put back to a copy from before it. The file cut short tells nothing of what the
// Mac sent: it holds the Mac's sending back while it may still be arriving, and the closing
// rounds go on while its hour runs, though the passes moved nothing. Then the Mac's own pass
// moves it aside with its claim and sends what its log holds under those numbers: nobody had
// more, so no rejoin is asked for, no user moves anything, and the Macs agree.
TEST(SimWorld, ACutBatchOfACopyPutBackGoesAsideInTheClosingRoundsWithoutARejoin) {
    SimOptions options = folderOptions();
    options.machines = 2;
    SimWorld world(9, options);
    (void)CompanyService(world.database(0))
        .add("Heard of", "#336699", "EUR", std::nullopt, false, true, world.now());
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    ASSERT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    world.takeBackup(0);

    (void)CompanyService(world.database(0))
        .add("Cut short", "#336699", "EUR", std::nullopt, false, true, world.now());
    world.pass(0);
    const std::filesystem::path keyFolder = world.sharedFolder() / world.keyOf(0);
    std::vector<std::filesystem::path> batches;
    for (const auto& entry : std::filesystem::directory_iterator(keyFolder)) {
        if (entry.path().extension() == ".quibbatch") batches.push_back(entry.path());
    }
    ASSERT_FALSE(batches.empty());
    // Names sort by their first seq: the newest is the one just sent.
    const std::filesystem::path newest = *std::max_element(batches.begin(), batches.end());
    std::filesystem::resize_file(newest, std::filesystem::file_size(newest) / 2);
    ASSERT_TRUE(world.putBackCopy(0));
    const std::string oldKey = world.keyOf(0);

    world.closingRounds();
    EXPECT_FALSE(std::filesystem::exists(newest));
    EXPECT_GE(world.report().setAside, 1);
    EXPECT_EQ(world.report().movedAside, 0);
    EXPECT_EQ(world.report().rejoins, 0);
    EXPECT_EQ(world.keyOf(0), oldKey);
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
}

// A Mac retires with a timer it sent still running and a last change it never sent; another
// Mac forgets it. The Macs that still sync end its timer alike, hold what it sent, nothing it
// did not, and list it once, forgotten.
TEST(SimWorld, ARetiredMacIsForgottenAndItsTimerEndsAlike) {
    SimOptions options = folderOptions();
    options.machines = 3;
    SimWorld world(9, options);
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    const std::shared_ptr<AppDatabase> retiring = world.database(2);
    const Company company = CompanyService(retiring).add("Old Co", "#336699", "EUR", std::nullopt,
                                                         false, true, world.now());
    const Project project =
        ProjectService(retiring).add(company.id, "Old work", BillingType::hourly, 100, 0, 0,
                                     std::nullopt, std::nullopt, world.now());
    const TimeEntry timer = TimerService(retiring)
                                .withClock([&world] { return world.now(); })
                                .start(project.id, std::nullopt, false, world.now());
    world.pass(2);
    const std::int64_t sentUpTo = retiring->writer().scalarInteger(
        "SELECT MAX(seq) FROM action WHERE machine = ?", {world.keyOf(2)});
    (void)CompanyService(retiring).add("Never sent", "#336699", "EUR", std::nullopt, false, true,
                                       world.now());
    world.retireNow(2);
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    ASSERT_TRUE(world.forgetRetired({0}));
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    EXPECT_EQ(world.report().stoppedByForget, 1);
    EXPECT_EQ(world.report().forgottenSeq, sentUpTo);
    std::vector<TimeEntry> ended;
    for (const int mac : {0, 1}) {
        Database& db = world.database(mac)->writer();
        const std::vector<TimeEntry> found =
            fetchRecords<TimeEntry>(db, "id = ?", {columnValue(timer.id)}, "id");
        ASSERT_EQ(found.size(), 1u) << "mac" << mac;
        EXPECT_TRUE(found[0].endedAt.has_value()) << "mac" << mac;
        ended.push_back(found[0]);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Never sent'"), 0);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND seq > ?",
                                   {world.keyOf(2), sentUpTo}),
                  0);
    }
    EXPECT_EQ(ended[0], ended[1]);
}

// mac2 of three writes, is forgotten at work by mac0 and rejoins under a new key; `oldKey`
// is the key it had.
void rejoinAfterAForgetAtWork(SimWorld& world, std::string& oldKey) {
    (void)CompanyService(world.database(2))
        .add("Old Co", "#336699", "EUR", std::nullopt, false, true, world.now());
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    oldKey = world.keyOf(2);
    (void)MachineService(*world.database(0)).forget(oldKey, world.now());
    world.pass(0);
    world.pass(2);
    ASSERT_TRUE(world.rejoinOne(2, false));
}

// A Mac forgotten at work rejoins under a new key and retires before anything of that key
// reached the store, its network gone: its user lets it sync first, so that another Mac knows
// it by the key it now has and can forget it, and the Macs that still sync agree.
TEST(SimWorld, AMacRetiredUnderAKeyItNeverSentSyncsFirstAndIsForgotten) {
    SimOptions options = cloudOptions();
    options.machines = 3;
    SimWorld world(9, options);
    std::string oldKey;
    ASSERT_NO_FATAL_FAILURE(rejoinAfterAForgetAtWork(world, oldKey));
    ASSERT_NE(world.keyOf(2), oldKey);
    // Its files confirmed on the store are all of its earlier key.
    const PathState state =
        world.database(2)->read([&] { return PathState::read(world.database(2)->writer()); });
    ASSERT_FALSE(state.ownChecked.empty());

    world.storeOf(2).faults().noNetwork = true;
    ASSERT_TRUE(world.retire(2));
    for (int round = 0; round < 4 && !world.quietRound(); ++round) {
    }
    ASSERT_TRUE(world.forgetRetired({0, 1}));
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    for (const int mac : {0, 1}) {
        const std::optional<Device> row =
            fetchDevice(world.database(mac)->writer(), *Uuid::parse(world.keyOf(2)));
        ASSERT_TRUE(row) << "mac" << mac;
        EXPECT_TRUE(row->forgottenSeq) << "mac" << mac;
    }
}

// A Mac forgotten at work rejoins under a new key, sends under it and retires; its user
// deletes the zone before another Mac heard of that key, and the others leave and sync
// again as told. None of them knows the key it retired with, so its user forgets it as they
// list it, by its earlier key; what it did under the later one went with it, and the Macs
// that still sync agree.
TEST(SimWorld, AMacWhoseLastKeyWentWithTheZoneIsForgottenByItsEarlierKey) {
    SimOptions options = cloudOptions();
    options.machines = 3;
    SimWorld world(9, options);
    std::string oldKey;
    ASSERT_NO_FATAL_FAILURE(rejoinAfterAForgetAtWork(world, oldKey));
    (void)CompanyService(world.database(2))
        .add("Gone Co", "#336699", "EUR", std::nullopt, false, true, world.now());
    world.pass(2);
    world.retireNow(2);
    world.storeOf(0).userDeletesZone("QuibActions-test-sim");
    for (int round = 0; round < 8 && !world.quietRound(); ++round) {
    }
    EXPECT_FALSE(world.forgetRetired({0, 1}));
    ASSERT_TRUE(world.forgetRetired({0, 1}, true));
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    for (const int mac : {0, 1}) {
        Database& db = world.database(mac)->writer();
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Gone Co'"), 0);
        const std::optional<Device> row = fetchDevice(db, *Uuid::parse(oldKey));
        ASSERT_TRUE(row) << "mac" << mac;
        EXPECT_TRUE(row->forgottenSeq) << "mac" << mac;
    }
}

// A Mac joins late, sends and retires; only one other Mac took its work in when the account's
// encrypted data is reset, and that Mac's data folder is then put back to a copy from before
// it. No Mac and no zone holds anything of the retired Mac: its work is not asked of anyone,
// nobody can forget it, and the Macs that still sync agree without it.
TEST(SimWorld, ARetiredMacWhoseWorkWentWithTheLastCopyOfItLeavesNothingToForget) {
    SimOptions options = cloudOptions();
    options.machines = 3;
    SimWorld world(9, options);
    // mac0 and mac1 make the path; mac2 stays off the network until they have.
    (void)CompanyService(world.database(0))
        .add("Kept Co", "#336699", "EUR", std::nullopt, false, true, world.now());
    for (int round = 0; round < 4; ++round) {
        world.storeOf(2).faults().noNetwork = true;
        (void)world.quietRound();
    }
    ASSERT_TRUE(world.database(0)->read(
        [&] { return PathState::joined(world.database(0)->writer()); }));
    ASSERT_FALSE(world.database(2)->read(
        [&] { return PathState::joined(world.database(2)->writer()); }));
    world.takeBackup(0);

    (void)CompanyService(world.database(2))
        .add("Gone Co", "#336699", "EUR", std::nullopt, false, true, world.now());
    world.pass(2);
    world.pass(0);
    const std::string goneKey = world.keyOf(2);
    auto holds = [&](int mac) {
        Database& db = world.database(mac)->writer();
        return db.scalarInteger("SELECT COUNT(*) FROM action WHERE UPPER(machine) = UPPER(?)",
                                {goneKey});
    };
    ASSERT_GT(holds(0), 0);
    ASSERT_EQ(holds(1), 0);
    world.retireNow(2);
    world.storeOf(0).resetEncryptedData();
    ASSERT_TRUE(world.putBackCopy(0));
    ASSERT_EQ(holds(0), 0);

    for (int round = 0; round < 8 && !world.quietRound(); ++round) {
    }
    world.forgetRetiredOnceTheFaultsStop();
    world.closingRounds();
    EXPECT_EQ(world.report().problems, std::vector<std::string>{});
    EXPECT_EQ(world.report().vanished, 1);
    EXPECT_EQ(world.report().forgotten, 0);
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    for (const int mac : {0, 1}) {
        Database& db = world.database(mac)->writer();
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Gone Co'"), 0);
        EXPECT_FALSE(fetchDevice(db, *Uuid::parse(goneKey))) << "mac" << mac;
    }
}

// Two Macs cut one entry at the same point; the one forgotten at work had also cut its half
// again, and sends both cuts again when it rejoins, after the other's. Its half gives way to
// the other's alike half, and the half it cut from it goes with it: no time is held twice,
// and the rejoin checks count the time kept in the alike half, not lost.
TEST(SimWorld, AHalfCutFromAHalfThatGaveWayToAnAlikeCutIsNotCountedLost) {
    SimOptions options = folderOptions();
    options.machines = 3;
    SimWorld world(9, options);
    const Company company =
        CompanyService(world.database(2))
            .add("Cut Co", "#336699", "EUR", std::nullopt, false, true, world.now());
    const Project project = ProjectService(world.database(2))
                                .add(company.id, "Cut work", BillingType::hourly, 100, 0, 0,
                                     std::nullopt, std::nullopt, world.now());
    const Instant start = world.now() - std::chrono::hours(6);
    const TimeEntry whole = TimeEntryService(world.database(2))
                                .add(project.id, std::nullopt, start, start + std::chrono::hours(4),
                                     std::nullopt, std::nullopt, world.now());
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    const std::string oldKey = world.keyOf(2);
    const TimeEntryService cutter(world.database(2));
    const TimeEntry firstHalf =
        cutter.split(whole.id, start + std::chrono::hours(1), world.now()).second;
    const TimeEntry cutAgain =
        cutter.split(firstHalf.id, start + std::chrono::hours(2), world.now()).second;
    (void)MachineService(*world.database(0)).forget(oldKey, world.now());
    world.pass(0);
    const TimeEntry kept = TimeEntryService(world.database(1))
                               .split(whole.id, start + std::chrono::hours(1), world.now())
                               .second;
    world.pass(1);
    world.pass(2);
    ASSERT_TRUE(world.rejoinOne(2, false));
    for (int round = 0; round < 8 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.disagreements(), std::vector<std::string>{});
    for (const int mac : {0, 1, 2}) {
        Database& db = world.database(mac)->writer();
        const auto held = [&db](const Uuid& id) {
            return fetchRecords<TimeEntry>(db, "id = ?", {columnValue(id)}, "id");
        };
        EXPECT_TRUE(held(firstHalf.id).empty()) << "mac" << mac;
        EXPECT_TRUE(held(cutAgain.id).empty()) << "mac" << mac;
        const std::vector<TimeEntry> alike = held(kept.id);
        ASSERT_EQ(alike.size(), 1u) << "mac" << mac;
        EXPECT_LE(alike[0].startedAt, cutAgain.startedAt) << "mac" << mac;
        ASSERT_TRUE(alike[0].endedAt && cutAgain.endedAt) << "mac" << mac;
        EXPECT_GE(*alike[0].endedAt, *cutAgain.endedAt) << "mac" << mac;
    }
    EXPECT_EQ(world.rejoinProblems(), std::vector<std::string>{});
}

// A Mac forgets another and retires after one last pass; the one it forgot, not having
// heard of that yet, forgets it in turn. The forgets cross, and both stand everywhere: the
// Mac that was forgotten hears of it, rejoins, and the Macs that still sync agree.
TEST(SimWorld, ARetiredMacAndTheMacItForgotForgettingEachOtherBothStand) {
    SimOptions options = folderOptions();
    options.machines = 3;
    SimWorld world(9, options);
    for (const int mac : {0, 2}) {
        (void)CompanyService(world.database(mac))
            .add("Seen by all", "#336699", "EUR", std::nullopt, false, true, world.now());
    }
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    (void)MachineService(*world.database(2)).forget(world.keyOf(0), world.now());
    world.pass(2);
    world.retireNow(2);
    ASSERT_TRUE(world.forgetRetired({0}));

    const auto forgets = [&world](int mac, int of) {
        return world.database(mac)->writer().scalarInteger(
            "SELECT COUNT(*) FROM device WHERE hex(id) = REPLACE(UPPER(?), '-', '') AND "
            "forgottenSeq IS NOT NULL",
            {world.keyOf(of)});
    };
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    for (const int mac : {0, 1}) {
        EXPECT_EQ(forgets(mac, 2), 1) << "mac" << mac;
    }
    EXPECT_EQ(forgets(1, 0), 1);
    ASSERT_TRUE(Rejoin::status(*world.database(0), world.now()));
    EXPECT_TRUE(world.rejoinWhereNeeded());
    for (int round = 0; round < 6 && !world.quietRound(); ++round) {
    }
    EXPECT_EQ(world.folderDisagreements(), std::vector<std::string>{});
    EXPECT_EQ(world.rejoinProblems(), std::vector<std::string>{});
}

TEST(SimWorld, AnInterruptedReceiveLeavesNothingAndItsRetryApplies) {
    SimOptions options;
    options.machines = 2;
    SimWorld world(5, options);
    for (int i = 0; i < 3; ++i) world.act(0);
    world.deliver(0, 1);  // the join
    world.deliver(1, 0);
    for (int i = 0; i < 6; ++i) world.act(0);
    const std::int64_t sent =
        world.database(0)->writer().scalarInteger("SELECT COUNT(*) FROM action");
    // The table of where the receive stops: its first steps, its middle, near its end.
    for (const int after : {1, 3, 20}) {
        world.act(0);
        world.deliver(0, 1, after);
    }
    EXPECT_TRUE(world.report().problems.empty()) << world.report().describe();
    EXPECT_GE(world.report().interruptions, 1);
    Database& receiver = world.database(1)->writer();
    EXPECT_GE(receiver.scalarInteger("SELECT COUNT(*) FROM action"), sent);
    EXPECT_EQ(receiver.scalarInteger("SELECT COUNT(*) FROM action_inbox"), 0);
    // The receiver holds every row of the sender; it may hold its own device row besides.
    std::vector<std::string> sender = ActionReplay::dump(world.database(0)->writer());
    std::vector<std::string> received = ActionReplay::dump(receiver);
    std::sort(sender.begin(), sender.end());
    std::sort(received.begin(), received.end());
    EXPECT_TRUE(std::includes(received.begin(), received.end(), sender.begin(), sender.end()));
}

}  // namespace
}  // namespace quib::testing
