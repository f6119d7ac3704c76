// The simulated Macs syncing through one shared folder by full passes: the seeded steps,
// the folder's faults and the checks once they stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "SimWorld.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "model/Project.hpp"
#include "platform/RootedFolder.hpp"
#include "services/DataServices.hpp"
#include "support/SplitMix.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/CompactionGuard.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/RejoinRun.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinWords.hpp"
#include "timers/TimerService.hpp"

namespace quib::testing {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the seam throws where a send dies: no std::exception, so that nothing in the pass
// that handles failures takes it for one.
struct Killed {};

// Keys no simulated Mac writes under, where the hostile entries go.
const std::string plantedKey = "0DDC0DE0-0000-4000-8000-0000000000A1";
const std::string linkedKey = "0DDC0DE0-0000-4000-8000-0000000000A2";
const std::string oversizedKey = "0DDC0DE0-0000-4000-8000-0000000000A3";

FolderPath::Date secondsOf(Instant time) {
    return double(time.time_since_epoch().count()) / 1000.0;
}

void setModified(const fs::path& file, FolderPath::Date seconds) {
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The kind of what stands at `file`, links not followed: "link", "fifo", "folder",
// "file <size>", or "missing".
std::string standing(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return "missing";
    if (S_ISLNK(info.st_mode)) return "link";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISDIR(info.st_mode)) return "folder";
    return "file " + std::to_string(info.st_size);
}

std::string readSmall(const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}


const char* killPointName(int point) {
    switch (point) {
        case 0:
            return "while writing the batch";
        case 1:
            return "after writing the batch";
        case 2:
            return "between the claim and the batch";
        default:
            return "before placing the claim";
    }
}

std::string outcomeLine(const PathSync::Outcome& outcome) {
    std::ostringstream line;
    if (outcome.joined) line << " joined " << ActionSync::Joined::rawValue(*outcome.joined);
    if (outcome.waitingToJoin) line << " waits " << PathSync::rawValue(*outcome.waitingToJoin);
    if (outcome.received) line << " received " << outcome.received;
    if (outcome.waiting) line << " held " << outcome.waiting;
    if (!outcome.refused.empty()) {
        line << " refused " << outcome.refused.size() << " (" << outcome.refused.front().id << " "
             << ActionSync::reasonText(outcome.refused.front().reason) << ")";
    }
    if (outcome.sent) line << " sent " << outcome.sent << " in " << outcome.files;
    if (outcome.setAside) line << " set aside " << outcome.setAside;
    if (outcome.pruned) line << " pruned " << outcome.pruned;
    if (outcome.adopted) line << " adopted";
    if (outcome.folded) line << " folded";
    if (outcome.behind) line << " behind";
    if (!outcome.skipped.empty()) line << " skipped " << outcome.skipped.size();
    if (outcome.refusedAdoption) line << " refused adoption: " << *outcome.refusedAdoption;
    if (outcome.refusedJoin) line << " refused join: " << *outcome.refusedJoin;
    if (outcome.notSent) line << " not sent: " << *outcome.notSent;
    if (!outcome.cuts.empty()) line << " cut " << outcome.cuts.size();
    const std::string text = line.str();
    return text.empty() ? " nothing" : text;
}

}  // namespace

// The batches of a key folder that stand whole, as their claims state them: what a sync
// client copies or a disk later damages is a file that was once written in full.
std::vector<std::filesystem::path> wholeBatches(const std::filesystem::path& keyFolder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> whole;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(keyFolder, error))) return whole;
    for (const auto& entry : fs::directory_iterator(keyFolder, error)) {
        const std::string name = entry.path().filename().string();
        const auto seq = parseClaimName(name);
        if (!seq || !entry.is_regular_file()) continue;
        const auto claim =
            decodeClaim(readSmall(entry.path(), FolderPath::claimReadLimit), *seq, false);
        if (!claim) continue;
        const fs::path batch = keyFolder / claim->batch;
        std::error_code missing;
        if (fs::is_regular_file(fs::symlink_status(batch, missing)) &&
            std::int64_t(fs::file_size(batch, missing)) == claim->length && !missing) {
            whole.push_back(batch);
        }
    }
    std::sort(whole.begin(), whole.end());
    return whole;
}

void SimWorld::step(const std::string& line) {
    const std::string stamped = "[" + storedInstantText(now_) + "] " + line;
    report_.steps.push_back(stamped);
    if (options_.trace) std::fprintf(stderr, "%s\n", stamped.c_str());
}

void SimWorld::openPath(int index) {
    if (options_.transport == SimTransport::cloud) {
        openCloudPath(index);
        return;
    }
    FolderPath::IO io = FolderPath::IO::live(folderOf(index));
    io.now = [this, index] {
        return secondsOf(machineNow(machines_.at(static_cast<std::size_t>(index))));
    };
    io.rename = [this, index](const fs::path& from, const fs::path& to) {
        return renameOrDie(index, from, to);
    };
    // The Mac's sync client hands it the old copy of a claim it keeps, with the old copy's
    // time, while that claim's name stands; every other Mac sees the file as it stands.
    const auto read = io.read;
    io.read = [this, index, read](const fs::path& file) {
        Machine& machine = machines_.at(static_cast<std::size_t>(index));
        if (const auto kept = machine.staleClaims.find(file.lexically_normal());
            kept != machine.staleClaims.end()) {
            std::error_code error;
            if (fs::is_regular_file(fs::symlink_status(file, error))) return kept->second.first;
            machine.staleClaims.erase(kept);
        }
        return read(file);
    };
    io.dated = [this, index](const fs::path& file, FolderPath::Date onDisk) {
        const Machine& machine = machines_.at(static_cast<std::size_t>(index));
        if (machine.staleClaims.empty()) return onDisk;
        const auto kept = machine.staleClaims.find(file.lexically_normal());
        return kept != machine.staleClaims.end() ? kept->second.second : onDisk;
    };
    // Change times as the world's file system keeps them, which a run replays.
    io.changed = [this](const fs::path& folder, FolderPath::Date modified, FolderPath::Date onDisk) {
        return changeTimeOf(folder, modified, onDisk);
    };
    const auto link = io.link;
    io.link = [this, index, link](const fs::path& from, const fs::path& to) {
        if (machines_.at(static_cast<std::size_t>(index)).killed) throw Killed{};
        return link(from, to);
    };
    machines_.at(static_cast<std::size_t>(index)).path =
        std::make_unique<FolderPath>(folderOf(index), std::move(io), root_ / "home");
}

