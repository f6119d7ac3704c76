#include "cli/commands/seed/SampleDataCommand.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/ToolName.hpp"
#include "model/RecordedZone.hpp"
#include "platform/Environment.hpp"
#include "services/SampleData.hpp"

namespace quib::cli {

CommandSpec seedSampleDataSpec() {
    auto spec = creating(
        database("seed-sample-data",
                 "Fill an empty database with sample clients, to-dos and eight weeks of time."));
    spec.discussion =
        "For trying " + tool +
        " out on a folder of its own: three sample clients in two currencies, their "
        "projects and to-dos, eight weeks of tracked time and an agent's sessions. A "
        "database that already has anything in it is left as it is.\n\n" +
        examples({" seed-sample-data --data-dir ~/quib-try", " status --data-dir ~/quib-try"});
    // Runs when named, but stays out of the tool's list of commands.
    spec.hidden = true;
    return spec;
}

CommandOutput seedSampleDataBody(CLIContext& context, const ParsedCommand&) {
    // The entries record the zone the run was given, not the days' zone, with TZ read from
    // the run's own environment like every other outside fact.
    const std::optional<std::string> tz = environmentValue(context.environment, "TZ");
    const std::optional<std::string> startZone = RecordedZone::identifier(
        context.calendarZone, tz ? std::optional<std::string_view>(*tz) : std::nullopt);
    const bool seeded =
        SampleData::seedIfEmpty(*context.db, context.now, context.calendar, startZone);
    CommandOutput output;
    output.text = seeded ? "Seeded sample data." : "Database is not empty; nothing seeded.";
    output.json = jsonOutput(Json{{"seeded", seeded}});
    output.didWrite = seeded;
    return output;
}

}  // namespace quib::cli
