#pragma once
// The one rule every way of writing an entry checks its start and end with,
// and the clock-time helpers of an entry typed as times on a day.
#include <optional>
#include <string_view>

#include "model/EntryEndControl.hpp"
#include "support/Instant.hpp"

namespace quib {

class Calendar;

// A refusal of an entry's times.
struct EntryValidation {
    enum class Case { endBeforeStart, zeroLength, futureEnd, startInFuture };

    Case value = Case::endBeforeStart;

    // The refusal's sentence, without a closing full stop.
    std::string_view message() const;

    // Without an end: a start after now is refused. With an end: start and end
    // floored to whole seconds must differ and be in order; the exact end must
    // not lie after now.
    static std::optional<EntryValidation> check(Instant start, std::optional<Instant> end,
                                                Instant now);
    // An end typed earlier than the start on the same day rolls over to the
    // next day; one inside the start's own minute becomes the start.
    static Instant endRolledPastMidnight(Instant end, Instant start, const Calendar& calendar);
    // Whether the end lies on the day after the start's day.
    static bool endsNextDay(Instant start, Instant end, const Calendar& calendar);

    // The end control the refusal points at: an end in the future points at the date only
    // when it lies on a later day than now.
    EntryEndControl control(Instant start, std::optional<Instant> end, Instant now,
                            const Calendar& calendar) const;
    // When the refusal may come or go: the end (or, without one, the start) while it lies
    // after now; none otherwise.
    static std::optional<Instant> nextCheck(Instant start, std::optional<Instant> end, Instant now);

    friend bool operator==(const EntryValidation&, const EntryValidation&) = default;
};

}  // namespace quib
