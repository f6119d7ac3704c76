/*
 * Sends one crash report in stages: build it from the command's options, stop if it is empty or
 * the service refuses it, ask unless --yes is given, then send and describe the outcome. Whatever
 * stops it before the send leaves as a CLIError, while an attempted send comes back as a
 * CrashOutput even when the report did not get through. A refusal and a send outcome go through
 * the same exit code mapping, so both tell a script the same thing about trying again.
 */
#include "cli/commands/crash/CrashSend.hpp"

#include "cli/commands/crash/CrashRecords.hpp"
#include "cli/commands/crash/CrashReportOptions.hpp"
#include "cli/frame/CLIError.hpp"
#include "support/TerminalLine.hpp"

namespace quib::cli {

const std::string& crashSendQuestion() {
    static const std::string question =
        "Send this report to " + std::string(CrashReport::mailbox) + "? [y/N] ";
    return question;
}

// What time may cure gives 3 and what it will not gives 1: an answer of tooOften is 3, tooLarge is
// 1. An answered outcome that carries no answer counts as worth another try.
std::int32_t crashSendExitCode(const CrashOutcome& outcome) {
    switch (outcome.kind) {
        case CrashOutcome::Kind::answered:
            if (!outcome.answer) return 3;
            switch (*outcome.answer) {
                case CrashAnswer::sent:
                    return 0;
                case CrashAnswer::notAReport:
                case CrashAnswer::tooLarge:
                    return 1;
                case CrashAnswer::tooOften:
                case CrashAnswer::notNow:
                    return 3;
            }
            return 3;
        case CrashOutcome::Kind::dailyLimit:
            return 3;
        case CrashOutcome::Kind::debugBuild:
        case CrashOutcome::Kind::nothingToSend:
        case CrashOutcome::Kind::sentAlready:
            return 1;
    }
    return 1;
}

CrashOutput crashSendBody(CrashScene& scene, const ParsedCommand& command) {
    const auto built = CrashReportOptions::of(command).report(scene);
    const CrashReport& report = built.report;
    // The host comes from the environment: it is shown on one line whatever it holds.
    const std::string host = oneLineText(scene.links.host);
    if (report.isEmpty())
        throw CLIError::usage(CrashReport::Problem::nothingToSend().errorDescription());
    // Checked before the prompt, so that nobody is asked to confirm a report that would be turned
    // away.
    if (const auto refused = scene.service.refusal(report, scene.now)) {
        const std::string sentence = refused->sentence(host);
        if (crashSendExitCode(*refused) == 3) throw CLIError::unavailable(sentence);
        throw CLIError::usage(sentence);
    }
    const bool yes = command.flag("yes");
    if (!yes) {
        if (!scene.confirm) {
            throw CLIError::usage(
                "Nothing was sent: stdin is not a terminal, so there is no one to ask. Add --yes "
                "(-y) or --force to send without being asked.");
        }
        if (!scene.confirm(report.text + "\n" + crashSendQuestion())) {
            throw CLIError::usage("Nothing was sent.");
        }
    }

    const CrashOutcome outcome =
        scene.service.send(report, scene.links, CrashReport::timeout, scene.now);

    std::optional<Json> crash;
    if (built.log) crash = crashRecordNow(scene, *built.log);
    Json record = reportRecord(report, crash);
    record["sent"] = outcome.wasSent() ? "sent" : "not-sent";
    record["answer"] = std::string(outcome.word());

    CrashOutput output;
    // Without --yes the question already held the whole report, so only the unasked run repeats it
    // in its output.
    if (yes) output.text = report.text + "\n";
    output.json = std::move(record);
    output.exitCode = crashSendExitCode(outcome);
    if (outcome.wasSent()) {
        output.text += outcome.sentence(host) + "\n";
    } else {
        output.error = outcome.sentence(host);
    }
    return output;
}

}  // namespace quib::cli
