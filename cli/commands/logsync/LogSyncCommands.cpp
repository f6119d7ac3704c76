/*
 * Declares the `logsync` group with its help and hands each parsed verb to the type that does the
 * work. It also holds what those types share: the sentences for sync being off or having no
 * folder, the test for a running app, and one translation of sync errors into command line errors.
 * The exit codes named in the help follow from the error kinds chosen in that translation and in
 * the verbs, so the two have to change together.
 */
#include "cli/commands/logsync/LogSyncCommands.hpp"

#include <exception>
#include <utility>

#include "cli/commands/logsync/LogSyncLeave.hpp"
#include "cli/commands/logsync/LogSyncNow.hpp"
#include "cli/commands/logsync/LogSyncSetAside.hpp"
#include "cli/commands/logsync/LogSyncStatus.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/OneLineText.hpp"
#include "settings/AppInstanceLock.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"

namespace quib::cli {

namespace {

// The only one of the four verbs wrapped in readOnly.
CommandSpec statusCommand() {
    auto spec = readOnly(
        database("status", "Show whether sync is on, this Mac has joined, and what waits."));
    spec.discussion =
        "It reads the database and this Mac's settings, so it works without the Quib app; on "
        "the folder path it also reads the folder, to count what this Mac has still to send. "
        "Through iCloud it never reaches iCloud: what is left to send, and iCloud's waits, come "
        "from what the app's last sync noted (the icloud object in --json, with its time as "
        "asOf). Only the Quib app knows whether a sync is going this moment. Waiting actions "
        "wait for an earlier action, for their time (a Mac whose clock is ahead) or for a newer "
        "Quib. Skipped files or records are those on the path Quib did not take. The last line "
        "says which Macs do not see this one: those on the other path.\n\n" +
        examples({" logsync status", " logsync status -j"});
    return spec;
}

// The help promises exit 3 for a folder that cannot be used and for a pass lock held too long.
// Both come from rethrowAsCLIError, which turns PathError and PassLockHeld into the unavailable
// error.
CommandSpec nowCommand() {
    auto spec = database("now", "Sync now: join, receive, send, and fold when due.");
    spec.discussion =
        "With the Quib app running on this database it asks the app, which syncs at once; the "
        "command does not wait for it. Through iCloud only the app syncs: without it running "
        "the command exits 3. Through a folder, with no app running, it syncs itself: the first "
        "sync joins the other Macs, then it takes what they sent, sends what this Mac wrote, "
        "folds the log when a fold is due and tidies the folder of what a snapshot covers. Sync "
        "must be on and a folder set. It exits 3 when the folder cannot be reached, holds other "
        "files and no Quib folder, is another Quib folder than the one this Mac joined, or is "
        "one Quib cannot sync through (Google Drive, Syncthing, Resilio Sync, iCloud Drive, a "
        "share that can replace a file another Mac has just written, or a FAT or exFAT file "
        "system, which cannot refuse a taken name); and when another sync pass of this Mac has "
        "held its lock for more than 5 seconds.\n\n" +
        examples({" logsync now", " logsync now -j"});
    // The one verb here that may start without a database, since a first sync can fill a new one
    // from the other Macs. The predicate decides from settings and environment alone, as there is
    // no database to ask yet; where it says no, the usual missing database error stands.
    spec.switches.createsDatabaseWhen = &LogSyncNow::joinsFromNothing;
    return spec;
}

// The flag is declared under the name "yes", which is the name logSyncSetAsideBody looks up; the
// positional "name" is tied to that body in the same way. Renaming either here means renaming it
// there.
CommandSpec setAsideCommand() {
    auto spec = database(
        "set-aside", "Move an unreadable record or file aside so sync goes on.",
        {positional("name", "The record or file, as KEY/name, the way logsync status names it.",
                    true),
         flag("yes", {"yes"}, {'y'},
              "Move it aside without asking first. Needed where no one can be asked (stdin is "
              "not a terminal: a script, a pipe).")});
    // The exits told here match the kinds in rethrowAsCLIError: a name not listed is notFound (2),
    // a plain refusal is usage (1), and what can be tried again later is unavailable (3).
    spec.discussion =
        "For a record or file `" + tool +
        " logsync status` lists as skipped or unverified, named as KEY/name (its JSON's skipped "
        "and unverified name them). Its actions are lost unless another Mac holds them; once "
        "its Mac is forgotten a snapshot covers the gap. One that needs a newer Quib, or a "
        "record this Mac cannot decrypt, is refused (exit 1); a name the status does not list "
        "exits 2. Through a folder it moves the file (and a claim with no batch) into the "
        "folder's spoilt folder here. Through iCloud it asks the Quib app, which deletes the "
        "record at its next sync, starting now; without the app running it exits 3. It asks "
        "first; --yes (-y) answers ahead.\n\n" +
        examples({" logsync set-aside "
                  "6F2A0C1E-0000-4000-8000-000000000001/0000000000000000061.claim",
                  " logsync set-aside "
                  "6F2A0C1E-0000-4000-8000-000000000001/0000000000000000061.claim -y --json"});
    return spec;
}

// Takes no folder or key, as a database has at most the one membership to give up. The rule that
// sync must be off is enforced in LogSyncLeave::run, not by the parser.
CommandSpec leaveCommand() {
    auto spec = database("leave", "Take this Mac off its sync folder for good.",
                         {flag("yes", {"yes"}, {'y'},
                               "Leave without asking first. Needed where no one can be asked "
                               "(stdin is not a terminal: a script, a pipe).")});
    spec.discussion =
        "For a Mac that will not sync through its folder again. Sync must be off first. It "
        "forgets that this Mac joined the folder, and this database's state of it, so the Mac "
        "folds its log alone again as one that never joined; a Mac joined to a folder with sync "
        "off folds nothing, since its new work is in no folder. Its key stays in the folder: "
        "run " +
        tool +
        " machine forget <this Mac> on each of your other Macs, or they hold their folds back "
        "for it. Turning sync on later joins a folder afresh, except back on the same folder "
        "after this Mac folded alone: it is then behind what it sent there and needs " +
        tool + " machine rejoin. It asks first; --yes (-y) answers ahead.\n\n" +
        examples({" logsync leave", " logsync leave -y --json"});
    return spec;
}

}  // namespace

// The last argument of group names the default verb, so a bare `logsync` runs `status`.
CommandSpec logSyncGroup() {
    auto spec = group("logsync", "Show the sync's status, or sync now.",
                      {statusCommand(), nowCommand(), setAsideCommand(), leaveCommand()}, "status");
    spec.usage = tool + " logsync [<subcommand>]";
    spec.discussion =
        "The action-log sync is the one the Quib app offers, off by default; row sync (`" + tool +
        " sync`, the setting sync.enabled) is a fallback the app does not offer. The two never "
        "run at once on one database: turning either on while the other is on is refused, and "
        "with both on row sync runs and this one holds. With no verb it shows the status. Macs "
        "sync through iCloud or through a folder (the setting logsync.path); Macs on one path "
        "do not see the work of Macs on the other. Through iCloud, every Mac signs in to the "
        "same Apple Account, and only the Quib app reaches iCloud: `" +
        tool +
        "` reads what its last sync noted and asks the app for the rest. Through a folder, "
        "every Mac must reach the folder: one in Dropbox or OneDrive, or an SMB or NFS share. "
        "Google Drive, Syncthing, Resilio Sync and iCloud Drive folders are refused, since two "
        "Macs could each keep their own file of one name there. On a Mac the path is iCloud "
        "unless a folder is set, so to sync through a folder set logsync.path folder and the "
        "folder with logsync.folder, then turn sync on with logsync.enabled. The first sync "
        "after that joins the other Macs. The Quib app syncs every minute and soon after a "
        "change; `" +
        tool + " logsync now` syncs at once, through the app when it runs. `" + tool +
        " logsync set-aside` moves an unreadable record or file aside. `" + tool +
        " logsync leave` takes a Mac off its path for good.\n\n" +
        examples({" logsync                         # on or off, the path, what waits",
                  " logsync status -j", " logsync now"});
    return spec;
}

CommandOutput logSyncStatusBody(CLIContext& context, const ParsedCommand&) {
    return LogSyncStatus::run(context);
}

CommandOutput logSyncNowBody(CLIContext& context, const ParsedCommand&) {
    return LogSyncNow::run(context);
}

// An absent name is passed on as an empty text, so LogSyncSetAside has to cope with one. The yes
// flag only answers the question ahead of time.
CommandOutput logSyncSetAsideBody(CLIContext& context, const ParsedCommand& command) {
    return LogSyncSetAside::run(context, command.value("name").value_or(""), command.flag("yes"));
}

// Passes on nothing but the yes flag; what is left is read from the database and the settings in
// the context.
CommandOutput logSyncLeaveBody(CLIContext& context, const ParsedCommand& command) {
    return LogSyncLeave::run(context, command.flag("yes"));
}

namespace logsync {

// Ends with its own full stop and quotes the command in backticks, so callers pass it to an error
// as it is.
std::string syncOffSentence() {
    return "Sync is off; turn it on with `" + tool + " config set logsync.enabled on`.";
}

std::string noFolderSentence() {
    return "No sync folder is set; set one with `" + tool + " config set logsync.folder <folder>`.";
}

bool appRuns(const CLIContext& context) {
    const auto folder = context.dataDir();
    // The folder is tested first, since without one there is no lock to look at and the answer is
    // false. The result holds for that moment only: an app may start or quit right after, so ask
    // just before acting on it.
    return folder && AppInstanceLock::isHeld(*folder);
}

// Must be called while an exception is being handled, as the bare throw ends the program when
// there is none. It takes up the innermost exception being handled, so a caller holding a wrapped
// error has to rethrow and catch the inner one first, as LogSyncNow::run does. A type with no
// handler below leaves with its type and contents unchanged.
void rethrowAsCLIError() {
    try {
        throw;
    } catch (const MoveAside::Refusal& refusal) {
        std::string sentence = refusal.description();
        // The empty test comes first because back() on an empty string is undefined. "It is gone"
        // becomes "It is gone.", while a sentence that already ends in a full stop is left alone.
        if (sentence.empty() || sentence.back() != '.') sentence += '.';
        // A name that is gone from the folder is not there to move, like one never listed.
        if (refusal.kind() == MoveAside::Refusal::Kind::notListed ||
            refusal.kind() == MoveAside::Refusal::Kind::gone) {
            throw CLIError::notFound(std::move(sentence), {});
        }
        // Macs still on the start it names, or this Mac on none yet: it can be moved later.
        if (refusal.kind() == MoveAside::Refusal::Kind::joined ||
            refusal.kind() == MoveAside::Refusal::Kind::notJoined) {
            throw CLIError::unavailable(std::move(sentence));
        }
        // Every kind not picked out above lands here, so a kind added to Refusal reads as a usage
        // error until it is given a branch of its own.
        throw CLIError::usage(std::move(sentence));
    } catch (const PathError& failure) {
        // It may name a file another Mac left in the folder.
        throw CLIError::unavailable(oneLineText(failure.what()));
    } catch (const PathSync::PassLockHeld& held) {
        // As a write that waited too long for the database's lock.
        throw CLIError::unavailable(held.what());
    }
}

}  // namespace logsync

}  // namespace quib::cli
