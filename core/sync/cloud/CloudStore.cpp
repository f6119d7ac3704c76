/*
 * Turns error codes and account states into their texts and back, weighs values and records in
 * bytes, and picks failures out of answer maps. The two name tables are read by position, so each
 * must list its names in the order of its enum; the lookups in both directions rest on that.
 * Nothing here keeps state between calls.
 */
#include "sync/cloud/CloudStore.hpp"

#include <array>

namespace quib {

namespace {

// The index is the enum's numeric value: zoneNotFound is 3, and so is its place here. A code added
// in the middle of the enum needs its name at the same place, or the later codes read as their
// neighbours.
constexpr std::array<std::string_view, 27> cloudCodeNames = {
    "serverRecordChanged",
    "batchRequestFailed",
    "partialFailure",
    "zoneNotFound",
    "userDeletedZone",
    "changeTokenExpired",
    "unknownItem",
    "networkUnavailable",
    "networkFailure",
    "serverResponseLost",
    "operationCancelled",
    "serviceUnavailable",
    "requestRateLimited",
    "zoneBusy",
    "quotaExceeded",
    "notAuthenticated",
    "accountTemporarilyUnavailable",
    "limitExceeded",
    "badContainer",
    "missingEntitlement",
    "permissionFailure",
    "managedAccountRestricted",
    "invalidArguments",
    "serverRejectedRequest",
    "decryptFailed",
    "encryptedDataReset",
    "other",
};

constexpr std::array<std::string_view, 5> cloudAccountNames = {
    "available", "noAccount", "restricted", "temporarilyUnavailable", "unknown"};

// Keys count as well as values: the key "head" with a string of five bytes weighs 4 + 5 = 9.
std::int64_t fieldsBytes(const CloudFields& fields) {
    std::int64_t total = 0;
    for (const auto& [key, value] : fields) {
        total += static_cast<std::int64_t>(key.size()) + value.byteSize();
    }
    return total;
}

std::string cloudErrorWhat(CloudErrorCode code, const std::optional<std::string>& message) {
    std::string text(cloudErrorCodeText(code));
    if (message) text += ": " + *message;
    return text;
}

}  // namespace

// Numbers and dates weigh a fixed 8, and a list weighs the sum of its texts without overhead, so
// {"ab", "c"} weighs 3 and an empty list 0.
std::int64_t CloudValue::byteSize() const {
    switch (payload_.index()) {
        case 0:
        case 3:
            return 8;
        case 1:
            return static_cast<std::int64_t>(std::get<1>(payload_).size());
        case 2:
            return static_cast<std::int64_t>(std::get<2>(payload_).size());
        case 4: {
            std::int64_t total = 0;
            for (const auto& text : std::get<4>(payload_)) {
                total += static_cast<std::int64_t>(text.size());
            }
            return total;
        }
        default:  // a double
            return 8;
    }
}

std::int64_t CloudRecord::byteSize() const {
    return static_cast<std::int64_t>(name.size() + type.size()) + fieldsBytes(fields) +
           fieldsBytes(encrypted);
}

std::string_view cloudErrorCodeText(CloudErrorCode code) {
    return cloudCodeNames.at(static_cast<std::size_t>(code));
}

std::optional<CloudErrorCode> cloudErrorCode(std::string_view text) {
    for (std::size_t i = 0; i < cloudCodeNames.size(); ++i) {
        if (cloudCodeNames[i] == text) return static_cast<CloudErrorCode>(i);
    }
    return std::nullopt;
}

// The base is built first, so the text of what() is made while message still holds its string; the
// move comes afterwards.
CloudError::CloudError(CloudErrorCode code, std::optional<double> retryAfter,
                       std::optional<CloudRecord> serverRecord, std::optional<std::string> message)
    : std::runtime_error(cloudErrorWhat(code, message)),
      code_(code),
      retryAfter_(retryAfter),
      serverRecord_(std::move(serverRecord)),
      message_(std::move(message)) {}

std::string_view cloudAccountText(CloudAccount account) {
    return cloudAccountNames.at(static_cast<std::size_t>(account));
}

std::optional<CloudAccount> cloudAccount(std::string_view text) {
    for (std::size_t i = 0; i < cloudAccountNames.size(); ++i) {
        if (cloudAccountNames[i] == text) return static_cast<CloudAccount>(i);
    }
    return std::nullopt;
}

std::optional<CloudError> cloudFailure(const CloudAnswer& answer) {
    if (const auto* error = std::get_if<CloudError>(&answer)) return *error;
    return std::nullopt;
}

// The map runs in name order, so of several resets the one with the lowest name is returned.
std::optional<CloudError> cloudResetFailure(const CloudAnswers& answers) {
    for (const auto& [name, answer] : answers) {
        const auto* error = std::get_if<CloudError>(&answer);
        if (error && error->code() == CloudErrorCode::encryptedDataReset) return *error;
    }
    return std::nullopt;
}

std::optional<CloudError> cloudResetFailure(const CloudDeleteAnswers& answers) {
    for (const auto& [name, answer] : answers) {
        if (answer && answer->code() == CloudErrorCode::encryptedDataReset) return *answer;
    }
    return std::nullopt;
}

}  // namespace quib
