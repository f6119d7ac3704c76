/*
 * Keeps, under one store key, a launch record for each folder and a single list of offered crash
 * ids that the folders share. At launch, atLaunch has launched read the old watch and overwrite it
 * with the current process, then matches the logs against the old one. Finding a crash does not
 * mark it as offered: that takes a separate call to markOffered, and until then hasOffered stays
 * false for it.
 */
#include "crash/CrashWatch.hpp"

#include <algorithm>

#include "crash/CrashSends.hpp"

namespace quib {

namespace {

// Nanoseconds from one moment to the other, either way round.
long double nanosecondsApart(const CrashTime& a, const CrashTime& b) {
    // Seconds are subtracted as integers first, so large epoch counts do not round the nanoseconds
    // away. 10 s + 100,000,000 ns against 9 s + 900,000,000 ns gives 1e9 - 8e8, or 0.2 s.
    const long double apart = static_cast<long double>(a.seconds - b.seconds) * 1e9L +
                              static_cast<long double>(a.nanoseconds - b.nanoseconds);
    return apart < 0 ? -apart : apart;
}

}  // namespace

CrashWatch::CrashWatch(std::optional<std::int64_t> launchPid, std::optional<Instant> launchTime,
                       std::vector<std::string> offeredIds, std::string copyFolder)
    : folder(std::move(copyFolder)),
      pid(launchPid),
      launchedAt(launchTime),
      offered(std::move(offeredIds)) {}

CrashWatch CrashWatch::in(const UserDefaults& store, std::string_view folderName) {
    CrashWatch watch;
    watch.folder = std::string(folderName);
    const auto value = store.object(storeKey);
    const PlistValue::Dictionary* stored = value ? value->asDictionary() : nullptr;
    if (!stored) return watch;
    if (const auto runs = stored->find("runs"); runs != stored->end()) {
        if (const auto* folders = runs->second.asDictionary()) {
            if (const auto run = folders->find(folderName); run != folders->end()) {
                if (const auto* record = run->second.asDictionary()) {
                    // Each field is read on its own; if either is absent or of the wrong type it
                    // stays empty, and crashToOffer then finds nothing.
                    if (const auto found = record->find("pid"); found != record->end()) {
                        if (const auto* number = found->second.asInt()) watch.pid = *number;
                    }
                    if (const auto found = record->find("launchedAt"); found != record->end()) {
                        if (const auto* date = found->second.asDate()) watch.launchedAt = *date;
                    }
                }
            }
        }
    }
    // Read even when the folder has no run yet, so a crash offered by one copy of the app is known
    // to the others.
    if (const auto offers = stored->find("offered"); offers != stored->end()) {
        if (const auto* array = offers->second.asArray()) {
            for (const auto& element : *array) {
                if (const auto* text = element.asString()) watch.offered.push_back(*text);
            }
        }
    }
    // The oldest ids stand first and are the ones cut: of 23, the first three go.
    if (watch.offered.size() > keptOffers) {
        watch.offered.erase(watch.offered.begin(),
                            watch.offered.end() - static_cast<long>(keptOffers));
    }
    return watch;
}

void CrashWatch::write(UserDefaults& store) const {
    // Read, changed and written in one step of the store, so the other folders' records and
    // keys written meanwhile by another process stay.
    store.update([&](PlistValue::Dictionary& values) {
        // The other folders' records only. This folder's is left out because it is built anew
        // below, and entries that are no dictionaries are dropped.
        std::vector<std::pair<std::string, PlistValue::Dictionary>> runs;
        if (const auto found = values.find(storeKey); found != values.end()) {
            if (const auto* stored = found->second.asDictionary()) {
                if (const auto storedRuns = stored->find("runs"); storedRuns != stored->end()) {
                    if (const auto* folders = storedRuns->second.asDictionary()) {
                        for (const auto& [name, record] : *folders) {
                            const auto* fields = record.asDictionary();
                            if (fields && name != folder) runs.emplace_back(name, *fields);
                        }
                    }
                }
            }
        }
        // Nine places are for the others; the tenth belongs to this folder, which is added below
        // whatever its launch time.
        if (runs.size() > keptFolders - 1) {
            const auto launched = [](const PlistValue::Dictionary& record) {
                if (const auto found = record.find("launchedAt"); found != record.end()) {
                    if (const auto* date = found->second.asDate()) return *date;
                }
                // A record without a usable launch time counts as the oldest, so it is among the
                // first to be cut.
                return Instant::min();
            };
            // Newest launch first, so the resize drops the oldest. Records with equal times keep
            // the order they had.
            std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
                return launched(a.second) > launched(b.second);
            });
            runs.resize(keptFolders - 1);
        }
        PlistValue::Dictionary record;
        // An empty field is written as no key at all, which `in` reads back as empty.
        if (pid) record["pid"] = PlistValue::integer(*pid);
        if (launchedAt) record["launchedAt"] = PlistValue::date(*launchedAt);
        PlistValue::Dictionary folders;
        for (auto& [name, fields] : runs) folders[name] = PlistValue::dictionary(std::move(fields));
        folders[folder] = PlistValue::dictionary(std::move(record));
        PlistValue::Array offers;
        // The stored list is replaced by this object's, so a watch to be written should start from
        // `in`, as markOffered and launched do, or earlier ids are lost.
        const std::size_t first = offered.size() > keptOffers ? offered.size() - keptOffers : 0;
        for (std::size_t i = first; i < offered.size(); ++i) {
            offers.push_back(PlistValue::string(offered[i]));
        }
        values[std::string(storeKey)] =
            PlistValue::dictionary({{"runs", PlistValue::dictionary(std::move(folders))},
                                    {"offered", PlistValue::array(std::move(offers))}});
    });
}