int SimWorld::renameOrDie(int index, const fs::path& from, const fs::path& to) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    // A dead process does nothing more on the disk.
    if (machine.killed) throw Killed{};
    const std::string name = to.filename().string();
    const bool batch = parseBatchName(name).has_value();
    const bool claim = parseClaimName(name).has_value();
    const auto live = FolderPath::IO::live(folderOf(index));
    // The temporary file a killed placing leaves is never listed, and the first pass of any
    // Mac an hour on removes it.
    const auto leaveTemporary = [&] {
        if (const auto relative = RootedFolder::below(folderOf(index), from)) {
            plantedIds_.insert(*relative);
        }
        temporaries_[from] = machineNow(machine);
    };
    auto die = [&] {
        machine.killed = true;
        machine.kill.reset();
        leaveTemporary();
        // Nothing the pass still tries to record reaches the database.
        machine.app->writer().execute("PRAGMA query_only = 1");
        // What a killed placing leaves carries the time it was written at.
        setModified(from, secondsOf(machineNow(machine)));
        throw Killed{};
    };
    if (machine.kill && (batch || claim)) {
        switch (*machine.kill) {
            case KillPoint::writingBatch:
                if (batch) {
                    std::error_code ignored;
                    const auto size = fs::file_size(from, ignored);
                    if (!ignored) fs::resize_file(from, size / 2, ignored);
                    die();
                }
                break;
            case KillPoint::afterBatchWritten:
                if (batch) die();
                break;
            case KillPoint::afterClaim:
                if (claim) {
                    const int error = live.rename(from, to);
                    if (error != 0) return error;
                    setModified(to, secondsOf(machineNow(machine)));
                    noteClaimPlaced(index, to);
                    leaveTemporary();
                    machine.killed = true;
                    machine.kill.reset();
                    machine.app->writer().execute("PRAGMA query_only = 1");
                    throw Killed{};
                }
                break;
            case KillPoint::beforeClaim:
                if (claim) die();
                break;
        }
    }
    const int error = live.rename(from, to);
    // The folder's files carry the simulated time, as the other Macs' clocks read it.
    if (error == 0) setModified(to, secondsOf(machineNow(machine)));
    if (error == 0 && claim) noteClaimPlaced(index, to);
    return error;
}

std::uint64_t SimWorld::staleBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(staleState_) % bound;
}

void SimWorld::noteClaimPlaced(int index, const fs::path& placed) {
    const fs::path at = placed.lexically_normal();
    const std::string bytes = readSmall(at, FolderPath::claimReadLimit);
    const double written = secondsOf(machineNow(machines_.at(static_cast<std::size_t>(index))));
    const auto was = placedClaims_.find(at);
    if (was != placedClaims_.end() && was->second.first != bytes &&
        staleBelow(100) < static_cast<std::uint64_t>(
                              std::max(options_.folderFaults.staleClaimCopy, 0))) {
        std::vector<int> others;
        for (int i = 0; i < options_.machines; ++i) {
            if (i != index && syncing(static_cast<std::size_t>(i))) others.push_back(i);
        }
        if (!others.empty()) {
            const int other = others[staleBelow(others.size())];
            Machine& keeper = machines_.at(static_cast<std::size_t>(other));
            // The keeper's own view of the claim's place: through a copy of the folder, its
            // copy's. The copy it keeps carries the old claim's time, for that Mac alone.
            const auto below = RootedFolder::below(folderOf(index), at);
            const fs::path kept = below ? (folderOf(other) / *below).lexically_normal() : at;
            if (keeper.staleClaims.emplace(kept, was->second).second) {
                ++report_.staleClaims;
                step("mac" + std::to_string(other) + "'s sync client keeps the old copy of " +
                     (below ? *below : at.lexically_relative(shared_).string()));
            }
        }
    }
    placedClaims_[at] = {bytes, written};
}

void SimWorld::restart(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    machine.path.reset();
    machine.app.reset();
    machine.app = open(index, false);
    machine.killed = false;
    // The skew is the Mac's clock, which a restart keeps.
    MachineIdentity::setClockSkew(machine.app->writer(), machine.skewSeconds);
    openPath(index);
    ++report_.restarts;
}

void SimWorld::noteOwnActions(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    Database& db = machine.app->writer();
    // A merging first join writes this Mac's history again as the actions the log lacks:
    // what it wrote before stands in them, so only actions written since count.
    if (!PathState::joined(db)) return;
    const std::string key = MachineIdentity::machineOf(db);
    for (const Row& row :
         db.query("SELECT hex(target) AS target FROM action WHERE machine = ? AND seq > ? AND op = "
                  "'delete'",
                  {key, machine.ownSeen})) {
        deleted_.insert(row.text("target"));
    }
    for (const Row& row :
         db.query("SELECT hex(s.target) AS cut, json_extract(s.fields, '$.endedAt') AS end, "
                  "hex(i.target) AS half, i.machine AS writer, i.seq AS seq, i.seen AS seen FROM "
                  "action i JOIN action s ON s.grp = i.grp AND s.tbl = 'time_entry' AND s.op = "
                  "'update' AND s.kind = 'entry.split' AND s.target != i.target WHERE i.machine = "
                  "? AND i.seq > ? AND i.tbl = 'time_entry' AND i.op = 'insert' AND i.kind = "
                  "'entry.split' AND json_extract(s.fields, '$.endedAt') IS NOT NULL",
                  {key, machine.ownSeen})) {
        WrittenSplit split{row.text("cut"),    row.text("end"),
                           row.text("half"),   canonicalMachineKey(row.text("writer")),
                           row.integer("seq"), {},
                           ++splitsWritten_};
        if (const auto seen = ActionSync::seen(row.optionalText("seen"))) {
            split.seen = ActionSync::seenMaximum(ActionSync::seenPairs(*seen));
        }
        splits_.insert(std::move(split));
    }
    for (const Row& row :
         db.query("SELECT hex(target) AS entry, json_extract(fields, '$.endedAt') AS end, seq, "
                  "seen FROM action WHERE machine = ? AND seq > ? AND tbl = 'time_entry' AND op "
                  "IN ('insert', 'update') AND json_extract(fields, '$.endedAt') IS NOT NULL "
                  "ORDER BY seq",
                  {key, machine.ownSeen})) {
        WrittenEnd end{row.text("entry"), row.text("end"), canonicalMachineKey(key),
                       row.integer("seq"), {},           ++splitsWritten_};
        if (const auto seen = ActionSync::seen(row.optionalText("seen"))) {
            end.seen = ActionSync::seenMaximum(ActionSync::seenPairs(*seen));
        }
        ends_.insert(std::move(end));
    }
    for (const Row& row :
         db.query("SELECT seq FROM action WHERE machine = ? AND seq > ?", {key, machine.ownSeen})) {
        const std::int64_t seq = row.integer("seq");
        if (written_.emplace(key, seq).second) ++report_.ownActions;
        machine.ownSeen = std::max(machine.ownSeen, seq);
    }
}

