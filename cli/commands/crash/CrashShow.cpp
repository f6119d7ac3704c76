/*
 * Builds the report with the same option and record helpers as the send command, then returns it
 * as text and JSON without asking or sending.
 */
#include "cli/commands/crash/CrashShow.hpp"

#include "cli/commands/crash/CrashRecords.hpp"
#include "cli/commands/crash/CrashReportOptions.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

CrashOutput crashShowBody(CrashScene& scene, const ParsedCommand& command) {
    const auto built = CrashReportOptions::of(command).report(scene);
    CrashOutput output;
    output.text = built.report.text;
    // An empty report is no failure here: the text and JSON are still returned, and the note only
    // warns about sending.
    if (built.report.isEmpty()) {
        output.note = "This report has neither a crash log nor a note, so `" + tool +
                      " crash send` would not send it.";
    }
    std::optional<Json> crash;
    if (built.log) crash = crashRecordNow(scene, *built.log);
    output.json = reportRecord(built.report, crash);
    return output;
}

}  // namespace quib::cli
