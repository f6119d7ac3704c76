// The litter faults of the folder simulation: a name that only looks like a batch's, and the
// temporaries a killed placing leaves, old and young. They come from a stream of their own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "SimWorld.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "support/SplitMix.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathNames.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets access and modification time to the whole second, on a link itself and not on its target.
// The zero nanoseconds matter to coarsenFolderTimes: it takes such a time as one the simulation
// set and cuts it as it stands, where any other is replaced by the world's time.
void stampFile(const fs::path& file, Instant time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch());
    const struct timespec times[2] = {{time_t(seconds.count()), 0}, {time_t(seconds.count()), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// A draw from 0 up to but not including the bound. A bound of zero gives 0 without advancing the
// stream.
std::uint64_t SimWorld::damageBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(damageState_) % bound;
}

// Plants at most one fault in a call. The fault is rolled first, then the Mac it falls on, and the
// chosen method draws the rest from the same stream, so changing the order of draws changes every
// later fault of a seed.
void SimWorld::damageFaults() {
    if (options_.transport != SimTransport::folder) return;
    const SimFolderFaults& faults = options_.folderFaults;
    const std::uint64_t fault = damageBelow(1000);
    std::vector<int> live;
    for (int i = 0; i < options_.machines; ++i) {
        // Nothing is planted under the Mac that is to retire: it never passes again.
        const bool retiring = retirement_ && retirement_->machine == i;
        if (syncing(static_cast<std::size_t>(i)) && !retiring) live.push_back(i);
    }
    if (live.empty()) return;
    const int index = live[damageBelow(live.size())];
    std::uint64_t bound = 0;
    // Each call adds its chance, in thousandths, to a running bound, so the chances share one
    // roll. With 30 for the first and 20 for the second, rolls 0 to 29 take the first, 30 to 49
    // the second, and 50 goes on to the third. A negative chance counts as zero and cannot pull
    // the bound back.
    auto within = [&](int chance) {
        bound += static_cast<std::uint64_t>(std::max(chance, 0));
        return fault < bound;
    };
    // The order of the branches is part of the outcome: moving one shifts the rolls that reach
    // those after it. A roll beyond the sum of the chances plants nothing.
    if (within(faults.strayName)) {
        plantStrayName(index);
    } else if (within(faults.staleTemporary)) {
        plantTemporary(index);
    } else if (within(faults.junkNextBatch)) {
        plantJunkNextBatch(index);
    } else if (within(faults.halvedOwnBatch)) {
        halveAnOwnBatch(index);
    } else if (within(faults.emptiedOwnClaim)) {
        emptyAnOwnClaim(index);
    } else if (within(faults.lostOwnClaim)) {
        deleteAnOwnClaim(index);
    } else if (within(faults.copySetAsideByHand)) {
        setAsideACopyByHand(index);
    } else if (within(faults.oldHalfUnderNextName)) {
        plantOldHalfUnderNextName(index);
    }
}

// Draws one of the Mac's whole batches and works out the path of its claim, named by the first
// number of the batch's range and kept in the same folder. Whether the claim exists is not looked
// at; the callers learn that when they delete or resize it.
std::optional<std::pair<fs::path, fs::path>> SimWorld::anOwnBatchAndItsClaim(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::vector<fs::path> whole = wholeBatches(shared_ / machine.key);
    if (whole.empty()) return std::nullopt;
    const fs::path batch = whole.at(damageBelow(whole.size()));
    const auto first = batchNameFirst(batch.filename().string());
    if (!first) return std::nullopt;
    return std::pair{batch, batch.parent_path() / claimName(*first)};
}

void SimWorld::deleteAnOwnClaim(int index) {
    const auto found = anOwnBatchAndItsClaim(index);
    if (!found) return;
    const auto& [batch, claim] = *found;
    std::error_code error;
    // Removing a file that is not there gives false without an error, so both are tested: a claim
    // already gone is neither counted nor logged.
    if (!fs::remove(claim, error) || error) return;
    ++report_.lostClaims;
    step("mac" + std::to_string(index) + "'s claim " + claim.filename().string() +
         " is deleted, its batch " + batch.filename().string() + " left");
}

// Plays both ends of a conflict copy. If the Mac already lists one among its skipped files, its
// user moves it aside; if not, a new copy is planted, which a later call can move once the Mac has
// listed it.
void SimWorld::setAsideACopyByHand(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::string name = "mac" + std::to_string(index);
    // The state is taken out of the read whole, so that the move runs after the read has ended.
    const PathState state =
        machine.app->read([&] { return PathState::read(machine.app->writer()); });
    for (const Skipped& item : state.skipped) {
        if (item.why != Skipped::Why::conflictCopy || !item.key) continue;
        try {
            MoveAside::perform(*machine.app, pathOf(machine), item.id());
            ++report_.copiesSetAside;
            step(name + "'s user moves the copy " + item.id() + " aside by hand");
        } catch (const std::exception& error) {
            step(name + "'s user cannot move the copy " + item.id() + " aside: " + error.what());
        }
        // One copy a call, whether or not the move succeeded, and nothing is planted in that call.
        return;
    }
    const std::vector<fs::path> whole = wholeBatches(shared_ / machine.key);
    if (whole.empty()) return;
    const fs::path& batch = whole.at(damageBelow(whole.size()));
    const std::string batchName = batch.filename().string();
    const auto first = batchNameFirst(batchName);
    if (!first) return;
    const std::string number = std::to_string(1 + damageBelow(9));
    fs::path from = batch;
    // The number goes in before the ending, as sync clients name their copies: a batch
    // "X.quibbatch" becomes "X (3).quibbatch".
    std::string copy = batchName.substr(0, batchName.size() - std::string(".quibbatch").size()) +
                       " (" + number + ").quibbatch";
    // Half the time the batch's claim is copied in its place, so that both kinds of file get
    // doubles.
    if (damageBelow(2) == 0) {
        from = batch.parent_path() / claimName(*first);
        copy = claimName(*first).substr(0, 19) + " (" + number + ").claim";
    }
    std::error_code error;
    // Without options the copy fails when the target exists, so drawing the same number again for
    // the same file plants nothing. A missing claim ends here too.
    fs::copy_file(from, from.parent_path() / copy, error);
    if (error) return;
    plantedIds_.insert(machine.key + "/" + copy);
    ++report_.planted;
    step("a sync client copies " + machine.key + "/" + from.filename().string() + " to \"" +
         copy + "\"");
}

// Writes the first half of an older batch under the name the Mac's next batch would take, so that
// the name promises a range the bytes do not hold.
void SimWorld::plantOldHalfUnderNextName(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const fs::path folder = shared_ / machine.key;
    const std::vector<fs::path> whole = wholeBatches(folder);
    if (whole.empty()) return;
    std::int64_t highest = 0;
    std::error_code error;
    // Every name that parses as a batch's counts, even if the file is damaged, so that the next
    // number lies beyond all of them.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (const auto name = parseBatchName(entry.path().filename().string())) {
            highest = std::max(highest, name->last);
        }
    }
    const fs::path& old = whole.at(damageBelow(whole.size()));
    const auto range = parseBatchName(old.filename().string());
    if (!range) return;
    const std::int64_t next = highest + 1;
    // The new name spans as many numbers as the old one: with an old batch of 4 to 6 and a highest
    // number of 9, the half is named 10 to 12.
    const std::int64_t last = next + (range->last - range->first);
    const fs::path at = folder / Batch::name(next, last, machine.key);
    // The link's own status is asked, so that even a dangling link counts as taking the name. A
    // claim on the number also stops the planting.
    if (fs::exists(fs::symlink_status(at, error)) ||
        fs::exists(fs::symlink_status(folder / claimName(next), error))) {
        return;
    }
    std::ifstream in(old, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Below two bytes the half would be empty. An odd size rounds down: 9 bytes leave 4.
    if (bytes.size() < 2) return;
    std::ofstream(at, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    ++report_.oldHalves;
    step("the first half of mac" + std::to_string(index) + "'s batch " + old.filename().string() +
         " is written as " + at.filename().string());
}

void SimWorld::plantJunkNextBatch(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const fs::path folder = shared_ / machine.key;
    std::error_code error;
    // The folder is not created here, and a link to a folder does not count as one.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return;
    std::int64_t highest = 0;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (const auto name = parseBatchName(entry.path().filename().string())) {
            highest = std::max(highest, name->last);
        }
    }
    // In a folder without batches the highest stays 0 and the junk takes number 1. The name covers
    // that single number.
    const std::int64_t next = highest + 1;
    const fs::path at = folder / Batch::name(next, next, machine.key);
    if (fs::exists(fs::symlink_status(at, error)) ||
        fs::exists(fs::symlink_status(folder / claimName(next), error))) {
        return;
    }
    std::ofstream(at, std::ios::binary) << "not a batch\n";
    ++report_.ownDamaged;
    step("junk under mac" + std::to_string(index) + "'s next batch's name: " +
         at.filename().string());
}

