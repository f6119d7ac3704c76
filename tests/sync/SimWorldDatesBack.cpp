// A key folder's date put back, as tools that copy a folder's date with its contents leave it:
// rsync -a run both ways to keep two copies in step, cp -a, a backup put back. The folder
// holds its newest files and shows a date it had before they came, one a Mac may have listed
// it under. A disk notes that change of date in the folder's change time, which no one can set;
// a share that keeps no change time of its own (sshfs shows the modification time for both)
// gives the Macs nothing but the date put back, and only the listing each Mac makes of every
// key folder once a day finds what came. Whether this run's folder keeps change times is drawn
// once, and every draw comes from a stream of its own, so that a run without the fault goes
// exactly as it did before.
//
// The change time every folder path reads comes from here too, fault or not: the disk's own is
// the real clock's, which a run cannot replay, so a folder's change time is the world's time
// (a file server's clock) when a change of it was first seen, cut to the granule of coarse file
// times; the disk's own only tells whether it changed since.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "SimWorld.hpp"
#include "support/SplitMix.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;

// How many distinct dates of each key folder are remembered to put one of them back.
constexpr std::size_t rememberedDates = 8;

bool isKeyFolderName(const std::string& name) {
    const auto id = Uuid::parse(name);
    return id && id->text() == name;
}

// The key folders of one Mac's view of the folder, in name order.
std::vector<fs::path> keyFoldersIn(const fs::path& view) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(view, error), end; !error && it != end; it.increment(error)) {
        if (isKeyFolderName(it->path().filename().string()) &&
            it->symlink_status(error).type() == fs::file_type::directory) {
            folders.push_back(it->path());
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::optional<std::int64_t> modifiedNanoseconds(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::uint64_t SimWorld::dateBackBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(dateBackState_) % bound;
}

bool SimWorld::keepsNoChangeTimes() {
    if (!changeTimesDrawn_) {
        // Drawn apart from the fault's stream, so that it is the same whenever first asked.
        changeTimesDrawn_ = true;
        std::uint64_t draw = seed_ ^ 0xBF58476D1CE4E5B9ULL;
        noChangeTimes_ = options_.folderFaults.dateBack > 0 && nextSplitMix(draw) % 3 == 0;
    }
    return noChangeTimes_;
}

double SimWorld::changeTimeOf(const fs::path& folder, double modified, double onDisk) {
    if (keepsNoChangeTimes()) return modified;
    auto [known, added] = changeTimes_.try_emplace(folder.lexically_normal());
    if (added || known->second.first != onDisk) {
        std::int64_t milliseconds = now_.time_since_epoch().count();
        if (options_.coarseSeconds > 0) {
            const std::int64_t granule = std::int64_t(options_.coarseSeconds) * 1000;
            milliseconds -= ((milliseconds % granule) + granule) % granule;
        }
        known->second = {onDisk, double(milliseconds) / 1000.0};
    }
    return known->second.second;
}

void SimWorld::noteKeyFolderDates(const fs::path& view) {
    if (options_.transport != SimTransport::folder || options_.folderFaults.dateBack <= 0) return;
    for (const fs::path& folder : keyFoldersIn(view)) {
        const std::optional<std::int64_t> date = modifiedNanoseconds(folder);
        if (!date) continue;
        std::set<std::int64_t>& seen = keyFolderDates_[folder];
        seen.insert(*date);
        if (seen.size() > rememberedDates) seen.erase(seen.begin());
    }
}

std::vector<fs::path> SimWorld::dateBackViews() const {
    // What a Mac's own tool copying its copy leaves; the sync client carries files only.
    if (!options_.replicas) return {shared_};
    std::vector<fs::path> views;
    for (const Machine& machine : machines_) views.push_back(machine.copy);
    return views;
}

bool SimWorld::setKeyFolderDate(const fs::path& folder, std::int64_t date) {
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(date / 1'000'000'000), long(date % 1'000'000'000)}};
    if (::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return false;
    ++report_.datesPutBack;
    if (keepsNoChangeTimes()) {
        ++report_.datesPutBackHidden;
        datePutBackUnseen_ = true;
    }
    return true;
}

void SimWorld::putADateBack() {
    const int chance = std::max(options_.folderFaults.dateBack, 0);
    if (options_.transport != SimTransport::folder || chance == 0) return;
    const std::vector<fs::path> views = dateBackViews();
    if (dateBackBelow(1000) >= static_cast<std::uint64_t>(chance)) return;
    const fs::path& view = views[dateBackBelow(views.size())];
    // Only a folder that showed an earlier date can be given it back.
    std::vector<std::pair<fs::path, std::int64_t>> candidates;
    for (const fs::path& folder : keyFoldersIn(view)) {
        const std::optional<std::int64_t> now = modifiedNanoseconds(folder);
        const auto seen = keyFolderDates_.find(folder);
        if (!now || seen == keyFolderDates_.end()) continue;
        const auto earlier = seen->second.lower_bound(*now);
        if (earlier == seen->second.begin()) continue;
        candidates.emplace_back(folder, *std::prev(earlier));
    }
    if (candidates.empty()) return;
    const auto& [folder, date] = candidates[dateBackBelow(candidates.size())];
    if (!setKeyFolderDate(folder, date)) return;
    const std::string where = view == shared_ ? "the folder" : view.filename().string();
    step(where + ": the date of " + folder.filename().string() +
         "/ is put back to one it had before its newest files came" +
         (keepsNoChangeTimes() ? ", and the share shows no change time of its own" : ""));
}

void SimWorld::putDatesBackBeforeARound() {
    if (options_.transport != SimTransport::folder || options_.folderFaults.dateBack <= 0) return;
    const std::vector<fs::path> views = dateBackViews();
    // The tool that keeps the copies goes on after the faults stop, as it is how the folder
    // is kept: every key folder that gained files since the round before shows that round's
    // date again.
    for (const fs::path& view : views) {
        for (const fs::path& folder : keyFoldersIn(view)) {
            const std::optional<std::int64_t> now = modifiedNanoseconds(folder);
            if (!now) continue;
            const auto [was, first] = roundDates_.try_emplace(folder, *now);
            if (first || *now <= was->second) {
                was->second = *now;
                continue;
            }
            if (!setKeyFolderDate(folder, was->second)) continue;
            const std::string where = view == shared_ ? "the folder" : view.filename().string();
            step(where + ": the date of " + folder.filename().string() +
                 "/ is put back to the one it had a round before");
        }
    }
}

bool SimWorld::waitADayForDatesPutBack() {
    if (!std::exchange(datePutBackUnseen_, false)) return false;
    now_ += std::chrono::hours(25);
    step("a day passes, in which every Mac lists each key folder in full");
    return true;
}

}  // namespace quib::testing
