/*
 * Folds old actions of the log into snapshots, or reports what a fold would do or what holds it
 * back. LogCompact::run gets a result from Compaction, through status for a dry run and compact
 * otherwise, and writes the cut as UTC text once. That text goes with the result to both sentence
 * and toJson, so the two replies agree on it. sentence calls holdLine for each obstacle when
 * nothing could be folded.
 */
#include "cli/commands/log/LogCompact.hpp"

#include <utility>

#include "cli/frame/ToolName.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

namespace {

// Only 1 takes the singular, so 0 gives "0 actions". It can only add an "s", which is why sentence
// spells out "entry" and "entries" itself.
std::string counted(std::int64_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Keeps the key present with a null value, so a reader of the JSON need not test whether it
// exists.
Json orNull(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

}  // namespace

std::string LogCompact::holdLine(const Compaction::Hold& hold) {
    // Prefers the machine's name, then the first 8 characters of its key, and is empty when the
    // hold has neither. A key shorter than 8 characters is shown whole.
    const std::string machine = hold.name      ? *hold.name
                                : hold.machine ? hold.machine->substr(0, 8)
                                               : std::string();
    const std::string name(toolName);
    // Each line starts with two spaces, to sit indented under "Nothing to fold yet:". A new reason
    // needs a case here, or its hold shows up as an empty line.
    switch (hold.reason) {
        case Compaction::Reason::noActionSince:
            return "  " + machine + " has written nothing here since the midnight UTC.";
        case Compaction::Reason::notSeen:
            return "  " + machine + " had not seen all of it when it next wrote.";
        case Compaction::Reason::notMaker:
            return "  " + machine + " folds, and this machine takes its snapshot.";
        case Compaction::Reason::openQuestion:
            return "  A question is open (" + name + " conflict).";
        case Compaction::Reason::guardFailed:
            return "  A fold was refused today.";
        case Compaction::Reason::notInFolder:
            return "  This Mac's latest work is not in the folder yet.";
        case Compaction::Reason::syncOff:
            return "  Sync is off: this Mac folds again once it syncs, or after `" + name +
                   " logsync leave`.";
        case Compaction::Reason::behind:
            return "  This Mac's data differs from what it sent: rejoin first (" + name +
                   " machine rejoin).";
        case Compaction::Reason::unverified:
            return "  A file of this Mac's in the folder is not downloaded yet.";
        case Compaction::Reason::joining:
            return "  " + machine +
                   "'s first work is in the folder and not here yet: it is joining.";
        case Compaction::Reason::notWorth:
            return "  Too little is new since the last snapshot to be worth another yet.";
    }
    return "";
}

// The order of the tests matters: a finished or possible fold is told first, then a failure, and
// only then the holds, so a failure is not hidden behind "Nothing to fold".
std::string LogCompact::sentence(const Compaction::Result& result,
                                 const std::optional<std::string>& cut, bool dryRun) {
    if (cut && result.snapshot) {
        // With 1 action folded into 3 records, a dry run begins "Would fold 1 action before" and
        // goes on, after the cut, with "into 3 records".
        std::string text = std::string(dryRun ? "Would fold" : "Folded") + " " +
                           counted(result.folded, "action") + " before " + *cut + " into " +
                           counted(result.rows, "record") + ", snapshot " + *result.snapshot + ".";
        // Left out at zero; with one frozen entry a real fold adds "Copies of 1 agent entry
        // froze."
        if (result.frozen > 0) {
            text += " Copies of " + std::to_string(result.frozen) + " agent " +
                    (result.frozen == 1 ? "entry" : "entries") + " " +
                    (dryRun ? "would freeze" : "froze") + ".";
        }
        return text;
    }
    if (result.failure) return "Not folded: " + *result.failure + ". Quib tries again tomorrow.";
    if (result.heldBy.empty()) return "Nothing to fold.";
    std::string text = "Nothing to fold yet:";
    for (const Compaction::Hold& hold : result.heldBy) text += "\n" + holdLine(hold);
    return text;
}

Json LogCompact::toJson(const Compaction::Result& result, const std::optional<std::string>& cut) {
    Json held = Json::array();
    for (const Compaction::Hold& hold : result.heldBy) {
        held.push_back({{"machine", orNull(hold.machine)},
                        {"name", orNull(hold.name)},
                        {"reason", std::string(Compaction::rawValue(hold.reason))}});
    }
    // Null values and zero counts are written out, so these keys are present whatever the outcome;
    // "failure" is the exception and appears only when there is one.
    Json json{{"compacted", result.compacted()},
              {"cut", orNull(cut)},
              {"snapshot", orNull(result.snapshot)},
              {"folded", result.folded},
              {"rows", result.rows},
              {"frozen", result.frozen},
              {"heldBy", std::move(held)}};
    if (result.failure) json["failure"] = *result.failure;
    return json;
}

CommandOutput LogCompact::run(CLIContext& context, bool dryRun) {
    // Stays false when the context has no settings to read.
    bool syncing = false;
    if (context.settings) {
        const SyncConfig config = SyncConfig::stored(*context.settings);
        // True only when sync is enabled and row sync is off.
        syncing = config.enabled && !config.rowSyncOn;
    }
    // The dry run asks only for the status, while the real one hands over the writer and the
    // database's file location.
    const Compaction::Result result =
        dryRun ? Compaction::status(*context.db, context.now, syncing)
               : Compaction::compact(context.db->writer(), context.now, context.db->fileURL(),
                                     false, syncing);
    // Written here, not by the frame's date encoding: the cut is a UTC midnight whatever the
    // calendar.
    std::optional<std::string> cut;
    if (result.cut) cut = internetDateTime(*result.cut, "UTC");

    CommandOutput output;
    output.text = sentence(result, cut, dryRun);
    // A dry run does not count as a write, even if its result describes a fold.
    output.didWrite = result.compacted() && !dryRun;
    // Encoded right away and captured by value. The zone is ignored, because the cut is already
    // UTC text.
    output.json = [json = toJson(result, cut)](std::string_view) { return json; };
    return output;
}

}  // namespace quib::cli