bool SimWorld::pass(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::string name = "mac" + std::to_string(index);
    coarsenFolderTimes();
    noteKeyFolderDates(folderOf(index));
    ++report_.passes;
    bool moved = true;
    try {
        const PathSync::Outcome outcome =
            PathSync::run(*machine.app, pathOf(machine), machineNow(machine), true);
        moved = outcome.joined || outcome.waitingToJoin || outcome.received > 0 ||
                outcome.sent > 0 || outcome.files > 0 || outcome.setAside > 0 ||
                outcome.pruned > 0 || outcome.adopted || outcome.folded;
        report_.sent += outcome.sent;
        report_.files += outcome.files;
        report_.setAside += outcome.setAside;
        report_.pruned += outcome.pruned;
        if (outcome.folded) ++report_.folds;
        if (outcome.adopted) ++report_.adoptions;
        if (outcome.joined) ++report_.joins;
        // A merged join of a log that came through another path carries the Mac on under
        // a new key, as a rejoin does.
        if (const auto now = machine.app->deviceKey(); now && *now != machine.key) {
            machine.oldKeys.push_back(machine.key);
            machine.key = *now;
            machine.ownSeen = 0;
        }
        report_.cuts += static_cast<int>(outcome.cuts.size());
        step(name + " pass:" + outcomeLine(outcome));
    } catch (...) {
        if (!machine.killed) {
            ++report_.passErrors;
            try {
                throw;
            } catch (const std::exception& error) {
                step(name + " pass failed: " + error.what());
            }
        }
    }
    if (options_.transport == SimTransport::cloud && afterCloudPass(index)) moved = true;
    if (machine.killed) {
        ++report_.killedSends;
        step(name + " died in its send and restarts");
        restart(index);
        return true;
    }
    noteOwnActions(index);
    noteRejoinNeed(index);
    noteNewcomerPass(index);
    if (options_.replicas && afterReplicaPass(index)) moved = true;
    return moved;
}

void SimWorld::truncateOwnBatch(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::vector<fs::path> whole = wholeBatches(shared_ / machine.key);
    if (whole.empty()) return;
    // The newest: names sort by their first seq.
    const fs::path& batch = whole.back();
    std::error_code error;
    const auto size = fs::file_size(batch, error);
    if (error || size < 2) return;
    fs::resize_file(batch, size / 2, error);
    if (error) return;
    ++report_.truncated;
    step("mac" + std::to_string(index) + "'s batch " + batch.filename().string() +
         " loses its second half");
}

void SimWorld::plantConflictCopy() {
    std::vector<std::pair<std::string, fs::path>> batches;
    for (const Machine& machine : machines_) {
        for (const fs::path& batch : wholeBatches(shared_ / machine.key)) {
            batches.emplace_back(machine.key, batch);
        }
    }
    if (batches.empty()) return;
    std::sort(batches.begin(), batches.end());
    const auto& [key, batch] = batches[below(batches.size())];
    const std::string name = batch.filename().string();
    const std::string copy = name.substr(0, name.size() - std::string(".quibbatch").size()) +
                             " (Simulated Mac's conflicted copy " + std::to_string(below(100)) +
                             ").quibbatch";
    std::error_code error;
    fs::copy_file(batch, batch.parent_path() / copy, error);
    if (error) return;
    plantedIds_.insert(key + "/" + copy);
    ++report_.planted;
    step("a sync client copies " + key + "/" + name + " to \"" + copy + "\"");
}

void SimWorld::plantHostile() {
    // Only once every Mac joined: a file that cannot be read holds a first join back, and
    // must.
    if (!allJoined()) return;
    const fs::path planted = shared_ / plantedKey;
    std::error_code error;
    fs::create_directories(planted, error);
    if (error) return;
    plantedIds_.insert(plantedKey);
    const std::uint64_t kind = below(8);
    auto note = [&](const fs::path& at, const std::string& what) {
        hostile_[at] = standing(at);
        ++report_.planted;
        step("planted " + what + ": " + at.lexically_relative(shared_).string());
    };
    const fs::path precious = outside_ / "precious";
    switch (kind) {
        case 0: {
            const fs::path at = planted / Batch::name(1, 3, plantedKey);
            if (fs::exists(fs::symlink_status(at))) return;
            fs::create_symlink(precious, at, error);
            if (!error) note(at, "a link named like a batch");
            break;
        }
        case 1: {
            const fs::path at = planted / claimName(1);
            if (fs::exists(fs::symlink_status(at))) return;
            fs::create_symlink(precious, at, error);
            if (!error) note(at, "a link named like a claim");
            break;
        }
        case 2: {
            const fs::path at = planted / Batch::name(4, 6, plantedKey);
            if (::mkfifo(at.c_str(), 0644) == 0) note(at, "a pipe named like a batch");
            break;
        }
        case 3: {
            const fs::path at = planted / claimName(4);
            if (::mkfifo(at.c_str(), 0644) == 0) note(at, "a pipe named like a claim");
            break;
        }
        case 4: {
            const fs::path at = shared_ / linkedKey;
            if (fs::exists(fs::symlink_status(at))) return;
            fs::create_directory_symlink(outside_, at, error);
            if (!error) {
                plantedIds_.insert(linkedKey);
                note(at, "a key folder linked outside");
            }
            break;
        }
        case 5: {
            const fs::path at = shared_ / "notes.txt";
            if (fs::exists(fs::symlink_status(at))) return;
            std::ofstream(at, std::ios::binary) << "shopping list";
            plantedIds_.insert("notes.txt");
            note(at, "a foreign name");
            break;
        }
        case 6: {
            const fs::path folder = shared_ / oversizedKey;
            const fs::path at = folder / Batch::name(1, 9, oversizedKey);
            if (fs::exists(fs::symlink_status(at))) return;
            fs::create_directories(folder, error);
            std::ofstream(at, std::ios::binary) << std::string(5 * 1024 * 1024, ' ');
            plantedIds_.insert(oversizedKey);
            note(at, "an oversized file named like a batch");
            break;
        }
        default: {
            const fs::path at = planted / "desktop.ini";
            if (fs::exists(fs::symlink_status(at))) return;
            std::ofstream(at, std::ios::binary) << "[view]";
            note(at, "a foreign name under a key");
            break;
        }
    }
}

bool SimWorld::allJoined() {
    return std::all_of(machines_.begin(), machines_.end(), [](const Machine& machine) {
        return PathState::joined(machine.app->writer());
    });
}

