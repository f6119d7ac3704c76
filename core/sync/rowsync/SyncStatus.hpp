#pragma once
// The row sync's state as people read it: a short text, and the one-line status with what
// waits and when the last sync finished. Every sentence is fixed English.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"
#include "sync/rowsync/SyncProgress.hpp"

namespace quib {

class SyncStatus {
public:
    enum class Kind { unavailable, error, off, noAccount, idle, syncing };
    using TimeText = std::function<std::string(Instant)>;

    static SyncStatus unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static SyncStatus error(std::string reason) { return {Kind::error, std::move(reason)}; }
    static SyncStatus off() { return {Kind::off, {}}; }
    static SyncStatus noAccount() { return {Kind::noAccount, {}}; }
    static SyncStatus idle() { return {Kind::idle, {}}; }
    static SyncStatus syncing() { return {Kind::syncing, {}}; }

    // A failed store call: no signed-in account is `noAccount`, anything else an error
    // worded by `reason`.
    static SyncStatus failure(const std::exception& error);
    static std::string reason(const std::exception& error);

    Kind kind() const { return kind_; }
    // Empty but for `unavailable` and `error`.
    const std::string& reason() const { return reason_; }

    std::string text() const;
    // Counts in the integer format of `locale` (an ICU locale id), times by `time`.
    std::string line(const SyncProgress& progress, const std::optional<Instant>& lastSyncAt,
                     std::string_view locale, const TimeText& time) const;

    // Only the time on the same calendar day as `now`, else the abbreviated date and the time.
    static std::string stamp(Instant instant, Instant now, const Calendar& calendar,
                             std::string_view locale);
    // The count in the locale's integer format, grouping separators included.
    static std::string count(std::int64_t value, std::string_view locale);

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;

private:
    SyncStatus(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_ = Kind::off;
    std::string reason_;
};

}  // namespace quib
