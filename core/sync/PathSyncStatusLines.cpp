#include "sync/PathSyncStatusLines.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>

#include "actionlog/CompactionHead.hpp"
#include "database/MachineChain.hpp"
#include "support/TerminalLine.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/RejoinWords.hpp"

namespace quib {

namespace {

constexpr std::chrono::seconds aDay{86'400};

// The words that differ between a folder and iCloud.
struct Place {
    std::string_view unit;        // "file" or "record"
    std::string_view ofThisMac;   // "A file of " or "A record of "
    std::string_view claimGone;   // a claim names what the path does not hold
    std::string_view unreadable;  // a file cannot be read
    std::string_view differs;     // behind
    std::string_view notSince;    // an own file unverified for a day
    std::string_view goOn;
    std::string_view snapshotWaits;
    std::string_view unreached;
    std::string_view where;  // where this Mac's own actions are checked in
    std::string_view copy;       // what this Mac reads of the path
    std::string_view deliverer;  // what brings the path's files here
    std::string_view moveAway;   // "Move it away" or "Move it aside"
};

constexpr Place folderPlace{
    "file",
    "A file of ",
    " names a file the folder does not hold. Move it away, or forget ",
    " cannot be read. Move it away, or forget ",
    " differ from what the folder holds (to ",
    " has not downloaded since ",
    ". Move it away to go on.",
    " names files the folder does not hold as its own; it waits.",
    ": the folder could not be reached.",
    "the folder",
    "this copy of the folder",
    "the sync client",
    "Move it away",
};

constexpr Place iCloudPlace{
    "record",
    "A record of ",
    " names a record iCloud does not hold. Move it aside, or forget ",
    " cannot be read. Move it aside, or forget ",
    " differ from what iCloud holds (to ",
    " has not been readable since ",
    ". Move it aside to go on.",
    " names records iCloud does not hold as its own; it waits.",
    ": iCloud could not be reached.",
    "iCloud",
    "iCloud",
    "iCloud",
    "Move it aside",
};

constexpr std::string_view waitPrefix = "iCloud asked Quib to wait until ";

// "1 file", "3 files".
std::string counted(std::int64_t count, std::string_view unit) {
    std::string text = std::to_string(count) + " " + std::string(unit);
    if (count != 1) text += "s";
    return text;
}

// Where each character of a UTF-8 text begins, so that a name is never cut inside one.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    }
    return starts;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> starts = characterStarts(text);
    if (starts.size() <= count) return std::string(text);
    return std::string(text.substr(0, starts[count]));
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> starts = characterStarts(text);
    if (starts.size() <= count) return std::string(text);
    return std::string(text.substr(starts[starts.size() - count]));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// A note's date, seconds since 1970; one beyond what an instant holds is pinned to its end.
Instant fromSeconds(double seconds) {
    constexpr double limit = 9.0e15;  // seconds
    if (std::isnan(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -limit / 1000, limit / 1000);
    return toInstant(std::chrono::sys_time<std::chrono::duration<double>>(
        std::chrono::duration<double>(seconds)));
}

// Whose files a key's are, in the words each line needs. A Mac is named as the user knows
// it; a snapshot's key is no Mac: it holds the history a Mac folded, which that Mac answers
// for, and each Mac that holds it once that Mac is forgotten.
struct Owner {
    std::string work;    // "Studio's work", "the folded history"
    std::string of;      // "A file of …": "Studio", "the folded history"
    std::string holds;   // "…'s newer batch": "Studio's", "the folded history's"
    std::string folder;  // "Studio's folder", "its folder"
    std::string mac;     // the Mac to forget: "Studio", "the Mac that folded it"
    std::string macs;    // "…'s own copy": "Studio's", "the folding Mac's"
    std::string then;    // "…'s next sync" after it: "Studio's", "that Mac's"
    bool folded = false;  // a snapshot's, whose words open a line in a capital
};

Owner macOwner(const std::string& name) {
    const std::string its = name + "'s";
    return {.work = its + " work",
            .of = name,
            .holds = its,
            .folder = its + " folder",
            .mac = name,
            .macs = its,
            .then = its};
}

Owner ownerOf(const PathSyncStatus& status, const std::string& key) {
    if (Compaction::isSnapshotKey(key)) {
        return {.work = "the folded history",
                .of = "the folded history",
                .holds = "the folded history's",
                .folder = "its folder",
                .mac = "the Mac that folded it",
                .macs = "the folding Mac's",
                .then = "that Mac's",
                .folded = true};
    }
    if (const auto name = status.names.find(canonicalMachineKey(key)); name != status.names.end()) {
        return macOwner(name->second);
    }
    return macOwner(firstCharacters(key, 8));
}

// Who a passed-over file belongs to.
Owner ownerOf(const PathSyncStatus& status, const Skipped& entry) {
    if (!entry.key) return macOwner("a Mac");
    return ownerOf(status, *entry.key);
}

// A line that opens with the owner's words, written for the middle of one. A Mac's name
// stands as the user gave it.
std::string opening(const Owner& owner, std::string line) {
    if (owner.folded && !line.empty()) {
        line[0] = char(std::toupper(static_cast<unsigned char>(line[0])));
    }
    return line;
}

// The file name of a file id: what follows the key; an id under no key is the name.
std::string nameInId(const std::string& id) {
    const auto slash = id.find('/');
    return slash == std::string::npos ? id : id.substr(slash + 1);
}

std::string firstLine(const PathSyncStatus& status, const PathSyncStatusLines::Shown& shown,
                      bool icloud) {
    const std::optional<std::string>& pathId = status.state.pathId;
    if (!icloud) {
        std::string line = "Sync: on, through the folder " + shown.folder(*status.config.folder);
        if (pathId) line += " (path " + firstCharacters(*pathId, 4) + "\u2026)";
        return line;
    }
    std::vector<std::string> parts;
    if (pathId) parts.push_back("path " + firstCharacters(*pathId, 4) + "\u2026");
    const std::optional<PathNote>& note = status.state.pathNote;
    if (note && note->environment && !note->environment->empty()) {
        std::string environment = *note->environment;
        environment[0] = char(std::toupper(static_cast<unsigned char>(environment[0])));
        parts.push_back(environment);
    }
    std::string line = "Sync: on, through iCloud";
    if (!parts.empty()) line += " (" + joined(parts, ", ") + ")";
    return line;
}

// Whether a file written at `modified` has waited as long as an unreadable file of this Mac's
// may before it counts as spoilt, judged against the last pass: only a pass learns more.
bool waitedTheHour(const PathSyncStatus& status, std::optional<double> modified) {
    const std::optional<Instant>& reference = status.state.lastRunAt;
    return reference && modified &&
           std::chrono::duration<double>(fractionalUnixSeconds(*reference) - *modified) >=
               PathSync::spoiltAfter;
}

std::int64_t heldOf(const PathSyncStatus& status, const std::string& key) {
    const auto held = status.held.find(canonicalMachineKey(key));
    return held == status.held.end() ? 0 : held->second;
}

// The seq from which another Mac's file holds back that Mac's work, when this Mac lacks it.
std::optional<std::int64_t> heldBack(const PathSyncStatus& status, const Skipped& entry) {
    if (!entry.key || !entry.first) return std::nullopt;
    if (status.ownKeys.contains(canonicalMachineKey(*entry.key))) return std::nullopt;
    if (*entry.first <= heldOf(status, *entry.key)) return std::nullopt;
    return entry.first;
}

std::string workFrom(const Owner& owner, std::int64_t seq) {
    return owner.work + " from its action " + std::to_string(seq);
}

// A claim whose batch is not there. A batch follows its claim, sometimes only once the folder
// can be written again or a file-sync client has brought it: it is a problem of another Mac's
// only once it has waited the hour, and this Mac's own claim is its own next sync's to finish.
// A Mac whose own copy of the folder lacks the batch too sends it again; one whose copy holds
// it can do nothing about this one's.
std::string claimLine(const PathSyncStatus& status, const Skipped& entry, const Place& place,
                      const Owner& owner) {
    if (entry.key && status.ownKeys.contains(canonicalMachineKey(*entry.key))) {
        return entry.id() + " is this Mac's claim, waiting for its batch: the next sync sends it.";
    }
    const std::optional<std::int64_t> from = heldBack(status, entry);
    if (!waitedTheHour(status, entry.modified)) {
        std::string line = entry.id() + " waits for its batch from " + owner.mac;
        if (!from) return line + ".";
        return line + ": " + std::string(place.deliverer) + " has not delivered it yet, so " +
               workFrom(owner, *from) + " on waits too.";
    }
    if (!from) return entry.id() + std::string(place.claimGone) + owner.mac + " if it is gone.";
    if (&place == &iCloudPlace) {
        return entry.id() + " names a record iCloud does not hold, so " + workFrom(owner, *from) +
               " on does not reach this Mac. Move it aside, or forget " + owner.mac +
               " if it is gone.";
    }
    return entry.id() + " names a file " + std::string(place.copy) + " does not hold, so " +
           workFrom(owner, *from) + " on does not reach this Mac: " + std::string(place.deliverer) +
           " keeps it back, or, if " + owner.macs + " own copy lacks it too, " + owner.then +
           " next sync sends it. Forget " + owner.mac + " if it is gone.";
}

// A claim that cannot be read names no batch, so nothing is on its way: it never waits.
std::string unreadableClaimLine(const PathSyncStatus& status, const Skipped& entry,
                                const Place& place, const Owner& owner) {
    const std::optional<std::int64_t> from = heldBack(status, entry);
    if (!from) {
        return std::string(place.ofThisMac) + owner.of + std::string(place.unreadable) + owner.mac +
               " if it is gone.";
    }
    return opening(owner, workFrom(owner, *from) + " on does not reach this Mac: its claim " +
                              entry.id() + (entry.size == 0 ? " is empty" : " cannot be read") +
                              ". " + std::string(place.moveAway) + ", or forget " + owner.mac +
                              " if it is gone.");
}

// A share or sync client that changes the case of names hides a Mac's whole folder.
std::string renamedFolderLine(const PathSyncStatus& status, const Skipped& entry) {
    const std::string& key = *entry.writer;
    const Owner owner = ownerOf(status, key);
    return opening(owner,
                   workFrom(owner, heldOf(status, key) + 1) + " on does not reach this Mac: " +
                       owner.folder + " stands in this copy of the folder as \"" + entry.name +
                       "\", its name's case changed. The share or the sync client changes names; "
                       "set it to keep them as they are.");
}

// Why a file was passed over, as the summary says it.
std::string_view wordsFor(const Skipped& entry) {
    if (entry.awaitsItsBatch()) return "its batch is not here yet";
    if (entry.isRenamedKeyFolder()) return "its name's case was changed";
    return PathSyncStatusLines::words(entry.why);
}

void skippedLines(const PathSyncStatus& status, const Place& place, bool icloud,
                  std::vector<std::string>& lines) {
    const PathState& state = status.state;
    std::vector<const Skipped*> shown;
    for (const Skipped& entry : state.skipped) {
        if (icloud &&
            (entry.why == Skipped::Why::conflictCopy || entry.why == Skipped::Why::dataless)) {
            continue;
        }
        shown.push_back(&entry);
    }
    if (shown.empty()) return;

    const Skipped& first = *shown.front();
    std::string summary = "Skipped: " + counted(std::int64_t(shown.size()), place.unit) + ", \"" +
                          first.name + "\" (" + std::string(wordsFor(first)) + ")";
    if (shown.size() > 1) summary += " and " + std::to_string(shown.size() - 1) + " more";
    lines.push_back(std::move(summary));

    for (const Skipped* entry : shown) {
        if (entry->isRenamedKeyFolder()) {
            lines.push_back(renamedFolderLine(status, *entry));
            continue;
        }
        if (entry->why == Skipped::Why::conflictCopy || entry->why == Skipped::Why::foreign ||
            entry->why == Skipped::Why::otherPath) {
            continue;
        }
        // A snapshot still arriving is told by the join line.
        if (entry->isSnapshotNotWhole()) continue;
        const bool awaitsBatch = entry->awaitsItsBatch();
        if (!awaitsBatch && (entry->why == Skipped::Why::newer ||
                             (!icloud && entry->why == Skipped::Why::dataless))) {
            continue;
        }
        if (state.unverified.contains(entry->id())) continue;
        const Owner owner = ownerOf(status, *entry);
        if (awaitsBatch) {
            lines.push_back(claimLine(status, *entry, place, owner));
        } else if (entry->isUnreadableClaim()) {
            lines.push_back(unreadableClaimLine(status, *entry, place, owner));
        } else {
            lines.push_back(std::string(place.ofThisMac) + owner.of +
                            std::string(place.unreadable) + owner.mac + " if it is gone.");
        }
    }
    for (const Skipped* entry : shown) {
        if (entry->why == Skipped::Why::newer) {
            lines.push_back(PathSyncStatusLines::newerSentence(entry->name));
        }
    }
}

std::optional<std::string> rejoinLine(const PathSyncStatus& status) {
    const std::optional<Rejoin::Reason>& reason = status.needsRejoin;
    if (!reason) return std::nullopt;
    // A forgotten Mac's own passes go on as if nothing were wrong: the line says where it
    // was forgotten and what brings it back.
    if (*reason == Rejoin::Reason::forgotten) {
        return RejoinWords::forgottenSentence(status.forgottenBy);
    }
    return std::string(RejoinWords::note(*reason));
}

void unverifiedLines(const PathSyncStatus& status, const PathSyncStatusLines::Shown& shown,
                     const Place& place, bool icloud, std::vector<std::string>& lines) {
    const PathSyncStatusLines::DateText& date = shown.date;
    const PathState& state = status.state;
    for (const auto& [id, since] : state.unverified) {
        const std::string name = nameInId(id);
        // Judged against the last pass, not the clock: only a pass learns more of a file.
        if (!icloud && state.lastRunAt && state.unreadableTooLong(id, *state.lastRunAt)) {
            lines.push_back(name +
                            " is spoilt: it is shorter than its claim says, and this Mac cannot "
                            "send it again. Move it away to go on: what it held that this Mac no "
                            "longer has then goes from your other Macs too.");
        } else if (state.lastRunAt && *state.lastRunAt >= since + aDay) {
            lines.push_back(name + std::string(place.notSince) + date(since) +
                            std::string(place.goOn));
        } else if (icloud) {
            lines.push_back("A record of this Mac's in iCloud cannot be read yet: " + name +
                            ". Nothing is sent or folded until it can.");
        } else if (!shown.view || shown.view->placeholders.contains(id)) {
            lines.push_back("A file of this Mac's in the folder is not downloaded yet: " + name +
                            ". Nothing is sent or folded until it is.");
        } else {
            // There, not a placeholder: cut short, still arriving or damaged.
            lines.push_back("A file of this Mac's in the folder cannot be read yet: " + name +
                            ". Nothing is sent or folded until it can.");
        }
    }
}

// A batch whose claim is not here: a sync client may bring a claim after its batch, so it
// waits the hour, as a claim waits for its batch. After it, the claim may be lost on every
// copy of the folder, and then its owner gives it back; or only on this one.
std::string unclaimedLine(const PathSyncStatus& status, const PathUnclaimed& batch) {
    const Owner owner = ownerOf(status, batch.key);
    const std::string id = batch.key + "/" + batch.name;
    if (!waitedTheHour(status, batch.modified)) {
        return opening(owner, workFrom(owner, batch.first) + " on waits for its claim: " + id +
                                  " is here, but the sync client has not delivered its claim yet.");
    }
    return opening(owner,
                   workFrom(owner, batch.first) + " on does not reach this Mac: " + id +
                       " has no claim in this copy of the folder. The sync client may keep it "
                       "back; if " +
                       owner.macs + " own copy lacks it too, " + owner.then +
                       " next sync gives it back.");
}

void chainLines(const PathSyncStatus& status, const PathSyncStatus::FolderView& view,
                std::vector<std::string>& lines) {
    for (const PathUnclaimed& batch : view.unclaimed) lines.push_back(unclaimedLine(status, batch));
    for (const PathOldClaim& claim : view.oldClaims) {
        const Owner owner = ownerOf(status, claim.key);
        const std::string named =
            claim.namedStands ? "an older batch, which no claim follows" : "a file no longer there";
        lines.push_back(claim.key + "/" + claimName(claim.seq) + " is an old copy: it names " +
                        named + ", and " + owner.holds + " newer batch from its action " +
                        std::to_string(claim.seq) +
                        " stands in its place, which this Mac takes. The sync client keeps an "
                        "old copy of the claim.");
    }
}

// The work of another Mac that this one lacks with nothing on the path to tell why; what a
// file tells is said with that file.
void gapLines(const PathSyncStatus& status, const std::optional<PathSyncStatus::FolderView>& view,
              const Place& place, std::vector<std::string>& lines) {
    using Cause = PathSyncStatus::Gap::Cause;
    for (const PathSyncStatus::Gap& gap : PathSyncStatus::gaps(status, view)) {
        if (!gap.seenTo) continue;
        const Owner owner = ownerOf(status, gap.key);
        const std::string span = workFrom(owner, gap.from) + " to " + std::to_string(*gap.seenTo);
        switch (gap.cause) {
            case Cause::folderLeftOut:
                lines.push_back(span +
                                " does not reach this Mac: your other Macs have seen it, "
                                "but this copy of the folder holds no folder of " +
                                owner.holds +
                                ". The sync client may leave that folder out; set "
                                "it to sync the whole folder.");
                break;
            case Cause::notDelivered:
                lines.push_back(span + " has not reached " + std::string(place.copy) +
                                " yet, though your other Macs have seen it: " +
                                std::string(place.deliverer) + " has not delivered it yet.");
                break;
            case Cause::unknown:
                lines.push_back(span + " has not reached this Mac, though your other Macs have "
                                       "seen it.");
                break;
            // A snapshot held here folded that work: it comes with the snapshot, and what
            // keeps the snapshot (a rejoin, its refusal, its wait) has a line of its own. The
            // files that held the work may be gone from the folder for good.
            case Cause::folded:
            case Cause::skippedFile:
            case Cause::renamedFolder:
            case Cause::unclaimedBatch:
                break;
        }
    }
}

std::vector<std::string> pathLines(const PathSyncStatus& status,
                                   const PathSyncStatusLines::Shown& shown, bool icloud) {
    const Place& place = icloud ? iCloudPlace : folderPlace;
    const PathState& state = status.state;
    const std::optional<PathNote>& note = state.pathNote;
    const PathSyncStatusLines::DateText& date = shown.date;
    std::vector<std::string> lines;

    lines.push_back(firstLine(status, shown, icloud));
    std::optional<std::string> availability;
    if (icloud && shown.iCloud && !shown.iCloud->available) {
        availability = PathSyncStatusLines::availabilitySentence(*shown.iCloud);
        lines.push_back(*availability);
    }
    if (!state.pathFrom.empty()) {
        std::vector<std::string> starts;
        for (const std::string& from : state.pathFrom) {
            starts.push_back(firstCharacters(from, 4) + "\u2026");
        }
        lines.push_back("Started from: " + joined(starts, ", "));
    }
    lines.push_back(PathSyncStatusLines::joinLine(status, date, icloud));
    lines.push_back("Last sync: " + (state.lastRunAt ? date(*state.lastRunAt) : "never"));

    bool waitShown = false;
    if (icloud && note) {
        if (note->retryAfter) {
            const Instant until = fromSeconds(*note->retryAfter);
            if (!shown.now || until > *shown.now) {
                const PathSyncStatusLines::DateText& time = shown.time ? shown.time : date;
                lines.push_back(std::string(waitPrefix) + time(until) + ".");
                waitShown = true;
            }
        }
        if (note->quotaExceeded && state.lastError != PathSyncStatusLines::quotaSentence) {
            lines.emplace_back(PathSyncStatusLines::quotaSentence);
        }
        if (!note->locked.empty()) {
            std::string line = "Locked: " + counted(std::int64_t(note->locked.size()), "record") +
                               ", \"" + note->locked.front() + "\"";
            if (note->locked.size() > 1) {
                line += " and " + std::to_string(note->locked.size() - 1) + " more";
            }
            line += ".";
            if (state.lastError != PathSyncStatusLines::lockedAdvice) {
                line += " " + std::string(PathSyncStatusLines::lockedAdvice);
            }
            lines.push_back(std::move(line));
        }
    }

    for (std::string& line : PathSyncStatusLines::waitLines(status, icloud)) {
        lines.push_back(std::move(line));
    }
    skippedLines(status, place, icloud, lines);
    if (std::optional<std::string> line = rejoinLine(status)) {
        lines.push_back(std::move(*line));
    }
    for (const auto& [key, entry] : state.behind) {
        lines.push_back("Behind: " + firstCharacters(key, 8) + "'s actions from " +
                        std::to_string(entry.from) + std::string(place.differs) +
                        std::to_string(entry.path) + ").");
    }
    unverifiedLines(status, shown, place, icloud, lines);

    const std::vector<std::string>* offChain = nullptr;
    const std::vector<std::string>* waitingOn = nullptr;
    if (!icloud && shown.view) {
        offChain = &shown.view->offChain;
        waitingOn = &shown.view->waitingOnNames;
    } else if (icloud && note) {
        offChain = &note->offChain;
        waitingOn = &note->waitingOnNames;
    }
    if (offChain && !offChain->empty()) {
        lines.push_back("Not on the chain: " + counted(std::int64_t(offChain->size()), place.unit) +
                        " no claim names, never read.");
    }
    if (!icloud && shown.view) {
        chainLines(status, *shown.view, lines);
    }
    gapLines(status, shown.view, place, lines);
    if (waitingOn) {
        for (const std::string& name : *waitingOn) {
            lines.push_back("A snapshot from " + name + std::string(place.snapshotWaits));
        }
    }

    if (icloud && note && note->relisted && !note->differences.empty()) {
        lines.push_back("iCloud was listed whole on " + date(fromSeconds(*note->relisted)) + ": " +
                        counted(std::int64_t(note->differences.size()), "record") +
                        " differed from what this Mac knew.");
    }
    if (std::optional<std::string> line = PathSyncStatusLines::refusedSnapshotLine(status, date)) {
        lines.push_back(std::move(*line));
    }
    if (state.lastError) {
        const std::string& error = *state.lastError;
        const bool repeated = icloud && ((availability && error == *availability) ||
                                         (waitShown && error.starts_with(waitPrefix)));
        if (!repeated) lines.push_back("Last error: " + error);
    }
    if (PathSyncStatusLines::foldOverdue(status)) {
        const Instant base = state.lastFoldAt ? *state.lastFoldAt : *status.joinedAt;
        lines.push_back("No fold since " + date(base) + std::string(place.unreached));
    }
    const std::optional<std::int64_t> toSend =
        icloud ? (note ? note->toSend : std::nullopt) : shown.toSend;
    if (toSend && *toSend >= 1) lines.push_back("To send: " + counted(*toSend, "action"));
    return lines;
}

// Names, keys and reasons in these lines came from the folder or from other Macs.
std::vector<std::string> onOneLine(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        if (!isOneLine(line)) line = oneLineText(line);
    }
    return lines;
}

}  // namespace

std::vector<std::string> PathSyncStatusLines::lines(const PathSyncStatus& status,
                                                    const Shown& shown) {
    const SyncConfig& config = status.config;
    if (config.enabled && config.rowSyncOn) return {std::string(heldSentence)};
    if (config.path == SyncConfig::Path::icloud) {
        if (!config.enabled) return {"Sync: off"};
        return iCloudLines(status, shown);
    }
    if (!config.enabled) {
        std::vector<std::string> lines{"Sync: off"};
        if (config.folder) lines.push_back("Folder: " + shown.folder(*config.folder));
        return onOneLine(std::move(lines));
    }
    if (!config.folder) return {std::string(noFolderSentence)};
    return onOneLine(pathLines(status, shown, false));
}

std::vector<std::string> PathSyncStatusLines::iCloudLines(const PathSyncStatus& status,
                                                          const Shown& shown) {
    return onOneLine(pathLines(status, shown, true));
}

std::string_view PathSyncStatusLines::words(Skipped::Why why) {
    switch (why) {
        case Skipped::Why::conflictCopy:
            return "a conflict copy";
        case Skipped::Why::partial:
            return "it cannot be read";
        case Skipped::Why::dataless:
            return "not downloaded yet";
        case Skipped::Why::wrong:
            return "it says other than its name";
        case Skipped::Why::newer:
            return "it needs a newer Quib";
        case Skipped::Why::foreign:
            return "not Quib's";
        case Skipped::Why::otherPath:
            return "another start of this folder; set it aside";
    }
    return "";
}

std::string_view PathSyncStatusLines::words(PathSync::WaitReason reason, bool icloud) {
    switch (reason) {
        case PathSync::WaitReason::unreadable:
            return icloud ? "a record in iCloud cannot be read; move it aside, or forget its Mac "
                            "if it is gone."
                          : "a file in the folder cannot be read; move it away, or forget its Mac "
                            "if it is gone.";
        case PathSync::WaitReason::snapshot:
            return icloud ? "a snapshot in iCloud is not whole yet."
                          : "a snapshot in the folder is not whole yet.";
        case PathSync::WaitReason::confirming:
            return icloud ? "iCloud holds nothing yet; run again in a minute to be its first Mac."
                          : "the folder is empty; run again in a minute to be its first Mac.";
    }
    return "";
}

std::string_view PathSyncStatusLines::words(PathSync::WaitReason reason,
                                            const std::vector<Skipped>& skipped, bool icloud) {
    const auto stops = [](const Skipped& file) { return file.stopsAJoin(); };
    const bool renamedOnly =
        reason == PathSync::WaitReason::unreadable && std::any_of(skipped.begin(), skipped.end(), stops) &&
        std::all_of(skipped.begin(), skipped.end(), [&](const Skipped& file) {
            return !stops(file) || file.isRenamedKeyFolder();
        });
    if (!renamedOnly) return words(reason, icloud);
    return "another Mac's folder stands in the folder under a changed name, which this Mac "
           "cannot read; set the share or the sync client to keep names as they are.";
}

std::string PathSyncStatusLines::newerSentence(std::string_view name) {
    return std::string(name) + " needs a newer Quib: update this Mac.";
}

std::string_view PathSyncStatusLines::otherSentence(SyncConfig::Path path) {
    return path == SyncConfig::Path::folder
               ? "Macs syncing through iCloud do not see this Mac's work, nor it theirs."
               : "Macs syncing through a folder do not see this Mac's work, nor it theirs.";
}

SyncConfig::Path PathSyncStatusLines::other(SyncConfig::Path path) {
    return path == SyncConfig::Path::folder ? SyncConfig::Path::icloud : SyncConfig::Path::folder;
}

std::string PathSyncStatusLines::availabilitySentence(const ICloudAvailability::Answer& answer) {
    return "iCloud cannot be used: " + answer.reason.value_or(ICloudAvailability::notSigned) + ".";
}

std::string PathSyncStatusLines::joinLine(const PathSyncStatus& status, const DateText& date,
                                          bool icloud) {
    if (status.joined) return "Joined: " + (status.joinedAt ? date(*status.joinedAt) : "yes");
    const std::optional<PathSync::WaitReason> reason = status.waitingToJoin();
    if (!reason) {
        // No pass joins a folder refused for what it is until the folder or the setting
        // changes; the last error says which.
        const std::optional<std::string>& error = status.state.lastError;
        if (error && PathError::refusesTheFolder(*error)) {
            return "Not joined: the last sync refused its folder; the last error says why.";
        }
        return "Not joined yet: the first sync joins.";
    }
    return "Waiting to join: " + std::string(words(*reason, status.holdingTheJoin(), icloud));
}

std::int64_t PathSyncStatusLines::minutesAhead(std::int64_t aheadMs) {
    // Halves round away from zero, and anything under a minute and a half shows as one.
    if (aheadMs < 90'000) return 1;
    return aheadMs / 60'000 + (aheadMs % 60'000 >= 30'000 ? 1 : 0);
}

std::vector<std::string> PathSyncStatusLines::waitLines(const PathSyncStatus& status, bool icloud) {
    std::vector<std::string> lines;
    if (status.waiting > 0) {
        const std::int64_t earlier = status.waiting - status.waitingForTime -
                                     status.waitingForNewerQuib - status.waitingForOwnNumbers;
        std::vector<std::string> parts;
        if (earlier >= 1) parts.push_back(std::to_string(earlier) + " for an earlier action");
        if (status.waitingForTime >= 1) {
            parts.push_back(std::to_string(status.waitingForTime) + " for its time");
        }
        if (status.waitingForOwnNumbers >= 1) {
            parts.push_back(std::to_string(status.waitingForOwnNumbers) +
                            " for this Mac's own actions to be checked in " +
                            std::string((icloud ? iCloudPlace : folderPlace).where));
        }
        if (status.waitingForNewerQuib >= 1) {
            parts.push_back(std::to_string(status.waitingForNewerQuib) + " for a newer Quib");
        }
        lines.push_back("Waiting: " + counted(status.waiting, "action") + " (" +
                        joined(parts, ", ") + ")");
    }
    for (std::string& line : clockLines(status.clockAhead)) lines.push_back(std::move(line));
    if (status.stampsAheadMs) lines.push_back(stampsAheadLine(*status.stampsAheadMs));
    return lines;
}

std::vector<std::string> PathSyncStatusLines::clockLines(
    const std::vector<PathSyncStatus::ClockAhead>& clocks) {
    std::vector<std::string> lines;
    if (clocks.empty()) return lines;
    // Actions stamped ahead of this Mac's clock say only that the two clocks disagree: this
    // Mac's may be the one that is wrong.
    std::vector<std::string> names;
    for (const PathSyncStatus::ClockAhead& clock : clocks) {
        const std::string name = clock.name.value_or(firstCharacters(clock.machine, 8));
        names.push_back(name);
        lines.push_back(name + "'s actions are stamped " +
                        counted(minutesAhead(clock.aheadMs), "minute") +
                        " ahead of this Mac's clock; they wait until they are due.");
    }
    std::string others;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) others += i + 1 == names.size() ? " and " : ", ";
        others += names[i];
    }
    lines.push_back(
        "This Mac's clock may be behind: if its date and time are wrong, set them right and "
        "sync again; if they are right, " +
        (names.size() == 1 ? others + "'s clock runs ahead"
                           : "the clocks of " + others + " run ahead") +
        ".");
    return lines;
}

std::string PathSyncStatusLines::stampsAheadLine(std::int64_t aheadMs) {
    return "This Mac stamps its work " + counted(minutesAhead(aheadMs), "minute") +
           " ahead of this Mac's clock: its log holds a stamp that far ahead (this Mac's clock "
           "ran ahead once, or is behind now), and stamps never go back. Your other Macs take "
           "its new work only when their clocks reach those stamps; if this Mac's date and time "
           "are wrong, set them right.";
}

std::optional<std::string> PathSyncStatusLines::refusedSnapshotLine(const PathSyncStatus& status,
                                                                    const DateText& date) {
    const PathState& state = status.state;
    if (!state.refusedSnapshot) return std::nullopt;
    std::string line = "A snapshot from another Mac (" +
                       lastCharacters(*state.refusedSnapshot, 12) + ") is not taken";
    if (state.refusedSince) line += " since " + date(*state.refusedSince);
    return line +
           ": taking it would lose entries of this Mac's, so what it covers does not arrive.";
}

bool PathSyncStatusLines::foldOverdue(const PathSyncStatus& status) {
    const PathState& state = status.state;
    if (!status.joined || !state.lastError) return false;
    const std::optional<Instant> base = state.lastFoldAt ? state.lastFoldAt : status.joinedAt;
    if (!base) return false;
    return state.lastRunAt.value_or(*base) >= *base + aDay;
}

}  // namespace quib