void SimWorld::folderStep() {
    std::vector<int> live;
    for (int i = 0; i < options_.machines; ++i) {
        if (syncing(static_cast<std::size_t>(i))) live.push_back(i);
    }
    const int index = live[below(live.size())];
    // The Mac that is to retire keeps its files whole: it never passes again to repair a
    // send that died or a batch cut short, and what stays damaged is no fault of the others.
    const bool retiring = retirement_ && retirement_->machine == index;
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::string name = "mac" + std::to_string(index);
    if (pickBelow(1000) < static_cast<std::uint64_t>(std::max(options_.pickChance, 0))) {
        pickSome(index);
    }
    if (currencyBelow(1000) < static_cast<std::uint64_t>(std::max(options_.currencyChance, 0))) {
        changeCurrency(index);
    }
    if (options_.currencyChance > 0 &&
        currencyBelow(1000) < static_cast<std::uint64_t>(options_.currencyChance)) {
        editMoneyApart(index);
    }
    emptyTheFolderAWhile();
    replicateSome();
    putADateBack();
    const SimFolderFaults& faults = options_.folderFaults;
    // Through the store only the faults that need no folder stand.
    const bool cloud = options_.transport == SimTransport::cloud;
    const auto folderOnly = [cloud](int chance) { return cloud ? 0 : chance; };
    const std::uint64_t fault = below(1000);
    std::uint64_t bound = 0;
    auto within = [&](int chance) {
        bound += static_cast<std::uint64_t>(std::max(chance, 0));
        return fault < bound;
    };
    if (within(folderOnly(faults.killedSend))) {
        const int point = static_cast<int>(below(4));
        if (!retiring) {
            machine.kill = static_cast<KillPoint>(point);
            step(name + "'s next send dies " + killPointName(point));
        }
    } else if (within(faults.restart)) {
        step(name + " restarts");
        restart(index);
    } else if (within(faults.skew)) {
        const double seconds = machine.skewSeconds != 0 ? 0.0 : (chance(50) ? 600.0 : -600.0);
        setSkew(index, seconds);
        step(name + "'s clock is " + std::to_string(static_cast<int>(seconds)) + " s off");
    } else if (within(faults.away)) {
        machine.awayUntil = now_ + std::chrono::hours(24 * (2 + static_cast<int>(below(4))));
        step(name + " goes away until " + storedInstantText(*machine.awayUntil));
    } else if (within(folderOnly(faults.conflictCopy))) {
        plantConflictCopy();
    } else if (within(folderOnly(faults.truncatedBatch))) {
        if (!retiring) truncateOwnBatch(index);
    } else if (within(folderOnly(faults.hostile))) {
        plantHostile();
    } else if (cloud && cloudFault(index, fault, bound)) {
    } else {
        const std::uint64_t what = below(100);
        if (what < 45) {
            const int before = report_.operations;
            act(index);
            step(name + (report_.operations > before ? " writes" : " is refused a write"));
            noteOwnActions(index);
        } else if (what < 82) {
            if (awaitsArrival(index)) return;
            if (machine.awayUntil && now_ < *machine.awayUntil) return;
            machine.awayUntil.reset();
            pass(index);
        } else {
            const std::uint64_t how = below(100);
            const Instant before = now_;
            if (how < 75) {
                now_ += std::chrono::minutes(1 + below(30));
            } else if (how < 88) {
                // Just past the next UTC midnight, where the day's fold falls due.
                const auto day = std::chrono::floor<std::chrono::days>(now_);
                now_ = Instant(day + std::chrono::days(1) + std::chrono::minutes(1 + below(20)));
            } else if (how < 97) {
                now_ += std::chrono::hours(24 * (1 + static_cast<int>(below(3))));
            } else {
                // Long enough for a snapshot's batches to be pruned.
                now_ += std::chrono::hours(24 * (15 + static_cast<int>(below(6))));
            }
            if (newcomerOnItsWay()) {
                now_ = before;
                step("time stays: the newcomer is on its way");
            } else {
                step("time moves on");
            }
        }
    }
    now_ += stepPause();
}

bool SimWorld::awaitsSetAside() {
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        const Machine& machine = machines_[i];
        const Instant now = machineNow(machine);
        for (const auto& [id, since] : PathState::readUnverified(machine.app->writer())) {
            if (now - since < 1h) return true;
        }
        // A file of its own first seen damaged waits its hour too, noted apart: due while the
        // hour had not passed at the Mac's last pass, however late the round ends.
        const PathState state = PathState::read(machine.app->writer());
        const Instant last = state.lastRunAt.value_or(now);
        for (const auto& [id, since] : state.unreadableSince) {
            if (last - since < 1h) return true;
        }
    }
    return false;
}

bool SimWorld::quietRound() {
    bool moved = false;
    for (int i = 0; i < options_.machines; ++i) {
        if (!syncing(static_cast<std::size_t>(i))) continue;
        if (settleReplicas()) moved = true;
        if (pass(i)) moved = true;
        now_ += std::chrono::seconds(5 + below(20));
    }
    // The runner's next round comes a minute later, when an empty folder's second look is
    // due.
    now_ += 1min;
    ++closingRounds_;
    if (!moved && report_.quietAfter == 0) report_.quietAfter = closingRounds_;
    return !moved;
}

void SimWorld::planRetirement() {
    if (options_.machines < 3 || options_.steps < 10) return;
    if (planBelow(100) >= static_cast<std::uint64_t>(std::max(options_.retireChance, 0))) return;
    Retirement plan;
    plan.machine = static_cast<int>(planBelow(static_cast<std::uint64_t>(options_.machines)));
    const auto steps = static_cast<std::uint64_t>(options_.steps);
    plan.retireAt = static_cast<int>(steps / 5 + planBelow(steps * 2 / 5));
    plan.forgetAt = plan.retireAt + 1 + static_cast<int>(planBelow(steps / 4));
    retirement_ = plan;
}

bool SimWorld::retire(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::string name = "mac" + std::to_string(index);
    // Only a Mac the others heard of can be forgotten: one that never joined waits.
    if (!PathState::joined(machine.app->writer())) return false;
    machine.kill.reset();
    machine.awayUntil.reset();
    // Its last work: often a timer it leaves running, sent or not.
    if (planBelow(100) < 70) {
        const std::vector<Project> projects =
            fetchRecords<Project>(machine.app->writer(), "isArchived = 0", {}, "id");
        const TimerService timers =
            TimerService(machine.app).withClock([this, &machine] { return machineNow(machine); });
        // From a seeded project on, the first that takes a timer (its company may be
        // archived, or a timer may run on it already).
        const std::size_t first = planBelow(projects.size());
        bool started = false;
        std::string refusal;
        for (std::size_t n = 0; n < projects.size() && !started; ++n) {
            const Project& project = projects[(first + n) % projects.size()];
            try {
                timers.start(project.id, std::nullopt, false, machineNow(machine));
                started = true;
                ++report_.operations;
                step(name + " starts a timer on " + project.name);
            } catch (const std::exception& error) {
                refusal = error.what();
            }
        }
        if (!projects.empty() && !started) {
            ++report_.refusedOperations;
            step(name + " is refused a timer: " + refusal);
        }
        noteOwnActions(index);
    }
    // Its user lets it sync first when nothing of it ever reached the path: no other Mac
    // could forget a Mac it never heard of, and its work would go with it. After a rejoin
    // that moved it to a new key, the files confirmed under its earlier keys do not count:
    // the others know the Mac only by what reached them under the key it now has.
    const bool lastPass = planBelow(100) < 50;
    const std::string presentKey = canonicalMachineKey(machine.key);
    const PathState state =
        machine.app->read([&] { return PathState::read(machine.app->writer()); });
    const bool neverSent = std::none_of(
        state.ownChecked.begin(), state.ownChecked.end(),
        [&](const auto& entry) { return PathSync::keyOfId(entry.first) == presentKey; });
    if (neverSent && options_.transport == SimTransport::cloud) clearCloudFaults(index);
    if (lastPass || neverSent) {
        pass(index);
        // Told after that pass to rejoin (a snapshot overtook what it sent, say), its user
        // rejoins as told and lets it sync once more: otherwise nothing of the key it now has
        // would reach the others.
        if (Rejoin::status(*machine.app, machineNow(machine)) && rejoinOne(index, false)) {
            pass(index);
        }
    }
    retireNow(index);
    return true;
}

