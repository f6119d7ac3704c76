/*
 * Shows and clears the notice, which is kept in the context's store and not read from the
 * database. Listing turns each stored line into a record for JSON and a passage of text in one
 * pass. Dismissing clears the store and also prepares a request for a running app, so that both
 * stop showing the same lines.
 */
#include "cli/commands/notice/NoticeCommands.hpp"

#include <utility>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/AppRequest.hpp"
#include "timers/AppNotices.hpp"

namespace quib::cli {

// The last argument to group() names the default verb, so a bare `notice` lists and never
// dismisses.
CommandSpec noticeGroup() {
    auto list = readOnly(database("list", "List the lines of the notice."));
    list.discussion =
        "One line each, as status prints them after Notice: and the app shows them: a line "
        "written on an earlier day starts with that day (\"Tue 11 Nov: \"). Another Mac's edits "
        "that dropped time from this Mac's entries are one line per Mac and day: the entry's own "
        "line (\"asdf: 2 min from this Mac dropped (devbox's edit won)\"), or \"2 entries "
        "changed on devbox\" with a line per entry under it. --json gives each entry's id, to "
        "put the time back with entry edit. Nothing when there is no notice, or on a --data-dir "
        "that is not the app's database.\n\n" +
        examples({" notice list", " notice list --json"});

    // Built as readOnly like `list`: its body does not use the database, and what it clears is in
    // the context's store.
    auto dismiss =
        readOnly(database("dismiss", "Dismiss the notice: every line, as the app's dismiss does."));
    dismiss.discussion =
        "Clears every line of the notice, and what " + tool +
        " kept of it for the app's next launch; a running Quib app stops showing it too. Nothing "
        "to dismiss is not an error. It cannot be undone. A pick of yours another machine "
        "overruled is a note of its own, which status still prints until the app's note for it "
        "is dismissed.\n\n" +
        examples({" notice dismiss", " notice dismiss --json"});

    auto spec = group("notice", "Show or dismiss the notice Quib keeps until it is dismissed.",
                      {std::move(list), std::move(dismiss)}, "list");
    spec.discussion =
        "The notice is what Quib tells you once and keeps until you dismiss it: timers a crash "
        "or a long sleep stopped, a timer not restarted because it runs on another Mac, another "
        "Mac's edit that dropped two minutes or more from this Mac's entries. Each is a line; a "
        "line read on a later day starts with the day it was written. With no verb it lists "
        "them, as status does; dismiss clears them all, as dismissing them in the app does.\n\n" +
        examples({" notice              # every line of the notice",
                  " notice list -j      # the same as JSON, with when each was written",
                  " notice dismiss      # clear them, here and in the app"});
    return spec;
}

// The entry's id is given as text, in the form `entry edit` can be handed to put the time back.
Json NoticeList::Entry::toJson() const {
    return Json{{"entryId", entryId.text()},
                {"title", title},
                {"secondsLost", secondsLost},
                {"kind", kind},
                {"text", text}};
}

// "text" is the line as stored, while "shown" is as printed, with the day in front when it was
// written on an earlier one. "writtenAt" is left out when unknown. "machine", "machineKey" and
// "entries" come together or not at all, so a reader can test for "machine" alone.
Json NoticeList::Line::toJson(std::string_view zoneId) const {
    Json json{{"text", text}, {"shown", shown}};
    if (writtenAt) json["writtenAt"] = jsonDate(*writtenAt, zoneId);
    if (machine) {
        json["machine"] = *machine;
        // The key stays a string in the JSON, empty when the machine is known but its key is not.
        json["machineKey"] = machineKey.value_or("");
        Json list = Json::array();
        for (const Entry& entry : entries) list.push_back(entry.toJson());
        json["entries"] = std::move(list);
    }
    return json;
}

Json NoticeList::Output::toJson(std::string_view zoneId) const {
    Json list = Json::array();
    for (const Line& line : notices) list.push_back(line.toJson(zoneId));
    return Json{{"notices", std::move(list)}};
}

// Without a store the list stays empty, which gives "No notice." and an empty "notices" array, not
// an error.
CommandOutput NoticeList::run(CLIContext& context) {
    // A store that holds another folder's state has no notice for this one.
    std::vector<AppNotices::NoticeLine> stored;
    if (context.store) {
        stored = AppNotices::storedNoticeLines(*context.store, context.now, context.calendar);
    }

    Output record;
    std::string text;
    for (const AppNotices::NoticeLine& line : stored) {
        // Filled by position, so the order here must follow the order of the fields in Line. The
        // machine, its key and the entries start out empty and are set only for a line about
        // another Mac's edits.
        Line listed{line.text,      line.shown(context.now, context.calendar),
                    line.writtenAt, std::nullopt,
                    std::nullopt,   {}};
        if (!text.empty()) text += '\n';
        text += listed.shown;
        if (const auto& cut = line.cut) {
            listed.machine = cut->machine;
            listed.machineKey = cut->machineKey;
            for (const CutNotice::Item& item : cut->items) {
                // A single item has no heading over it, so its line must name the Mac itself. With
                // two or more, the heading ("2 entries changed on devbox") has named it and the
                // items' lines leave it out.
                listed.entries.push_back(
                    {item.entryId, item.title, item.secondsLost,
                     std::string(CutNotice::kindName(item.kind)),
                     cut->items.size() == 1 ? item.line(cut->machine) : item.line()});
            }
            // Details are indented by two spaces under their heading, which sets them off from the
            // next notice line.
            for (const std::string& detail : cut->lines()) text += "\n  " + detail;
        }
        // `listed` is moved away here, so its `shown` text has to be added to the output before
        // this point.
        record.notices.push_back(std::move(listed));
    }

    CommandOutput output;
    output.text = stored.empty() ? "No notice." : text;
    output.json = [record = std::move(record)](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

Json NoticeDismiss::Output::toJson() const {
    return Json{{"dismissed", dismissed}};
}

// The count of cleared lines decides the wording: 1 gives "1 line.", 3 gives "3 lines.", and 0 is
// answered as nothing to dismiss without an error.
CommandOutput NoticeDismiss::run(CLIContext& context) {
    Output record;
    CommandOutput output;
    // Without a store nothing is cleared and no request goes to the app.
    if (context.store) {
        record.dismissed = AppNotices::dismissNotice(*context.store, context.now, context.calendar);
        // Also with nothing here: a running app drops what it still shows.
        output.appRequest = AppRequest::noticeDismissed(context.now);
    }
    if (record.dismissed == 0) {
        output.text = "No notice to dismiss.";
    } else {
        output.text = "Dismissed the notice: " + std::to_string(record.dismissed) +
                      (record.dismissed == 1 ? " line." : " lines.");
    }
    // Needs no zone, as the record holds a count and no dates, so the JSON is built at once.
    output.json = jsonOutput(record.toJson());
    return output;
}

// Both bodies only fit the verbs to the signature the command tree calls; neither reads the parsed
// command.
CommandOutput noticeListBody(CLIContext& context, const ParsedCommand&) {
    return NoticeList::run(context);
}

CommandOutput noticeDismissBody(CLIContext& context, const ParsedCommand&) {
    return NoticeDismiss::run(context);
}

}  // namespace quib::cli
