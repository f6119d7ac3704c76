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
// refusal of folders kept by known sync services needs it). For iCloud, a cloud path over the
// emulated record store's file only under the test switch (no live store can be reached from
// here); otherwise none, and the configuration's unavailableReason says why. None when not
// ready.
std::unique_ptr<ActionPath> makePath(const SyncConfig& config, const Environment& environment);

}  // namespace quib
