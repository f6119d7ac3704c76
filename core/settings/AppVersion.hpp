#pragma once
#include <any>
#include <map>
#include <optional>
#include <string>

namespace quib {

// The version of the software as people see it.
struct AppVersion {
    std::string version;
    std::optional<std::string> build;

    static constexpr const char* current = "1.0.0";
    static constexpr int currentBuild = 104;

    // From a bundle's information dictionary; values that are not non-empty texts count as absent.
    static AppVersion fromInfo(const std::map<std::string, std::any>& info);

    std::string numbers() const;      // "1.4.2 (87)", or "dev"
    std::string sidebarText() const;  // "Quib " + numbers
    std::string aboutText() const;    // "Version " + numbers

    friend bool operator==(const AppVersion&, const AppVersion&) = default;
};

}  // namespace quib
