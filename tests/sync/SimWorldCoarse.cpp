// The shared folder on a file system that keeps modification times to the whole second or to
// two seconds, as ext3, ext4 with small inodes, sshfs, many network shares and FAT keep them.
// Before every pass, each file and folder changed since the last look takes the folder's own
// time (the simulated world's clock, as a file server's), cut to the granule; a time the
// simulation set itself (the writer's clock, kept as sync clients keep the origin's) is cut
// to the granule as it stands. Steps then often follow within one granule, as passes started
// back to back do, so that a folder changed again soon after a Mac listed it keeps the date
// that Mac saw. The draws come from a stream of their own.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <system_error>

#include "SimWorld.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;

std::uint64_t coarseMix(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t SimWorld::coarseBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : coarseMix(coarseState_) % bound;
}

std::chrono::milliseconds SimWorld::stepPause() {
    const bool coarse = options_.transport == SimTransport::folder && options_.coarseSeconds > 0;
    // Three steps in four come within half a second of the one before.
    if (coarse && coarseBelow(4) != 0) {
        return std::chrono::milliseconds(static_cast<std::int64_t>(coarseBelow(500)));
    }
    return std::chrono::seconds(1 + below(20));
}

void SimWorld::coarsenFolderTimes() {
    if (options_.transport != SimTransport::folder || options_.coarseSeconds <= 0) return;
    const std::int64_t granule = options_.coarseSeconds;
    const auto cut = [granule](std::int64_t seconds) {
        return seconds - ((seconds % granule) + granule) % granule;
    };
    const std::int64_t world = cut(std::chrono::floor<std::chrono::seconds>(now_.time_since_epoch())
                                       .count());
    const auto look = [&](const fs::path& path) {
        struct stat info {};
        // A link keeps its own time; nothing reads it.
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
        const std::pair<std::int64_t, std::int64_t> found{info.st_mtim.tv_sec,
                                                          info.st_mtim.tv_nsec};
        const auto last = coarseTimes_.find(path);
        if (last != coarseTimes_.end() && last->second == found) return;
        // Whole seconds: a time the simulation set. Any other: the disk's own stamp of a change.
        const std::int64_t kept = found.second == 0 ? cut(found.first) : world;
        if (last != coarseTimes_.end() && last->second.first == kept) ++report_.hiddenChanges;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(kept), 0}};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return;
        coarseTimes_[path] = {kept, 0};
    };
    look(shared_);
    std::error_code error;
    for (fs::recursive_directory_iterator it(shared_, error), end; !error && it != end;
         it.increment(error)) {
        look(it->path());
    }
}

}  // namespace quib::testing
