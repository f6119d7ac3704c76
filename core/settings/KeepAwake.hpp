#pragma once
// Keeping the machine and its display awake while the user is idle: the app's model of the
// user's choice, kept in the shared defaults store, and the hold it takes and releases.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

enum class KeepAwakeChoice { whileTimerRuns, indefinitely, minutes30, hour1, hours2, hours5 };
enum class KeepAwakeLook { off, waiting, holding };

namespace keepawake {
const std::vector<KeepAwakeChoice>& allChoices();
std::string_view rawValue(KeepAwakeChoice choice);
std::string_view title(KeepAwakeChoice choice);
std::optional<KeepAwakeChoice> choiceNamed(std::string_view raw);
// None for the two untimed choices.
std::optional<std::chrono::seconds> duration(KeepAwakeChoice choice);
KeepAwakeLook look(bool isOn, bool isHolding);
// "0m", "59m", "1h 05m": seconds never show.
std::string shortDuration(double seconds);
}  // namespace keepawake

// Blocks idle sleep of the machine or of its display. On this system the session's login
// manager takes such blocks (inhibitor locks); tests give their own.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // The assertion types are "PreventUserIdleSystemSleep" and "PreventUserIdleDisplaySleep".
    // Gives an identifier, or nothing when the block cannot be had.
    virtual std::optional<std::uint64_t> take(std::string_view type, std::string_view name) = 0;
    virtual void release(std::uint64_t id) = 0;
};

// Inhibitor locks of the login manager over the system bus: "sleep" for the machine, "idle"
// for the display. Each lock lasts while its file descriptor stays open.
std::unique_ptr<SleepInhibitor> makeLogindInhibitor();

// Takes both blocks together and releases them together.
class PowerAssertionHold {
public:
    static constexpr const char* assertionName = "Quib is keeping this Mac awake";
    explicit PowerAssertionHold(std::shared_ptr<SleepInhibitor> inhibitor);
    void operator()(bool hold);

private:
    std::shared_ptr<SleepInhibitor> inhibitor_;
    std::vector<std::uint64_t> held_;
};

class KeepAwake {
public:
    using Hold = std::function<void(bool)>;
    using Clock = std::function<Instant()>;
    enum class Property { isOn, choice, deadline, isHolding };

    static constexpr const char* onKey = "keepAwakeOn";
    static constexpr const char* choiceKey = "keepAwakeChoice";
    static constexpr const char* deadlineKey = "keepAwakeDeadline";

    // No hold: the login manager's inhibitor locks. The clock is read only when the choice
    // changes while on (the new deadline counts from that moment).
    KeepAwake(Hold hold, Instant now, UserDefaults store, Clock clock = {});

    bool isOn() const { return isOn_; }
    KeepAwakeChoice choice() const { return choice_; }
    std::optional<Instant> deadline() const { return deadline_; }
    bool isHolding() const { return isHolding_; }

    void setChoice(KeepAwakeChoice value);
    void update(bool timerRunning, Instant now);
    void turnOn(std::optional<KeepAwakeChoice> value, Instant now);
    void turnOff();
    void toggle(Instant now);
    void reload(Instant now);

    KeepAwakeLook look() const { return keepawake::look(isOn_, isHolding_); }
    std::optional<double> remaining(Instant now) const;
    std::string status(Instant now, bool timerRunning) const;

    // After the command line changed the on switch or the choice: a timed choice that is on
    // gets a fresh deadline from now; anything else removes the deadline.
    static void refreshStoredDeadline(UserDefaults& store, Instant now);

    std::function<void(Property)> onChange;

private:
    bool shouldHold() const;
    void setHolding(bool value);
    void setOn(bool value);
    void setDeadline(std::optional<Instant> value);
    void start(KeepAwakeChoice value, Instant now);
    void changed(Property property);

    Hold hold_;
    UserDefaults store_;
    Clock clock_;
    bool isOn_ = false;
    KeepAwakeChoice choice_ = KeepAwakeChoice::whileTimerRuns;
    std::optional<Instant> deadline_;
    bool isHolding_ = false;
    bool isReloading_ = false;
    bool timerRunning_ = false;
};

}  // namespace quib
