#pragma once
// Whether this process may use iCloud. No build for this system is signed for an iCloud
// container, so only the test switch QUIB_ICLOUD_SIGNED=1 ever answers yes; the answer then
// serves the emulated record store.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Environment.hpp"

namespace quib {

struct ICloudAvailability {
    struct Answer {
        bool available = false;
        std::optional<std::string> reason;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    static constexpr const char* signedVariable = "QUIB_ICLOUD_SIGNED";
    static constexpr const char* notSigned = "this build is not signed for iCloud";
    static constexpr const char* notInApp = "quib-cli is not inside Quib.app";
    // Test only: the file of an emulated record store the action log may sync through while
    // the signing switch is "1".
    static constexpr const char* testStoreVariable = "QUIB_TEST_CLOUD_STORE";
    static constexpr const char* zoneVariable = "QUIB_CLOUDKIT_ZONE";
    static constexpr const char* zoneName = "QuibActions";
    static constexpr const char* testZonePrefix = "QuibActions-test-";
    // No build is signed for another environment.
    static constexpr const char* environmentName = "development";

    // executable absent: this process's own file.
    static Answer answer(const std::optional<std::filesystem::path>& executable,
                         const Environment& environment);
    // This process's own answer: no entitlements to find the container in.
    static Answer thisProcess();
    // For the action log's sync: only the test switch together with a store file named.
    static Answer forActionLog(const Environment& environment);
    // The store file, when the action log may use it.
    static std::optional<std::filesystem::path> testStore(const Environment& environment);
    // A test zone "QuibActions-test-…" when one is named, else "QuibActions".
    static std::string zone(const Environment& environment);
};

}  // namespace quib
