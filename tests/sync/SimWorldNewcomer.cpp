// A Mac that turns sync on late, after the others have joined one start of the folder and sent
// their work, with its clock behind theirs: ten minutes behind, or set to the very second the
// folder's identity file was made in. On a copy of its own its client has brought nothing
// down yet, so its first pass starts the folder afresh there, and the client then puts that
// start beside the folder's. It must join the folder the others stand on, and none of them may
// be told to leave for its arrival. Everything random comes from a stream of its own, so that
// a run without a newcomer goes exactly as before.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "SimWorld.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/SplitMix.hpp"
#include "sync/PathNames.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;

// When the identity file of the start `id` in `folder` was made; none when no readable file of
// the folder holds that id with a date.
std::optional<Instant> startMadeAt(const fs::path& folder, const std::string& id) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("quib-path") || !name.ends_with(".json")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        try {
            const Json file = parseJson(text);
            if (file.value("id", "") != id || !file.contains("createdAt")) continue;
            return parseInternetDateTime(file.at("createdAt").get<std::string>());
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Whether the key folder holds a claim.
bool holdsAClaim(const fs::path& keyFolder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(keyFolder, error)) {
        if (parseClaimName(entry.path().filename().string())) return true;
    }
    return false;
}

}  // namespace

std::uint64_t SimWorld::newcomerBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(newcomerState_) % bound;
}

void SimWorld::planNewcomer() {
    if (!options_.newcomer || options_.transport != SimTransport::folder ||
        options_.machines < 2) {
        return;
    }
    newcomerState_ = seed_ ^ 0x94D049BB133111EBULL;
    Newcomer plan;
    // The last Mac that does not retire, so that the others keep the folder it arrives at.
    plan.machine = options_.machines - 1;
    if (retirement_ && retirement_->machine == plan.machine) --plan.machine;
    plan.sameSecond = newcomerBelow(2) == 0;
    // As soon as the others are in, or at a seeded step of the run's first tenth.
    const auto steps = static_cast<std::uint64_t>(options_.steps);
    plan.arrivesAt = static_cast<int>(newcomerBelow(steps / 10 + 1));
    plan.deadline = plan.arrivesAt + static_cast<int>(steps / 2) + 1;
    // The user puts the clock right a seeded number of steps after the newcomer came.
    plan.clockRightAfter = static_cast<int>(20 + newcomerBelow(80));
    newcomer_ = plan;
}

bool SimWorld::awaitsArrival(int machine) const {
    return newcomer_ && !newcomer_->arrived && newcomer_->machine == machine;
}

void SimWorld::arriveWhenDue(int number, bool forced) {
    if (!newcomer_) return;
    Newcomer& plan = *newcomer_;
    if (plan.arrived) {
        if (plan.clockRight || number < plan.arrivedAtStep + plan.clockRightAfter) return;
        plan.clockRight = true;
        setSkew(plan.machine, 0);
        step("mac" + std::to_string(plan.machine) + "'s clock is put right");
        return;
    }
    if (number < plan.arrivesAt && !forced) return;
    // The others are in: all joined to one start, none told it started beside another, and
    // each with work of its own in the folder; past its deadline it comes whatever they are
    // at, and only those in count as joined before it.
    const bool late = forced || number >= plan.deadline;
    std::optional<std::string> standing;
    std::set<int> joined;
    // Come late while some of the others are not in yet, or stand on two starts: which of them
    // is told to leave is theirs to settle, not the newcomer's doing.
    bool split = false;
    for (int i = 0; i < options_.machines; ++i) {
        if (i == plan.machine || !syncing(static_cast<std::size_t>(i))) continue;
        Machine& machine = machines_[static_cast<std::size_t>(i)];
        Database& db = machine.app->writer();
        const PathState state = machine.app->read([&] { return PathState::read(db); });
        const bool toldTwice =
            state.lastError && state.lastError->starts_with("Two Macs each started ");
        const bool in = machine.app->read([&] { return PathState::joined(db); }) &&
                        state.pathId && !toldTwice &&
                        holdsAClaim(shared_ / canonicalKey(machine.key));
        if (!in || (standing && *standing != *state.pathId)) {
            if (!late) return;
            split = true;
            continue;
        }
        standing = state.pathId;
        joined.insert(i);
    }
    // Its clock puts its start before the folder's by ten minutes, or in that very second:
    // ten minutes behind a newcomer that comes within minutes of the folder's start, and as
    // far behind as that takes later.
    double skew = -600;
    if (const std::optional<Instant> made = standing ? startMadeAt(shared_, *standing)
                                                     : std::nullopt) {
        const double since = std::chrono::duration<double>(now_ - *made).count();
        skew = plan.sameSecond ? 0.4 - since : -600 - since;
    }
    plan.arrived = true;
    plan.arrivedAtStep = number;
    if (!split) plan.joinedBefore = std::move(joined);
    plan.standing = standing.value_or("");
    ++report_.newcomers;
    setSkew(plan.machine, skew);
    step("mac" + std::to_string(plan.machine) + " turns sync on, its clock " +
         std::to_string(static_cast<long long>(skew)) + " s off" +
         (plan.sameSecond ? ", in the second the folder was started" : ""));
    pass(plan.machine);
    const Machine& machine = machines_[static_cast<std::size_t>(plan.machine)];
    const std::optional<std::string> first =
        machine.app->read([&] { return PathState::readPathId(machine.app->writer()); });
    if (first && *first != plan.standing) ++report_.newcomerStarts;
}

void SimWorld::noteNewcomerPass(int machine) {
    if (!newcomer_ || !newcomer_->arrived || newcomer_->joinedOnto ||
        newcomer_->machine != machine) {
        return;
    }
    const Machine& mac = machines_[static_cast<std::size_t>(machine)];
    Database& db = mac.app->writer();
    if (!mac.app->read([&] { return PathState::joined(db); })) return;
    newcomer_->joinedOnto = mac.app->read([&] { return PathState::readPathId(db); }).value_or("");
    if (*newcomer_->joinedOnto == newcomer_->standing) {
        if (!newcomer_->joinedBefore.empty()) ++report_.newcomersJoinedTheirs;
        return;
    }
    ++report_.newcomersJoinedElsewhere;
    step("mac" + std::to_string(machine) + " joined start " + *newcomer_->joinedOnto +
         ", not the others' " + newcomer_->standing);
}

void SimWorld::noteToldStartedTwice(int machine) {
    if (!newcomer_ || !newcomer_->arrived) return;
    if (machine == newcomer_->machine) {
        ++report_.newcomersToldTwice;
        return;
    }
    // Once the newcomer became a Mac of a start of its own, two starts stand each joined by
    // its Macs, and the rule among them decides, as for any two starts a client kept apart.
    // Its join is asked here too, as a pass that died in its send came back before it.
    noteNewcomerPass(newcomer_->machine);
    if (!newcomer_->joinedBefore.contains(machine) ||
        (newcomer_->joinedOnto && *newcomer_->joinedOnto != newcomer_->standing)) {
        return;
    }
    report_.problems.push_back("mac" + std::to_string(machine) + " had joined start " +
                               newcomer_->standing + " before mac" +
                               std::to_string(newcomer_->machine) +
                               " arrived, and was told to leave for it");
}

}  // namespace quib::testing