void SimWorld::retireNow(int index) {
    if (!retirement_) retirement_ = Retirement{index, 0, 0, false, {}};
    machines_.at(static_cast<std::size_t>(index)).retired = true;
    ++report_.retired;
    step("mac" + std::to_string(index) + " retires");
}

const std::string& SimWorld::retiredKey() const {
    if (!retirement_->forgottenKey.empty()) return retirement_->forgottenKey;
    return machines_.at(static_cast<std::size_t>(retirement_->machine)).key;
}

bool SimWorld::forgetRetired(const std::vector<int>& forgetters, bool earlierKeys,
                             bool evenForgotten) {
    const Machine& retired = machines_.at(static_cast<std::size_t>(retirement_->machine));
    const std::string retiredName = "mac" + std::to_string(retirement_->machine);
    // The key it retired with first, on every Mac; then, newest first, the keys it had
    // before its rejoins.
    std::vector<std::string> keys{retired.key};
    if (earlierKeys) keys.insert(keys.end(), retired.oldKeys.rbegin(), retired.oldKeys.rend());
    for (const std::string& key : keys) {
        for (const int index : forgetters) {
            Machine& machine = machines_.at(static_cast<std::size_t>(index));
            const std::string name = "mac" + std::to_string(index);
            // As with a forget at work: when the retired Mac knew this one to be forgotten,
            // its user would not forget it from here, unless it forgot this one itself and
            // this one has not heard of that yet: then the two forgets cross.
            if (const auto id = Uuid::parse(machine.key); id && !evenForgotten) {
                const std::optional<Device> row =
                    retired.app->read([&] { return fetchDevice(retired.app->writer(), *id); });
                if (row && row->forgottenSeq &&
                    (!wroteForget(retirement_->machine, machine.key) || toldForgotten(index))) {
                    step(name + " does not forget " + retiredName + ": not after " + retiredName +
                         " forgot " + name);
                    continue;
                }
            }
            try {
                const MachineService::Forgotten forgotten =
                    MachineService(*machine.app).forget(key, machineNow(machine));
                const std::string& found = forgotten.machine.key;
                const std::optional<Device> row = machine.app->read(
                    [&] { return fetchDevice(machine.app->writer(), *Uuid::parse(found)); });
                report_.forgottenSeq = row && row->forgottenSeq ? *row->forgottenSeq : 0;
                report_.stoppedByForget += static_cast<int>(forgotten.stopped.size());
                ++report_.forgotten;
                retirement_->forgotten = true;
                retirement_->forgottenKey = canonicalMachineKey(found);
                step(name + " forgets " + retiredName +
                     (key == retired.key ? "" : " by its earlier key " + found) + " up to " +
                     std::to_string(report_.forgottenSeq) + ", stopping " +
                     std::to_string(forgotten.stopped.size()) + " timer(s)");
                noteOwnActions(index);
                return true;
            } catch (const MachineService::MachineError& error) {
                // It has not heard of the retired Mac yet, or not by that key.
                step(name + " cannot forget " + retiredName + " yet: " + error.what());
            } catch (const std::exception& error) {
                report_.problems.push_back(name + ": forgetting " + retiredName +
                                           " failed: " + error.what());
                retirement_->forgotten = true;
                return false;
            }
        }
    }
    return false;
}

bool SimWorld::retiredLeftNothing() const {
    const Machine& gone = machines_.at(static_cast<std::size_t>(retirement_->machine));
    std::set<std::string> keys{canonicalMachineKey(gone.key)};
    for (const std::string& earlier : gone.oldKeys) keys.insert(canonicalMachineKey(earlier));
    return std::none_of(written_.begin(), written_.end(), [&](const auto& action) {
        return keys.contains(canonicalMachineKey(action.first));
    });
}

bool SimWorld::wroteForget(int machine, const std::string& key) {
    const Machine& writer = machines_.at(static_cast<std::size_t>(machine));
    std::vector<std::string> keys = writer.oldKeys;
    keys.push_back(writer.key);
    return writer.app->read([&] {
        for (const std::string& own : keys) {
            if (writer.app->writer().scalarInteger(
                    "SELECT COUNT(*) FROM action WHERE tbl = 'device' AND kind = 'machine.forget' "
                    "AND hex(target) = REPLACE(UPPER(?), '-', '') AND UPPER(machine) = UPPER(?)",
                    {key, own}) > 0) {
                return true;
            }
        }
        return false;
    });
}

bool SimWorld::toldForgotten(int machine) {
    const Machine& mac = machines_.at(static_cast<std::size_t>(machine));
    const std::optional<Uuid> id = Uuid::parse(mac.key);
    if (!id) return false;
    const std::optional<Device> row =
        mac.app->read([&] { return fetchDevice(mac.app->writer(), *id); });
    return row && row->forgottenSeq;
}

bool SimWorld::forgetWasLost() {
    const std::string& key = retiredKey();
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        const std::optional<Device> row =
            fetchDevice(machines_[i].app->writer(), *Uuid::parse(key));
        if (row && row->forgottenAt) return false;
    }
    return true;
}

void SimWorld::closingRounds() {
    waitsForDownload_ = false;
    movedAsideAsTold_ = false;
    for (int round = 1; round <= options_.closingPasses; ++round) {
        putDatesBackBeforeARound();
        bool quiet = quietRound();
        // A Mac the others moved on from rejoins as its user would, once it sees why.
        if (rejoinWhereNeeded()) quiet = false;
        // A user who moved a file aside as a refused rejoin said, or who waits for one to
        // download, tries again in the next round: the round is not the last.
        if (std::exchange(movedAsideAsTold_, false) || waitsForDownload_) quiet = false;
        // A pass that first sees an own file damaged only notes the time, so a round can be
        // quiet while the set-aside it leads to is still due.
        const bool settingAside = awaitsSetAside();
        if (settingAside) quiet = false;
        if (quiet && waitADayForDatesPutBack()) quiet = false;
        step("closing round " + std::to_string(round) + (quiet ? ": nothing moved" : ""));
        if (quiet) break;
        // An own file first seen damaged is set aside an hour later.
        if (round == 1 || settingAside) now_ += 61min;
        // Told that a file of its own is not downloaded yet, the user tries again the next
        // day, when the status says to move it away if it still has not.
        if (std::exchange(waitsForDownload_, false)) {
            now_ += 25h;
            step("a user waits a day for a file to download");
        }
    }
}

