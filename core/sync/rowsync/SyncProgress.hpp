#pragma once
// How far the row sync's upload has come, with the two phases in which everything is sent:
// the first sync of this Mac and a change of iCloud account.
#include <cstdint>

#include "sync/SyncCounts.hpp"

namespace quib {

// What the sync engine reported of the iCloud account.
enum class SyncAccountChange { signIn, signOut, switchAccounts };

struct SyncProgress {
    enum class Phase { normal, firstSync, accountChanged };

    Phase phase = Phase::normal;
    std::int64_t pending = 0;
    std::int64_t total = 0;  // 0 in the normal phase
    std::int64_t orphans = 0;
    std::int64_t locked = 0;
    bool showsAccountNotice = false;

    static SyncProgress make(bool showsAccountNotice) {
        SyncProgress progress;
        progress.showsAccountNotice = showsAccountNotice;
        return progress;
    }

    // A sign-in starts the first sync only when the engine had no saved state.
    static Phase phaseFor(SyncAccountChange change, bool hadSavedState);

    bool isUploadingEverything() const { return phase != Phase::normal; }
    std::int64_t uploaded() const;
    double fraction() const;

    // An account change raises the notice even when nothing is left to upload.
    void begin(Phase newPhase, std::int64_t count);
    // Rows added while uploading everything grow the total; none left ends the phase.
    void update(std::int64_t pendingNow);
    void update(const SyncCounts& counts);
    void cancel();
    void acknowledgeAccountChange() { showsAccountNotice = false; }

    friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

}  // namespace quib
