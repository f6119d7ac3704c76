/*
 * Builds the model on its loop, takes it through its start and keeps its view of the current day
 * up to date. A snapshot arrives in two ways, pushed by the database observation or pulled by
 * refresh, and both end in apply. The observation holds the day and calendar it was started with,
 * so a new day or zone has to start another one. Failures caught here become text in lastError,
 * while callbacks that may outlive the model hold it weakly.
 */
#include "app/AppModel.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "app/ModelFailure.hpp"
#include "app/ModelLoop.hpp"
#include "platform/SystemZoneWatch.hpp"
#include "platform/UserLocale.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib {

AppModel::AppModel(Key, Arguments& arguments)
    : db_(arguments.db),
      timers_(arguments.db, arguments.deviceKey),
      planItems_(arguments.db),
      agentSessions_(arguments.db),
      store_(arguments.store),
      defaults_(arguments.defaults ? arguments.defaults
                                   : std::make_shared<DefaultsSettings>(arguments.store)),
      syncSettings_(arguments.store),
      syncRunner_(arguments.makePath
                      ? std::make_shared<PathSyncRunner>(arguments.db, arguments.environment,
                                                         arguments.makePath)
                      : std::make_shared<PathSyncRunner>(arguments.db, arguments.environment)),
      loop_(arguments.loop),
      zoneWatch_(arguments.zoneWatch ? arguments.zoneWatch
                                     : std::make_shared<SystemZoneWatch>(arguments.environment)),
      idleSource_(arguments.idleSource ? arguments.idleSource
                                       : std::make_shared<FixedIdleSource>(0)),
      wallClock_(arguments.wallClock ? arguments.wallClock : WallClock(systemInstant)),
      baseCalendar_(arguments.calendar),
      locale_(userLocaleId(arguments.environment)) {
    // Done in the body because timers_ is declared, and so initialised, before wallClock_, which
    // its initialiser could not have read yet.
    timers_ = timers_.withClock(wallClock_);
}

std::shared_ptr<AppModel> AppModel::make(Arguments arguments) {
    // A missing database is reported straight to the caller, before any member or loop work
    // depends on it.
    if (!arguments.db) throw std::invalid_argument("An app model needs an open database");
    const auto build = [](Arguments& given) {
        auto model = std::make_shared<AppModel>(Key{}, given);
        // The days' calendar of the start, computed once.
        const Calendar daysCalendar = model->calendar();
        const Instant startTime = given.now ? *given.now : model->wallClock_();
        // Must be set before start(), which reads this flag to choose between the given threshold
        // and the stored one.
        model->idleThresholdIsPinned_ = given.idleThreshold.has_value();
        if (given.idleThreshold) model->idleThreshold_ = *given.idleThreshold;
        // Kept out of the constructor because start() calls weak_from_this(), which gives an empty
        // pointer until a shared_ptr owns the model.
        model->start(daysCalendar, startTime);
        if (given.ticking) model->startClock();
        return model;
    };
    // The lambda takes the arguments by reference, so it has to finish before make() returns.
    return buildOnLoop<AppModel>(arguments.loop, [&] { return build(arguments); });
}

void AppModel::start(const Calendar& daysCalendar, Instant startTime) {
    // The locale is copied into the callback, which therefore needs no pointer back to the model.
    decisions_ =
        std::make_unique<DecisionsModel>(db_, store_, daysCalendar, defaults_->levelNames(), *loop_,
                                         wallClock_, [locale = locale_] { return locale; });
    idleThreshold_ = idleThresholdIsPinned_ ? idleThreshold_ : storedIdleThreshold(store_);
    sleepBehavior_ = storedSleepBehavior(store_);
    now_ = startTime;
    popoverNow_ = startTime;
    firstRunGraceFrom_ = startTime;
    // From here on today_ is what refresh compares with. It comes from startTime while refresh
    // asks the wall clock, so a start at 23:59:59 whose refresh runs after midnight goes through
    // startNewDay.
    today_ = DayKey(startTime, daysCalendar);
    collapseOverrides_ = storedCollapseOverrides(today_, store_);
    beatError_.reset();

    bool recovered = false;
    try {
        recoverAtLaunch(startTime, store_, daysCalendar);
        recovered = true;
        setLastError(std::nullopt);
    } catch (const std::exception& error) {
        // The start goes on after a failed recovery, so the model still gets its snapshot and
        // observers, with the failure shown.
        setLastError(sentence(error));
    }
    // The first read already shows the agent time that has ended by the rules, as every
    // later one does after the tick's checks: the tick's own check comes first.
    checkAgentSessions(startTime);
    refresh();
    // After a failed recovery the stored notice is left as the tool wrote it: storing the
    // model's (absent) notice would delete the tool's lines.
    if (recovered) storeRecoveryNotice();
    restorePendingIdlePrompt();
    setZoneNotice(storedZoneNotice(store_));
    checkTimeZone(zoneWatch_->zone());
    observeDatabase();

    std::weak_ptr<AppModel> weak = weak_from_this();
    defaultsObserver_ = defaults_->addObserver([weak](DefaultsSettings::Property property) {
        if (property != DefaultsSettings::Property::dayTimeZone) return;
        auto model = weak.lock();
        if (!model || !model->dayZoneWatchArmed_) return;
        // One report per arming; the handler arms the watch again.
        model->dayZoneWatchArmed_ = false;
        // The zone before the change travels with the task. Further changes before it runs post
        // nothing more, because the watch is disarmed.
        model->loop_->post([weak, old = model->armedDayZone_] {
            if (auto held = weak.lock()) held->dayZoneChanged(old);
        });
    });
    armDayZoneWatch();
    zoneWatch_->start(*loop_, [weak](const std::string& zone) {
        if (auto model = weak.lock()) model->timeZoneChanged(zone);
    });
}