void SimWorld::forgetRetiredOnceTheFaultsStop() {
    if (!retirement_ || syncing(static_cast<std::size_t>(retirement_->machine)) ||
        retirement_->forgotten) {
        return;
    }
    // The forget was due, but no Mac had heard of the retired one: each passes once
    // and the first that knows it forgets it. When none heard of the key it retired
    // with (a rejoin gave it that key, and nothing of it reached the others, or the
    // zone it went to was deleted), its user forgets it as the others list it: by the
    // newest of its earlier keys they know.
    std::vector<int> live;
    for (int i = 0; i < options_.machines; ++i) {
        if (syncing(static_cast<std::size_t>(i))) live.push_back(i);
    }
    // Its last work reaches the others' copies first, as their sync clients bring it once
    // the faults stop: no user forgets a Mac whose work their Mac has not shown yet.
    settleReplicas();
    for (const int i : live) pass(i);
    // Only when it had forgotten every one that knows it does one of them forget it all
    // the same.
    bool forgot = forgetRetired(live, true);
    if (!forgot && !retirement_->forgotten) forgot = forgetRetired(live, true, true);
    if (!forgot && retiredLeftNothing()) {
        // Its work reached only logs that lost it since (a copy put back, the zone gone):
        // nothing of it is left for a user to forget.
        retirement_->vanished = true;
        ++report_.vanished;
        step("nothing of mac" + std::to_string(retirement_->machine) + " is left to forget");
    } else if (!forgot) {
        report_.problems.push_back("no Mac that still syncs knows the retired mac" +
                                   std::to_string(retirement_->machine));
    }
}

SimReport SimWorld::runFolder() {
    planRetirement();
    planNewcomer();
    for (int number = 0; number < options_.steps; ++number) {
        arriveWhenDue(number);
        if (retirement_ && number >= retirement_->retireAt &&
            syncing(static_cast<std::size_t>(retirement_->machine))) {
            // Not joined yet: it tries again a step later, and so does the forget.
            if (!retire(retirement_->machine)) ++retirement_->forgetAt;
        }
        if (retirement_ && !syncing(static_cast<std::size_t>(retirement_->machine)) &&
            !retirement_->forgotten && number >= retirement_->forgetAt) {
            std::vector<int> live;
            for (int i = 0; i < options_.machines; ++i) {
                if (syncing(static_cast<std::size_t>(i))) live.push_back(i);
            }
            forgetRetired({live[planBelow(live.size())]});
        }
        rejoinFaults(number);
        damageFaults();
        folderStep();
    }
    arriveWhenDue(options_.steps, true);
    // The faults stop: no send dies, every Mac is back, and the clocks run past every skew.
    for (int i = 0; i < options_.machines; ++i) {
        if (!syncing(static_cast<std::size_t>(i))) continue;
        Machine& machine = machines_[static_cast<std::size_t>(i)];
        machine.kill.reset();
        machine.awayUntil.reset();
        setSkew(i, 0);
        if (options_.transport == SimTransport::cloud) clearCloudFaults(i);
    }
    now_ += 11min;
    closingFrom_ = now_;
    step("the faults stop");
    if (retirement_ && !syncing(static_cast<std::size_t>(retirement_->machine)) &&
        retirement_->forgotten && forgetWasLost()) {
        // The Mac that forgot it was put back to a copy older than its forget before sending
        // it: the retired Mac is listed again, and its user forgets it once more.
        step("the forget of mac" + std::to_string(retirement_->machine) +
             " went with a restored copy");
        retirement_->forgotten = false;
        --report_.forgotten;
    }
    forgetRetiredOnceTheFaultsStop();
    closingRounds();
    const std::vector<std::string> problems = folderDisagreements();
    report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        Database& db = machines_[i].app->writer();
        report_.actions = db.scalarInteger("SELECT COUNT(*) FROM action");
        report_.questions = db.scalarInteger("SELECT COUNT(*) FROM log_confusion");
        report_.writers = db.scalarInteger("SELECT COUNT(DISTINCT machine) FROM action");
        break;
    }
    return report_;
}

std::vector<std::string> SimWorld::claimProblems() {
    std::vector<std::string> problems;
    // How far the snapshot every Mac that syncs holds covers each key. A claim whose batch
    // lies within it stands for nothing any Mac reads or sends again: like the covered
    // batches themselves it waits for the snapshot maker's prune, so its batch may be gone
    // before it (set aside for a re-send that a killed pass never placed, and then folded).
    std::map<std::string, std::int64_t> coveredByAll;
    bool first = true;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        std::map<std::string, std::int64_t> covers;
        if (const auto head = Compaction::latestHead(machines_[i].app->writer())) {
            for (const auto& [key, seq] : head->covers) covers[canonicalMachineKey(key)] = seq;
        }
        if (first) {
            coveredByAll = std::move(covers);
            first = false;
            continue;
        }
        for (auto& [key, seq] : coveredByAll) {
            const auto found = covers.find(key);
            seq = found == covers.end() ? 0 : std::min(seq, found->second);
        }
    }
    auto covered = [&](const std::string& key, const std::string& batch) {
        const auto range = parseBatchName(batch);
        const auto found = coveredByAll.find(canonicalMachineKey(key));
        return range && found != coveredByAll.end() && range->last <= found->second;
    };
    for (const Machine& machine : machines_) {
        const fs::path keyFolder = shared_ / machine.key;
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(keyFolder, error))) continue;
        std::map<std::string, std::int64_t> sizes;
        std::map<std::int64_t, std::string> claims;
        for (const auto& entry : fs::directory_iterator(keyFolder, error)) {
            const std::string name = entry.path().filename().string();
            if (parseBatchName(name)) sizes[name] = std::int64_t(entry.file_size(error));
            if (const auto seq = parseClaimName(name)) claims[*seq] = name;
        }
        std::int64_t claimedTo = 0;
        for (const auto& [seq, name] : claims) {
            const std::string id = machine.key + "/" + name;
            const auto read =
                decodeClaim(readSmall(keyFolder / name, FolderPath::claimReadLimit), seq, false);
            if (!read) {
                problems.push_back("claim " + id + " does not read");
                continue;
            }
            const auto found = sizes.find(read->batch);
            if (found == sizes.end()) {
                if (!covered(machine.key, read->batch)) {
                    problems.push_back("claim " + id + " without its batch " + read->batch);
                }
            } else if (found->second != read->length) {
                problems.push_back("claim " + id + " states " + std::to_string(read->length) +
                                   " bytes, its batch holds " + std::to_string(found->second));
            }
            const auto range = parseBatchName(read->batch);
            if (range && range->first <= claimedTo) {
                problems.push_back("claim " + id + " overlaps the claim before it");
            }
            if (range) claimedTo = std::max(claimedTo, range->last);
        }
    }
    return problems;
}

std::vector<std::string> SimWorld::outsideProblems() {
    std::vector<std::string> problems;
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(outside_, error)) {
        names.insert(entry.path().filename().string());
    }
    if (names != std::set<std::string>{"precious"}) {
        problems.push_back("the folder outside the shared one changed: " +
                           std::to_string(names.size()) + " entries");
    }
    if (readSmall(outside_ / "precious", 64) != "keep me") {
        problems.push_back("a file outside the shared folder changed");
    }
    for (const auto& [at, was] : hostile_) {
        if (standing(at) != was) {
            problems.push_back("planted " + at.lexically_relative(shared_).string() + " was " +
                               was + ", is " + standing(at));
        }
    }
    return problems;
}

