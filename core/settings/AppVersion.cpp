/*
 * Reads the version and build from a bundle's information dictionary and words them for display,
 * with both display texts built on numbers().
 */
#include "settings/AppVersion.hpp"

namespace quib {

namespace {
std::optional<std::string> nonEmptyText(const std::map<std::string, std::any>& info,
                                        const std::string& key) {
    auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    // The pointer form of any_cast gives null for another type, where the reference form would
    // throw.
    if (const auto* text = std::any_cast<std::string>(&found->second); text && !text->empty()) {
        return *text;
    }
    return std::nullopt;
}
}  // namespace

AppVersion AppVersion::fromInfo(const std::map<std::string, std::any>& info) {
    // Only the version falls back to "dev"; a missing build stays absent and numbers() leaves out
    // the parentheses.
    return AppVersion{nonEmptyText(info, "CFBundleShortVersionString").value_or("dev"),
                      nonEmptyText(info, "CFBundleVersion")};
}

std::string AppVersion::numbers() const {
    return build ? version + " (" + *build + ")" : version;
}

std::string AppVersion::sidebarText() const { return "Quib " + numbers(); }

std::string AppVersion::aboutText() const { return "Version " + numbers(); }

}  // namespace quib
