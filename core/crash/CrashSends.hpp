#pragma once
// The record of reports the service accepted from this machine, kept in the shared settings
// store: when the last five went, for the daily limit, and which crashes were reported, so
// none is sent twice. The app's sends and the tool's share it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlistValue.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

struct CrashSends {
    std::vector<Instant> times;          // oldest first
    std::vector<std::string> incidents;  // upper case, oldest first

    static constexpr std::string_view storeKey = "crashReportSends";
    static constexpr int mostPerDay = 5;
    static constexpr std::chrono::seconds day{86'400};
    static constexpr std::size_t keptIncidents = 200;

    CrashSends() = default;
    CrashSends(std::vector<Instant> sentTimes, std::vector<std::string> sentIncidents);
    // The stored record; a value of the wrong shape reads as empty or partial.
    static CrashSends in(const UserDefaults& store);
    static CrashSends fromValue(const std::optional<PlistValue>& value);

    // Sends in the 24 hours before `now` (a time after it, from a clock set back, counts).
    int sentInLastDay(Instant now) const;
    bool hasRoom(Instant now) const { return sentInLastDay(now) < mostPerDay; }
    bool hasSent(std::string_view incident) const;
    CrashSends sending(const std::optional<std::string>& incident, Instant at) const;

    PlistValue value() const;
    void write(UserDefaults& store) const;
    // One more accepted send, applied to the record as it stands in the store under the
    // store's lock, so a send of another process at the same moment is kept too.
    static void record(UserDefaults& store, const std::optional<std::string>& incident, Instant at);

    friend bool operator==(const CrashSends&, const CrashSends&) = default;
};

// ASCII upper case: incident ids are hexadecimal UUID texts.
std::string upperIncident(std::string_view incident);

}  // namespace quib
