/*
 * Answers whether iCloud may be used, and which store file and zone the action log gets, from
 * environment variables and the location of the executable. The signing switch is consulted first
 * in answer(); testStore() needs both that switch and a named file, and forActionLog() builds on
 * it.
 */
#include "settings/ICloudAvailability.hpp"

#include <system_error>

namespace quib {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// In "<name>.app/Contents/MacOS/".
bool liesInAppBundle(const std::filesystem::path& executable) {
    // For "/x/Quib.app/Contents/MacOS/quib-cli" the three steps up give "MacOS", "Contents" and
    // "Quib.app".
    std::filesystem::path macos = executable.lexically_normal().parent_path();
    std::filesystem::path contents = macos.parent_path();
    std::filesystem::path bundle = contents.parent_path();
    return macos.filename() == "MacOS" && contents.filename() == "Contents" &&
           endsWith(bundle.filename().string(), ".app");
}

}  // namespace

ICloudAvailability::Answer ICloudAvailability::answer(
    const std::optional<std::filesystem::path>& executable, const Environment& environment) {
    // Only "1" and "0" decide here; another value falls through to the bundle check, which can
    // still only pick the reason for a no.
    if (auto flag = environmentValue(environment, signedVariable)) {
        if (*flag == "1") return {true, std::nullopt};
        if (*flag == "0") return {false, notSigned};
    }
    std::filesystem::path file;
    if (executable) {
        file = *executable;
    } else {
        std::error_code ec;
        // A failed read leaves the path empty, which is answered below as not being in an app.
        file = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    if (file.empty() || !liesInAppBundle(file)) return {false, notInApp};
    // A bundle on this system carries no code-signing entitlements to find the container in.
    return {false, notSigned};
}

ICloudAvailability::Answer ICloudAvailability::thisProcess() {
    return {false, notSigned};
}

std::optional<std::filesystem::path> ICloudAvailability::testStore(const Environment& environment) {
    // An unset switch also compares unequal to "1", so a store file named without the switch is
    // ignored.
    if (environmentValue(environment, signedVariable) != "1") return std::nullopt;
    const auto file = environmentValue(environment, testStoreVariable);
    if (!file || file->empty()) return std::nullopt;
    return std::filesystem::path(*file);
}

ICloudAvailability::Answer ICloudAvailability::forActionLog(const Environment& environment) {
    if (testStore(environment)) return {true, std::nullopt};
    return thisProcess();
}

std::string ICloudAvailability::zone(const Environment& environment) {
    const auto named = environmentValue(environment, zoneVariable);
    const std::string prefix = testZonePrefix;
    // Something must follow the prefix: "QuibActions-test-a" is used as given, while the bare
    // prefix or another name gives the regular zone.
    if (named && named->starts_with(prefix) && named->size() > prefix.size()) return *named;
    return zoneName;
}

}  // namespace quib
