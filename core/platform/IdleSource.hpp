#pragma once
// Where the seconds since the user's last input come from. The app asks its source on every
// tick to decide whether to raise the idle question; the agent hooks ask the system's. A
// source that cannot tell says 0, so a broken source never raises a question.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Environment.hpp"

namespace quib {

struct SdBusLibrary;

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Never fails.
    virtual double secondsSinceLastInput() const = 0;
};

// The desktop session's own count: its screen saver over the session bus
// (org.freedesktop.ScreenSaver GetSessionIdleTime, in seconds), else the login manager's idle
// hint of this session over the system bus, else 0. Nothing is loaded or connected until the
// count is asked for; each asking connects afresh, so a bus that comes or goes later is seen.
class SystemIdleSource final : public IdleSource {
public:
    struct Buses {
        std::optional<std::string> session;  // the session bus address; none: no screen saver
        std::optional<std::string> system;   // the system bus address; none: no login manager
    };
    // Gives sd-bus when first needed; nullptr when it cannot be had.
    using LibraryLoader = std::function<const SdBusLibrary*()>;
    // CLOCK_MONOTONIC in microseconds, the clock of the login manager's idle hint.
    using MonotonicClock = std::function<std::uint64_t()>;

    // No loader: the process's shared libsystemd. No clock: the system's monotonic clock.
    explicit SystemIdleSource(Buses buses, LibraryLoader loader = {}, MonotonicClock clock = {});
    // The session bus of the environment and the system bus it names (or the usual one).
    static SystemIdleSource forEnvironment(const Environment& environment);
    // $DBUS_SYSTEM_BUS_ADDRESS when set and not empty, else the system bus's usual socket.
    static std::string systemAddress(const Environment& environment);

    double secondsSinceLastInput() const override;

private:
    Buses buses_;
    LibraryLoader loader_;
    MonotonicClock clock_;
};

// A number of seconds written in a text file, for tests and scripted runs: the whole file as
// UTF-8, trimmed of white space and line ends at both ends, read as a C-locale floating-point
// number that must take up all of it (" 42.5 \n" is 42.5). 0 when the file cannot be read,
// is not UTF-8, or holds anything else ("42 s"), or a number that is not finite.
class FileIdleSource final : public IdleSource {
public:
    explicit FileIdleSource(std::filesystem::path url) : url_(std::move(url)) {}
    const std::filesystem::path& url() const { return url_; }
    double secondsSinceLastInput() const override;

private:
    std::filesystem::path url_;
};

// A count that the holder sets. Copies share it, so every holder sees a change at once.
class FixedIdleSource final : public IdleSource {
public:
    explicit FixedIdleSource(double seconds = 0)
        : seconds_(std::make_shared<std::atomic<double>>(seconds)) {}
    double seconds() const { return seconds_->load(); }
    void setSeconds(double seconds) { seconds_->store(seconds); }
    double secondsSinceLastInput() const override { return seconds(); }

private:
    std::shared_ptr<std::atomic<double>> seconds_;
};

}  // namespace quib
