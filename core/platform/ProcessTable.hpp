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

struct ProcessInfo {
    std::string name;  // the kernel's short command name
    std::int32_t parent = 0;
    Instant startedAt{};
    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The running process with that pid; none when there is none or it is a zombie.
    virtual std::optional<ProcessInfo> info(std::int32_t pid) const = 0;
    // A file's modification time; none when it cannot be read. The file is never opened.
    virtual std::optional<Instant> modified(const std::string& path) const = 0;
    // The parent of this process.
    virtual std::int32_t parentOfSelf() const = 0;
};

// Linux: /proc/<pid>/stat and stat(2).
class SystemProcessTable final : public ProcessTable {
public:
    std::optional<ProcessInfo> info(std::int32_t pid) const override;
    std::optional<Instant> modified(const std::string& path) const override;
    std::int32_t parentOfSelf() const override;

    static const SystemProcessTable& shared();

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
