#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "agents/AgentRuntime.hpp"
#include "cli/frame/Terminal.hpp"
#include "export/Branding.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "model/ReportPeriod.hpp"
#include "settings/DefaultsValues.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"
#include "timers/TimerService.hpp"

namespace quib {
struct ReportPDF;
}

namespace quib::cli {

// Everything a database command's body runs in. Every outside fact comes in through it, so a
// body runs the same on any clock, calendar, environment and prompt answers.
class CLIContext {
public:
    // Without defaults: the calendar as given, billing on with no increment, reports of
    // today and the freelancer words. Without settings, the store doubles as settings.
    CLIContext(std::shared_ptr<AppDatabase> db, bool json, Instant now, const Calendar& calendar,
               const std::optional<DefaultsValues>& defaults, std::optional<UserDefaults> store,
               std::optional<UserDefaults> settings, Branding branding);

    // Fixed by the constructor.
    std::shared_ptr<AppDatabase> db;
    bool json = false;
    Instant now{};
    Calendar calendar;
    std::optional<std::string> daysZone;
    std::int64_t billingIncrementMinutes = 0;
    bool billingEnabled = true;
    bool countsAgentTime = false;
    bool asksAgentToName = false;
    ReportPeriod reportsPeriod = DefaultsValues::defaultReportsPeriod();
    LevelNames names = LevelNames::freelancer();
    Branding branding;
    // The store commands read and write settings in.
    std::optional<UserDefaults> settings;
    // The store holding this data folder's state; none when it belongs to another folder.
    std::optional<UserDefaults> store;

    // Set by the runner before the body runs.
    Environment environment;
    // The zone of the calendar the run was given (TZ's, else this machine's), whatever zone
    // days are cut in: the zone a new entry records comes from it.
    std::string calendarZone = "UTC";
    AgentRuntime agentRuntime = AgentRuntime::none();
    std::optional<int> terminalColumns;
    bool boxDrawing = true;
    ConfirmFunction confirm;  // empty when no one can be asked
    AskFunction ask;
    // Draws a PDF export's pages; empty: the PDF renderer.
    std::function<std::optional<std::string>(const ReportPDF&)> drawPDF;

    bool daysZoneIsNamed() const { return daysZone.has_value(); }
    DayKey today() const { return DayKey::today(calendar, now); }
    InstantRange todayRange() const { return today().range(calendar); }
    // The days' zone as users know it: the stored one, else TZ's canonical name while it
    // shows the calendar's clock, else the calendar's zone id.
    std::string daysZoneName() const;
    // The folder of the database file; none for a database without one.
    std::optional<std::filesystem::path> dataDir() const;
    // The timer service of this run: this machine's key, the run's clock, and the zone new
    // entries record (the run's own, with TZ as the environment gives it).
    TimerService timerService() const;
    bool hasSomeoneToAsk() const { return static_cast<bool>(ask); }

    // Returns when the deletion may go ahead; throws CLIError usage otherwise.
    void confirmDelete(const std::string& question, bool yes) const;
    // The same for other irreversible actions, with the command's own refusals.
    void confirmFirst(const std::string& question, bool yes, const std::string& declined,
                      const std::string& unasked) const;
    // The index of the option whose accepted answers (lower case) hold the answer.
    std::optional<std::size_t> choose(const std::string& question,
                                      const std::vector<std::vector<std::string>>& options) const;
};

// The help of the --yes flag every destructive command takes.
inline constexpr const char* yesOptionHelp =
    "Delete without asking first. Needed where no one can be asked (stdin is not a terminal: a "
    "script, a pipe); there the delete is refused without it.";

}  // namespace quib::cli
