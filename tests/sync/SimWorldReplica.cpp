// Each simulated Mac on a copy of the shared folder of its own, as a sync client keeps one:
// what changed on either side goes to the other after seeded delays, name by name in any
// order, with the time the file had where it was made. A name made or changed on both sides
// since the client last saw them alike keeps the shared folder's file, and the Mac's own
// becomes a conflict copy beside it, named as clients name theirs, which then goes up like
// any new file; the path's identity file is one such name when two Macs start their empty
// copies apart. The shared folder itself is the client's server: the faults that plant or
// damage files do it there, and the client brings them down. Links, pipes and other such
// entries are never carried. Everything random comes from a stream of its own, so that a
// run without copies goes exactly as before.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "SimWorld.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "support/Instant.hpp"
#include "support/SplitMix.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathSyncLeave.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;

using Version = std::pair<std::int64_t, std::int64_t>;  // size, modification time in ns

// A regular file's version; none for anything else or nothing at all.
std::optional<Version> versionOf(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Version{std::int64_t(info.st_size),
                   std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The regular files below `folder` by their path below it; links are not followed.
void filesBelow(const fs::path& folder, std::set<std::string>& names) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::regular) {
            names.insert(it->path().lexically_relative(folder).string());
        }
    }
}

// Whether every folder on the way to `relative` below `root` is a real folder or not there.
bool placeable(const fs::path& root, const std::string& relative) {
    fs::path at = root;
    const fs::path parent = fs::path(relative).parent_path();
    for (const fs::path& part : parent) {
        at /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (status.type() == fs::file_type::not_found) return true;
        if (status.type() != fs::file_type::directory) return false;
    }
    const fs::file_status target = fs::symlink_status(root / relative);
    return target.type() == fs::file_type::not_found || target.type() == fs::file_type::regular;
}

// Copies the file's bytes and its times; false when either side is no place for it.
bool carry(const fs::path& fromRoot, const fs::path& toRoot, const std::string& relative) {
    if (!placeable(toRoot, relative)) return false;
    const fs::path from = fromRoot / relative;
    const fs::path to = toRoot / relative;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// Whether the file under `relative` holds the same bytes in `copy` as in the shared folder.
bool sameBytes(const fs::path& copy, const fs::path& shared, const std::string& relative) {
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    return bytesOf(copy / relative) == bytesOf(shared / relative);
}

// "name (macN's conflicted copy yyyy-mm-dd).ext", as clients name their copies.
std::string conflictName(const std::string& relative, int machine, Instant now) {
    const fs::path path(relative);
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(stem.size());
    const std::string copy = stem + " (mac" + std::to_string(machine) + "'s conflicted copy " +
                             storedInstantText(now).substr(0, 10) + ")" + extension;
    return (path.parent_path() / copy).string();
}

}  // namespace

std::uint64_t SimWorld::replicaBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(replicaState_) % bound;
}

const fs::path& SimWorld::folderOf(int machine) const {
    const Machine& mac = machines_.at(static_cast<std::size_t>(machine));
    return mac.copy.empty() ? shared_ : mac.copy;
}

bool SimWorld::replicateName(int index, const std::string& relative) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::optional<Version> mine = versionOf(machine.copy / relative);
    const std::optional<Version> shared = versionOf(shared_ / relative);
    const auto found = machine.agreed.find(relative);
    const std::optional<Version> agreed =
        found == machine.agreed.end() ? std::nullopt : std::optional<Version>(found->second);
    const auto agree = [&](const std::optional<Version>& version) {
        if (version) {
            machine.agreed[relative] = *version;
        } else {
            machine.agreed.erase(relative);
        }
    };
    // Alike by size and time is alike only where the client saw the file so before: two
    // starts made in one second are the same size and time and still two files, which a
    // client tells apart by their contents.
    if (mine == shared && (mine == agreed || !mine || sameBytes(machine.copy, shared_, relative))) {
        agree(mine);
        return false;
    }
    const std::string name = "mac" + std::to_string(index);
    const bool mineChanged = mine != agreed;
    const bool sharedChanged = shared != agreed;
    std::error_code error;
    if (mineChanged && sharedChanged && mine && shared) {
        // Made or changed on both sides: the shared folder's keeps the name, and this Mac's
        // stands beside it as the client's copy, to go up as a new file.
        const std::string copy = conflictName(relative, index, machineNow(machine));
        if (!placeable(machine.copy, copy) || fs::exists(machine.copy / copy)) return false;
        fs::rename(machine.copy / relative, machine.copy / copy, error);
        if (error || !carry(shared_, machine.copy, relative)) return false;
        agree(shared);
        plantedIds_.insert(copy);
        ++report_.clientCopies;
        ++report_.replicated;
        step("the sync client of " + name + " keeps \"" + relative + "\" from the folder and " +
             name + "'s as \"" + copy + "\"");
        return true;
    }
    // A change on one side only goes to the other; a file removed on one side and changed on
    // the other comes back from where it changed.
    const bool up = mineChanged && (!sharedChanged || mine);
    if (up) {
        if (mine) {
            if (!carry(machine.copy, shared_, relative)) return false;
        } else if (!fs::remove(shared_ / relative, error) || error) {
            return false;
        }
        agree(mine);
    } else {
        if (shared) {
            if (!carry(shared_, machine.copy, relative)) return false;
        } else if (!fs::remove(machine.copy / relative, error) || error) {
            return false;
        }
        agree(shared);
    }
    ++report_.replicated;
    return true;
}

