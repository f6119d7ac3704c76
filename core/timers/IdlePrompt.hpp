#pragma once
// The idle question: while timers ran, nobody touched the machine, or it slept, and the time
// from then until the person came back is in doubt. The app raises it and stores it until
// somebody answers it (PendingIdlePrompt); the answers are IdleResponse.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct IdlePrompt {
    enum class Reason { noInput, sleep };

    // When input stopped (noInput) or the machine went to sleep (sleep): the time in doubt
    // starts here.
    Instant idleSince{};
    // The entries the question is about (the timers that were running), in order.
    std::vector<Uuid> entryIds;
    Reason reason = Reason::noInput;
    // When the machine woke; set for sleep.
    std::optional<Instant> wokeAt;
    // The entries had already been stopped when the question arose (by the sleep, or by a
    // quit of the app).
    bool stoppedBySleep = false;

    // "noInput", "sleep".
    static std::string_view reasonName(Reason reason);
    static std::optional<Reason> reasonNamed(std::string_view name);

    // "No input since 14:02 · 20m idle", or "Slept at 23:10 · woke 07:05 · 7h 55m" (the wake
    // time is now when it is not known): times in the locale's short time style in the zone
    // (an ICU locale id such as "en_GB", a zone id), lengths as DurationFormat::shortText.
    std::string subtitle(Instant now, std::string_view locale, std::string_view timeZone) const;

    // The stored form: compact JSON of "idleSince", "entryIds", "reason", "wokeAt" (left out
    // when unknown) and "stoppedBySleep"; instants as seconds since 2001-01-01 00:00:00 UTC,
    // ids as upper-case text.
    std::string encoded() const;
    // Keys in any order, "wokeAt" missing or null; none when another key is missing or of
    // the wrong kind, an id or the reason is not one, or the text is not JSON.
    static std::optional<IdlePrompt> decoded(std::string_view text);

    friend bool operator==(const IdlePrompt&, const IdlePrompt&) = default;
};

}  // namespace quib
