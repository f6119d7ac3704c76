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

    // executable absent: this process's own file.
    static Answer answer(const std::optional<std::filesystem::path>& executable,
                         const Environment& environment);
};

}  // namespace quib
