/*
 * Builds the specs of `crash` and its three subcommands: their names, options and help. Nothing
 * here reads a log or sends a report. Each subcommand has a function that returns its finished
 * spec, and crashGroup gathers them; `show` and `send` draw their options from one shared
 * function. Limits, the mailbox and the host come from the constants of the crash classes, so the
 * help follows them, while exit codes, prompts and JSON keys are written out in the strings and
 * have to be kept in step by hand.
 */
#include "cli/commands/crash/CrashCommands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "crash/CrashReport.hpp"
#include "crash/CrashReportService.hpp"
#include "crash/CrashSends.hpp"
#include "crash/ServiceLinks.hpp"

namespace quib::cli {

namespace {

using CommandKind = CommandSpec::Kind;

// The address the examples reply to.
constexpr const char* kExampleAddress = "me@example.com";

// Made a std::string so that `+` can join it to the string literals around it in the help.
std::string mailbox() {
    return std::string(CrashReport::mailbox);
}

// The same constant sets the cutoff in crashListBody, so the help and the list agree on how far
// back it goes.
std::string days() {
    return std::to_string(CrashReportService::listDays);
}

// The id, --no-log, --note and --reply-to of `show` and `send`.
std::vector<ArgumentSpec> reportOptions() {
    // The first argument of each spec here ("id", "note", "replyTo", "noLog") is the key
    // CrashReportOptions::of looks up. A key renamed in one place has to be renamed in the other,
    // or the option typed would not reach the report.
    auto id = positional("id", "The crash log's id, or its first " +
                                   std::to_string(CrashReportService::shortestId) +
                                   " characters or more, as `crash list` shows it. The newest when "
                                   "left out.");
    // The limit in this help is the one noteIn names when it refuses a note that is too long. The
    // "-" form is handled there as well: to the spec it is an ordinary value.
    auto note = option("note", {"note"}, {},
                       "A note to go with the report, " + std::to_string(CrashReport::longestNote) +
                           " characters at most. `-` reads it from stdin.");
    note.valueName = "text";
    auto replyTo = option("replyTo", {"reply-to"}, {}, "An email address a reply can be sent to.");
    replyTo.valueName = "address";
    // Nothing in these specs keeps --no-log and an id apart. CrashReportOptions::report refuses
    // the two together, with a usage error.
    return {std::move(id),
            flag("noLog", {"no-log"}, {},
                 "A report with no crash log: a note about a problem, with the versions and the "
                 "Mac's model."),
            std::move(note), std::move(replyTo)};
}

// The key "all" is the one crashListBody reads to drop the time limit.
CommandSpec crashListCommand() {
    auto list = command(
        "list", CommandKind::crash,
        "List the crash logs of Quib and " + tool + " on this Mac, newest first.",
        {flag("all", {"all"}, {}, "Every crash log, not only the last " + days() + " days'.")});
    // The columns are told in the order crashListCells fills them, and the 8 characters of the id
    // are cut there. The keys after `crash list -j` are those crashRecord writes. A change to
    // either function needs the same change in this text.
    list.discussion =
        "One line a crash: its id (the first 8 characters, which `show` and `send` take), when it "
        "crashed in UTC, which program crashed, its version, the exception, \"offered\" where the "
        "Quib app has offered to send a report about it, and \"sent\" where a report about it "
        "was sent from this Mac (it is not sent again). The last " +
        days() +
        " days, or every one with --all. Logs are read from macOS's folder for them, "
        "~/Library/Logs/DiagnosticReports, and its Retired folder, where macOS moves them within "
        "hours. Nothing is changed.\n\n" +
        examples({" crash list", " crash list --all",
                  " crash list -j          # \"crashes\": id, app, version, build, time, "
                  "exception, offered, sent"});
    return list;
}

// Takes the shared options and nothing more, since showing a report asks no question and needs no
// --yes.
CommandSpec crashShowCommand() {
    auto show = command("show", CommandKind::crash,
                        "Print the problem report about a crash, exactly as it would be sent.",
                        reportOptions());
    // The help makes two promises about ids: the same report about a log keeps its id, and a
    // report without a log gets a new one at each run. CrashReportOptions::report draws a random
    // salt for both kinds, so a change to how the salt is used has to keep both promises. The keys
    // in the last example are those of reportRecord.
    show.discussion =
        "The report about the newest crash, or the one whose id is given: a few plain lines (the "
        "report's id, the versions of Quib and macOS, the Mac's model, when it crashed and how, "
        "the address to reply to and the note), then the crash log, with the names of the "
        "person and the Mac, the home folder and the Mac's identifiers taken out. It is what "
        "`send` sends and what the app's report window shows, character for character. The "
        "report's id is made from its words, so the same report about a crash log always has "
        "the same id, and another note makes another. With --no-log, a report with no crash "
        "log, which has a new id at each run (two people's same note are two reports), and "
        "which `send` sends only with a note. Nothing is sent. Fails (exit 1) when there is no "
        "crash log of Quib's.\n\n" +
        examples({" crash show", " crash show 65BF --note \"It crashed when I opened the report\"",
                  " crash show --no-log --note \"The total looks wrong\" --reply-to " +
                      std::string(kExampleAddress),
                  " crash show -j          # \"report\": id, crash, text"});
    return show;
}

CommandSpec crashSendCommand() {
    // reportOptions returns a new list at each call, so the flag added here belongs to `send`
    // alone and does not appear under `show`.
    auto arguments = reportOptions();
    // --yes, --force and -y are one flag under the key "yes", so the command has a single answer
    // to look up whichever was typed.
    arguments.push_back(flag("yes", {"yes", "force"}, {'y'},
                             "Send without asking first (--force is the same). Needed where no "
                             "one can be asked (stdin is not a terminal: a script, a pipe, an "
                             "agent); there nothing is sent without it."));
    auto send = command("send", CommandKind::crash,
                        "Send the problem report about a crash to " + mailbox() + ".",
                        std::move(arguments));
    // The prompt, the "Sent. Thank you." line and the exit codes 1 and 3 are quoted here as plain
    // text. Scripts may rely on them, so they have to change together with the code that prints or
    // returns them. The daily limit and the host come from constants and follow by themselves.
    send.discussion =
        "Shows the report `show` prints and asks \"Send this report to " + mailbox() +
        "? [y/N]\"; --yes (or --force) answers ahead. With no one to ask (stdin is not a "
        "terminal: a script, a pipe, an agent, or --note -) nothing is sent without --yes or "
        "--force; an agent that runs Quib for its person sends with either. The report goes to " +
        std::string(ServiceLinks::productionHost) + ", which passes it on as one email to " +
        mailbox() +
        " and keeps nothing. Like any request to a website, it reaches the host with your IP "
        "address. It is sent once, now, or not at all: nothing is kept to send later. Sent, it "
        "says \"Sent. Thank you.\" Not sent, it says why in one sentence and fails: exit 3 when "
        "the host could not be reached or asked to be tried later, exit 1 when it did not take "
        "the report. The same report about a crash log sent again is not sent twice. With "
        "--no-log a note is needed: the versions alone are never sent. This Mac sends each "
        "crash log once and at most " +
        std::to_string(CrashSends::mostPerDay) +
        " reports in any 24 hours, the app's and this command's together; past that it says so "
        "before asking, and nothing is posted (exit 1 for a crash sent already, 3 for the day's "
        "limit).\n\n" +
        examples({" crash send                         # asks first",
                  " crash send --note \"It crashed when I opened the report\" --reply-to " +
                      std::string(kExampleAddress),
                  " crash send --no-log --note \"The weekly total looks wrong\""});
    return send;
}

}  // namespace

// The last argument names the subcommand that runs when none is typed, so it has to match the name
// given in crashListCommand.
CommandSpec crashGroup() {
    auto spec = group("crash", "List Quib's crash logs, and show or send a problem report.",
                      {crashListCommand(), crashShowCommand(), crashSendCommand()}, "list");
    // The brackets tell that the subcommand may be left out, which holds as long as the group has
    // a default.
    spec.usage = tool + " crash [<subcommand>]";
    // Two promises here bind the commands' code. `send` sends only what `show` prints because both
    // build their report through CrashReportOptions::report. The commands work without a database,
    // so they are given a CrashScene and not the CLIContext other commands run with; code added to
    // them must not come to need an open database.
    spec.discussion =
        "When Quib or " + tool +
        " crashes, macOS writes a crash log for it. `list` shows the ones of the last " + days() +
        " days, newest first; `show` prints the problem report about one, exactly as it would be "
        "sent; `send` sends it to " +
        mailbox() +
        ", after asking. A report can be sent with no crash log too, with --no-log and a note: "
        "it is the same as Report a Problem in the app.\n\nA report holds the crash log with the "
        "names of the person and the Mac, the home folder and the identifiers of the Mac taken "
        "out; the versions of Quib and macOS; the model of the Mac; and a note and an address to "
        "reply to, when given. It never holds the database, nor any name of a company, project, "
        "to-do or entry from it. Nothing is sent but by `send`, and only what `show` prints. No "
        "database is opened, so these work when the database cannot be.\n\n" +
        examples({" crash                                 # the crash logs of the last " + days() +
                      " days",
                  " crash show                            # the report about the newest crash, "
                  "as it would be sent",
                  " crash send --note \"It crashed when I opened the report\"",
                  " crash list --all -j"});
    return spec;
}

}  // namespace quib::cli
