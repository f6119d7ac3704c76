/*
 * Turns /proc/<pid>/stat, the kernel's clocks and stat(2) into instants and boot-relative times.
 * info() has parseStat split the stat line, then adds the start ticks to bootInstant(), which is
 * worked out anew on each call, so a stepped wall clock shows in the next answer. bootId() is read
 * once per process and gates all that is tied to one boot: without it bootStart stays empty, and
 * earliestWallClock() and bootTime() give nothing.
 */
#include "platform/ProcessTable.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quib {

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t ticksPerSecond() {
    // sysconf gives -1 on failure; the fallback also keeps callers from dividing by zero or a
    // negative rate.
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

template <class Number>
bool readNumber(std::string_view text, Number& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character that does not fit, so "12x" parses as 12 with ptr
    // short of the end; only a text used up whole counts. Empty and overflowing texts set ec.
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<SystemProcessTable::StatLine> SystemProcessTable::parseStat(std::string_view text) {
    std::size_t open = text.find('(');
    // Searching from the end keeps a name with brackets whole: "7 (a) b) S 1" gives the name "a)
    // b".
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    StatLine line;
    line.name = std::string(text.substr(open + 1, close - open - 1));
    // After the name: state (field 3), ppid (4), ... starttime (22).
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
        std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
        if (i > start) fields.push_back(rest.substr(start, i - start));
    }
    // The split starts at field 3, so field n sits at index n - 3: the start, field 22, is
    // fields[19], and 20 fields must be there before it is read.
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    line.state = fields[0][0];
    if (!readNumber(fields[1], line.parent)) return std::nullopt;
    if (!readNumber(fields[19], line.startTicks)) return std::nullopt;
    return line;
}

Instant SystemProcessTable::bootInstant() {
    // Read the boot clock twice around the wall clock and take the middle, so a
    // preemption between the reads cannot skew the difference much.
    timespec boot1{}, real{}, boot2{};
    clock_gettime(CLOCK_BOOTTIME, &boot1);
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot2);
    std::int64_t boot = (nanoseconds(boot1) + nanoseconds(boot2)) / 2;
    std::int64_t millis = (nanoseconds(real) - boot) / 1'000'000;
    return Instant(Milliseconds(millis));
}

const std::optional<std::string>& SystemProcessTable::bootId() {
    // The static is filled by the first call, from whichever thread; a failed read is kept as well
    // and not tried again.
    static const std::optional<std::string> id = []() -> std::optional<std::string> {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        std::string text;
        if (!(file >> text) || text.empty()) return std::nullopt;
        return text;
    }();
    return id;
}

std::optional<ProcessInfo> SystemProcessTable::info(std::int32_t pid) const {
    if (pid < 1) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<StatLine> line = parseStat(text);
    // An ended process can still have a stat entry until it is reaped, so these states count as
    // not running.
    if (!line || line->state == 'Z' || line->state == 'X') return std::nullopt;
    // Multiplying before dividing keeps the part below a second: 12345 ticks at 100 a second give
    // 123450 ms, not 123000.
    std::int64_t millis = static_cast<std::int64_t>(line->startTicks) * 1000 / ticksPerSecond();
    // The boot instant moves by a millisecond between reads; whole hundredths are what the
    // kernel keeps, so round to them to give the same start on every read.
    Instant start = bootInstant() + Milliseconds(millis);
    std::int64_t count = start.time_since_epoch().count();
    // Rounds to the nearest ten milliseconds: a count ending in 564 becomes 560, one ending in 567
    // becomes 570.
    std::int64_t rounded = (count + 5) / 10 * 10;
    std::optional<BootStart> onBoot;
    // The raw ticks go in here, free of the rounding and of the wall clock.
    if (bootId()) onBoot = BootStart{*bootId(), static_cast<std::int64_t>(line->startTicks)};
    return ProcessInfo{std::move(line->name), line->parent, Instant(Milliseconds(rounded)),
                       std::move(onBoot)};
}

std::optional<Instant> SystemProcessTable::earliestWallClock(const BootStart& start) const {
    // Ticks count from their own boot, so those of another boot would give a meaningless instant
    // here.
    if (!bootId() || start.boot != *bootId() || start.ticks < 0) return std::nullopt;
    // The kernel counts the start in whole ticks from the boot, rounded down, so the start
    // lies within the tick that begins here; its millisecond is rounded down too.
    return bootInstant() + Milliseconds(start.ticks * 1000 / ticksPerSecond());
}

std::optional<BootTime> SystemProcessTable::bootTime() const {
    if (!bootId()) return std::nullopt;
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
    return BootTime{*bootId(), Milliseconds(nanoseconds(boot) / 1'000'000)};
}

std::optional<Instant> SystemProcessTable::modified(const std::string& path) const {
    struct stat facts {};
    // stat follows links, so for a link this is the time of its target.
    if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
    return Instant(Milliseconds(nanoseconds(facts.st_mtim) / 1'000'000));
}

std::int32_t SystemProcessTable::self() const {
    return static_cast<std::int32_t>(getpid());
}

std::int32_t SystemProcessTable::parentOfSelf() const { return static_cast<std::int32_t>(getppid()); }

const SystemProcessTable& SystemProcessTable::shared() {
    static const SystemProcessTable table;
    return table;
}

}  // namespace quib
