#include "app/UpdateService.hpp"

#include <cmath>
#include <utility>

#include "app/UpdateFeed.hpp"
#include "app/UpdateSettings.hpp"

namespace quib {

std::optional<std::string> UpdateService::CheckAnswer::word() const {
    switch (kind) {
        case Case::checked:
            return "checked";
        case Case::waiting:
            return "waiting";
        case Case::declined:
            return "declined";
        case Case::timedOut:
            return "timed-out";
        case Case::appQuit:
            return "app-quit";
        case Case::noApp:
            return std::nullopt;
    }
    return std::nullopt;
}

UpdateService::UpdateService(UserDefaults storeGiven, std::optional<std::filesystem::path> suite,
                             std::string versionGiven, std::int64_t build, Poster poster,
                             AppTest appTest, Clock clockGiven, Sleep sleepGiven, double interval)
    : store(std::move(storeGiven)),
      version(std::move(versionGiven)),
      runningBuild(build),
      post(std::move(poster)),
      isAppRunning(std::move(appTest)),
      clock(std::move(clockGiven)),
      sleep(std::move(sleepGiven)),
      pollInterval(interval),
      suiteFile(std::move(suite)) {}

UpdateStatus UpdateService::readAfresh() const {
    if (suiteFile) {
        try {
            const PlistFile::Contents contents = PlistFile(*suiteFile).read();
            if (contents.stamp) {
                const auto found = contents.dictionary.find(UpdateStatus::storeKey);
                if (found == contents.dictionary.end() || !found->second.asDictionary()) {
                    return UpdateStatus::never();
                }
                return UpdateStatus::fromFields(*found->second.asDictionary());
            }
        } catch (...) {
            // A file that cannot be read or is no dictionary: the store answers instead.
        }
    }
    // A handle to the same store: the next read goes to its file again, which a run that
    // reads its preferences once would not do on its own.
    UserDefaults handle = store;
    handle.reload();
    return UpdateStatus::in(handle);
}

UpdateStatus UpdateService::readStatus() const {
    const std::optional<std::filesystem::path> path = suiteFile ? suiteFile : store.filePath();
    // Without a file there is no version to compare: read every time.
    if (!path) return readAfresh();
    const std::optional<PlistFile::Stamp> stamp = PlistFile(*path).stamp();
    std::optional<LastRead>& last = *lastRead_;
    if (last && last->path == path && last->stamp == stamp) return last->status;
    // The stamp is taken before the read: a write between the two is read now and read
    // again at the next poll, never missed.
    UpdateStatus status = readAfresh();
    last = LastRead{path, stamp, status};
    return status;
}

UpdateService::Report UpdateService::report() const {
    return Report{version, runningBuild, UpdateFeed::address(), UpdateSettings::stored(store),
                  readStatus().current(runningBuild)};
}

UpdateService::Report UpdateService::status() const {
    return report();
}

UpdateService::CheckAnswer UpdateService::requestCheck(const std::filesystem::path& dataDir,
                                                       double wait) const {
    using Case = CheckAnswer::Case;
    if (!isAppRunning(dataDir)) return {Case::noApp, std::nullopt, {}};
    const UpdateStatus before = readStatus();
    post(dataDir);
    const double seconds = std::isfinite(wait) && wait > 0 ? wait : 0;
    const Instant deadline = clock() + Milliseconds{std::llround(seconds * 1000)};
    const auto moved = [](const std::optional<Instant>& now, const std::optional<Instant>& then) {
        return now && now != then;
    };
    for (;;) {
        const UpdateStatus after = readStatus();
        if (moved(after.lastCheckedAt, before.lastCheckedAt)) return {Case::checked, report(), {}};
        if (moved(after.heldAnswerAt, before.heldAnswerAt)) return {Case::waiting, report(), {}};
        if (moved(after.declinedAt, before.declinedAt)) {
            std::string reason = after.declinedReason.value_or("The Quib app could not check now.");
            return {Case::declined, report(), std::move(reason)};
        }
        if (!isAppRunning(dataDir)) return {Case::appQuit, report(), {}};
        if (!(clock() < deadline)) return {Case::timedOut, report(), {}};
        sleep(pollInterval);
    }
}

}  // namespace quib
