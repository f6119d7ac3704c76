#include "platform/LastSleep.hpp"

#include <systemd/sd-journal.h>
#include <systemd/sd-messages.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/LibrarySet.hpp"

namespace quib {

namespace {

// The few journal functions the sleep lookup calls, found in libsystemd when first needed.
struct JournalLibrary {
    decltype(&::sd_journal_open) open = nullptr;
    decltype(&::sd_journal_close) close = nullptr;
    decltype(&::sd_journal_add_match) addMatch = nullptr;
    decltype(&::sd_journal_seek_tail) seekTail = nullptr;
    decltype(&::sd_journal_previous) previous = nullptr;
    decltype(&::sd_journal_get_realtime_usec) realtime = nullptr;

    static const JournalLibrary* shared() {
        static const JournalLibrary* const library = [] {
            LibrarySet files{"libsystemd.so.0"};
            if (!files.loaded()) return static_cast<JournalLibrary*>(nullptr);
            auto made = std::make_unique<JournalLibrary>();
            const bool complete = files.resolve(made->open, "sd_journal_open") &&
                                  files.resolve(made->close, "sd_journal_close") &&
                                  files.resolve(made->addMatch, "sd_journal_add_match") &&
                                  files.resolve(made->seekTail, "sd_journal_seek_tail") &&
                                  files.resolve(made->previous, "sd_journal_previous") &&
                                  files.resolve(made->realtime, "sd_journal_get_realtime_usec");
            if (!complete) return static_cast<JournalLibrary*>(nullptr);
            files.keep();
            return made.release();
        }();
        return library;
    }
};

// The wall-clock time of the newest system journal record with that message id.
std::optional<Instant> newestRecord(std::string_view messageId) {
    const JournalLibrary* library = JournalLibrary::shared();
    if (!library) return std::nullopt;
    sd_journal* journal = nullptr;
    if (library->open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM) < 0) return std::nullopt;
    const std::unique_ptr<sd_journal, decltype(library->close)> owned(journal, library->close);
    const std::string match = "MESSAGE_ID=" + std::string(messageId);
    std::uint64_t micros = 0;
    if (library->addMatch(journal, match.data(), match.size()) < 0 ||
        library->seekTail(journal) < 0 || library->previous(journal) <= 0 ||
        library->realtime(journal, &micros) < 0) {
        return std::nullopt;
    }
    return toInstant(std::chrono::sys_time<std::chrono::microseconds>(
        std::chrono::microseconds(static_cast<std::int64_t>(micros))));
}

std::optional<double> seconds(clockid_t clock) {
    timespec at{};
    if (::clock_gettime(clock, &at) != 0) return std::nullopt;
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

}  // namespace

std::optional<double> SystemSleepRecord::sleptSinceBoot() const {
    // The monotonic clock stops while the machine sleeps; the boot clock goes on. Read the
    // monotonic one first, so the time between the two reads never makes the sleep negative.
    const std::optional<double> monotonic = seconds(CLOCK_MONOTONIC);
    const std::optional<double> boot = seconds(CLOCK_BOOTTIME);
    if (!boot || !monotonic) return std::nullopt;
    return std::max(0.0, *boot - *monotonic);
}

std::optional<Instant> SystemSleepRecord::lastSleepStart() const {
    return newestRecord(SD_MESSAGE_SLEEP_START_STR);
}

std::optional<Instant> SystemSleepRecord::lastWake() const {
    return newestRecord(SD_MESSAGE_SLEEP_STOP_STR);
}

std::optional<SleepSpan> LastSleep::span(const SleepRecord& record) {
    // Most runs come on a machine that has not slept since it booted: they never open the
    // journal.
    const std::optional<double> slept = record.sleptSinceBoot();
    if (slept && *slept < noSleep) return std::nullopt;
    const std::optional<Instant> start = record.lastSleepStart();
    if (!start) return std::nullopt;
    const std::optional<Instant> end = record.lastWake();
    if (!end || *end <= *start) return std::nullopt;
    return SleepSpan{*start, *end};
}

std::optional<SleepSpan> LastSleep::span() {
    return span(SystemSleepRecord());
}

}  // namespace quib
