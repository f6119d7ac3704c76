#pragma once
// How the app offers a report once after it crashed: each launch records, per copy of the
// app, its process id and launch time, and gets back the record of the launch before; a crash
// log of exactly that process is the one to offer. Offered crashes are remembered, so none is
// offered twice, and the crash list shows them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/CrashLog.hpp"
#include "crash/CrashLogs.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

struct CrashWatch {
    std::string folder;
    std::optional<std::int64_t> pid;
    std::optional<Instant> launchedAt;
    std::vector<std::string> offered;  // upper case, oldest first

    static constexpr std::string_view storeKey = "crashReportWatch";
    static constexpr std::size_t keptOffers = 20;
    static constexpr std::size_t keptFolders = 10;
    static constexpr std::chrono::seconds launchSlack{2};
    static constexpr std::chrono::seconds lookAgainAfter{60};

    CrashWatch() = default;
    CrashWatch(std::optional<std::int64_t> launchPid, std::optional<Instant> launchTime,
               std::vector<std::string> offeredIds, std::string copyFolder);
    // The folder's watch as stored; values of the wrong shape read as absent.
    static CrashWatch in(const UserDefaults& store, std::string_view folder);

    // This folder's launch record and the offered list, the other folders' records kept (the
    // ten launched last).
    void write(UserDefaults& store) const;
    bool hasOffered(std::string_view incident) const;
    CrashWatch offering(std::string_view incident) const;

    static void markOffered(std::string_view incident, UserDefaults& store,
                            std::string_view folder);
    // The previous watch of the folder; records this launch.
    static CrashWatch launched(std::int64_t launchPid, Instant at, UserDefaults& store,
                               std::string_view folder);
    struct Launch;
    static Launch atLaunch(std::int64_t launchPid, Instant launchTime, UserDefaults& store,
                           const CrashLogs& logs, std::string_view folder);

    // The first log of the app's bundle from the recorded process and launch, not offered yet.
    std::optional<CrashLog> crashToOffer(const std::vector<CrashLog>& logs,
                                         std::string_view bundleID) const;

    friend bool operator==(const CrashWatch&, const CrashWatch&) = default;
};

// What a launch finds: the watch of the launch before it, and the crash to offer.
struct CrashWatch::Launch {
    CrashWatch previous;
    std::optional<CrashLog> crash;
};

}  // namespace quib