std::vector<std::string> SimWorld::retiredProblems() {
    std::vector<std::string> problems;
    std::set<std::string> keys;
    for (const Machine& machine : machines_) keys.insert(machine.key);
    std::optional<std::int64_t> agreedSeq;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        const std::string name = "mac" + std::to_string(i);
        AppDatabase& app = *machines_[i].app;
        Database& db = app.writer();

        // Each Mac once, under its key or as an earlier key of another.
        std::vector<quib::Machine> listed;
        try {
            listed = MachineService(app).list();
        } catch (const std::exception& error) {
            problems.push_back(name + ": the machines do not list: " + error.what());
            continue;
        }
        std::map<std::string, int> shown;
        for (const quib::Machine& machine : listed) {
            ++shown[machine.key];
            for (const std::string& earlier : machine.earlierKeys) ++shown[earlier];
        }
        for (std::size_t m = 0; m < machines_.size(); ++m) {
            const std::string& key = machines_[m].key;
            const int times = shown.contains(key) ? shown[key] : 0;
            // A Mac this one holds nothing of is unknown to it; a forgotten Mac without
            // time recorded under it is left off.
            const bool known =
                m == i ||
                db.scalarInteger("SELECT EXISTS(SELECT 1 FROM action WHERE UPPER(machine) = ?)",
                                 {key}) != 0 ||
                fetchDevice(db, *Uuid::parse(key)).has_value();
            const bool mayBeOff = !known || (!syncing(m) && retirement_ && retirement_->forgotten);
            if (times > 1 || (times == 0 && !mayBeOff)) {
                problems.push_back(name + " lists mac" + std::to_string(m) + " " +
                                   std::to_string(times) + " times");
            }
        }
        for (const auto& [key, times] : shown) {
            if (times > 1 && !keys.contains(key)) {
                problems.push_back(name + " lists " + key + " " + std::to_string(times) + " times");
            }
        }
        if (!retirement_ || syncing(static_cast<std::size_t>(retirement_->machine)) ||
            retirement_->vanished) {
            continue;
        }

        const std::string& key = retiredKey();
        const std::string retiredName = "mac" + std::to_string(retirement_->machine);
        const std::optional<Device> row = fetchDevice(db, *Uuid::parse(key));
        if (!row || !row->forgottenAt || !row->forgottenSeq) {
            problems.push_back(name + ": the retired " + retiredName + " is not forgotten");
            continue;
        }
        const std::int64_t seq = *row->forgottenSeq;
        if (agreedSeq && *agreedSeq != seq) {
            problems.push_back(name + ": " + retiredName + " forgotten up to " +
                               std::to_string(seq) + ", not " + std::to_string(*agreedSeq));
        }
        agreedSeq = seq;
        for (const quib::Machine& machine : listed) {
            if (machine.key == key && !machine.forgotten()) {
                problems.push_back(name + " lists " + retiredName + " as not forgotten");
            }
        }
        const std::int64_t past = db.scalarInteger(
            "SELECT COUNT(*) FROM action WHERE UPPER(machine) = ? AND seq > ?", {key, seq});
        if (past != 0) {
            problems.push_back(name + " holds " + std::to_string(past) + " action(s) of " +
                               retiredName + " past its forget");
        }
        const std::int64_t running = db.scalarInteger(
            "SELECT COUNT(*) FROM time_entry WHERE UPPER(deviceKey) = ? AND endedAt IS NULL",
            {key});
        if (running != 0) {
            problems.push_back(name + ": " + std::to_string(running) + " timer(s) of " +
                               retiredName + " still run");
        }
        if (const auto head = Compaction::latestHead(db)) {
            const auto covered = head->covers.find(key);
            if (covered != head->covers.end() && covered->second > seq) {
                problems.push_back(name + "'s snapshot covers " + retiredName + " to " +
                                   std::to_string(covered->second) + ", past its forget");
            }
        }
    }
    return problems;
}