int SimWorld::replicate(int index, int percent) {
    if (awaitsArrival(index)) return 0;
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    std::set<std::string> names;
    filesBelow(machine.copy, names);
    filesBelow(shared_, names);
    for (const auto& [relative, version] : machine.agreed) names.insert(relative);
    std::vector<std::string> order(names.begin(), names.end());
    // Any order: the client carries the names as they come, not as they sort.
    for (std::size_t i = order.size(); i > 1; --i) {
        std::swap(order[i - 1], order[replicaBelow(i)]);
    }
    int moved = 0;
    for (const std::string& relative : order) {
        if (percent < 100 && replicaBelow(100) >= static_cast<std::uint64_t>(percent)) continue;
        if (replicateName(index, relative)) ++moved;
    }
    return moved;
}

void SimWorld::replicateSome() {
    if (!options_.replicas) return;
    for (int i = 0; i < options_.machines; ++i) {
        // A client that is slow now and then: most steps it moves part of what changed.
        if (replicaBelow(100) < 40) replicate(i, static_cast<int>(20 + replicaBelow(80)));
    }
}

bool SimWorld::settleReplicas() {
    if (!options_.replicas) return false;
    bool moved = false;
    for (int round = 0; round < 8; ++round) {
        int now = 0;
        for (int i = 0; i < options_.machines; ++i) now += replicate(i, 100);
        if (now == 0) break;
        moved = true;
    }
    return moved;
}

bool SimWorld::afterReplicaPass(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    if (machine.killed || machine.retired) return false;
    const std::string name = "mac" + std::to_string(index);
    const PathState state =
        machine.app->read([&] { return PathState::read(machine.app->writer()); });
    if (state.lastError && state.lastError->starts_with("Two Macs each started ")) {
        // As the sentence tells the user: sync off, leave, sync on; the next pass joins the
        // folder as it stands.
        noteToldStartedTwice(index);
        PathSync::leave(*machine.app);
        ++report_.startedTwice;
        ++report_.leaves;
        step(name + " started its copy beside another start, leaves and syncs again");
        return true;
    }
    // "Waiting to join: a file in the folder cannot be read; move it away, or forget its Mac
    // if it is gone." A user who sees it for an hour moves away what the status names: a
    // claim whose batch never came, as a Mac that left before it could send the batch
    // again leaves it.
    const bool joined =
        machine.app->read([&] { return PathState::joined(machine.app->writer()); });
    if (joined || state.lastError || !Skipped::anyStopsAJoin(state.skipped)) {
        machine.joinHeldSince.reset();
    } else if (!machine.joinHeldSince) {
        machine.joinHeldSince = machineNow(machine);
    } else if (machineNow(machine) - *machine.joinHeldSince >= std::chrono::hours(1) &&
               moveAsideWhatHoldsTheJoin(index)) {
        machine.joinHeldSince.reset();
        return true;
    }
    // Now and then a user moves aside the identity file of another start that the status
    // lists.
    for (const Skipped& item : state.skipped) {
        if (item.why != Skipped::Why::otherPath || replicaBelow(100) >= 30) continue;
        try {
            MoveAside::perform(*machine.app, pathOf(machine), item.id());
        } catch (const std::exception& error) {
            step(name + "'s user cannot move " + item.id() + " aside: " + error.what());
            continue;
        }
        ++report_.otherStartsSetAside;
        step(name + "'s user moves " + item.id() + " aside");
        return true;
    }
    return false;
}

}  // namespace quib::testing