// The settings and the zone watch may be shared with the caller and outlive the model, so its
// registrations are taken back here. The observer id stays -1 if start() never registered one.
AppModel::~AppModel() {
    observer_.reset();
    decisions_.reset();
    zoneWatch_->stop();
    if (defaultsObserver_ >= 0) defaults_->removeObserver(defaultsObserver_);
}

std::string AppModel::sentence(const std::exception& error) const {
    // Errors that can be worded with the user's level names are worded at the time of the call;
    // others show their plain text.
    if (const auto* labelled = dynamic_cast<const LevelLabelledError*>(&error)) {
        return labelled->message(defaults_->levelNames());
    }
    return error.what();
}

std::string AppModel::recoveryText(const std::vector<TimeEntry>& entries, Instant now,
                                   const Calendar& calendar) {
    return AppNotices::recoveryText(entries, now, calendar);
}

std::optional<ZoneNotice> AppModel::storedZoneNotice(const UserDefaults& store) {
    return AppNotices::storedZoneNotice(store);
}

double AppModel::storedIdleThreshold(const UserDefaults& store) {
    const std::optional<double> stored = store.storedDouble(idleThresholdKey);
    if (!stored) return defaultIdleThreshold;
    // Exact comparison is enough, as the choices are whole numbers: a stored 120 is kept, while
    // 200 matches none and gives 300.
    for (const double choice : idleThresholdChoices) {
        if (*stored == choice) return choice;
    }
    return defaultIdleThreshold;
}

SleepBehavior AppModel::storedSleepBehavior(const UserDefaults& store) {
    const auto text = store.storedString(sleepBehaviorKey);
    if (!text) return SleepBehavior::pause;
    // An unknown id falls back to pause just like a missing one.
    return SleepBehaviors::fromId(*text).value_or(SleepBehavior::pause);
}

// Plain setters.

void AppModel::setLastError(std::optional<std::string> text) {
    changes_.set(lastError_, std::move(text), Property::lastError);
}

void AppModel::setIdleThreshold(double seconds) {
    changes_.set(idleThreshold_, seconds, Property::idleThreshold);
    // While settings are being reloaded the value comes from the store, so it is not written back.
    if (isReloadingSettings_) return;
    storing([&] { store_.setDouble(idleThresholdKey, seconds); });
}

void AppModel::setSleepBehavior(SleepBehavior behavior) {
    changes_.set(sleepBehavior_, behavior, Property::sleepBehavior);
    if (isReloadingSettings_) return;
    storing([&] { store_.setString(sleepBehaviorKey, std::string(SleepBehaviors::id(behavior))); });
}

void AppModel::setIdlePrompt(std::optional<IdlePrompt> prompt) {
    if (!changes_.set(idlePrompt_, std::move(prompt), Property::idlePrompt)) return;
    // Saves the field, not the parameter, which has been moved from by now. Clearing the prompt
    // passes through here too.
    storing([&] { PendingIdlePrompt::save(idlePrompt_, store_); });
}

void AppModel::setPendingElsewhere(std::optional<ElsewhereQuestion> question) {
    changes_.set(pendingElsewhere_, std::move(question), Property::pendingElsewhere);
}

void AppModel::setPopoverIsOpen(bool open) {
    // Read before the assignment, since a repeated open must catch the clock up again but not read
    // the overruled picks again.
    const bool wasOpen = popoverIsOpen_;
    popoverIsOpen_ = open;
    if (open) {
        syncPopoverClock();
        if (!wasOpen) decisions_->readOverruled();
    } else {
        decisions_->close(DecisionsModel::Viewer::popover);
    }
}

void AppModel::syncPopoverClock() {
    if (popoverNow_ != now_) changes_.set(popoverNow_, now_, Property::popoverNow);
}