bool CrashWatch::hasOffered(std::string_view incident) const {
    const std::string upper = upperIncident(incident);
    // Only the argument is upper-cased here; the list has to hold upper case already, which
    // offering sees to.
    return std::find(offered.begin(), offered.end(), upper) != offered.end();
}

CrashWatch CrashWatch::offering(std::string_view incident) const {
    CrashWatch next = *this;
    std::string upper = upperIncident(incident);
    // An id offered before is not added again and keeps its place, so it does not push another one
    // out.
    if (!hasOffered(upper)) next.offered.push_back(std::move(upper));
    if (next.offered.size() > keptOffers) {
        next.offered.erase(next.offered.begin(),
                           next.offered.end() - static_cast<long>(keptOffers));
    }
    return next;
}

void CrashWatch::markOffered(std::string_view incident, UserDefaults& store,
                             std::string_view folderName) {
    // Starting from the stored watch keeps the folder's process id and launch time, which write
    // would otherwise clear.
    in(store, folderName).offering(incident).write(store);
}

CrashWatch CrashWatch::launched(std::int64_t launchPid, Instant at, UserDefaults& store,
                                std::string_view folderName) {
    // Must be read before the write below, which overwrites the folder's record; the returned
    // value then holds what is known of the launch before.
    CrashWatch previous = in(store, folderName);
    CrashWatch(launchPid, at, previous.offered, std::string(folderName)).write(store);
    return previous;
}

CrashWatch::Launch CrashWatch::atLaunch(std::int64_t launchPid, Instant launchTime,
                                        UserDefaults& store, const CrashLogs& logs,
                                        std::string_view folderName) {
    Launch launch;
    launch.previous = launched(launchPid, launchTime, store, folderName);
    // Asks the previous watch, not the one just stored, which names the process now running.
    launch.crash = launch.previous.crashToOffer(logs.all(), logs.bundleID);
    return launch;
}

std::optional<CrashLog> CrashWatch::crashToOffer(const std::vector<CrashLog>& logs,
                                                 std::string_view bundleID) const {
    if (!pid || !launchedAt) return std::nullopt;
    for (const CrashLog& log : logs) {
        if (log.appName() != "Quib") continue;
        if (log.bundleID() != std::optional<std::string>(bundleID)) continue;
        if (log.pid() != pid) continue;
        if (hasOffered(log.incident())) continue;
        // Without a launch time in the log the process cannot be told from another with the same
        // id, so the log is passed over.
        const auto launch = log.procLaunch();
        if (!launch) continue;
        // In the log's own precision, finer than the recorded instant's milliseconds.
        const long double slack = static_cast<long double>(launchSlack.count()) * 1e9L;
        // The system reuses process ids, so the launch times must agree as well. Exactly 2 s apart
        // still matches; 2.1 s does not.
        if (nanosecondsApart(*launch, CrashTime::fromInstant(*launchedAt)) > slack) continue;
        // The first match wins, so the order of `logs` decides between several.
        return log;
    }
    return std::nullopt;
}

}  // namespace quib
