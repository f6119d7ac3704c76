/*
 * Decides whether updates may run and returns either a feed or the reason for refusal. Both
 * overloads end in the same chain of checks: a valid key, then an identifier, then one of two
 * branches chosen by whether that identifier is the app's own. The first failing check gives the
 * reason, so reordering them changes what is reported. Everything comes in as arguments, and
 * nothing is kept between calls.
 */
#include "app/UpdateGate.hpp"

#include "app/UpdateFeed.hpp"
#include "model/CaseMapping.hpp"
#include "settings/AppDefaults.hpp"

namespace quib {

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool present(const Environment& environment, std::string_view name) {
    return environment.find(name) != environment.end();
}

// Stricter than mere presence: a variable set to spaces or newlines counts as missing.
bool presentAndNotBlank(const Environment& environment, std::string_view name) {
    const auto found = environment.find(name);
    return found != environment.end() &&
           !casemapping::trimWhitespaceAndNewlines(found->second).empty();
}

}  // namespace

std::string UpdateGate::sentence(Reason reason) {
    switch (reason) {
        case Reason::noPublicKey:
            return "the bundle has no valid " + std::string(publicKeyInfoName);
        case Reason::noBundleIdentifier:
            return "there is no bundle identifier";
        case Reason::scratchRun:
            return "QUIB_DATA_DIR or QUIB_DEFAULTS_SUITE is set";
        case Reason::debugBuild:
            return "this is a debug build";
        case Reason::noTestFeed:
            return "an update-test build needs an http or https address in QUIB_UPDATE_FEED";
        case Reason::testBuildOutsideScratch:
            return "an update-test build needs both QUIB_DATA_DIR and QUIB_DEFAULTS_SUITE set, "
                   "or it would use the live database and the real settings";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return {};
}

bool UpdateGate::isPublicKey(std::string_view text) {
    // The empty test also protects the index below, which reads back from the last character.
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two "=" were counted as padding, so a third, or one in the middle, is met here and
    // fails the alphabet.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!isBase64Character(text[i])) return false;
    }
    // Each four characters carry three bytes, less one for each "=": 44 characters with one "="
    // give 44 / 4 * 3 - 1 = 32.
    return text.size() / 4 * 3 - padding == 32;
}

UpdateGate::Decision UpdateGate::decide(const std::optional<std::string>& bundleIdentifier,
                                        const std::map<std::string, std::any>& info,
                                        const Environment& environment, bool isDebugBuild) {
    std::optional<std::string> key;
    if (const auto found = info.find(std::string(publicKeyInfoName)); found != info.end()) {
        // The pointer form of any_cast gives null for another type instead of throwing, so such an
        // entry counts as no key.
        if (const auto* text = std::any_cast<std::string>(&found->second)) key = *text;
    }
    return decide(bundleIdentifier, environment, isDebugBuild, key);
}

UpdateGate::Decision UpdateGate::decide(const std::optional<std::string>& bundleIdentifier,
                                        const Environment& environment, bool isDebugBuild,
                                        const std::optional<std::string>& publicKey) {
    if (!publicKey || !isPublicKey(casemapping::trimWhitespaceAndNewlines(*publicKey))) {
        return Decision::refused(Reason::noPublicKey);
    }
    const std::string identifier =
        bundleIdentifier ? casemapping::trimWhitespaceAndNewlines(*bundleIdentifier) : "";
    if (identifier.empty()) return Decision::refused(Reason::noBundleIdentifier);

    if (casemapping::lower(identifier) == AppDefaults::appDomain) {
        // Here presence alone refuses, even with an empty value, while the test branch below needs
        // values that are not blank.
        if (present(environment, dataDirVariable) || present(environment, suiteVariable)) {
            return Decision::refused(Reason::scratchRun);
        }
        if (isDebugBuild) return Decision::refused(Reason::debugBuild);
        return Decision::allowed(UpdateFeed::address());
    }

    const auto feed = environment.find(feedVariable);
    if (feed == environment.end()) return Decision::refused(Reason::noTestFeed);
    const std::string address = casemapping::trimWhitespaceAndNewlines(feed->second);
    const auto parts = UpdateFeed::parse(address);
    const std::string scheme = parts ? casemapping::lower(parts->scheme) : "";
    // The parser accepts other schemes and empty hosts, so both are ruled out here.
    if (!parts || (scheme != "http" && scheme != "https") || parts->host.empty()) {
        return Decision::refused(Reason::noTestFeed);
    }
    if (!presentAndNotBlank(environment, dataDirVariable) ||
        !presentAndNotBlank(environment, suiteVariable)) {
        return Decision::refused(Reason::testBuildOutsideScratch);
    }
    // The trimmed text is the feed, not the raw value of the variable.
    return Decision::allowed(address);
}

}  // namespace quib
