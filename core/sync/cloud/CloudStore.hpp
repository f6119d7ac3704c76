#pragma once
// The record store that carries the action log's second transport: one zone of a per-user
// private database, reached only through this interface and its plain values. The path above
// it never sees how a store keeps its records; a store in memory or in a file serves as well
// as a service would.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

// One field value. Accessors never convert: the int of a string holding digits is nothing.
class CloudValue {
public:
    using Strings = std::vector<std::string>;

    static CloudValue ofInt(std::int64_t value) { return CloudValue(Payload(value)); }
    static CloudValue ofString(std::string value) {
        return CloudValue(Payload(std::in_place_index<1>, std::move(value)));
    }
    static CloudValue ofBytes(std::string value) {
        return CloudValue(Payload(std::in_place_index<2>, std::move(value)));
    }
    static CloudValue ofDate(Instant value) { return CloudValue(Payload(value)); }
    static CloudValue ofStrings(Strings value) { return CloudValue(Payload(std::move(value))); }
    static CloudValue ofDouble(double value) { return CloudValue(Payload(value)); }

    std::optional<std::int64_t> intValue() const { return get<0>(); }
    std::optional<std::string> string() const { return get<1>(); }
    std::optional<std::string> bytes() const { return get<2>(); }
    std::optional<Instant> date() const { return get<3>(); }
    std::optional<Strings> strings() const { return get<4>(); }
    std::optional<double> doubleValue() const { return get<5>(); }

    // 0 int, 1 string, 2 bytes, 3 date, 4 strings, 5 double (last, so a kept kind keeps its
    // number).
    std::size_t kind() const { return payload_.index(); }
    // What the value weighs against a store's limits.
    std::int64_t byteSize() const;

    friend bool operator==(const CloudValue&, const CloudValue&) = default;

private:
    using Payload = std::variant<std::int64_t, std::string, std::string, Instant, Strings, double>;
    explicit CloudValue(Payload payload) : payload_(std::move(payload)) {}

    template <std::size_t I>
    std::optional<std::variant_alternative_t<I, Payload>> get() const {
        if (payload_.index() != I) return std::nullopt;
        return std::get<I>(payload_);
    }

    Payload payload_;
};

using CloudFields = std::map<std::string, CloudValue>;

struct CloudRecord {
    std::string name;
    std::string type;
    CloudFields fields;
    CloudFields encrypted;            // readable only where the account's keys are
    std::optional<Instant> modified;  // the store's; never set on a record built to save
    // The store's version of the record, set on every record it returns. A save that carries
    // one replaces the stored record only while it is still that version.
    std::optional<std::string> changeTag = std::nullopt;

    // Keys, values and the name, as a store weighs a record against its limits.
    std::int64_t byteSize() const;

    friend bool operator==(const CloudRecord&, const CloudRecord&) = default;
};

enum class CloudErrorCode {
    serverRecordChanged,
    batchRequestFailed,
    partialFailure,
    zoneNotFound,
    userDeletedZone,
    changeTokenExpired,
    unknownItem,
    networkUnavailable,
    networkFailure,
    serverResponseLost,
    operationCancelled,
    serviceUnavailable,
    requestRateLimited,
    zoneBusy,
    quotaExceeded,
    notAuthenticated,
    accountTemporarilyUnavailable,
    limitExceeded,
    badContainer,
    missingEntitlement,
    permissionFailure,
    managedAccountRestricted,
    invalidArguments,
    serverRejectedRequest,
    decryptFailed,
    encryptedDataReset,
    other,
};

// The code's own name; the path's sentences show it.
std::string_view cloudErrorCodeText(CloudErrorCode code);
// Exact names only: no trimming, no case folding.
std::optional<CloudErrorCode> cloudErrorCode(std::string_view text);

