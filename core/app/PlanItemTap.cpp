#include "app/PlanItemTap.hpp"

namespace quib {

PlanItemTap PlanItemTap::action(bool isRunning, bool isRemote, bool isCompleted, bool isRenaming) {
    if (isRenaming) return none;
    // This Mac's timer stops even on a completed to-do.
    if (isRunning && !isRemote) return stop;
    if (isCompleted) return none;
    if (isRunning) return ask;
    return start;
}

}  // namespace quib
