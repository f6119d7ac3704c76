/*
 * Brings a reports window's model to life, keeps it in step with settings, time zone and clock,
 * and takes it down again. `make` builds it on the loop and `start` fills the fields, begins the
 * observation and then registers the callbacks. Those hold the model weakly and end in a refresh,
 * a tick or newly applied settings. The setters pass through `changes_`, which tells views of a
 * real change; those that alter what the report covers also restart the observation.
 */
#include "app/ReportsModel.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "app/ModelFailure.hpp"
#include "app/ModelLoop.hpp"
#include "platform/SystemZoneWatch.hpp"
#include "services/ChangeNotification.hpp"

namespace quib {

// Registers no callbacks: they need `weak_from_this`, which is empty until a shared_ptr owns the
// object. `calendar_` will take on the settings, while `baseCalendar_` stays free of them so that
// each new calendar can be derived from it.
ReportsModel::ReportsModel(Key, std::shared_ptr<AppDatabase> db,
                           std::shared_ptr<DefaultsSettings> defaults, const Calendar& calendar,
                           Surroundings& surroundings)
    : db_(std::move(db)),
      defaults_(std::move(defaults)),
      loop_(surroundings.loop),
      zoneWatch_(surroundings.zoneWatch
                     ? surroundings.zoneWatch
                     : std::make_shared<SystemZoneWatch>(surroundings.environment)),
      notifications_(surroundings.notifications),
      clock_(surroundings.clock ? surroundings.clock : Clock(systemInstant)),
      locale_(surroundings.locale),
      calendar_(calendar),
      baseCalendar_(calendar) {}

std::shared_ptr<ReportsModel> ReportsModel::make(std::shared_ptr<AppDatabase> db,
                                                 std::shared_ptr<DefaultsSettings> defaults,
                                                 std::optional<ReportPeriod> period, bool ticking,
                                                 Calendar calendar, Surroundings surroundings) {
    if (!db) throw std::invalid_argument("A reports window needs an open database");
    // Captures by reference, so it may only run while `make` is still on the stack.
    const auto build = [&] {
        auto model = std::make_shared<ReportsModel>(Key{}, db, defaults, calendar, surroundings);
        model->start(period, ticking);
        return model;
    };
    return buildOnLoop<ReportsModel>(surroundings.loop, build);
}

void ReportsModel::start(std::optional<ReportPeriod> period, bool ticking) {
    ticking_ = ticking;
    if (defaults_) {
        appliedDefaults_ = defaults_->values();
    } else {
        // A window without settings: today, billing on without rounding, agent time not
        // counted, the freelancer's words, the calendar's own week start and zone.
        appliedDefaults_ = DefaultsValues{};
        appliedDefaults_.reportsPeriod = ReportPeriod::today();
        appliedDefaults_.weekStart = baseCalendar_.firstWeekday();
        appliedDefaults_.billingIncrementMinutes = 0;
        appliedDefaults_.billingEnabled = true;
        appliedDefaults_.countsAgentTime = false;
        appliedDefaults_.asksAgentToName = false;
        appliedDefaults_.levelNames = LevelNames::freelancer();
        appliedDefaults_.dayTimeZone.reset();
    }
    // Assigned directly, not through the setters: nobody can be observing a model that `make` has
    // not returned yet. The calendar and period must stand before `observe` below uses them.
    calendar_ = appliedDefaults_.calendar(baseCalendar_);
    billingIncrementMinutes_ = static_cast<int>(appliedDefaults_.billingIncrementMinutes);
    billingEnabled_ = appliedDefaults_.billingEnabled;
    countsAgentTimeByDefault_ = appliedDefaults_.countsAgentTime;
    levelNames_ = appliedDefaults_.levelNames;
    // A period asked for by the caller wins over the one in the settings.
    period_ = period ? *period : appliedDefaults_.reportsPeriod;

    // The window's first report already shows the agent time that has ended by the rules; the
    // app's tick keeps the later ones so, and the observation reads what it writes.
    const Instant opened = clock_();
    endDueAgentTime(opened);
    observe(opened);

    // A strong pointer in these callbacks would form a cycle, since the model owns its timers, and
    // the destructor would never run.
    std::weak_ptr<ReportsModel> weak = weak_from_this();
    if (defaults_) {
        defaultsObserver_ = defaults_->addObserver([weak](DefaultsSettings::Property) {
            auto model = weak.lock();
            if (!model || !model->settingsArmed_) return;
            // One call per arming, however many settings a change touched.
            model->settingsArmed_ = false;
            // Posted, not run at once, so that a burst of changes is read in one go: if three
            // settings change before the task runs, the first call posts it, the other two return
            // early, and `applyDefaults` sees all three.
            model->loop_->post([weak] {
                if (auto held = weak.lock()) {
                    held->applyDefaults();
                    held->armSettings();
                }
            });
        });
        armSettings();
    }
    zoneWatch_->start(*loop_, [weak](const std::string& zone) {
        if (auto model = weak.lock()) model->zoneChanged(zone);
    });
    // Set only after the watch has started, so a model destroyed because `start` threw earlier
    // does not stop a watch it never began.
    watchesZone_ = true;
    // A window that does not tick still follows settings and zone; it goes without the timers and
    // the data-changed notice.
    if (!ticking) return;
    clockTimer_ = loop_->repeating(Milliseconds{1000}, Milliseconds{200}, [weak] {
        if (auto model = weak.lock()) model->tick(model->clock_());
    });
    armDayTimer();
    if (notifications_) {
        // The callback holds the loop itself, so the listening thread never locks the model.
        // Locking it there could leave that thread with the last reference and run the destructor
        // on it.
        std::shared_ptr<TaskRunner> loop = loop_;
        // The centre calls on its own listening thread: the observer only posts to the loop.
        dataObserver_ = observeDistributed(*notifications_, ChangeNotification::name(),
                                           [weak, loop](const DistributedNotification&) {
                                               loop->post([weak] {
                                                   auto model = weak.lock();
                                                   // A hidden window skips the notice;
                                                   // `windowVisibilityChanged` refreshes it when it
                                                   // becomes visible again.
                                                   if (model && model->isShowing())
                                                       model->refresh(model->clock_());
                                               });
                                           });
    }
}

ReportsModel::~ReportsModel() {
    // Each step is guarded by what `start` got as far as registering; a `defaultsObserver_` of -1
    // means no settings observer.
    if (dataObserver_ && notifications_) notifications_->removeObserver(*dataObserver_);
    clockTimer_.cancel();
    dayTimer_.cancel();
    observer_.reset();
    if (watchesZone_) zoneWatch_->stop();
    if (defaultsObserver_ >= 0 && defaults_) defaults_->removeObserver(defaultsObserver_);
}

void ReportsModel::armSettings() {
    settingsArmed_ = true;
}

void ReportsModel::armDayTimer() {
    if (!ticking_) return;
    // Linux sends no notice when the calendar day changes: a one-shot timer at the next day
    // start of the window's calendar stands in for it, armed again each time.
    std::weak_ptr<ReportsModel> weak = weak_from_this();
    // The day start is asked of the calendar each time, not reached by adding 24 hours, because a
    // day on which the clocks change is shorter or longer.
    dayTimer_ = loop_->once(calendar_.startOfNextDay(clock_()), [weak] {
        if (auto model = weak.lock()) {
            model->refresh(model->clock_());
            model->armDayTimer();
        }
    });
}

std::string ReportsModel::sentence(const std::exception& error) const {
    // The pointer form of the cast gives null for other errors, which then show their plain
    // `what()` text.
    if (const auto* labelled = dynamic_cast<const LevelLabelledError*>(&error)) {
        return labelled->message(levelNames_);
    }
    return error.what();
}

// Observable fields.

void ReportsModel::setLastError(std::optional<std::string> text) {
    changes_.set(lastError_, std::move(text), Property::lastError);
}

void ReportsModel::setCalendar(Calendar calendar) {
    // A new zone can move the next day start, so the pending day timer would fire at the wrong
    // instant.
    if (changes_.set(calendar_, std::move(calendar), Property::calendar)) armDayTimer();
}

void ReportsModel::setSelection(std::set<Uuid> ids) {
    changes_.set(selectedEntryIds_, std::move(ids), Property::selectedEntryIds);
}

void ReportsModel::setExpandedDays(std::set<DayKey> days) {
    changes_.set(expandedDays_, std::move(days), Property::expandedDays);
}

void ReportsModel::setFocus(ReportFocus focus) {
    changes_.set(focus_, std::move(focus), Property::focus);
}

void ReportsModel::setPickedColumnStart(std::optional<Instant> start) {
    changes_.set(pickedColumnStart_, start, Property::pickedColumnStart);
}

void ReportsModel::setIsEditingCustomRange(bool editing) {
    changes_.set(isEditingCustomRange_, editing, Property::isEditingCustomRange);
}

void ReportsModel::setOpenAgentSections(std::set<Uuid> ids) {
    changes_.set(openAgentSections_, std::move(ids), Property::openAgentSections);
}

void ReportsModel::setUnfoldedAgentRows(std::set<AgentBandRowID> rows) {
    changes_.set(unfoldedAgentRows_, std::move(rows), Property::unfoldedAgentRows);
}

void ReportsModel::setAgentMark(std::optional<AgentMark> mark) {
    changes_.set(agentMark_, std::move(mark), Property::agentMark);
}

void ReportsModel::setSavedEntryId(std::optional<Uuid> id) {
    changes_.set(savedEntryId_, std::move(id), Property::savedEntryId);
}

void ReportsModel::setPeriod(ReportPeriod period) {
    // Choosing the period already shown does nothing: no new observation, and selection and focus
    // stay.
    if (!changes_.set(period_, std::move(period), Property::period)) return;
    if (!period_.isCustom()) setIsEditingCustomRange(false);
    // Set before `observe`, so that the flag already stands for whatever snapshot the restart
    // brings.
    resetsWindowState_ = true;
    observe(clock_());
}

void ReportsModel::setCompanyId(std::optional<Uuid> id) {
    if (!changes_.set(companyId_, std::move(id), Property::companyId)) return;
    resetsWindowState_ = true;
    observe(clock_());
}

void ReportsModel::setAgentTimeOverride(std::optional<bool> value) {
    // None means "follow the setting", so going from none to false counts as a change even when
    // the setting is false too. Unlike period and company, this does not ask for the window state
    // to be reset.
    if (!changes_.set(agentTimeOverride_, value, Property::agentTimeOverride)) return;
    observe(clock_());
}

void ReportsModel::windowVisibilityChanged(bool visible, Instant now) {
    if (visible == isWindowVisible_) return;
    isWindowVisible_ = visible;
    if (visible && isOnScreen_) refresh(now);
}

// Settings and zone.

void ReportsModel::applyDefaults() {
    if (!defaults_) return;
    const DefaultsValues values = defaults_->values();
    if (values == appliedDefaults_) return;
    // Must be compared before `appliedDefaults_` is overwritten below.
    const bool periodSettingKept = values.reportsPeriod == appliedDefaults_.reportsPeriod;
    // Either change shifts where days or weeks begin, so state tied to the old days may no longer
    // fit.
    if (values.weekStart != appliedDefaults_.weekStart ||
        values.dayTimeZone != appliedDefaults_.dayTimeZone)
        resetsWindowState_ = true;
    appliedDefaults_ = values;
    setCalendar(values.calendar(baseCalendar_));
    changes_.set(billingIncrementMinutes_, static_cast<int>(values.billingIncrementMinutes),
                 Property::billingIncrementMinutes);
    changes_.set(billingEnabled_, values.billingEnabled, Property::billingEnabled);
    // A new default discards the window's own override, so the window follows the setting again.
    if (values.countsAgentTime != countsAgentTimeByDefault_) {
        changes_.set(countsAgentTimeByDefault_, values.countsAgentTime,
                     Property::countsAgentTimeByDefault);
        // Cleared without the setter's restart: the restart below serves both.
        changes_.set(agentTimeOverride_, std::optional<bool>(), Property::agentTimeOverride);
    }
    changes_.set(levelNames_, values.levelNames, Property::levelNames);
    // Exactly one branch restarts the observation. If the period setting did not change, the
    // window keeps its own period, say last week, through a change of rounding. If the new setting
    // equals the period shown, `setPeriod` would return early and nothing would be observed, hence
    // the direct call.
    if (periodSettingKept || period_ == values.reportsPeriod) {
        observe(clock_());
    } else {
        setPeriod(values.reportsPeriod);
    }
}

void ReportsModel::zoneChanged(const std::string& zone) {
    if (baseCalendar_.zoneId() == zone) return;
    // The base is replaced first, so that this calendar and those of later settings changes are
    // derived from the new zone.
    baseCalendar_ = baseCalendar_.withZone(zone);
    setCalendar(appliedDefaults_.calendar(baseCalendar_));
    resetsWindowState_ = true;
    observe(clock_());
}

}  // namespace quib