// The failure of a whole store call (thrown) or of one record (in an answer map).
class CloudError : public std::runtime_error {
public:
    explicit CloudError(CloudErrorCode code, std::optional<double> retryAfter = std::nullopt,
                        std::optional<CloudRecord> serverRecord = std::nullopt,
                        std::optional<std::string> message = std::nullopt);

    CloudErrorCode code() const { return code_; }
    const std::optional<double>& retryAfter() const { return retryAfter_; }
    const std::optional<CloudRecord>& serverRecord() const { return serverRecord_; }
    const std::optional<std::string>& message() const { return message_; }

    // The same failure under another code: retry time, server record and message stay.
    CloudError withCode(CloudErrorCode code) const {
        return CloudError(code, retryAfter_, serverRecord_, message_);
    }

    friend bool operator==(const CloudError& a, const CloudError& b) {
        return a.code_ == b.code_ && a.retryAfter_ == b.retryAfter_ &&
               a.serverRecord_ == b.serverRecord_ && a.message_ == b.message_;
    }

private:
    CloudErrorCode code_;
    std::optional<double> retryAfter_;
    std::optional<CloudRecord> serverRecord_;
    std::optional<std::string> message_;
};

enum class CloudAccount { available, noAccount, restricted, temporarilyUnavailable, unknown };

std::string_view cloudAccountText(CloudAccount account);
std::optional<CloudAccount> cloudAccount(std::string_view text);

// One page of a zone's change feed.
struct CloudChanges {
    std::vector<CloudRecord> changed;  // by name
    std::vector<std::string> deleted;  // ascending
    std::map<std::string, CloudError> failed;
    std::string token;  // opaque; handed back to read on
    bool moreComing = false;

    friend bool operator==(const CloudChanges&, const CloudChanges&) = default;
};

// Per-name outcomes of a fetch or save, and of a delete (none when the record went).
using CloudAnswer = std::variant<CloudRecord, CloudError>;
using CloudAnswers = std::map<std::string, CloudAnswer>;
using CloudDeleteAnswers = std::map<std::string, std::optional<CloudError>>;

// The failure of one outcome, none when it succeeded.
std::optional<CloudError> cloudFailure(const CloudAnswer& answer);
// The first failed outcome that says the account's encrypted data was reset.
std::optional<CloudError> cloudResetFailure(const CloudAnswers& answers);
std::optional<CloudError> cloudResetFailure(const CloudDeleteAnswers& answers);

// Every operation may throw a CloudError for the whole call; a failure of one record comes
// back in its outcome. Operations of one store may run at the same time.
class CloudStore {
public:
    virtual ~CloudStore() = default;

    virtual CloudAccount accountStatus() = 0;
    virtual std::string userRecordName() = 0;
    virtual void saveZone(const std::string& zone) = 0;
    virtual void deleteZone(const std::string& zone) = 0;
    // From the zone's beginning without a token; without payloads every record leaves out
    // its "payload".
    virtual CloudChanges changes(const std::string& zone, const std::optional<std::string>& since,
                                 bool payloads) = 0;
    // Whole records; every requested name gets an outcome, `unknownItem` when missing.
    virtual CloudAnswers records(const std::vector<std::string>& names,
                                 const std::string& zone) = 0;
    // A store without a lighter form answers with whole records.
    virtual CloudAnswers records(const std::vector<std::string>& names, const std::string& zone,
                                 bool payloads) {
        (void)payloads;
        return records(names, zone);
    }
    // Without a change tag a save creates, never replaces: an existing name fails
    // `serverRecordChanged` with the server's record. With one it replaces the stored record
    // while that is still the tagged version; another version fails `serverRecordChanged`
    // with the server's record, a name no longer stored `unknownItem`. Atomically, all or
    // none.
    virtual CloudAnswers save(const std::vector<CloudRecord>& records, const std::string& zone,
                              bool atomically) = 0;
    virtual CloudDeleteAnswers remove(const std::vector<std::string>& names,
                                      const std::string& zone) = 0;
};

}  // namespace quib
