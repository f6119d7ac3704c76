/*
 * Answers `update show` and `update check` from the update service's report. Both bodies build the
 * text at once and hand back the JSON as a function, since the time zone comes in only when that
 * function is called. The check body validates the wait, settles the data folder, asks the running
 * app, and then maps the kind of answer to an exit code, an error line or extra text. UpdateDTO
 * carries the same report for the JSON of both commands.
 */
#include "cli/commands/update/UpdateCommands.hpp"

#include <charconv>
#include <cmath>

#include "actionlog/AppDatabase.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/DataFolder.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "model/CaseMapping.hpp"
#include "support/BuildSettings.hpp"
#include "support/TerminalLine.hpp"

namespace quib::cli {

namespace {

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json optionalDate(const std::optional<Instant>& date, std::string_view zoneId) {
    return date ? Json(jsonDate(*date, zoneId)) : Json(nullptr);
}

// What the app found, after "Last checked: <time>, ".
std::string foundText(const UpdateStatus& status) {
    switch (status.outcome) {
        case UpdateStatus::Outcome::found:
            return updateOfferText(status.waiting) + " is ready; install it from the Quib app";
        case UpdateStatus::Outcome::notOffered:
            return updateOfferText(status.waiting) +
                   " is on the feed but not offered here: you skipped it, or it needs another "
                   "macOS or Mac";
        case UpdateStatus::Outcome::failed:
            return "failed: " + (status.error ? oneLineText(*status.error) : "no reason given");
        case UpdateStatus::Outcome::upToDate:
        case UpdateStatus::Outcome::never:
            return "up to date";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "up to date";
}

std::string failedCheckSentence(const UpdateStatus& status) {
    return "The check failed: " + (status.error ? oneLineText(*status.error) : "no reason given");
}

// The folder --data-dir or $QUIB_DATA_DIR names, else the app's; the default is looked up
// only when it is the answer.
std::filesystem::path checkedFolder(const ParsedCommand& command, const Environment& environment) {
    const auto option = command.value("dataDir");
    // The variable counts by being present, whatever its text. When either source is given, the
    // fallback below stays an empty path and defaultDirectory is not called.
    const bool usesDefault = !option && !environment.count("QUIB_DATA_DIR");
    const quib::Environment& core = environment;
    const std::filesystem::path fallback =
        usesDefault ? AppDatabase::defaultDirectory(core) : std::filesystem::path();
    return resolveDataFolder(option, environment, fallback);
}

}  // namespace

// A missing value is written as null rather than left out, so the keys of the record stay the same
// from one report to the next. Only the two answer keys come and go.
Json UpdateDTO::toJson(std::string_view zoneId) const {
    const UpdateStatus& status = report.status;
    Json waiting = nullptr;
    if (status.waiting) {
        waiting =
            Json{{"version", status.waiting->version},
                 {"build", status.waiting->build ? Json(*status.waiting->build) : Json(nullptr)},
                 {"publishedAt", optionalDate(status.waiting->publishedAt, zoneId)}};
    }
    Json record = {{"version", report.version},
                   {"build", report.build},
                   {"feed", report.feed},
                   {"check", report.check},
                   {"lastCheckedAt", optionalDate(status.lastCheckedAt, zoneId)},
                   {"outcome", std::string(UpdateStatus::rawValue(status.outcome))},
                   {"error", optionalText(status.error)},
                   {"waiting", waiting},
                   {"installError", optionalText(status.installError)}};
    // Tests hasAnswer, not answer itself: `update check` writes both keys, with declinedReason
    // null unless the app declined, while `update show` writes neither.
    if (hasAnswer) {
        record["answer"] = optionalText(answer);
        record["declinedReason"] = optionalText(declinedReason);
    }
    return record;
}

std::string updateOfferText(const std::optional<UpdateStatus::Offer>& offer) {
    if (!offer) return "A newer Quib";
    std::string text = "Quib " + oneLineText(offer->version);
    if (offer->build) text += " (" + std::to_string(*offer->build) + ")";
    return text;
}

// The text ends without a line break, so a caller that adds a line, as updateCheckBody does,
// begins it with one.
std::string updateReportText(const UpdateService::Report& report, Instant now,
                             const Calendar& calendar) {
    const UpdateStatus& status = report.status;
    std::string text =
        "Quib " + oneLineText(report.version) + " (" + std::to_string(report.build) + ")\n";
    text += "Checks " + std::string(BuildSettings::webHost) +
            " once a day: " + (report.check ? "on" : "off") + "\n";
    if (!status.lastCheckedAt) {
        text += "Last checked: never. The Quib app checks; " + tool + " only shows what it found.";
    } else {
        const Instant checked = *status.lastCheckedAt;
        // Compares calendar days, not elapsed time: a check at 23:50 read at 00:10 is shown with
        // its date although only 20 minutes have passed.
        const bool today = calendar.startOfDay(checked) == calendar.startOfDay(now);
        text +=
            "Last checked: " +
            (today ? "today at " + clockText(checked, calendar) : dateTimeText(checked, calendar)) +
            ", " + foundText(status);
    }
    // Needs both: an install error with no waiting offer adds no line here, though the JSON still
    // reports it.
    if (status.installError && status.waiting) {
        text += "\nThe last install of " + updateOfferText(status.waiting) +
                " failed: " + oneLineText(*status.installError);
    }
    return text;
}

std::optional<double> updateWaitSeconds(std::string_view typed) {
    // from_chars does not skip leading blanks, so " 20" would be refused without the trim.
    const std::string_view text = casemapping::trimSpacesAndTabs(typed);
    if (text.empty()) return std::nullopt;
    double seconds = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end has to be the end of the text: "20s" parses as 20 but stops before the "s", so it
    // gives none.
    if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "nan", which compares false with both bounds and would pass them;
    // isfinite stops it. 0 and 600 themselves are accepted, 600.5 is not.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 600) return std::nullopt;
    return seconds;
}

UpdateOutput updateShowBody(UpdateScene& scene, const ParsedCommand&) {
    const UpdateService::Report report = scene.service.status();
    UpdateOutput output;
    output.text = updateReportText(report, scene.now, scene.calendar);
    // The function outlives this call, so it captures its own copy of the report.
    output.json = [dto = UpdateDTO{report, std::nullopt, std::nullopt, false}](
                      std::string_view zoneId) { return dto.toJson(zoneId); };
    return output;
}

UpdateOutput updateCheckBody(UpdateScene& scene, const ParsedCommand& command) {
    // The default "20" goes through the same parser as a typed value. A bad --wait is refused
    // before the folder is looked up or the app is asked.
    const auto wait = updateWaitSeconds(command.value("wait").value_or("20"));
    if (!wait) throw CLIError::usage("--wait takes a number of seconds from 0 to 600.");
    const std::filesystem::path folder = checkedFolder(command, scene.environment);
    const UpdateService::CheckAnswer answer = scene.service.requestCheck(folder, *wait);

    using Case = UpdateService::CheckAnswer::Case;
    // Has to leave before answer.report is dereferenced below; the kinds that go on are relied on
    // to carry a report.
    if (answer.kind == Case::noApp) {
        throw CLIError::unavailable(
            "No Quib app is running on this database to check for updates; open Quib and try "
            "again.");
    }
    const UpdateService::Report& report = *answer.report;
    UpdateOutput output;
    output.text = updateReportText(report, scene.now, scene.calendar);
    // Built before the switch with no declined reason; the declined case is the one that fills it
    // in.
    UpdateDTO dto{report, answer.word(), std::nullopt, true};
    switch (answer.kind) {
        case Case::checked:
            // The app did answer, but the check itself went wrong: the report text is kept and the
            // error line and exit code are added to it.
            if (report.status.outcome == UpdateStatus::Outcome::failed) {
                output.exitCode = ExitStatus::usage;
                output.error = failedCheckSentence(report.status);
            }
            break;
        // Not an error: the exit code and error stay as they were, and only the text gains an
        // explanation. A report without an offer still reads well, as updateOfferText then says "A
        // newer Quib".
        case Case::waiting:
            output.text += "\nThe Quib app made no new check: its daily check found " +
                           updateOfferText(report.status.waiting) +
                           ", which waits in the app until you install it there. The daily check "
                           "resumes once it is installed or dismissed.";
            break;
        case Case::declined:
            output.exitCode = ExitStatus::usage;
            output.error = oneLineText(answer.reason);
            // The JSON keeps the reason as given; the error line above takes it through
            // oneLineText.
            dto.declinedReason = answer.reason;
            break;
        case Case::timedOut:
            output.exitCode = ExitStatus::usage;
            output.error = "Asked the Quib app; it has not answered yet.";
            break;
        case Case::appQuit:
            output.exitCode = ExitStatus::unavailable;
            output.error = "The Quib app quit before it answered.";
            break;
        // Already thrown above; listed so that the switch names this kind too.
        case Case::noApp:
            break;
    }
    output.json = [dto = std::move(dto)](std::string_view zoneId) { return dto.toJson(zoneId); };
    return output;
}

}  // namespace quib::cli