// Reading the day.

std::optional<AppModel::Snapshot> AppModel::readToday(const DayKey& day) {
    // An empty result tells refresh to stop, which leaves the fields of the last applied snapshot
    // in place.
    try {
        return db_->read([&] {
            return AppSnapshot::read(db_->writer(), day, calendar(), db_->deviceKey(),
                                     rejoinCache_.get());
        });
    } catch (const std::exception& error) {
        setLastError(std::string(error.what()));
        return std::nullopt;
    }
}

void AppModel::observeDatabase() {
    // Day and calendar are copied because the read function must not touch the model. Whoever
    // changes today_ or the calendar has to call this again, or the observation goes on delivering
    // the old day.
    const DayKey day = today_;
    const Calendar daysCalendar = calendar();
    AppDatabase* app = db_.get();
    std::shared_ptr<Rejoin::StatusCache> cache = rejoinCache_;
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::unique_ptr<DatabaseObservation> started = DatabaseObservation::value<Snapshot>(
        db_, *loop_,
        [day, daysCalendar, app, cache](Database& db) {
            return AppSnapshot::read(db, day, daysCalendar, app->deviceKey(), cache.get());
        },
        [weak](Snapshot snapshot) {
            if (auto model = weak.lock()) model->apply(snapshot);
        },
        [weak](std::exception_ptr failure) {
            if (auto model = weak.lock()) model->setLastError(describeFailure(failure));
        });
    // Replacing the token ends the observation before it.
    observer_ = std::move(started);
}

void AppModel::refresh() {
    const Instant at = wallClock_();
    // Set before the day check because startNewDay uses now_ for the daily copy and the sync.
    changes_.set(now_, at, Property::now);
    const DayKey day(at, calendar());
    if (day != today_) {
        // The observation the new day starts brings the new day's snapshot.
        startNewDay(day);
        return;
    }
    std::optional<Snapshot> snapshot = readToday(day);
    if (!snapshot) return;
    // Looks for open to-dos planned before today, so that the rollover writes only when there is
    // something to move. Days are compared as text, which relies on day keys sorting in date
    // order.
    const bool leftBehind = std::any_of(
        snapshot->items.begin(), snapshot->items.end(),
        [&](const PlanItem& item) { return !item.completedAt && item.plannedDay < day.string(); });
    if (leftBehind) {
        try {
            planItems_.rollover(day);
        } catch (const std::exception& error) {
            setLastError(sentence(error));
            return;
        }
        // The first snapshot still has the to-dos on their old days, so it is read again before
        // being applied.
        snapshot = readToday(day);
        if (!snapshot) return;
    }
    apply(*snapshot);
}

void AppModel::startNewDay(const DayKey& day) {
    try {
        planItems_.rollover(day);
        // If this copy fails after the rollover succeeded, the next attempt runs both again.
        db_->locked([&] { db_->dailyCopyIfDue(now_); });
    } catch (const std::exception& error) {
        // `today` stays, so the next tick tries the whole new day again.
        setLastError(sentence(error));
        return;
    }
    setLastError(std::nullopt);
    startSync(now_);
    changes_.set(today_, day, Property::today);
    // Fold choices last one day. Both stored keys go in a single update, so the choices and their
    // day are dropped together.
    changes_.set(collapseOverrides_, std::map<Uuid, bool>{}, Property::collapseOverrides);
    storing([&] {
        store_.update([](PlistValue::Dictionary& dictionary) {
            dictionary.erase(std::string(collapseOverridesKey));
            dictionary.erase(std::string(collapseOverridesDayKey));
        });
    });
    // Comes after today_ has changed, because the observation copies it.
    observeDatabase();
}

void AppModel::armDayZoneWatch() {
    armedDayZone_ = defaults_->dayTimeZone();
    dayZoneWatchArmed_ = true;
}

void AppModel::dayZoneChanged(const std::optional<std::string>& old) {
    // Compares with the zone at arming, so a switch from A to B and back to A before this task
    // runs reloads nothing.
    if (defaults_->dayTimeZone() != old) {
        observeDatabase();
        // The observation above still used the old today_. If the new zone puts the present on
        // another day, refresh notices and starts that day, observation included.
        refresh();
        setZoneNotice(std::nullopt);
    }
    // Needed even when nothing differed, as the watch was disarmed when this task was posted and
    // would otherwise stay silent.
    armDayZoneWatch();
}

void AppModel::timeZoneChanged(const std::string& zone) {
    checkTimeZone(zone);
    // The same zone reported again keeps the running observation, but the clock and the day are
    // still refreshed.
    if (baseCalendar_.zoneId() != zone) {
        baseCalendar_ = baseCalendar_.withZone(zone);
        observeDatabase();
    }
    refresh();
}

}  // namespace quib
