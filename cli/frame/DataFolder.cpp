/*
 * Picks the data folder from the option, the environment or the default. The default is returned
 * unchecked. A chosen value is tested for blanks, has its leading ~ expanded, and is then refused
 * when it names the database file or something that exists and is not a folder.
 */
#include "cli/frame/DataFolder.hpp"

#include <system_error>

#include "cli/frame/CLIError.hpp"

namespace quib::cli {

namespace {

bool isFolderBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Empty text counts as blank too, so a QUIB_DATA_DIR set to nothing is refused and does not fall
// back to the default.
bool isAllBlank(const std::string& text) {
    for (char c : text) {
        if (!isFolderBlank(c)) return false;
    }
    return true;
}

// With HOME=/home/me, ~/work becomes /home/me/work. A value like ~other/work, or any ~ without a
// usable HOME, stays as typed.
std::filesystem::path expandedHome(const std::string& value, const Environment& environment) {
    if (value.empty() || value[0] != '~') return value;
    if (value.size() > 1 && value[1] != '/') return value;
    auto home = environment.find("HOME");
    if (home == environment.end() || home->second.empty()) return value;
    return home->second + value.substr(1);
}

}  // namespace

std::filesystem::path resolveDataFolder(const std::optional<std::string>& dataDirOption,
                                        const Environment& environment,
                                        const std::filesystem::path& defaultDirectory) {
    std::string value;
    std::string label;
    if (dataDirOption) {
        value = *dataDirOption;
        label = "--data-dir";
    } else if (auto found = environment.find("QUIB_DATA_DIR"); found != environment.end()) {
        value = found->second;
        label = "$QUIB_DATA_DIR";
    } else {
        return defaultDirectory;
    }
    if (isAllBlank(value)) {
        throw CLIError::usage(label + " names no folder; give the folder holding " +
                              databaseFileName + ".");
    }
    std::filesystem::path folder = expandedHome(value, environment);
    // A trailing slash names the same folder; the last component is what counts.
    std::filesystem::path named = folder;
    while (named.has_relative_path() && named.filename().empty()) named = named.parent_path();
    // Goes by the name alone, so it refuses the value even when no such file exists.
    if (named.filename() == databaseFileName) {
        throw CLIError::usage(label + " " + value + " is the database file; give its folder, " +
                              named.parent_path().string() + ".");
    }
    // The error_code form does not throw. A missing path, or one whose status cannot be read,
    // passes this check.
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        throw CLIError::usage(label + " " + value +
                              " is a file, not a folder; give the folder holding " +
                              databaseFileName + ".");
    }
    return folder;
}

}  // namespace quib::cli