// Cuts the batch in place, so its name still gives the full range while the content ends midway.
// Its claim is left as it was.
void SimWorld::halveAnOwnBatch(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::vector<fs::path> whole = wholeBatches(shared_ / machine.key);
    if (whole.empty()) return;
    const fs::path& batch = whole.at(damageBelow(whole.size()));
    std::error_code error;
    const auto size = fs::file_size(batch, error);
    if (error || size < 2) return;
    fs::resize_file(batch, size / 2, error);
    if (error) return;
    ++report_.ownDamaged;
    step("mac" + std::to_string(index) + "'s batch " + batch.filename().string() +
         " is cut to half");
}

// The claim keeps its name and loses its content, unlike in deleteAnOwnClaim. If there is no claim
// the resize fails, and nothing is counted.
void SimWorld::emptyAnOwnClaim(int index) {
    const auto found = anOwnBatchAndItsClaim(index);
    if (!found) return;
    const fs::path& claim = found->second;
    std::error_code error;
    fs::resize_file(claim, 0, error);
    if (error) return;
    ++report_.ownDamaged;
    step("mac" + std::to_string(index) + "'s claim " + claim.filename().string() + " is emptied");
}

void SimWorld::plantStrayName(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const fs::path folder = shared_ / machine.key;
    if (!fs::is_directory(folder)) return;
    const std::int64_t first = 1 + static_cast<std::int64_t>(damageBelow(50));
    // A proper batch name, for one number from 1 to 50, with an ending added, so that only a check
    // of the whole name tells it from a batch.
    const std::string name = Batch::name(first, first, machine.key) + ".x";
    const fs::path at = folder / name;
    if (fs::exists(fs::symlink_status(at))) return;
    std::ofstream(at, std::ios::binary) << "scratch";
    // Kept as the Mac's key, a slash and the file name, the same form that setAsideACopyByHand
    // notes.
    plantedIds_.insert(machine.key + "/" + name);
    ++report_.planted;
    step("a stray file under mac" + std::to_string(index) + "'s key: " + name);
}

