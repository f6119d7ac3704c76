#pragma once
// The path a pass runs over, made from the sync settings. It lives here rather than with the
// settings because the settings cannot see the paths.
#include <memory>

#include "platform/Environment.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/ActionPath.hpp"

namespace quib {

// A new path object on every call, for a ready configuration only: for a folder, the folder
// in its normal spelling over the live disk, with the home folder the environment names (the
// refusal of folders kept by known sync services needs it). None when not ready, and none for
// iCloud: no record store for the action log can be made in this process, and the
// configuration's unavailableReason says why.
std::unique_ptr<ActionPath> makePath(const SyncConfig& config, const Environment& environment);

}  // namespace quib
