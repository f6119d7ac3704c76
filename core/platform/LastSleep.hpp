#pragma once
// The machine's last completed sleep, from falling asleep to waking. Linux keeps no such
// pair in the kernel: the boot clock minus the monotonic clock tells whether the machine
// slept at all since it booted, and the journal's sleep-start and sleep-stop records (written
// by the system's sleep service) tell when. A journal this user may not read, or one that
// holds no such records, gives no answer; callers then cut nothing.
#include <memory>
#include <optional>

#include "support/Instant.hpp"

namespace quib {

struct SleepSpan {
    Instant start;  // fell asleep
    Instant end;    // woke

    friend bool operator==(const SleepSpan&, const SleepSpan&) = default;
};

// Where the sleep is read from; tests give their own.
class SleepRecord {
public:
    virtual ~SleepRecord() = default;
    // Seconds spent asleep since boot; none when unknown.
    virtual std::optional<double> sleptSinceBoot() const = 0;
    // The wall-clock times of the newest sleep-start and sleep-stop records; none when unknown.
    virtual std::optional<Instant> lastSleepStart() const = 0;
    virtual std::optional<Instant> lastWake() const = 0;
};

// The clocks of this machine and its system journal (libsystemd's, loaded on first use).
class SystemSleepRecord : public SleepRecord {
public:
    std::optional<double> sleptSinceBoot() const override;
    std::optional<Instant> lastSleepStart() const override;
    std::optional<Instant> lastWake() const override;
};

struct LastSleep {
    // Under this much sleep since boot the machine has not slept: the two clocks are read one
    // after the other, never at the same moment.
    static constexpr double noSleep = 1.0;

    // start ..< end of the last sleep; none when the machine has not slept since boot, when
    // either time is unknown, or when the wake is not after the sleep.
    static std::optional<SleepSpan> span(const SleepRecord& record);
    // The same for this machine.
    static std::optional<SleepSpan> span();
};

}  // namespace quib