void SimWorld::plantTemporary(int index) {
    const Machine& machine = machines_.at(static_cast<std::size_t>(index));
    // Mostly where a send places its files, now and then where the path file is placed.
    const fs::path folder = damageBelow(4) == 0 ? shared_ : shared_ / machine.key;
    if (!fs::is_directory(folder)) return;
    char id[40];
    const std::uint64_t high = nextSplitMix(damageState_);
    const std::uint64_t low = nextSplitMix(damageState_);
    // Shapes two draws as a random UUID, with 4 leading the third group and 8 the fourth. The text
    // takes 36 characters and its terminator, which the buffer of 40 holds.
    std::snprintf(id, sizeof id, "%08llX-%04llX-4%03llX-8%03llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFF),
                  static_cast<unsigned long long>(low >> 52),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    const fs::path at = folder / (".tmp-" + std::string(id));
    const bool old = damageBelow(2) == 0;
    const Instant stamped = old ? now_ - 2h : now_;
    std::ofstream(at, std::ios::binary) << "half a batch";
    // Stamped after the stream has closed, since the write itself sets a new modification time.
    // The same time is kept in temporaries_ for temporaryProblems.
    stampFile(at, stamped);
    temporaries_[at] = stamped;
    ++report_.planted;
    step(std::string(old ? "an hour-old" : "a fresh") + " temporary is left: " +
         at.lexically_relative(shared_).string());
}

std::vector<std::string> SimWorld::temporaryProblems() {
    std::vector<std::string> problems;
    // Old before the closing passes, with the clocks' skew to spare: every Mac passed since.
    for (const auto& [at, stamped] : temporaries_) {
        // Measured against the start of the closing passes: if they begin at 12:00, a file stamped
        // 10:49 must be gone, while one stamped 10:50 is not asked about. A temporary planted
        // fresh is checked as well if it came early enough in the run.
        if (closingFrom_ - stamped < 1h + 11min) continue;
        if (fs::exists(fs::symlink_status(at))) {
            problems.push_back("temporary " + at.lexically_relative(shared_).string() +
                               " was left in the folder");
        }
    }
    return problems;
}

}  // namespace quib::testing
