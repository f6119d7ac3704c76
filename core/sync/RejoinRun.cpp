/*
 * Carries a rejoin through separate transactions: a first read decides whether there is work at
 * all, then each attempt reads again, plans from that read and applies the plan in a single write.
 * When applyPlan reports `moved`, the attempt's plan is dropped and the next turn starts from a
 * new read. Once the write has committed, errors from the inbox receive and the question count no
 * longer change the outcome. dryRun sends a copy in memory through the same code.
 */
#include "sync/RejoinRun.hpp"

#include <set>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "platform/HardwareIdentity.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/RejoinApply.hpp"
#include "sync/RejoinBackup.hpp"
#include "sync/RejoinPlan.hpp"
#include "sync/RejoinRead.hpp"

namespace quib::Rejoin {

namespace running {

// The read, or the refusal it throws as a result.
struct Attempt {
    // After readOnce returns, exactly one of the two is set, so a caller that finds no `answer`
    // may dereference `read`.
    std::optional<Read> read;
    std::optional<Result> answer;  // refused or nothing to rejoin
};

Attempt readOnce(AppDatabase& app, const std::string& key, Instant now,
                 const std::optional<Fetched>& chain, double skew) {
    Attempt attempt;
    try {
        attempt.read = app.read([&] { return readState(app.writer(), key, now, chain, skew); });
    } catch (const Failed& failed) {
        // Only Failed becomes an answer; other exceptions pass through to the caller of run.
        attempt.answer = Result::refused(failed.reason());
        return attempt;
    }
    if (!attempt.read) attempt.answer = Result::nothing();
    return attempt;
}

}  // namespace running

Result run(AppDatabase& app, Instant now, const std::optional<std::filesystem::path>& file,
           int attemptsAsked, const std::optional<Fetched>& chain, const RunHooks& hooks) {
    Database& db = app.writer();
    const std::string key = MachineIdentity::machineOf(db);
    const double skew = MachineIdentity::clockSkewOf(db);

    if (auto first = running::readOnce(app, key, now, chain, skew); first.answer) {
        return *first.answer;
    }
    // Comes after the first read, so that a refused or needless rejoin leaves no safety copy
    // behind.
    if (file) app.outsideTransactions([&] { backUp(db, *file, backupPrefix, now); });

    // Zero or a negative number still gives one attempt.
    const int attempts = attemptsAsked < 2 ? 1 : attemptsAsked;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        running::Attempt current = running::readOnce(app, key, now, chain, skew);
        if (current.answer) return *current.answer;
        const Read& read = *current.read;
        Plan plan = makePlan(read, now);
        if (hooks.beforeWrite) hooks.beforeWrite();
        Applied applied;
        try {
            applied = app.write([&] { return applyPlan(db, read, plan, key, now); });
        } catch (const Failed& failed) {
            return Result::refused(failed.reason());
        }
        // Skips the key files and the inbox, since this attempt's plan did not take effect; after
        // the last attempt the loop ends in the refusal below.
        if (applied.moved) continue;

        if (file) {
            DeviceKeyFiles::write(plan.newKey, *file, hardwareUUID());
        }
        try {
            app.write([&] {
                ActionSync::receive(db, {}, now, ActionSync::BeforeAdopt(), true,
                                    ActionSync::ChainContradicts());
            });
        } catch (const std::exception&) {
            // The rejoin is committed; what the inbox holds waits for the next receive.
        }
        std::set<std::string> identities;
        for (const auto& wire : plan.wires) identities.insert(wire.id());
        // The count taken inside the write stands if the fresh read below throws.
        int asked = applied.asked;
        try {
            asked = app.read([&] { return questionsTouching(db, identities); });
        } catch (const std::exception&) {
        }
        Result result;
        result.rejoined = true;
        result.reason = read.reason;
        result.oldKey = read.chain.keys.back();
        result.newKey = plan.newKey;
        result.reissued = static_cast<int>(plan.reissues.size());
        result.asked = asked;
        result.cameBack = plan.cameBack;
        return result;
    }
    return Result::refused(std::string(moved));
}

Result dryRun(AppDatabase& app, Instant now, const std::optional<Fetched>& chain) {
    Database copy = Database::openInMemory(true);
    app.outsideTransactions([&] { app.writer().backupTo(copy); });
    auto scratch = AppDatabase::overConnection(std::move(copy), app.deviceKey());
    // The run stamps its actions with this Mac's clock, skew and all; on a copy without the
    // skew they would sit elsewhere among the other Macs' actions and could settle otherwise.
    MachineIdentity::setClockSkew(scratch->writer(), MachineIdentity::clockSkewOf(app.writer()));
    // With no file given, run takes no safety copy and writes no key files, so the changes stay in
    // the scratch database.
    return run(*scratch, now, std::nullopt, tries, chain);
}

}  // namespace quib::Rejoin
