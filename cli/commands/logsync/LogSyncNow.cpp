/*
 * Runs one sync pass, or asks the Quib app to run it, and tells what happened as lines and as
 * JSON. The run method settles who syncs from the settings and the app's lock, runs PathSync when
 * it is this process's turn, keeps the notices of cut timers, and hands the Outcome to lines,
 * outputJson and wrote. Those three only read the Outcome, so the text and the JSON describe the
 * same pass. Errors leave through logsync::rethrowAsCLIError, which gives them their command line
 * form.
 */
#include "cli/commands/logsync/LogSyncNow.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "cli/commands/logsync/LogSyncCommands.hpp"
#include "cli/commands/logsync/LogSyncStatus.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/RejoinNeededSentence.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OneLineText.hpp"
#include "cli/output/RequestOutput.hpp"
#include "settings/AppRequest.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/SyncExclusion.hpp"
#include "settings/UserDefaults.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncStatusLines.hpp"
#include "sync/SyncPathMaker.hpp"
#include "timers/AppNotices.hpp"

namespace quib::cli {

namespace {

// Adds a plain "s" for every count but 1, so 0 gives "0 actions" and 1 gives "1 action". Pass only
// nouns, with or without an adjective, that form their plural that way.
std::string countedNoun(std::int64_t count, const std::string& one) {
    return count == 1 ? "1 " + one : std::to_string(count) + " " + one + "s";
}

std::string actions(std::int64_t count) {
    return countedNoun(count, "action");
}
std::string files(std::int64_t count) {
    return countedNoun(count, "file");
}

// The first seven keys are always there. The machine's name and the two about the answering Mac
// are left out when unknown, each on its own, so a key may come without its name.
Json cutJson(const ActionSync::Cut& cut, std::string_view zoneId) {
    Json json{{"entryId", cut.entry.id.text()},
              {"machineKey", cut.machineKey},
              {"endedAt", jsonDate(cut.endedAt, zoneId)},
              // Halves away from zero, as the notice counts them.
              {"secondsLost", static_cast<std::int64_t>(std::round(cut.secondsLost))},
              {"moved", cut.moved},
              {"opposite", cut.opposite},
              {"notice", cut.notice()}};
    if (cut.machineName) json["machine"] = *cut.machineName;
    if (cut.answeredBy) json["answeredByKey"] = *cut.answeredBy;
    if (cut.answeredByName) json["answeredBy"] = *cut.answeredByName;
    return json;
}

// Turns cuts into app notices, so they are kept beyond this command's output. A context without a
// store drops them quietly.
void keepCuts(CLIContext& context, const std::vector<ActionSync::Cut>& cuts) {
    if (context.store) AppNotices::addCuts(cuts, context.now, context.calendar, *context.store);
}

}  // namespace

// How many of the actions this pass sent will reach no other Mac: all of them or none. With 3
// sent, a rejoin needed for a reason other than behind gives 3, and the behind reason or no rejoin
// at all gives 0.
std::int64_t LogSyncNow::staysHere(const PathSync::Outcome& outcome) {
    // The other Macs refuse every action a forgotten Mac writes past its forget, and what a
    // Mac their snapshot moved on without writes waits with them, for good, behind the
    // numbers they refused: what its pass put in the folder reaches none of them.
    if (!outcome.needsRejoin || *outcome.needsRejoin == Rejoin::Reason::behind) return 0;
    return outcome.sent;
}

Json LogSyncNow::outputJson(const PathSync::Outcome& outcome, std::string_view zoneId,
                            const Clocks& clocks) {
    Json refused = Json::array();
    for (const auto& refusal : outcome.refused) {
        refused.push_back(Json{{"id", refusal.id},
                               {"reason", std::string(ActionSync::reasonText(refusal.reason))}});
    }
    Json skipped = Json::array();
    for (const auto& file : outcome.skipped) skipped.push_back(LogSyncStatus::skippedJson(file));

    // These keys are written on every pass, zeros and empty lists included, so a script can read
    // them without a test. Those added below appear only when they have something to say, and are
    // left out rather than written as null.
    Json json{{"received", outcome.received},
              {"duplicates", outcome.duplicates},
              {"refused", std::move(refused)},
              {"waiting", outcome.waiting},
              {"sent", outcome.sent},
              {"files", outcome.files},
              {"setAside", outcome.setAside},
              {"pruned", outcome.pruned},
              {"skipped", std::move(skipped)},
              {"adopted", outcome.adopted},
              {"folded", outcome.folded},
              {"behind", outcome.behind},
              {"unverified", outcome.unverified},
              {"keptOwn", outcome.keptOwn}};
    if (outcome.joined) {
        json["joined"] = std::string(ActionSync::Joined::rawValue(*outcome.joined));
    }
    if (outcome.waitingToJoin) {
        json["waitingToJoin"] = std::string(PathSync::rawValue(*outcome.waitingToJoin));
    }
    if (!clocks.empty()) {
        Json ahead = Json::array();
        for (const PathSyncStatus::ClockAhead& clock : clocks) {
            Json entry{{"machine", clock.machine}, {"aheadMs", clock.aheadMs}};
            if (clock.name) entry["name"] = *clock.name;
            ahead.push_back(std::move(entry));
        }
        json["clockAhead"] = std::move(ahead);
    }
    if (outcome.stampsAheadMs) json["stampsAheadMs"] = *outcome.stampsAheadMs;
    if (outcome.needsRejoin) {
        json["needsRejoin"] = std::string(Rejoin::rawValue(*outcome.needsRejoin));
        // Written only beside needsRejoin, so a reader never meets it without its reason.
        if (outcome.forgottenBy) json["forgottenBy"] = *outcome.forgottenBy;
    }
    // The sent count above stays as it was, so JSON can hold both sent 3 and staysHere 3, where
    // the text says only that 3 new actions stay here.
    if (const std::int64_t kept = staysHere(outcome); kept > 0) json["staysHere"] = kept;
    if (outcome.refusedAdoption) json["refusedAdoption"] = *outcome.refusedAdoption;
    if (outcome.refusedJoin) json["refusedJoin"] = *outcome.refusedJoin;
    if (!outcome.cuts.empty()) {
        Json cuts = Json::array();
        for (const auto& cut : outcome.cuts) cuts.push_back(cutJson(cut, zoneId));
        json["cuts"] = std::move(cuts);
    }
    return json;
}

// Builds the report in reading order: joining, traffic, what waits or was refused, snapshots and
// folding, files, then what stands in the way and the notices. Steps with nothing to tell add no
// line, but a pass that is not waiting to join always gets its traffic line.
std::vector<std::string> LogSyncNow::lines(const PathSync::Outcome& outcome, const Clocks& clocks) {
    using Way = ActionSync::Joined::Way;
    std::vector<std::string> lines;
    if (outcome.waitingToJoin) {
        // The status's words: key folders under a changed name are told apart from a file
        // to move away, which would leave a folder that looks empty.
        lines.push_back("Waiting to join: " + std::string(PathSyncStatusLines::words(
                                                  *outcome.waitingToJoin, outcome.skipped, false)));
    }
    if (outcome.joined) {
        switch (*outcome.joined) {
            case Way::first:
                lines.push_back("Joined the folder as its first Mac.");
                break;
            case Way::received:
                lines.push_back("Joined the folder: " + actions(outcome.received) + " received.");
                break;
            case Way::merged:
                lines.push_back("Joined the folder: " + actions(outcome.received) + " received, " +
                                std::to_string(outcome.joinWritten) +
                                " written for what it lacked.");
                break;
        }
    }
    // A Mac still waiting to join has exchanged nothing worth a line, so the traffic line is
    // skipped for it.
    if (!outcome.waitingToJoin) {
        const bool joinedNow = outcome.joined.has_value();
        std::string sent;
        // Behind wins over the other two, and work that stays here wins over the plain count, so
        // the line does not claim a delivery that no other Mac gets. One kept action reads "1 new
        // action stays here", two read "2 new actions stay here".
        if (outcome.behind) {
            sent = "sent nothing";
        } else if (const std::int64_t kept = staysHere(outcome); kept > 0) {
            sent = countedNoun(kept, "new action") + (kept == 1 ? " stays" : " stay") + " here";
        } else {
            sent = "sent " + std::to_string(outcome.sent) + " in " + files(outcome.files);
        }
        // After a join the received count has already had its line, so it is not repeated. A merge
        // with 12 received and 3 written, then 3 sent in one file, reads "Joined the folder: 12
        // actions received, 3 written for what it lacked." and "Then sent 3 in 1 file."
        lines.push_back(joinedNow ? "Then " + sent + "."
                                  : "Received " + actions(outcome.received) + "; " + sent + ".");
    }
    if (outcome.waiting > 0) lines.push_back("Waiting: " + actions(outcome.waiting) + ".");
    // Names given on other Macs may hold anything.
    for (const std::string& line : PathSyncStatusLines::clockLines(clocks)) {
        lines.push_back(oneLineText(line));
    }
    if (outcome.stampsAheadMs) {
        lines.push_back(PathSyncStatusLines::stampsAheadLine(*outcome.stampsAheadMs));
    }
    if (!outcome.refused.empty()) {
        lines.push_back("Refused: " + actions(static_cast<std::int64_t>(outcome.refused.size())) +
                        ".");
    }
    if (outcome.adopted) lines.push_back("Took a snapshot from another Mac.");
    if (outcome.keptOwn > 0) {
        lines.push_back("Kept " + countedNoun(outcome.keptOwn, "record") +
                        " of this Mac's that the snapshot had left out, as this Mac's work.");
    }
    if (outcome.folded) lines.push_back("Folded the log.");
    if (outcome.setAside > 0) {
        lines.push_back("Moved " + countedNoun(outcome.setAside, "unreadable file") +
                        " of this Mac's aside.");
    }
    if (outcome.pruned > 0)
        lines.push_back("Removed " + files(outcome.pruned) + " a snapshot covers.");
    if (!outcome.skipped.empty()) {
        lines.push_back("Skipped: " + files(static_cast<std::int64_t>(outcome.skipped.size())) +
                        "; `" + tool + " logsync status` names them.");
    }
    // What it sent reaches no other Mac, or not all of it: the sentence the status gives.
    if (outcome.needsRejoin) {
        lines.push_back(rejoinNeededSentence(*outcome.needsRejoin, outcome.forgottenBy));
    }
    if (outcome.behind) {
        lines.push_back("This Mac's data differs from what it sent. Rejoin to go on syncing.");
    }
    // Only a placeholder is not downloaded yet; any other file waits to be readable.
    const std::int64_t notDownloaded = std::min(outcome.notDownloaded, outcome.unverified);
    // The two parts add up to unverified, so no file is told twice. With 3 unverified and 1 not
    // downloaded, 2 are unreadable; with 4 not downloaded against 3 unverified, the minimum gives
    // 3 and leaves 0 here, never a negative count.
    const std::int64_t unreadable = outcome.unverified - notDownloaded;
    if (notDownloaded == 1) {
        lines.push_back(
            "A file of this Mac's in the folder is not downloaded yet: nothing was sent or "
            "folded.");
    } else if (notDownloaded > 1) {
        lines.push_back(files(notDownloaded) +
                        " of this Mac's in the folder are not downloaded yet: nothing was sent or "
                        "folded.");
    }
    if (unreadable == 1) {
        lines.push_back(
            "A file of this Mac's in the folder cannot be read yet: nothing was sent or folded.");
    } else if (unreadable > 1) {
        lines.push_back(files(unreadable) +
                        " of this Mac's in the folder cannot be read yet: nothing was sent or "
                        "folded.");
    }
    // Both reasons may quote what another Mac left in the folder.
    if (outcome.refusedAdoption) {
        lines.push_back("A snapshot was not taken: " + oneLineText(*outcome.refusedAdoption));
    }
    if (outcome.refusedJoin) {
        lines.push_back("Not joined: " + oneLineText(*outcome.refusedJoin) +
                        ". Nothing was changed; the next sync tries again.");
    }
    for (const auto& cut : outcome.cuts) lines.push_back("Notice: " + oneLineText(cut.notice()));
    return lines;
}

// Whether the pass brought something into this database. Sending alone does not count: a pass that
// received nothing and sent 5 gives false, unless it joined, adopted a snapshot or folded.
bool LogSyncNow::wrote(const PathSync::Outcome& outcome) {
    return outcome.joined || outcome.received > 0 || outcome.adopted || outcome.folded ||
           outcome.joinWritten > 0;
}

bool LogSyncNow::joinsFromNothing(const UserDefaults& settings, const Environment& environment) {
    // The same settings the body reads below; anything else keeps the missing database's
    // error and its hint.
    const SyncConfig config = SyncConfig::stored(settings);
    // The path is made only to learn whether it can be, and is dropped at once; the run method
    // makes its own.
    return config.isReady() && makePath(config, environment) != nullptr;
}

// The order of the checks decides which answer the user gets: sync off, row sync on, iCloud
// without a way to sync, no folder, then a running app. Only when all of these are passed does
// this process sync by itself.
CommandOutput LogSyncNow::run(CLIContext& context) {
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    const SyncConfig config = SyncConfig::stored(settings);
    if (!config.enabled) throw CLIError::usage(logsync::syncOffSentence());
    if (config.rowSyncOn) throw CLIError::usage(SyncExclusion::rowSyncIsOn);

    // Shared by both routes, iCloud and folder. It sends the request and returns at once, so the
    // output says the app was asked, not that a sync took place.
    const auto askTheApp = [] {
        return RequestOutput::of(AppRequest::simple(AppRequest::Kind::logSyncNow),
                                 "Asked the Quib app to sync now.");
    };
    // Null when the settings are not ready or no path can be made from them. That is not refused
    // yet, because through iCloud a running app can do the work without a path here.
    std::unique_ptr<ActionPath> path =
        config.isReady() ? makePath(config, context.environment) : nullptr;
    if (config.path == SyncConfig::Path::icloud) {
        // Asked before the null test, since a running app needs nothing from this process.
        if (logsync::appRuns(context)) return askTheApp();
        // Under the test switch the emulated store serves, and no app takes the pass.
        if (!path) throw CLIError::unavailable(logsync::iCloudNeedsTheApp);
    }
    // Comes before the folder route's own look for the app, so a missing folder is reported even
    // while the app runs.
    if (!path) throw CLIError::usage(logsync::noFolderSentence());
    // Two passes at once over one database would race; the app's own pass wins.
    if (logsync::appRuns(context)) return askTheApp();

    PathSync::Outcome outcome;
    try {
        outcome = PathSync::runBlocking(*context.db, *path, context.now, true);
    } catch (const PathSync::RunFailed& failed) {
        // Has to happen before the error goes on, or the cuts made before the pass failed would be
        // lost with it.
        keepCuts(context, failed.cuts());
        try {
            // Throwing the inner error and catching it again makes it the one being handled, so
            // that rethrowAsCLIError sees the cause and not the RunFailed around it.
            std::rethrow_exception(failed.error());
        } catch (...) {
            logsync::rethrowAsCLIError();
        }
    } catch (...) {
        logsync::rethrowAsCLIError();
    }
    // Placed before the notSent test, which throws: the cuts belong to work that was done even
    // when the send failed.
    keepCuts(context, outcome.cuts);
    // A send that failed must not read as a pass that had nothing to send; what the pass did
    // before it (what it took in, what went out) still happened.
    if (outcome.notSent) {
        throw CLIError::unavailable(
            oneLineText(*outcome.notSent) + " Received " + actions(outcome.received) + "; sent " +
            std::to_string(outcome.sent) + " in " + files(outcome.files) + ".");
    }

    CommandOutput output;
    // The names are looked up once and used for both the lines and the JSON, so the two name the
    // same Macs.
    const Clocks clocks = PathSyncStatus::namedClocks(*context.db, outcome.clockAhead);
    const std::vector<std::string> shown = lines(outcome, clocks);
    // The newline goes before each line but the first, so the text has none at its end.
    for (const std::string& line : shown) output.text += (output.text.empty() ? "" : "\n") + line;
    // Captured by copy because the function is kept in the output and called after this method has
    // returned, once the time zone is known; references to these locals would dangle.
    output.json = [outcome, clocks](std::string_view zoneId) {
        return outputJson(outcome, zoneId, clocks);
    };
    output.didWrite = wrote(outcome);
    return output;
}

}  // namespace quib::cli
