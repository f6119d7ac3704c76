/*
 * Builds the error values, one function for each case, so that a case and the fields that go with
 * it are set together. Each goes through make() for kind and key and then fills only what its case
 * uses; the other fields keep their defaults, so two errors of one case compare equal when the
 * used fields do. Nothing is thrown here: the error is returned, and what happens to it is up to
 * the caller.
 */
#include "settings/ConfigError.hpp"

#include <utility>

namespace quib {

namespace {
ConfigError make(ConfigError::Case kind, std::string key) {
    ConfigError error;
    error.kind = kind;
    error.key = std::move(key);
    return error;
}
}  // namespace

ConfigError ConfigError::unknownKey(std::string name) {
    return make(Case::unknownKey, std::move(name));
}

ConfigError ConfigError::invalidValue(std::string key, std::string typed,
                                      std::vector<std::string> allowed) {
    auto error = make(Case::invalidValue, std::move(key));
    error.typed = std::move(typed);
    error.values = std::move(allowed);
    return error;
}

ConfigError ConfigError::tooLong(std::string key, std::int64_t limit) {
    auto error = make(Case::tooLong, std::move(key));
    error.limit = limit;
    return error;
}

ConfigError ConfigError::notOneLine(std::string key) {
    return make(Case::notOneLine, std::move(key));
}

ConfigError ConfigError::unknownZone(std::string key, std::string typed,
                                     std::vector<std::string> near) {
    auto error = make(Case::unknownZone, std::move(key));
    error.typed = std::move(typed);
    error.values = std::move(near);
    return error;
}

ConfigError ConfigError::outOfRange(std::string key, std::string typed, std::string takes) {
    auto error = make(Case::outOfRange, std::move(key));
    error.typed = std::move(typed);
    error.reason = std::move(takes);
    return error;
}

ConfigError ConfigError::notAFolder(std::string key, std::string typed, std::string reason) {
    auto error = make(Case::notAFolder, std::move(key));
    error.typed = std::move(typed);
    error.reason = std::move(reason);
    return error;
}

ConfigError ConfigError::unsupportedFolder(std::string key, std::string typed, std::string reason) {
    auto error = make(Case::unsupportedFolder, std::move(key));
    error.typed = std::move(typed);
    error.reason = std::move(reason);
    return error;
}

ConfigError ConfigError::iCloudUnavailable(std::string key, std::string reason) {
    auto error = make(Case::iCloudUnavailable, std::move(key));
    error.reason = std::move(reason);
    return error;
}

// reason holds a complete sentence here, while iCloudSentence() expects a fragment, so kind has to
// be looked at before the text is worded.
ConfigError ConfigError::syncExclusive(std::string key, std::string sentence) {
    auto error = make(Case::syncExclusive, std::move(key));
    error.reason = std::move(sentence);
    return error;
}

// The reason lands in the middle of a sentence and should come without a full stop: "no account"
// gives "iCloud cannot be used: no account."
std::string ConfigError::iCloudSentence(std::string_view reason) {
    return "iCloud cannot be used: " + std::string(reason) + ".";
}

}  // namespace quib
