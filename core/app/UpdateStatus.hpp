#pragma once
// The record of the app's last update check and of its answers to check requests, kept in
// the shared settings store under "updateStatus". A plain value: every change gives a new
// record, and only write() touches the store. The app writes it; the tool only reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/PlistValue.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

struct UpdateStatus {
    struct Offer {
        std::string version;
        std::optional<std::int64_t> build;
        std::optional<Instant> publishedAt;

        Offer() = default;
        Offer(std::string shown, std::optional<std::int64_t> number = std::nullopt,
              std::optional<Instant> published = std::nullopt)
            : version(std::move(shown)), build(number), publishedAt(published) {}
        // The build from text: blanks trimmed, then a whole decimal number with an optional
        // sign, within range; anything else leaves it absent.
        static Offer withBuildString(std::string shown, std::string_view buildString,
                                     std::optional<Instant> published = std::nullopt);
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    enum class Outcome { never, upToDate, found, notOffered, failed };

    // What the app reports from its updater.
    struct Event {
        enum class Case { found, noUpdate, failed, installFailed, skipped };
        Case kind = Case::noUpdate;
        std::optional<Offer> offer;  // found, skipped; noUpdate's newest when known
        std::string text;            // failed, installFailed

        static Event found(Offer offer) { return {Case::found, std::move(offer), {}}; }
        static Event noUpdate(std::optional<Offer> newest) {
            return {Case::noUpdate, std::move(newest), {}};
        }
        static Event failed(std::string why) {
            return {Case::failed, std::nullopt, std::move(why)};
        }
        static Event installFailed(std::string why) {
            return {Case::installFailed, std::nullopt, std::move(why)};
        }
        static Event skipped(Offer offer) { return {Case::skipped, std::move(offer), {}}; }
    };

    // What an error of the updater means for the record.
    struct ErrorMeaning {
        enum class Case { failed, installFailed, ignore, noUpdate };
        Case kind = Case::ignore;
        std::string text;  // failed, installFailed
        friend bool operator==(const ErrorMeaning&, const ErrorMeaning&) = default;
    };

    static constexpr std::string_view storeKey = "updateStatus";
    static constexpr std::string_view refusalDomain = "com.dravilon.quib.updates";
    // The error domain of the updater's own errors.
    static constexpr std::string_view frameworkDomain = "com.dravilon.quib.updater";
    static constexpr std::int64_t noUpdateCode = 1001;
    static constexpr std::int64_t installCodesFrom = 2000;  // up to but not including 5000
    static constexpr std::int64_t installCodesTo = 5000;
    static bool isInstallationCancelled(std::int64_t code) { return code == 4007 || code == 4008; }

    UpdateStatus() = default;
    // Memberwise, in field order.
    UpdateStatus(std::optional<Instant> checkedAt, Outcome found,
                 std::optional<std::string> why = std::nullopt,
                 std::optional<Offer> offer = std::nullopt,
                 std::optional<Instant> declined = std::nullopt,
                 std::optional<std::string> declinedWhy = std::nullopt,
                 std::optional<Instant> heldAnswer = std::nullopt,
                 std::optional<std::string> installWhy = std::nullopt)
        : lastCheckedAt(checkedAt),
          outcome(found),
          error(std::move(why)),
          waiting(std::move(offer)),
          declinedAt(declined),
          declinedReason(std::move(declinedWhy)),
          heldAnswerAt(heldAnswer),
          installError(std::move(installWhy)) {}

    std::optional<Instant> lastCheckedAt;
    Outcome outcome = Outcome::never;
    std::optional<std::string> error;
    std::optional<Offer> waiting;
    std::optional<Instant> declinedAt;
    std::optional<std::string> declinedReason;
    std::optional<Instant> heldAnswerAt;
    std::optional<std::string> installError;

    static UpdateStatus never() { return {}; }

    // "never", "up-to-date", "found", "not-offered", "failed".
    static std::string_view rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeNamed(std::string_view text);

    // From the stored dictionary, or none: a damaged record degrades field by field, and a
    // record without a check time reads as never checked.
    static UpdateStatus fromFields(const std::optional<PlistValue::Dictionary>& fields);
    // The store's dictionary under "updateStatus".
    static UpdateStatus in(const UserDefaults& store);
    // The stored form: absent fields left out, present texts written even when empty.
    PlistValue::Dictionary fields() const;
    // Sets the whole record under "updateStatus" in one write. Throws DefaultsStoreError.
    void write(UserDefaults& store) const;

    UpdateStatus recording(const Event& event, Instant at, std::int64_t runningBuild) const;
    UpdateStatus declining(std::string reason, Instant at) const;
    UpdateStatus answeringWithHeldBuild(Instant at) const;
    // As a program of that build shows it: a waiting build it has reached is installed.
    UpdateStatus current(std::int64_t runningBuild) const;

    static ErrorMeaning classify(std::string_view domain, std::int64_t code,
                                 std::string_view description);

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

}  // namespace quib
