/*
 * Keeps the machine awake by choice, with an optional deadline, and remembers that state in the
 * store. KeepAwake holds the state: its setters report changes and write the store, and
 * setHolding() calls the hold function only when the answer of shouldHold() changes. By default
 * that function is a PowerAssertionHold, which takes and releases logind inhibitor locks through
 * LogindInhibitor. Nothing here runs a timer, so the owner must call update() for a deadline or a
 * change of timer state to take effect.
 */
#include "settings/KeepAwake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/SdBusLibrary.hpp"

namespace quib {

namespace keepawake {

const std::vector<KeepAwakeChoice>& allChoices() {
    // choiceNamed() searches this list, so a choice left out of it cannot be restored from the
    // store.
    static const std::vector<KeepAwakeChoice> v{
        KeepAwakeChoice::whileTimerRuns, KeepAwakeChoice::indefinitely, KeepAwakeChoice::minutes30,
        KeepAwakeChoice::hour1,          KeepAwakeChoice::hours2,       KeepAwakeChoice::hours5};
    return v;
}

// These names are what the store holds; changing one makes values already stored unreadable, and
// they then fall back to whileTimerRuns.
std::string_view rawValue(KeepAwakeChoice choice) {
    switch (choice) {
        case KeepAwakeChoice::whileTimerRuns:
            return "whileTimerRuns";
        case KeepAwakeChoice::indefinitely:
            return "indefinitely";
        case KeepAwakeChoice::minutes30:
            return "minutes30";
        case KeepAwakeChoice::hour1:
            return "hour1";
        case KeepAwakeChoice::hours2:
            return "hours2";
        case KeepAwakeChoice::hours5:
            return "hours5";
    }
    return "whileTimerRuns";
}

std::string_view title(KeepAwakeChoice choice) {
    switch (choice) {
        case KeepAwakeChoice::whileTimerRuns:
            return "While a timer runs";
        case KeepAwakeChoice::indefinitely:
            return "Indefinitely";
        case KeepAwakeChoice::minutes30:
            return "30 minutes";
        case KeepAwakeChoice::hour1:
            return "1 hour";
        case KeepAwakeChoice::hours2:
            return "2 hours";
        case KeepAwakeChoice::hours5:
            return "5 hours";
    }
    return "While a timer runs";
}

std::optional<KeepAwakeChoice> choiceNamed(std::string_view raw) {
    for (auto c : allChoices()) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> duration(KeepAwakeChoice choice) {
    switch (choice) {
        case KeepAwakeChoice::minutes30:
            return std::chrono::seconds(1800);
        case KeepAwakeChoice::hour1:
            return std::chrono::seconds(3600);
        case KeepAwakeChoice::hours2:
            return std::chrono::seconds(7200);
        case KeepAwakeChoice::hours5:
            return std::chrono::seconds(18000);
        // The two choices without a fixed length have no deadline.
        default:
            return std::nullopt;
    }
}

KeepAwakeLook look(bool isOn, bool isHolding) {
    // Holding wins over the switch; on without holding means waiting, as when no timer runs.
    if (isHolding) return KeepAwakeLook::holding;
    return isOn ? KeepAwakeLook::waiting : KeepAwakeLook::off;
}

std::string shortDuration(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    // Bounds the value so the cast below stays within 64 bits; infinity and NaN have already
    // become 0.
    seconds = std::clamp(seconds, -9.0e15, 9.0e15);
    auto whole = static_cast<std::int64_t>(std::floor(seconds));
    char text[64];
    if (std::llabs(whole) >= 3600) {
        std::int64_t hours = whole / 3600;
        // The sign is carried by the hours alone: 5400 gives "1h 30m" and -5400 gives "-1h 30m".
        // Below an hour, 3599 gives "59m" and 59 gives "0m".
        std::int64_t minutes = std::llabs((whole % 3600) / 60);
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(hours),
                      static_cast<long long>(minutes));
    } else {
        std::snprintf(text, sizeof text, "%lldm", static_cast<long long>(whole / 60));
    }
    return text;
}

}  // namespace keepawake

namespace {

Instant fromSeconds(double seconds) {
    return Instant(Milliseconds(static_cast<std::int64_t>(std::floor(seconds * 1000.0))));
}

class LogindInhibitor final : public SleepInhibitor {
public:
    ~LogindInhibitor() override {
        // Closing a descriptor is what gives up its logind lock, so locks still held end with this
        // object.
        for (auto& [id, fd] : fds_) ::close(fd);
        if (bus_) sd_->sd_bus_flush_close_unref(bus_);
    }

