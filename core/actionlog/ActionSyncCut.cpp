#include "actionlog/ActionSyncCut.hpp"

#include <cmath>
#include <limits>

namespace quib::ActionSync {

namespace {

// Halves away from zero; a loss beyond what 64 bits hold (only a damaged clock gives one)
// stays at the bound instead of being undefined.
std::int64_t wholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double rounded = std::round(seconds);
    if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

CutNotice::Item Cut::item() const {
    using Kind = CutNotice::Item::Kind;
    Kind kind = Kind::stopped;
    if (opposite) {
        kind = Kind::opposite;
    } else if (answeredBy) {
        kind = Kind::answered;
    } else if (moved) {
        kind = Kind::moved;
    }
    return CutNotice::Item{entry.id, title, wholeSeconds(secondsLost), kind};
}

std::string Cut::groupKey() const {
    return answeredBy ? *answeredBy : machineKey;
}

std::string Cut::groupName() const {
    const std::optional<std::string>& name = answeredBy ? answeredByName : machineName;
    return name ? *name : std::string("Another Mac");
}

std::string Cut::notice() const {
    return item().line(groupName());
}

}  // namespace quib::ActionSync
