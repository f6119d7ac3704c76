#pragma once
// Whether this copy of the app may run updates, and from which feed. The released app takes
// the maker's feed unless it is a debug build or runs on a scratch folder or suite; a test
// build takes the feed the environment gives, and only inside a scratch setup.
#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"

namespace quib {

struct UpdateGate {
    static constexpr std::string_view feedVariable = "QUIB_UPDATE_FEED";
    static constexpr std::string_view dataDirVariable = "QUIB_DATA_DIR";
    static constexpr std::string_view suiteVariable = "QUIB_DEFAULTS_SUITE";
    // The entry of the bundle's information dictionary that holds the updater's public key.
    static constexpr std::string_view publicKeyInfoName = "QuibUpdatePublicKey";

    enum class Reason {
        noPublicKey,
        noBundleIdentifier,
        scratchRun,
        debugBuild,
        noTestFeed,
        testBuildOutsideScratch,
    };
    // A lower-case clause without a full stop, for use inside a longer message.
    static std::string sentence(Reason reason);

    struct Decision {
        std::optional<std::string> allowedFeed;
        Reason reason = Reason::noPublicKey;  // for a refusal only

        static Decision allowed(std::string feed) { return {std::move(feed), {}}; }
        static Decision refused(Reason why) { return {std::nullopt, why}; }
        bool isAllowed() const { return allowedFeed.has_value(); }
        const std::optional<std::string>& feed() const { return allowedFeed; }
        friend bool operator==(const Decision& a, const Decision& b) {
            if (a.isAllowed() || b.isAllowed()) return a.allowedFeed == b.allowedFeed;
            return a.reason == b.reason;
        }
    };

    // From the bundle's identifier and information dictionary: the key is the entry named
    // publicKeyInfoName when it holds a text.
    static Decision decide(const std::optional<std::string>& bundleIdentifier,
                           const std::map<std::string, std::any>& info,
                           const Environment& environment, bool isDebugBuild);
    static Decision decide(const std::optional<std::string>& bundleIdentifier,
                           const Environment& environment, bool isDebugBuild,
                           const std::optional<std::string>& publicKey);

    // Strict Base64 (length a multiple of four, the standard alphabet, "=" only at the end)
    // of exactly 32 bytes, the size of an Ed25519 public key.
    static bool isPublicKey(std::string_view text);
};

}  // namespace quib
