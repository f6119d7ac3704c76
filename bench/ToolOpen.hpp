// A data folder opened as the tool opens it for a command: strict, with the steps the data
// services hand down to a group's end and to the one-time work of an open. Benchmarks and the
// fixture maker open through it, so that what they time or make is what a user's run meets.
#pragma once

#include <filesystem>
#include <memory>

#include "actionlog/AppDatabase.hpp"
#include "services/DataServices.hpp"

namespace quib::bench {

inline std::shared_ptr<AppDatabase> openAsTheToolDoes(const std::filesystem::path& folder) {
    AppDatabase::OpenOptions options;
    options.directory = folder;
    options.strict = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    options.dataSteps = DataServices::dataSteps();
    return AppDatabase::onDisk(options);
}

}  // namespace quib::bench
