// Typed dates and times, days, lengths, zones and periods, as the options of the commands
// read them. The input's first line names the reader ("date", "day", "time", "length",
// "zone", "period", "from-to"); the rest is the typed text. Refusals are the tool's usage
// errors; anything else thrown, or a crash, is a fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/CLIError.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/DurationInput.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/input/ZoneInput.hpp"

namespace {

using namespace quib;
using namespace quib::cli;

void read(std::string_view reader, std::string_view text) {
    static const Calendar newYork("America/New_York", 2);
    static const Calendar london("Europe/London", 2);
    const Instant now{Milliseconds{1773158400000}};  // 2026-03-10 16:00 UTC
    TimeNotes notes;
    if (reader == "date") {
        parseDateTime(text, newYork, std::nullopt, now, &notes, false);
    } else if (reader == "time") {
        // A bare time on a known day, across a change of the clocks.
        parseDateTime(text, london, Instant{Milliseconds{1774746000000}}, now, &notes, true);
    } else if (reader == "day") {
        parseDay(text);
        namesNoDay(text);
    } else if (reader == "length") {
        parseDuration(text);
    } else if (reader == "zone") {
        zonedCalendar(newYork, parseZone(text));
    } else if (reader == "period") {
        PeriodOptions options;
        options.period = PeriodArgument::parse(text);
        if (options.period) periodLabel(resolvePeriod(options, now, newYork,
                                                      ReportPeriod::thisWeek()).period);
    } else if (reader == "from-to") {
        const auto split = text.find(' ');
        PeriodOptions options;
        options.from = std::string(text.substr(0, split));
        if (split != std::string_view::npos) options.to = std::string(text.substr(split + 1));
        resolvePeriod(options, now, newYork, ReportPeriod::thisWeek());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line = input.find('\n');
    if (line == std::string_view::npos) return 0;
    try {
        read(input.substr(0, line), input.substr(line + 1));
    } catch (const CLIError&) {
    }
    return 0;
}