    std::optional<std::uint64_t> take(std::string_view type, std::string_view name) override {
        std::lock_guard guard(mutex_);
        // The bus is opened on the first take and kept for later ones. After a failure bus_ stays
        // null, so the next take tries again.
        if (!bus_) {
            // Without libsystemd there is no login manager to ask: the hold is not had.
            sd_ = SdBusLibrary::shared();
            if (!sd_ || sd_->sd_bus_open_system(&bus_) < 0) {
                bus_ = nullptr;
                return std::nullopt;
            }
        }
        const SdBusLibrary& sd = *sd_;
        // The two assertion names map to logind's kinds of lock: display sleep to "idle", anything
        // else to "sleep".
        const char* what = type == "PreventUserIdleDisplaySleep" ? "idle" : "sleep";
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};  // SD_BUS_ERROR_NULL, a compound literal C++ does not have
        const std::string why(name);
        int r = sd.sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "Inhibit", &error, &reply,
                                      "ssss", what, "Quib", why.c_str(), "block");
        // Freed before the result is checked, so the early return below does not leak it.
        sd.sd_bus_error_free(&error);
        if (r < 0) return std::nullopt;
        int fd = -1;
        r = sd.sd_bus_message_read(reply, "h", &fd);
        // The reply owns its descriptor: keep a copy of our own for as long as we hold.
        int own = r >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
        sd.sd_bus_message_unref(reply);
        if (own < 0) return std::nullopt;
        // Ids start at 1 and are not reused, so releasing an old id cannot close a newer lock.
        std::uint64_t id = ++lastId_;
        fds_[id] = own;
        return id;
    }

    void release(std::uint64_t id) override {
        std::lock_guard guard(mutex_);
        // An unknown or already released id does nothing.
        if (auto found = fds_.find(id); found != fds_.end()) {
            ::close(found->second);
            fds_.erase(found);
        }
    }

private:
    std::mutex mutex_;
    const SdBusLibrary* sd_ = nullptr;
    sd_bus* bus_ = nullptr;
    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, int> fds_;
};

}  // namespace

std::unique_ptr<SleepInhibitor> makeLogindInhibitor() {
    return std::make_unique<LogindInhibitor>();
}

PowerAssertionHold::PowerAssertionHold(std::shared_ptr<SleepInhibitor> inhibitor)
    : inhibitor_(std::move(inhibitor)) {}

void PowerAssertionHold::operator()(bool hold) {
    // Whether locks are held is read from held_, so repeating the same request takes or releases
    // nothing more.
    if (hold && held_.empty()) {
        for (const char* type : {"PreventUserIdleSystemSleep", "PreventUserIdleDisplaySleep"}) {
            // A block that cannot be had is passed over; the other may still work.
            if (auto id = inhibitor_->take(type, assertionName)) held_.push_back(*id);
        }
    } else if (!hold && !held_.empty()) {
        for (auto id : held_) inhibitor_->release(id);
        held_.clear();
    }
}

KeepAwake::KeepAwake(Hold hold, Instant now, UserDefaults store, Clock clock)
    : hold_(std::move(hold)), store_(std::move(store)), clock_(std::move(clock)) {
    // The assertions sit behind a shared pointer so that copies of the function act on the same
    // locks.
    if (!hold_) {
        auto assertions = std::make_shared<PowerAssertionHold>(
            std::shared_ptr<SleepInhibitor>(makeLogindInhibitor()));
        hold_ = [assertions](bool value) { (*assertions)(value); };
    }
    if (!clock_) {
        clock_ = [] { return toInstant(std::chrono::system_clock::now()); };
    }
    choice_ = keepawake::choiceNamed(store_.storedString(choiceKey).value_or(""))
                  .value_or(KeepAwakeChoice::whileTimerRuns);
    // The state is restored here but hold_ is not called; the first update() or start decides
    // whether to hold.
    isOn_ = store_.storedBool(onKey).value_or(false);
    double stored = store_.storedDouble(deadlineKey).value_or(0);
    // A missing, zero, negative or non-finite number counts as no deadline, and setDeadline() then
    // removes the key.
    setDeadline(stored > 0 && std::isfinite(stored) ? std::optional(fromSeconds(stored))
                                                    : std::nullopt);
    // A deadline that passed while nothing was running switches the feature off in the store as
    // well.
    if (deadline_ && now >= *deadline_) {
        setOn(false);
        setDeadline(std::nullopt);
    }
}

void KeepAwake::changed(Property property) {
    if (onChange) onChange(property);
}

void KeepAwake::setOn(bool value) {
    bool differs = value != isOn_;
    isOn_ = value;
    if (differs) changed(Property::isOn);
    // Written even when the value is the same, unless a reload is running.
    if (!isReloading_) store_.setBool(onKey, value);
}

void KeepAwake::setDeadline(std::optional<Instant> value) {
    bool differs = value != deadline_;
    deadline_ = value;
    if (differs) changed(Property::deadline);
    if (isReloading_) return;
    // No deadline is kept as an absent key, not as a zero.
    if (value) {
        store_.setDouble(deadlineKey, fractionalUnixSeconds(*value));
    } else if (store_.contains(deadlineKey)) {
        store_.remove(deadlineKey);
    }
}

