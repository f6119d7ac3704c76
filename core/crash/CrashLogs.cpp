/*
 * Gathers this program's crash logs from a list of folders, each incident once and the latest
 * first. all() lists names, opens only those that look right, keeps logs whose contents isQuibs()
 * accepts, then drops repeats and sorts. The order of the folders matters, since the first copy of
 * an incident wins.
 */
#include "crash/CrashLogs.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace quib {

namespace {

// The entries' names alone: no entry is looked at, let alone opened, before its name passes.
std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    // A folder that is missing or cannot be opened counts as empty, so the others are still
    // scanned.
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

CrashLogs::CrashLogs(std::vector<std::filesystem::path> scanned, std::string bundle)
    : folders(std::move(scanned)), bundleID(std::move(bundle)) {}

std::filesystem::path CrashLogs::reportsFolder(const std::filesystem::path& home) {
    return home / "Library" / "Logs" / "DiagnosticReports";
}

CrashLogs CrashLogs::forEnvironment(const Environment& environment,
                                    std::optional<std::string> bundle) {
    std::vector<std::filesystem::path> scanned;
    // Without a home folder nothing is scanned and all() returns an empty list.
    if (const auto home = homeFolder(environment)) {
        const auto reports = reportsFolder(*home);
        scanned = {reports, reports / "Retired"};
    }
    return CrashLogs(std::move(scanned),
                     bundle ? std::move(*bundle) : std::string(defaultBundleID));
}

bool CrashLogs::isCandidateName(std::string_view name) {
    return (name.starts_with("Quib-") || name.starts_with("quib-cli-")) && name.ends_with(".ips");
}

// The tool is known by its name alone; the app must also carry the expected bundle id, so another
// app named "Quib" is left out.
bool CrashLogs::isQuibs(const CrashLog& log) const {
    const std::string app = log.appName();
    if (app == "quib-cli") return true;
    if (app != "Quib") return false;
    const auto bundle = log.bundleID();
    return bundle && *bundle == bundleID;
}

std::vector<CrashLog> CrashLogs::all() const {
    struct Found {
        CrashLog log;
        std::string incident;
        CrashTime time;
    };
    std::vector<Found> found;
    std::set<std::string, std::less<>> taken;
    for (const auto& folder : folders) {
        auto names = entryNames(folder);
        // readdir promises no order; sorting makes the copy kept among duplicates in a folder the
        // same on each run.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (!isCandidateName(name)) continue;
            auto log = CrashLog::contentsOf(folder / name);
            if (!log || !isQuibs(*log)) continue;
            std::string incident = log->incident();
            // Ids are taken only after a log is accepted, so a rejected file cannot hide a good
            // one with the same incident.
            if (!taken.insert(incident).second) continue;
            // A log without a readable time is still listed.
            const CrashTime time = log->time().value_or(CrashTime::earliest());
            found.push_back({std::move(*log), std::move(incident), time});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Incidents are unique here, so ties in time still get a fixed order.
        if (a.time != b.time) return a.time > b.time;
        return a.incident > b.incident;
    });
    std::vector<CrashLog> logs;
    logs.reserve(found.size());
    for (auto& each : found) logs.push_back(std::move(each.log));
    return logs;
}

}  // namespace quib