std::vector<std::string> SimWorld::folderDisagreements() {
    std::vector<std::string> problems;
    const Instant now = now_;
    auto planted = [this](const std::string& id) {
        for (const std::string& entry : plantedIds_) {
            if (id == entry || id.starts_with(entry + "/")) return true;
        }
        return false;
    };
    auto firstLines = [&problems](const std::string& prefix,
                                  const std::vector<std::string>& lines) {
        constexpr std::size_t shown = 12;
        for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
            problems.push_back(prefix + lines[i]);
        }
        if (lines.size() > shown) {
            problems.push_back(prefix + "… and " + std::to_string(lines.size() - shown) + " more");
        }
    };
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        const std::string name = "mac" + std::to_string(i);
        AppDatabase& app = *machines_[i].app;
        Database& db = app.writer();
        firstLines(name + " replay ", ActionReplay::differences(db, DataServices::dataSteps()));
        // A retired Mac's passes stopped wherever they were.
        if (!syncing(i)) continue;
        if (!PathState::joined(db)) problems.push_back(name + ": never joined");
        const PathState state = app.read([&] { return PathState::read(db); });
        if (state.lastError) problems.push_back(name + ": last error " + *state.lastError);
        for (const auto& [id, since] : state.unverified) {
            problems.push_back(name + ": unverified " + id);
        }
        for (const auto& [key, mark] : state.behind) {
            problems.push_back(name + ": behind on " + key + " from " + std::to_string(mark.from));
        }
        for (const Skipped& skipped : state.skipped) {
            if (!planted(skipped.id())) {
                problems.push_back(name + ": skipped " + skipped.id() + " (" +
                                   std::string(Skipped::rawValue(skipped.why)) + ")");
            }
        }
    }
    if (options_.transport == SimTransport::cloud) {
        const std::vector<std::string> store = cloudProblems();
        problems.insert(problems.end(), store.begin(), store.end());
    } else {
        const std::vector<std::string> claims = claimProblems();
        problems.insert(problems.end(), claims.begin(), claims.end());
        const std::vector<std::string> outside = outsideProblems();
        problems.insert(problems.end(), outside.begin(), outside.end());
        const std::vector<std::string> temporaries = temporaryProblems();
        problems.insert(problems.end(), temporaries.begin(), temporaries.end());
    }
    if (!options_.converge) return problems;

    if (report_.quietAfter == 0) {
        problems.push_back("no round of passes was quiet within " +
                           std::to_string(options_.closingPasses));
    }
    // The Macs that still sync, compared with the first of them.
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (syncing(i)) live.push_back(i);
    }
    std::vector<Compaction::GuardPicture> pictures;
    std::vector<std::vector<std::string>> dumps;
    std::vector<std::vector<std::string>> questions;
    for (const std::size_t i : live) {
        Database& db = machines_[i].app->writer();
        const std::int64_t held = db.scalarInteger("SELECT COUNT(*) FROM action_inbox");
        if (held != 0) {
            problems.push_back("mac" + std::to_string(i) + ": " + std::to_string(held) +
                               " action(s) still held");
        }
        // A forget takes the machine's later actions out of every log, this Mac's own numbers
        // apart: one left in a log replays to rows no other Mac has.
        const MachineChain chain = readMachineChain(db, MachineIdentity::machineOf(db));
        std::map<std::string, int> pastForget;
        for (const Row& row :
             db.query("SELECT a.machine AS machine, a.seq AS seq FROM device d JOIN action a ON "
                      "UPPER(REPLACE(a.machine, '-', '')) = hex(d.id) AND a.seq > "
                      "d.forgottenSeq WHERE d.forgottenSeq IS NOT NULL")) {
            if (!chain.owns(row.text("machine"), row.integer("seq"))) {
                ++pastForget[row.text("machine")];
            }
        }
        for (const auto& [machine, count] : pastForget) {
            problems.push_back("mac" + std::to_string(i) + " holds " + std::to_string(count) +
                               " action(s) of " + machine + " past its forget");
        }
        pictures.push_back(Compaction::readGuardPicture(db));
        std::vector<std::string> dump = ActionReplay::dump(db);
        std::sort(dump.begin(), dump.end());
        dumps.push_back(std::move(dump));
        std::vector<std::string> open = rowLines(db, "log_confusion", "1");
        std::sort(open.begin(), open.end());
        questions.push_back(std::move(open));
    }
    auto onlyInOne = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::string> lines;
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                      std::back_inserter(lines));
        return lines;
    };
    for (std::size_t i = 1; i < live.size(); ++i) {
        const std::string pair = "mac" + std::to_string(live[0]) + "/mac" + std::to_string(live[i]);
        if (pictures[i].rows != pictures[0].rows ||
            pictures[i].questions != pictures[0].questions) {
            problems.push_back(pair + ": the logged tables differ");
            std::vector<std::string> onlyFirst;
            std::vector<std::string> onlyOther;
            std::set_difference(dumps[0].begin(), dumps[0].end(), dumps[i].begin(),
                                dumps[i].end(), std::back_inserter(onlyFirst));
            std::set_difference(dumps[i].begin(), dumps[i].end(), dumps[0].begin(),
                                dumps[0].end(), std::back_inserter(onlyOther));
            firstLines(pair + " rows only on mac" + std::to_string(live[0]) + ": ", onlyFirst);
            firstLines(pair + " rows only on mac" + std::to_string(live[i]) + ": ", onlyOther);
        }
        firstLines(pair + " questions differ: ", onlyInOne(questions[0], questions[i]));
    }
    const std::vector<std::string> listings = listingDisagreements();
    problems.insert(problems.end(), listings.begin(), listings.end());
    const std::vector<std::string> picks = pickProblems();
    problems.insert(problems.end(), picks.begin(), picks.end());
    if (options_.currencyChance > 0) {
        const std::vector<std::string> currency = currencyProblems();
        problems.insert(problems.end(), currency.begin(), currency.end());
    }
    const std::vector<std::string> retired = retiredProblems();
    problems.insert(problems.end(), retired.begin(), retired.end());
    const std::vector<std::string> rejoins = rejoinProblems();
    problems.insert(problems.end(), rejoins.begin(), rejoins.end());

    // Every action a Mac wrote is in every log, under a snapshot's cover, or refused with a
    // reason to rejoin that its writer's status gives; of the retired Mac, every action up
    // to what its forget recorded, and none past it.
    // An action past what a committed rejoin kept of its key went out again under the new
    // key (or was left out for a reason): the new key's actions meet the same rule. The
    // retired Mac's own rejoins count where its old key is not forgotten: the forget of the
    // old key went out under the new key, and a user who forgets the new key from a Mac
    // that had not taken that forget yet takes it out of every log with the rest of the new
    // key's work past the mark, the old key's work written again there with it.
    auto rejoinedPast = [&](const std::string& key, std::int64_t seq, bool forgottenHere) {
        for (std::size_t i = 0; i < machines_.size(); ++i) {
            if (!syncing(i) && forgottenHere) continue;
            if (machines_[i].app->writer().scalarInteger(
                    "SELECT EXISTS(SELECT 1 FROM log_rejoined WHERE UPPER(old) = UPPER(?) AND "
                    "ownTo < ?)",
                    {key, seq}) != 0) {
                return true;
            }
        }
        return false;
    };
    // Forgotten by an earlier key, the retired Mac's later keys were heard of by no Mac
    // that syncs: their work went with it.
    std::set<std::string> unheard;
    if (retirement_ && retirement_->forgotten && !retirement_->forgottenKey.empty()) {
        const Machine& gone = machines_.at(static_cast<std::size_t>(retirement_->machine));
        std::vector<std::string> chain = gone.oldKeys;
        chain.push_back(gone.key);
        bool later = false;
        for (const std::string& each : chain) {
            if (later) unheard.insert(canonicalMachineKey(each));
            if (canonicalMachineKey(each) == retirement_->forgottenKey) later = true;
        }
    }
    std::map<std::string, std::optional<Rejoin::Reason>> reasons;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        reasons[machines_[i].key] = Rejoin::status(*machines_[i].app, now);
    }
    for (const std::size_t i : live) {
        Database& db = machines_[i].app->writer();
        const std::optional<Compaction::Head> head = Compaction::latestHead(db);
        std::vector<std::string> lost;
        // Where this Mac forgot each key: the retired Mac's, one forgotten at work, one a
        // rejoin left behind.
        std::map<std::string, std::optional<std::int64_t>> forgottenSeqs;
        for (const auto& [key, seq] : written_) {
            if (unheard.contains(canonicalMachineKey(key))) continue;
            auto forgotten = forgottenSeqs.find(key);
            if (forgotten == forgottenSeqs.end()) {
                const auto id = Uuid::parse(key);
                const auto row = id ? fetchDevice(db, *id) : std::nullopt;
                forgotten =
                    forgottenSeqs.emplace(key, row ? row->forgottenSeq : std::nullopt).first;
            }
            if (forgotten->second && seq > *forgotten->second) continue;
            if (db.scalarInteger(
                    "SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND seq = ?)",
                    {key, seq}) != 0) {
                continue;
            }
            if (head) {
                const auto covered = head->covers.find(key);
                if (covered != head->covers.end() && covered->second >= seq) continue;
            }
            const bool refused =
                db.scalarInteger(
                    "SELECT EXISTS(SELECT 1 FROM log_refused WHERE machine = ? AND "
                    "seq >= ?)",
                    {key, seq}) != 0;
            const auto reason = reasons.find(key);
            if (refused && reason != reasons.end() && reason->second) continue;
            if (rejoinedPast(key, seq, forgotten->second.has_value())) continue;
            lost.push_back(key + ":" + std::to_string(seq));
        }
        firstLines("mac" + std::to_string(i) + " lacks ", lost);
    }
    return problems;
}

}  // namespace quib::testing