void KeepAwake::setChoice(KeepAwakeChoice value) {
    if (value == choice_) return;
    choice_ = value;
    changed(Property::choice);
    if (isReloading_) return;
    store_.setString(choiceKey, std::string(keepawake::rawValue(value)));
    // While on, a new choice starts over with its full length from the current time; while off, it
    // is only remembered.
    if (isOn_) start(value, clock_());
}

bool KeepAwake::shouldHold() const {
    // Only whileTimerRuns depends on the timer; the other choices hold for as long as the switch
    // is on.
    return isOn_ && (choice_ != KeepAwakeChoice::whileTimerRuns || timerRunning_);
}

void KeepAwake::setHolding(bool value) {
    if (value == isHolding_) return;
    isHolding_ = value;
    changed(Property::isHolding);
    // Called only on a change, and after isHolding_ is updated, so the hold function sees strict
    // turns of true and false.
    hold_(value);
}

void KeepAwake::start(KeepAwakeChoice value, Instant now) {
    setOn(true);
    // Thirty minutes started at 10:00 gives a deadline of 10:30; a choice without a length clears
    // any earlier deadline.
    auto length = keepawake::duration(value);
    setDeadline(length ? std::optional(now + std::chrono::duration_cast<Milliseconds>(*length))
                       : std::nullopt);
    // Comes last, because shouldHold() reads the switch set above. It also reads choice_, so
    // callers pass the choice already stored there.
    setHolding(shouldHold());
}

void KeepAwake::update(bool timerRunning, Instant now) {
    // Remembered so that a later start() can decide without being told the timer state again.
    timerRunning_ = timerRunning;
    // The deadline itself already counts as expired.
    if (deadline_ && now >= *deadline_) {
        turnOff();
        return;
    }
    setHolding(shouldHold());
}

void KeepAwake::turnOn(std::optional<KeepAwakeChoice> value, Instant now) {
    // If already on, setChoice() may start by the clock; the start below then sets the deadline
    // from the caller's now.
    if (value) setChoice(*value);
    start(choice_, now);
}

void KeepAwake::turnOff() {
    setOn(false);
    setDeadline(std::nullopt);
    setHolding(false);
}

void KeepAwake::toggle(Instant now) {
    if (isOn_) {
        turnOff();
    } else {
        start(choice_, now);
    }
}

void KeepAwake::reload(Instant now) {
    store_.reload();
    // A temporary object reads the store by the constructor's rules, including the check for a
    // passed deadline. Its empty hold function keeps it from creating an inhibitor.
    KeepAwake fresh([](bool) {}, now, store_, clock_);
    isReloading_ = true;
    // Lowers the flag on leaving the function, also when an observer throws.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{isReloading_};
    // With the flag raised, setChoice() neither writes nor restarts, so the deadline read from the
    // store is kept. The hold is not touched here; the next update() brings it in line.
    if (fresh.choice_ != choice_) setChoice(fresh.choice_);
    if (fresh.isOn_ != isOn_) setOn(fresh.isOn_);
    if (fresh.deadline_ != deadline_) setDeadline(fresh.deadline_);
}

std::optional<double> KeepAwake::remaining(Instant now) const {
    if (!deadline_) return std::nullopt;
    double seconds = static_cast<double>((*deadline_ - now).count()) / 1000.0;
    // A passed deadline that update() has not yet handled reads as 0, not as a negative time.
    return seconds < 0 ? 0.0 : seconds;
}

std::string KeepAwake::status(Instant now, bool timerRunning) const {
    if (!isOn_) return "Off";
    // The deadline is tested before the choice, so a timed choice shows what is left, such as "1h
    // 30m left".
    if (deadline_) return keepawake::shortDuration(*remaining(now)) + " left";
    if (choice_ != KeepAwakeChoice::whileTimerRuns) return "On";
    return timerRunning ? "Until the timer stops" : "While a timer runs";
}

// Does for a store alone what start() does for a live object: it gives a timed choice that is on
// its full length from now. When off, or with a choice that is untimed, missing or unknown, it
// removes the deadline.
void KeepAwake::refreshStoredDeadline(UserDefaults& store, Instant now) {
    bool on = store.storedBool(onKey).value_or(false);
    auto choice = keepawake::choiceNamed(store.storedString(choiceKey).value_or(""));
    auto length = choice ? keepawake::duration(*choice) : std::nullopt;
    if (on && length) {
        store.setDouble(deadlineKey, fractionalUnixSeconds(
                                         now + std::chrono::duration_cast<Milliseconds>(*length)));
    } else if (store.contains(deadlineKey)) {
        store.remove(deadlineKey);
    }
}

}  // namespace quib
