#pragma once
// Two data folders in a temporary folder, opened as the tool opens them: each database
// holds its own machine key, as a Mac's does, unlike a database in memory.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "actionlog/AppDatabase.hpp"
#include "services/DataServices.hpp"

namespace quib::testing {

struct FolderMacs {
    std::filesystem::path root;

    FolderMacs() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quib-macs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        root = pattern;
    }
    ~FolderMacs() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FolderMacs(const FolderMacs&) = delete;
    FolderMacs& operator=(const FolderMacs&) = delete;

    std::shared_ptr<AppDatabase> open(const std::string& name) const {
        AppDatabase::OpenOptions options;
        options.directory = root / name;
        options.createIfMissing = true;
        options.environment = {{"HOME", (root / "home").string()}};
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        return AppDatabase::onDisk(options);
    }
};

}  // namespace quib::testing
