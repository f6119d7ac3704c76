/*
 * Maps a lone launch argument to its case; an empty list, extra arguments or another spelling give
 * nullopt.
 */
#include "app/UITestSleepWake.hpp"

namespace quib {

std::optional<UITestSleepWake> UITestSleepWake::from(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return std::nullopt;
    if (arguments.front() == "sleep") return UITestSleepWake(sleep);
    if (arguments.front() == "wake") return UITestSleepWake(wake);
    return std::nullopt;
}

}  // namespace quib
