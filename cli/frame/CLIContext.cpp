/*
 * Sets up what a database command's body runs in and answers its questions about zones, the data
 * folder and the user's consent. The constructor lays stored defaults over the given calendar. The
 * environment and the prompt functions are plain members filled in later, so a zone lookup or a
 * prompt before then sees no TZ and no one to ask. Refusals leave as CLIError usage, while an
 * unanswered choice comes back as none.
 */
#include "cli/frame/CLIContext.hpp"

#include <algorithm>

#include "cli/frame/CLIError.hpp"
#include "model/RecordedZone.hpp"
#include "model/ZoneText.hpp"

namespace quib::cli {

namespace {

constexpr const char* cannotBeUndone = " This cannot be undone. [y/N] ";

}  // namespace

CLIContext::CLIContext(std::shared_ptr<AppDatabase> database, bool jsonSwitch, Instant time,
                       const Calendar& base, const std::optional<DefaultsValues>& defaults,
                       std::optional<UserDefaults> stateStore,
                       std::optional<UserDefaults> settingsStore, Branding brandingValue)
    : db(std::move(database)), json(jsonSwitch), now(time), calendar(base) {
    if (defaults) {
        calendar = defaults->calendar(base);
        daysZone = defaults->dayTimeZone;
        billingIncrementMinutes = defaults->billingIncrementMinutes;
        billingEnabled = defaults->billingEnabled;
        countsAgentTime = defaults->countsAgentTime;
        asksAgentToName = defaults->asksAgentToName;
        reportsPeriod = defaults->reportsPeriod;
        names = defaults->levelNames;
    }
    branding = std::move(brandingValue);
    // Without its own settings store this copies stateStore, so it has to run before the next line
    // moves stateStore away.
    settings = settingsStore ? std::move(settingsStore) : stateStore;
    store = std::move(stateStore);
}

std::string CLIContext::daysZoneName() const {
    if (daysZone) return *daysZone;
    if (auto tz = environment.find("TZ"); tz != environment.end()) {
        if (auto canonical = RecordedZone::namedByTZ(tz->second)) {
            // TZ's name is used only while its clock agrees with the calendar's at this run's
            // instant; otherwise the calendar's own id is returned below.
            if (ZoneText::sameClock(canonical, calendar.zoneId(), now)) return *canonical;
        }
    }
    return calendar.zoneId();
}

std::optional<std::filesystem::path> CLIContext::dataDir() const {
    if (!db || !db->fileURL()) return std::nullopt;
    return db->fileURL()->parent_path();
}

TimerService CLIContext::timerService() const {
    const std::optional<std::string> tz = environmentValue(environment, "TZ");
    // Copied so that the clock holds the instant itself and not a pointer to this context.
    const Instant at = now;
    return TimerService(db)
        .withStartZone(RecordedZone::identifier(
            calendarZone, tz ? std::optional<std::string_view>(*tz) : std::nullopt))
        .withClock([at] { return at; });
}

void CLIContext::confirmDelete(const std::string& question, bool yes) const {
    confirmFirst(question, yes, "Nothing was deleted.",
                 "Nothing was deleted: stdin is not a terminal, so there is no one to ask. Add "
                 "--yes (-y) to delete without being asked.");
}

void CLIContext::confirmFirst(const std::string& question, bool yes, const std::string& declined,
                              const std::string& unasked) const {
    if (yes) return;
    // Reached only without yes, so a run with no prompt function fails here and never goes ahead
    // unasked.
    if (!confirm) throw CLIError::usage(unasked);
    if (!confirm(question + cannotBeUndone)) throw CLIError::usage(declined);
}

std::optional<std::size_t> CLIContext::choose(
    const std::string& question, const std::vector<std::vector<std::string>>& options) const {
    if (!ask) return std::nullopt;
    const auto answer = ask(question);
    if (!answer) return std::nullopt;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The match is exact and the first option holding the answer wins: with {y, yes} and {n,
        // no}, "no" gives 1 and "maybe" gives none.
        if (std::find(options[i].begin(), options[i].end(), *answer) != options[i].end()) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace quib::cli
