/*
 * Turns stored settings fields into an update record and back, and works out the next record from
 * an updater event. Reading goes from in() through fromFields(), where small helpers take each
 * field by key and type; writing goes from fields() through write(). The key texts are spelled out
 * on both sides, so a key changed in one must change in the other. recording(), declining() and
 * answeringWithHeldBuild() each copy the record and alter the copy, while current() adjusts it for
 * display against the running build. classify() sorts an updater error into the kinds that decide
 * whether and how it gets recorded.
 */
#include "app/UpdateStatus.hpp"

#include <charconv>
#include <cmath>

#include "model/CaseMapping.hpp"

namespace quib {

namespace {

// A missing key and a value of another type look the same to the caller, so one bad entry costs
// only its own field.
std::optional<Instant> dateIn(const PlistValue::Dictionary& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end() || !found->second.asDate()) return std::nullopt;
    return *found->second.asDate();
}

std::optional<std::string> textIn(const PlistValue::Dictionary& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end() || !found->second.asString()) return std::nullopt;
    return *found->second.asString();
}

// Any stored number as a whole number: a real is cut toward zero when it fits.
std::optional<std::int64_t> numberIn(const PlistValue::Dictionary& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    if (const auto* whole = found->second.asInt()) return *whole;
    if (const auto* real = found->second.asReal()) {
        // The negated test also turns away NaN, for which every comparison is false. The bound
        // lies just under the int64 limit of about 9.223e18, so the cast below stays in range.
        if (!(std::fabs(*real) < 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

// An offer needs its version text; without it the whole offer is dropped, even if a build is
// stored. Build and date may each be absent.
std::optional<UpdateStatus::Offer> offerIn(const PlistValue::Dictionary& fields) {
    const auto found = fields.find("waiting");
    if (found == fields.end() || !found->second.asDictionary()) return std::nullopt;
    const PlistValue::Dictionary& waiting = *found->second.asDictionary();
    auto version = textIn(waiting, "version");
    if (!version) return std::nullopt;
    return UpdateStatus::Offer(std::move(*version), numberIn(waiting, "build"),
                               dateIn(waiting, "publishedAt"));
}

// The publishing date is left out on purpose of matching: two offers with equal version and build
// match even if only one carries a date. Two absent builds count as equal.
bool sameRelease(const UpdateStatus::Offer& a, const UpdateStatus::Offer& b) {
    return a.version == b.version && a.build == b.build;
}

}  // namespace

UpdateStatus::Offer UpdateStatus::Offer::withBuildString(std::string shown,
                                                         std::string_view buildString,
                                                         std::optional<Instant> published) {
    std::string_view digits = casemapping::trimSpacesAndTabs(buildString);
    std::optional<std::int64_t> build;
    const bool plus = !digits.empty() && digits.front() == '+';
    // from_chars takes a leading minus but no plus, so the plus is removed by hand.
    if (plus) digits.remove_prefix(1);
    // A sign on its own, or a second one, is no number.
    if (!digits.empty() && !(plus && digits.front() == '-')) {
        std::int64_t parsed = 0;
        const auto [end, problem] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // Parsing must use up all the text: "+42" gives 42, while "12a" stops after 12 and leaves
        // the build absent. A number too large for int64 reports a problem and is absent too.
        if (problem == std::errc() && end == digits.data() + digits.size()) build = parsed;
    }
    return Offer(std::move(shown), build, published);
}

std::string_view UpdateStatus::rawValue(Outcome outcome) {
    switch (outcome) {
        case Outcome::never:
            return "never";
        case Outcome::upToDate:
            return "up-to-date";
        case Outcome::found:
            return "found";
        case Outcome::notOffered:
            return "not-offered";
        case Outcome::failed:
            return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "never";
}

// Searches by way of rawValue(), so both directions share one spelling. A new outcome has to be
// added to this list as well, or its stored text reads back as unknown.
std::optional<UpdateStatus::Outcome> UpdateStatus::outcomeNamed(std::string_view text) {
    for (Outcome outcome : {Outcome::never, Outcome::upToDate, Outcome::found, Outcome::notOffered,
                            Outcome::failed}) {
        if (rawValue(outcome) == text) return outcome;
    }
    return std::nullopt;
}

UpdateStatus UpdateStatus::fromFields(const std::optional<PlistValue::Dictionary>& stored) {
    if (!stored) return never();
    const PlistValue::Dictionary& fields = *stored;
    UpdateStatus status;
    status.lastCheckedAt = dateIn(fields, "lastCheckedAt");
    const auto outcome = textIn(fields, "outcome");
    status.outcome = outcome ? outcomeNamed(*outcome).value_or(Outcome::never) : Outcome::never;
    status.error = textIn(fields, "error");
    status.waiting = offerIn(fields);
    status.declinedAt = dateIn(fields, "declinedAt");
    status.declinedReason = textIn(fields, "declinedReason");
    status.heldAnswerAt = dateIn(fields, "heldAnswerAt");
    status.installError = textIn(fields, "installError");
    // Must come after the outcome is read, since it overrides it. The other fields keep what was
    // stored.
    if (!status.lastCheckedAt) status.outcome = Outcome::never;
    return status;
}

UpdateStatus UpdateStatus::in(const UserDefaults& store) {
    return fromFields(store.storedDictionary(storeKey));
}

PlistValue::Dictionary UpdateStatus::fields() const {
    PlistValue::Dictionary out;
    // The outcome is written unconditionally, so even a fresh record yields a dictionary with one
    // entry.
    out["outcome"] = PlistValue::string(std::string(rawValue(outcome)));
    if (lastCheckedAt) out["lastCheckedAt"] = PlistValue::date(*lastCheckedAt);
    if (error) out["error"] = PlistValue::string(*error);
    if (waiting) {
        PlistValue::Dictionary offer;
        offer["version"] = PlistValue::string(waiting->version);
        if (waiting->build) offer["build"] = PlistValue::integer(*waiting->build);
        if (waiting->publishedAt) offer["publishedAt"] = PlistValue::date(*waiting->publishedAt);
        out["waiting"] = PlistValue::dictionary(std::move(offer));
    }
    if (declinedAt) out["declinedAt"] = PlistValue::date(*declinedAt);
    if (declinedReason) out["declinedReason"] = PlistValue::string(*declinedReason);
    if (heldAnswerAt) out["heldAnswerAt"] = PlistValue::date(*heldAnswerAt);
    if (installError) out["installError"] = PlistValue::string(*installError);
    return out;
}

void UpdateStatus::write(UserDefaults& store) const {
    store.setDictionary(storeKey, fields());
}

// Only found, noUpdate and failed count as checks: they set the check time and clear an earlier
// install error. The other two events leave the check time alone.
UpdateStatus UpdateStatus::recording(const Event& event, Instant at,
                                     std::int64_t runningBuild) const {
    UpdateStatus next = *this;
    switch (event.kind) {
        case Event::Case::found:
            next.lastCheckedAt = at;
            next.installError.reset();
            next.error.reset();
            next.outcome = Outcome::found;
            next.waiting = event.offer;
            break;
        case Event::Case::noUpdate:
            next.lastCheckedAt = at;
            next.installError.reset();
            next.error.reset();
            // With build 120 running, a newest build of 125 is kept as waiting but marked not
            // offered. A newest build of 120, or one without a number, means up to date and clears
            // the waiting offer.
            if (event.offer && event.offer->build && *event.offer->build > runningBuild) {
                next.outcome = Outcome::notOffered;
                next.waiting = event.offer;
            } else {
                next.outcome = Outcome::upToDate;
                next.waiting.reset();
            }
            break;
        // The waiting offer is kept, so a failed check does not lose a release found earlier.
        case Event::Case::failed:
            next.lastCheckedAt = at;
            next.installError.reset();
            next.outcome = Outcome::failed;
            next.error = event.text;
            break;
        case Event::Case::installFailed:
            // Outcome and waiting offer stay as they were: the release is still there, only its
            // install went wrong.
            next.installError = event.text;
            break;
        case Event::Case::skipped:
            // A skip counts only while this very release is the one found. A skip that names
            // another release, or comes after a failed check, changes nothing. The offer itself
            // stays in waiting.
            if (outcome == Outcome::found && waiting && event.offer &&
                sameRelease(*waiting, *event.offer)) {
                next.outcome = Outcome::notOffered;
                next.installError.reset();
            }
            break;
    }
    return next;
}

UpdateStatus UpdateStatus::declining(std::string reason, Instant at) const {
    UpdateStatus next = *this;
    next.declinedAt = at;
    next.declinedReason = std::move(reason);
    return next;
}

UpdateStatus UpdateStatus::answeringWithHeldBuild(Instant at) const {
    UpdateStatus next = *this;
    next.heldAnswerAt = at;
    return next;
}

// With build 130 waiting, a program of build 130 or later gets the offer and install error
// cleared, while build 129 gets the record unchanged. An offer without a build number cannot be
// compared and stays.
UpdateStatus UpdateStatus::current(std::int64_t runningBuild) const {
    if (!waiting || !waiting->build || runningBuild < *waiting->build) return *this;
    UpdateStatus shown = *this;
    shown.waiting.reset();
    shown.installError.reset();
    // A failed outcome is kept along with its error text, because reaching the build does not undo
    // a failed check.
    if (outcome == Outcome::found || outcome == Outcome::notOffered) {
        shown.outcome = Outcome::upToDate;
    }
    return shown;
}

UpdateStatus::ErrorMeaning UpdateStatus::classify(std::string_view domain, std::int64_t code,
                                                  std::string_view description) {
    using Case = ErrorMeaning::Case;
    if (domain == refusalDomain) return {Case::ignore, {}};
    Case kind = Case::failed;
    if (domain == frameworkDomain) {
        if (code == noUpdateCode) return {Case::noUpdate, {}};
        // The cancel codes 4007 and 4008 fall inside the install range tested next, so they have
        // to be caught first or a cancelled install would be recorded as a failed one.
        if (isInstallationCancelled(code)) return {Case::ignore, {}};
        if (code >= installCodesFrom && code < installCodesTo) kind = Case::installFailed;
    }
    std::string text = casemapping::trimWhitespaceAndNewlines(description);
    // A blank description still gives a readable text: domain "NSURLErrorDomain" with code -1009
    // becomes "The check failed (NSURLErrorDomain -1009).".
    if (text.empty()) {
        text = std::string(kind == Case::installFailed ? "The install failed ("
                                                       : "The check failed (") +
               std::string(domain) + " " + std::to_string(code) + ").";
    }
    return {kind, std::move(text)};
}

}  // namespace quib
