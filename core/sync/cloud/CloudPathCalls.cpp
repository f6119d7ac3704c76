/*
 * Turns cloud errors into PathErrors that carry a sentence for the user, and decides when the
 * cloud may be asked again and whose account is in use. The translation also records: pathError
 * moves the wait forward in the shared State, checkWait refuses calls until that moment, and
 * clearBackoff restarts the doubling once an answer has come. currentAccount asks for the
 * account's status first and then returns a remembered or freshly read name. State is touched only
 * inside withLock, and sentences are built outside it.
 */
#include <algorithm>
#include <cmath>

#include "support/Instant.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {

namespace {

// Without a hint from the server the waits run 60, 120, 240, 480 and then 900 seconds, because 960
// is above the cap.
constexpr double firstBackoffSeconds = 60;
constexpr double longestBackoffSeconds = 900;
// A longer wait than a day counts as a day: a larger number of seconds would not make a
// time point at all.
constexpr double longestRetryAfterSeconds = 86'400;
// Covers the account's name only; its status is asked again on each call.
constexpr auto accountMemory = std::chrono::seconds(3600);

Milliseconds waitOf(double seconds) {
    return Milliseconds(std::llround(std::min(seconds, longestRetryAfterSeconds) * 1000.0));
}

std::string capitalised(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

std::string messageOr(const CloudError& error) {
    if (error.message()) return *error.message();
    return std::string(cloudErrorCodeText(error.code()));
}

}  // namespace

std::string CloudPath::notDeployedSentence(const CloudError& error) {
    return "iCloud's Production environment is not ready for Quib's sync yet: it refused "
           "Quib's records (" +
           std::string(cloudErrorCodeText(error.code())) +
           "). Nothing was sent; Quib tries again at the next sync.";
}

std::string CloudPath::environmentChangedSentence(std::string_view joined, std::string_view now) {
    const std::string j = capitalised(joined);
    const std::string n = capitalised(now);
    return "This Mac joined sync in iCloud's " + j + " environment, and this build syncs with " +
           n + ", so sync stopped: the two never see each other's data. To sync in " + n +
           ", turn sync off, run quib-cli logsync leave (or Leave in Settings), and turn sync on "
           "again.";
}

// Accepts the prefix followed by exactly three pieces split at bars. Empty pieces count: "a||c"
// has three and parses, while "a|b" and "a|b|c|" have two and four and give nothing.
std::optional<CloudPath::Probe> CloudPath::parseProbe(const std::optional<std::string>& text) {
    if (!text || !text->starts_with(markPrefix)) return std::nullopt;
    const std::string_view rest = std::string_view(*text).substr(markPrefix.size());
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = rest.find('|', at);
        pieces.emplace_back(rest.substr(at, bar == std::string_view::npos ? rest.npos : bar - at));
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    return Probe{pieces[0], pieces[1], pieces[2]};
}

std::string CloudPath::waitSentence(Instant until) const {
    // The offset is taken for the end of the wait, not for now, so a wait that crosses a clock
    // change shows the time as it will then be.
    const int offset = zoneOffsetSeconds(until, waitZone_);
    return "iCloud asked Quib to wait until " + wallTimeText(until, offset).substr(0, 5);
}

// A wait that ends exactly now no longer blocks. Nothing has to clear it, since it lapses as the
// clock passes it.
void CloudPath::checkWait() const {
    const Instant now = clock_();
    const auto until = state_.withLock([](const State& state) { return state.retryNotBefore; });
    if (until && *until > now) throw PathError::cloud(waitSentence(*until));
}

void CloudPath::clearBackoff() {
    state_.withLock([](State& state) { state.backoff.reset(); });
}

// Call it once per failure: a second call for the same refusal would double the backoff again.
PathError CloudPath::pathError(const CloudError& error) {
    using C = CloudErrorCode;
    switch (error.code()) {
        case C::networkUnavailable:
        case C::networkFailure:
        case C::serverResponseLost:
        case C::operationCancelled:
            return PathError::cloud(std::string(noNetworkSentence));
        case C::serviceUnavailable:
        case C::requestRateLimited:
        case C::zoneBusy: {
            const Instant now = clock_();
            // The backoff and the wait are read and written under one lock, so two refusals at
            // once cannot both start from the same old value.
            const Instant until = state_.withLock([&](State& state) {
                Milliseconds wait{};
                const auto hint = error.retryAfter();
                // A usable hint replaces the computed wait and leaves the backoff where it was.
                // Zero, negative, infinite and NaN hints fall through to the doubling.
                if (hint && std::isfinite(*hint) && *hint > 0) {
                    wait = waitOf(*hint);
                } else {
                    const double next = state.backoff
                                            ? std::min(*state.backoff * 2, longestBackoffSeconds)
                                            : firstBackoffSeconds;
                    state.backoff = next;
                    wait = waitOf(next);
                }
                const Instant candidate = now + wait;
                // The wait never moves earlier: if 10:10 is already set and this refusal works out
                // to 10:05, then 10:10 stays and is what the sentence names.
                if (!state.retryNotBefore || candidate >= *state.retryNotBefore) {
                    state.retryNotBefore = candidate;
                }
                return *state.retryNotBefore;
            });
            return PathError::cloud(waitSentence(until));
        }
        case C::quotaExceeded:
            state_.withLock([](State& state) { state.quotaExceeded = true; });
            return PathError::cloud(std::string(quotaSentence));
        case C::notAuthenticated:
            return PathError::unavailable(std::string(signInSentence));
        case C::accountTemporarilyUnavailable:
            return PathError::unavailable(std::string(attentionSentence));
        case C::limitExceeded:
            return PathError::cloud("iCloud refused a call as too large (" + messageOr(error) +
                                    ")");
        case C::badContainer:
        case C::missingEntitlement:
        case C::permissionFailure:
        case C::managedAccountRestricted:
            return PathError::unavailable("This Quib cannot use its iCloud container (" +
                                          std::string(cloudErrorCodeText(error.code())) + ").");
        case C::invalidArguments:
        case C::serverRejectedRequest:
            // Outside development these refusals are reported as an environment that lacks the
            // record types' setup; in development the server's own message is more useful and is
            // shown.
            if (environment_ != "development") {
                return PathError::unavailable(notDeployedSentence(error));
            }
            return PathError::cloud("iCloud: " + messageOr(error));
        case C::decryptFailed:
            return PathError::cloud(std::string(lockedSentence));
        case C::encryptedDataReset:
            return PathError::unavailable(std::string(keysResetSentence));
        default:
            return PathError::cloud("iCloud: " + messageOr(error));
    }
}

std::string CloudPath::currentAccount() {
    if (!availability_.available) {
        throw PathError::unavailable("iCloud cannot be used: " +
                                     availability_.reason.value_or(ICloudAvailability::notSigned) +
                                     ".");
    }
    const CloudAccount status = guarded([&] { return store_->accountStatus(); });
    if (status != CloudAccount::available) {
        // Forces the name to be read again once the account is back, since a different person may
        // have signed in meanwhile.
        state_.withLock([](State& state) { state.accountWasAvailable = false; });
        switch (status) {
            case CloudAccount::noAccount:
                throw PathError::unavailable(std::string(signInSentence));
            case CloudAccount::restricted:
                throw PathError::unavailable(std::string(restrictedSentence));
            case CloudAccount::temporarilyUnavailable:
                throw PathError::unavailable(std::string(attentionSentence));
            default:
                throw PathError::cloud(std::string(notReadySentence));
        }
    }
    const Instant now = clock_();
    const auto remembered = state_.withLock([&](const State& state) -> std::optional<std::string> {
        // At exactly 3,600 seconds the name counts as old and is read again.
        if (state.accountWasAvailable && state.account && state.accountReadAt &&
            now - *state.accountReadAt < accountMemory) {
            return state.account;
        }
        return std::nullopt;
    });
    if (remembered) return *remembered;
    std::string name = guarded([&] { return store_->userRecordName(); });
    state_.withLock([&](State& state) {
        // A listing made for the previous account must not serve the new one, so the run has to
        // read the feed again. The first name ever read has nothing to drop.
        if (state.account && *state.account != name) {
            state.dropRunListing();
            state.listedInRun = false;
        }
        state.account = name;
        // This moment was taken before the name was asked for, so a slow answer shortens the
        // memory rather than stretching it.
        state.accountReadAt = now;
        state.accountWasAvailable = true;
    });
    return name;
}

}  // namespace quib
