/*
 * Tracks an upload as a phase with a pending count and a total: begin sets both counts, each
 * update lowers the pending one or raises both, and reaching zero returns to the normal phase.
 */
#include "sync/rowsync/SyncProgress.hpp"

#include <algorithm>

namespace quib {

SyncProgress::Phase SyncProgress::phaseFor(SyncAccountChange change, bool hadSavedState) {
    switch (change) {
        case SyncAccountChange::signIn:
            return hadSavedState ? Phase::normal : Phase::firstSync;
        case SyncAccountChange::signOut:
            return Phase::normal;
        case SyncAccountChange::switchAccounts:
            return Phase::accountChanged;
    }
    // Reached only by a value outside the enumerators.
    return Phase::normal;
}

std::int64_t SyncProgress::uploaded() const {
    return std::max<std::int64_t>(0, total - pending);
}

// With a total of 10 and 4 pending this gives 0.6. A total of 0, as in the normal phase, gives 0
// instead of a division by zero.
double SyncProgress::fraction() const {
    if (total <= 0) return 0;
    const double quotient = static_cast<double>(uploaded()) / static_cast<double>(total);
    return std::min(quotient, 1.0);
}

void SyncProgress::begin(Phase newPhase, std::int64_t count) {
    phase = newPhase;
    pending = count;
    total = count;
    if (newPhase == Phase::accountChanged) showsAccountNotice = true;
    if (newPhase == Phase::normal || count == 0) {
        phase = Phase::normal;
        total = 0;
    }
}

void SyncProgress::update(std::int64_t pendingNow) {
    if (phase == Phase::normal) {
        pending = pendingNow;
        return;
    }
    // Growth raises both numbers, so finished work never shrinks: 4 pending of 10 rising to 6
    // makes the total 12, still 6 uploaded.
    if (pendingNow > pending) total += pendingNow - pending;
    pending = pendingNow;
    if (pendingNow == 0) {
        phase = Phase::normal;
        total = 0;
    }
}

void SyncProgress::update(const SyncCounts& counts) {
    orphans = counts.orphans;
    locked = counts.locked;
    update(counts.pending);
}

void SyncProgress::cancel() {
    phase = Phase::normal;
    total = 0;
}

}  // namespace quib
