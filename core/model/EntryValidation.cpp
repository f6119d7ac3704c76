/*
 * Decides whether an entry's times can stand, and which control to point at when they cannot.
 * `check` gives the first problem found, `message` and `control` describe that problem, and
 * `nextCheck` tells when the passing of time alone may change the answer. `endRolledPastMidnight`
 * works earlier, on an end being edited, so that a time past midnight is not taken for one before
 * the start.
 */
#include "model/EntryValidation.hpp"

#include "model/Calendar.hpp"
#include "model/EntrySheetTime.hpp"

namespace quib {

namespace {

Instant flooredToSecond(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant);
}

bool sameDay(const Calendar& calendar, Instant a, Instant b) {
    return calendar.startOfDay(a) == calendar.startOfDay(b);
}

Instant startOfMinute(const Calendar& calendar, Instant instant) {
    // Zone offsets are whole minutes in every zone in use, but read the fields
    // so that an odd historic offset still cuts at the zone's own minute.
    const CivilDateTime f = calendar.fields(instant);
    return instant - Milliseconds{std::int64_t{f.second} * 1000 + f.millisecond};
}

}  // namespace

std::string_view EntryValidation::message() const {
    switch (value) {
        case Case::endBeforeStart:
            return "End is before the start";
        case Case::zeroLength:
            return "End is the same as the start";
        case Case::futureEnd:
            return "End is in the future";
        case Case::startInFuture:
            return "Start is in the future";
    }
    return "";
}

std::optional<EntryValidation> EntryValidation::check(Instant start, std::optional<Instant> end,
                                                      Instant now) {
    if (!end) {
        // A running entry has no end to compare, so only its start can be refused; a start equal
        // to `now` passes.
        if (start > now) return EntryValidation{Case::startInFuture};
        return std::nullopt;
    }
    const Instant s = flooredToSecond(start);
    const Instant e = flooredToSecond(*end);
    // Order is judged in whole seconds: a start at 10:00:00.9 with an end at 10:00:00.2 is zero
    // length, not an end before the start.
    if (e < s) return EntryValidation{Case::endBeforeStart};
    if (e == s) return EntryValidation{Case::zeroLength};
    // Here the exact end counts, so even a millisecond past `now` is refused.
    if (*end > now) return EntryValidation{Case::futureEnd};
    return std::nullopt;
}

Instant EntryValidation::endRolledPastMidnight(Instant end, Instant start,
                                               const Calendar& calendar) {
    // Only an end earlier on the start's own day is rolled; one on an earlier day is returned as
    // it is, for `check` to refuse.
    if (!(end < start) || !sameDay(calendar, end, start)) return end;
    // An end in the start's own minute becomes the start. Otherwise a start at 09:00:30 with an
    // end set to 09:00:00 would turn into an entry of almost a day.
    if (!(startOfMinute(calendar, end) < startOfMinute(calendar, start))) return start;
    return calendar.addingDays(end, 1);
}

bool EntryValidation::endsNextDay(Instant start, Instant end, const Calendar& calendar) {
    const Instant next = calendar.addingDays(calendar.startOfDay(start), 1);
    // An end at exactly midnight already lies on the next day; one two days on does not count.
    return sameDay(calendar, end, next);
}

EntryEndControl EntryValidation::control(Instant start, std::optional<Instant> end, Instant now,
                                         const Calendar& calendar) const {
    switch (value) {
        case Case::endBeforeStart:
            return EntryEndControl::date;
        case Case::zeroLength:
        case Case::startInFuture:
            return EntryEndControl::time;
        case Case::futureEnd: {
            const Instant shown = end.value_or(start);
            // A future end on today's date can only be wrong in its time, so the time control is
            // named. If it lies on tomorrow's date, `days` gives 1 and the date control is named.
            return EntrySheetTime::days(now, shown, calendar) <= 0 ? EntryEndControl::time
                                                                   : EntryEndControl::date;
        }
    }
    return EntryEndControl::time;
}

std::optional<Instant> EntryValidation::nextCheck(Instant start, std::optional<Instant> end,
                                                  Instant now) {
    const Instant moment = end.value_or(start);
    // Once `now` reaches this moment, the strict comparisons in `check` no longer find it in the
    // future. None means that waiting will not change the answer.
    if (moment > now) return moment;
    return std::nullopt;
}

}  // namespace quib
