#pragma once
// What the agent logic asks of the process table and the file system, behind an interface
// that tests replace: one process by pid, and a file's last modification.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.hpp"

namespace quib {

// Where a process began on the boot's own clock: the boot's id and the clock ticks from that
// boot to the start. No step of the wall clock moves either, so unlike a wall-clock start it
// tells a process apart from a later one that was given the same pid, whatever the clock did.
struct BootStart {
    std::string boot;
    std::int64_t ticks = 0;
    friend bool operator==(const BootStart&, const BootStart&) = default;
};

// A moment on the boot's own clock: the boot's id and the time since that boot, suspends
// included. Only a reboot moves it back; no step of the wall clock moves it at all.
struct BootTime {
    std::string boot;
    Milliseconds sinceBoot{};
    friend bool operator==(const BootTime&, const BootTime&) = default;
};

struct ProcessInfo {
    std::string name;  // the kernel's short command name
    std::int32_t parent = 0;
    // The start as the wall clock reads now: a step of the clock moves it.
    Instant startedAt{};
    // None where the boot cannot be told.
    std::optional<BootStart> bootStart;
    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The running process with that pid; none when there is none or it is a zombie.
    virtual std::optional<ProcessInfo> info(std::int32_t pid) const = 0;
    // A file's modification time; none when it cannot be read. The file is never opened.
    virtual std::optional<Instant> modified(const std::string& path) const = 0;
    // This process and its parent.
    virtual std::int32_t self() const = 0;
    virtual std::int32_t parentOfSelf() const = 0;
    // The earliest moment, as the wall clock reads now, at which a process with that start can
    // have begun; none for a start on another boot, or where the table cannot tell.
    virtual std::optional<Instant> earliestWallClock(const BootStart&) const {
        return std::nullopt;
    }
    // The boot clock now; none where the table cannot tell.
    virtual std::optional<BootTime> bootTime() const { return std::nullopt; }
};

// Linux: /proc/<pid>/stat and stat(2).
class SystemProcessTable final : public ProcessTable {
public:
    std::optional<ProcessInfo> info(std::int32_t pid) const override;
    std::optional<Instant> modified(const std::string& path) const override;
    std::int32_t self() const override;
    std::int32_t parentOfSelf() const override;
    std::optional<Instant> earliestWallClock(const BootStart& start) const override;
    std::optional<BootTime> bootTime() const override;

    static const SystemProcessTable& shared();
    // This boot's id, read once; none when the kernel does not tell it.
    static const std::optional<std::string>& bootId();

    // The fields of one stat line: name, state, parent pid and start in clock ticks since
    // boot. The name sits between the first "(" and the last ")", since it may hold both.
    struct StatLine {
        std::string name;
        char state = '?';
        std::int32_t parent = 0;
        std::uint64_t startTicks = 0;
    };
    static std::optional<StatLine> parseStat(std::string_view text);
    // The wall-clock instant of the boot: CLOCK_REALTIME minus CLOCK_BOOTTIME, read together.
    static Instant bootInstant();
};

}  // namespace quib
