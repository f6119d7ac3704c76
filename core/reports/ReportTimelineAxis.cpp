/*
 * Lays out a report's day as an hour axis and maps between instants and horizontal points. The
 * constructor fixes the window first, then the tick stride, the ticks and the now mark, each step
 * building on the one before. Drawing goes through position and span, while entry and date turn a
 * point back into a segment or a time. Labels use hour formatters from a process-wide cache, where
 * one lock guards the map and each formatter has its own for formatting.
 */
#include "reports/ReportTimelineAxis.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "model/IcuStrings.hpp"
#include "reports/AgentBand.hpp"
#include "reports/Report.hpp"
#include "reports/TimelineLane.hpp"
#include "reports/TimelineSegment.hpp"

namespace quib {

namespace {

// The lock guards the map alone. Formatters are held by shared pointer, so a caller can go on
// using one after the lock is released.
struct HourFormatterCache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const HourFormatter>> formatters;
};

HourFormatterCache& hourFormatterCache() {
    // Made on the first call; the language makes that initialisation safe when several threads
    // arrive at once.
    static HourFormatterCache cache;
    return cache;
}

constexpr std::chrono::seconds axisHour{3600};
constexpr std::chrono::seconds axisLeastSpan{10800};

// The first instant of the wall-clock hour that holds `instant`: its minutes, seconds and
// milliseconds taken off, which stays right inside a repeated hour.
Instant axisHourStart(const Calendar& calendar, Instant instant) {
    const CivilDateTime wall = calendar.fields(instant);
    return instant - std::chrono::minutes(wall.minute) - std::chrono::seconds(wall.second) -
           Milliseconds(wall.millisecond);
}

double axisSeconds(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// The hour of `base`'s day, the next existing time when the clock skips it, the first of the
// two when it repeats.
Instant axisHourOfDay(const Calendar& calendar, Instant base, int hour) {
    const CivilDateTime day = calendar.fields(base);
    const std::optional<Instant> found = calendar.instant(day.year, day.month, day.day, hour);
    // The fallback adds elapsed hours to `base`, so it fits only a base at the start of its day,
    // as the constructor passes.
    return found ? *found : base + std::chrono::hours(hour);
}

}  // namespace

ReportTimelineAxis::ReportTimelineAxis(const Report& report) : calendar(report.calendar) {
    const DayTimeline& timeline = report.timeline;
    const std::optional<InstantRange> agents = agentTimeSpan(report);
    std::optional<Instant> low = timeline.first;
    std::optional<Instant> high = timeline.last;
    // Agent time can only widen the window, and it gives the window alone when there are no
    // entries.
    if (agents) {
        low = low ? std::min(*low, agents->lower) : agents->lower;
        high = high ? std::max(*high, agents->upper) : agents->upper;
    }
    const InstantRange& range = report.range;
    if (!low || !high) {
        start = range.lower;
        end = range.upper;
    } else {
        start = axisHourStart(calendar, *low);
        // The last hour is included whole, even when the time ends right on the hour: 10:10 and
        // 10:00 both give 11:00, unless the range ends sooner.
        end = std::min(axisHourStart(calendar, *high) + axisHour, range.upper);
        // A short window grows to three hours, forwards first: 09:20 to 10:10 becomes 09:00 to
        // 12:00. Where the range stops that, it grows backwards: 23:10 to 23:40 in a day ending at
        // midnight becomes 21:00 to 24:00.
        if (end - start < axisLeastSpan) {
            end = std::min(start + axisLeastSpan, range.upper);
            if (end - start < axisLeastSpan) start = std::max(end - axisLeastSpan, range.lower);
        }
    }
    // Holds even for a range shorter than an hour, so the axis may then run past the range; the
    // mappings below rely on a length above 0.
    end = std::max(end, start + axisHour);

    const double hours = axisSeconds(start, end) / 3600.0;
    // Rounding up keeps the axis to about seven steps: 9 hours give a stride of 2, 24 hours a
    // stride of 4.
    strideHours = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(hours / 7.0)));

    const int firstHour = calendar.fields(start).hour;
    // Ticks are placed by wall-clock hour from the start of each day, not by adding seconds, so
    // they stay on the intended hours when the clock changes.
    const Instant dayStart = calendar.startOfDay(start);
    // Enough steps to pass 48 hours at any stride; the loop stops sooner once a tick lies beyond
    // the end.
    const std::int64_t candidates = 48 / strideHours + 1;
    for (std::int64_t i = 0; i <= candidates; ++i) {
        const std::int64_t total = firstHour + i * strideHours;
        // Splits the running hour into days and an hour of the day: 26 gives day 1, hour 2.
        const std::int64_t days = total >= 0 ? total / 24 : -((-total + 23) / 24);
        const int hour = static_cast<int>(total - 24 * days);
        const Instant base =
            days == 0 ? dayStart : calendar.addingDays(dayStart, static_cast<int>(days));
        const Instant tick = axisHourOfDay(calendar, base, hour);
        if (tick > end) break;
        // A skipped hour lands on the next existing time, which the following step may give again;
        // dropping the repeat keeps the ticks strictly ascending.
        if (!ticks.empty() && tick <= ticks.back()) continue;
        ticks.push_back(tick);
    }

    const bool shows = !timeline.lanes.empty() || agents.has_value();
    // The range excludes its upper bound, but the axis includes its end. An axis with neither
    // lanes nor agent time gets no mark.
    if (range.lower <= report.now && report.now < range.upper && shows && start <= report.now &&
        report.now <= end)
        now = report.now;
}

// On an axis from 9:00 to 12:00 that is 300 wide, 10:00 lies at 100.
double ReportTimelineAxis::position(Instant date, double width) const {
    const double total = axisSeconds(start, end);
    if (total <= 0) return 0;
    const double f = std::clamp(axisSeconds(start, date) / total, 0.0, 1.0);
    return width * f;
}

ReportTimelineAxis::Extent ReportTimelineAxis::span(Instant from, Instant to, double width) const {
    const double x1 = position(from, width);
    const double x2 = position(to, width);
    const double drawn = x2 - x1;
    if (drawn >= minimumBlockWidth) return {x1, drawn};
    // Centres the least width on the span: 100 to 102 becomes 98.5 to 103.5. The outer limit of 0
    // keeps x from going negative when the axis itself is narrower than a block.
    const double x = std::min(std::max(0.0, (x1 + x2 - minimumBlockWidth) / 2),
                              std::max(0.0, width - minimumBlockWidth));
    return {x, minimumBlockWidth};
}

ReportTimelineAxis::Extent ReportTimelineAxis::block(const TimelineSegment& segment,
                                                     double width) const {
    return span(segment.start, segment.end, width);
}

std::optional<Uuid> ReportTimelineAxis::entry(double x, const TimelineLane& lane,
                                              double width) const {
    const TimelineSegment* best = nullptr;
    bool bestInside = false;
    double bestDistance = 0;
    for (const TimelineSegment& segment : lane.segments) {
        const Extent drawn = block(segment, width);
        const double mid = drawn.x + drawn.width / 2;
        // Reach is measured from the middle: a block 5 wide can be hit 8 points to either side,
        // while one of 16 or more can be hit just where it is drawn.
        const double reach = std::max(minimumHitWidth, drawn.width) / 2;
        const double distance = std::abs(x - mid);
        if (distance > reach) continue;
        const bool inside = drawn.x <= x && x <= drawn.x + drawn.width;
        // The strict comparison leaves a full tie with the earlier segment.
        if (!best || (inside && !bestInside) || (inside == bestInside && distance < bestDistance)) {
            best = &segment;
            bestInside = inside;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return best->entryId;
}

// The reverse of position, rounded to the nearest millisecond: x 100 of 300 on an axis from 9:00
// to 12:00 gives 10:00.
Instant ReportTimelineAxis::date(double x, double width) const {
    if (width <= 0) return start;
    const double f = std::clamp(x / width, 0.0, 1.0);
    const double millis = static_cast<double>((end - start).count()) * f;
    return start + Milliseconds(static_cast<std::int64_t>(std::llround(millis)));
}

std::string ReportTimelineAxis::label(Instant date, std::string_view locale) const {
    std::string text = hourFormatter(calendar, locale)->format(date);
    constexpr std::string_view narrow = "\u202F";
    // The narrow no-break space, which ICU may put before AM or PM, takes three bytes in UTF-8 and
    // shrinks to one, so the search resumes just after the new space.
    for (std::size_t at = text.find(narrow); at != std::string::npos;
         at = text.find(narrow, at + 1))
        text.replace(at, narrow.size(), " ");
    return text;
}

HourFormatter::HourFormatter(const Calendar& calendar, std::string_view locale) {
    const icu::Locale icuLocale(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    // Stays in use when ICU has no pattern generator or finds no pattern for the locale; the "j"
    // skeleton asks for the locale's preferred hour form.
    icu::UnicodeString best("HH");
    if (U_SUCCESS(status) && generator) {
        const icu::UnicodeString found = generator->getBestPattern(icuString("j"), status);
        if (U_SUCCESS(status)) best = found;
    }
    pattern_ = utf8String(best);
    // ICU calls do nothing when handed a failed status, so it is cleared before each new attempt.
    status = U_ZERO_ERROR;
    auto simple = std::make_unique<icu::SimpleDateFormat>(best, icuLocale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        simple = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH"), status);
    }
    if (U_SUCCESS(status)) {
        // The formatter takes ownership of both objects, hence release(). The zone is set on the
        // calendar the formatter holds at that moment, so it has to follow the calendar.
        simple->adoptCalendar(calendar.makeIcuCalendar().release());
        simple->adoptTimeZone(calendar.makeIcuZone().release());
        formatter_ = std::move(simple);
    }
}

HourFormatter::~HourFormatter() = default;

std::string HourFormatter::format(Instant instant) const {
    // The formatter is null when both attempts to make one failed; the text is then empty.
    if (!formatter_) return {};
    icu::UnicodeString text;
    {
        // Formatting changes the formatter's inner calendar, even through a const method. The
        // conversion to UTF-8 needs no lock and stays outside.
        std::lock_guard guard(lock_);
        formatter_->format(toIcuDate(instant), text);
    }
    return utf8String(text);
}

std::shared_ptr<const HourFormatter> ReportTimelineAxis::hourFormatter(const Calendar& calendar,
                                                                       std::string_view locale) {
    // The calendar's own week rules do not change an hour's text, so the key leaves them out.
    const std::string key = "gregorian|" + calendar.zoneId() + "|" + std::string(locale);
    HourFormatterCache& cache = hourFormatterCache();
    // Held while a missing formatter is made, so threads asking for the same key share one; other
    // keys wait meanwhile.
    std::lock_guard guard(cache.lock);
    auto& slot = cache.formatters[key];
    if (!slot) slot = std::make_shared<const HourFormatter>(calendar, locale);
    return slot;
}

std::size_t ReportTimelineAxis::hourFormatterCount() {
    HourFormatterCache& cache = hourFormatterCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

}  // namespace quib

std::size_t std::hash<quib::ReportTimelineAxis>::operator()(
    const quib::ReportTimelineAxis& axis) const noexcept {
    const auto millis = [](quib::Instant instant) {
        return std::hash<std::int64_t>{}(instant.time_since_epoch().count());
    };
    // Multiplying by 31 before each addition makes the order count, so the same ticks in another
    // order generally hash differently.
    std::size_t h = millis(axis.start);
    h = h * 31 + millis(axis.end);
    h = h * 31 + std::hash<std::int64_t>{}(axis.strideHours);
    for (const quib::Instant tick : axis.ticks) h = h * 31 + millis(tick);
    h = h * 31 + std::hash<std::string>{}(axis.calendar.zoneId());
    h = h * 31 + std::hash<int>{}(axis.calendar.firstWeekday());
    h = h * 31 + std::hash<int>{}(axis.calendar.minimumDaysInFirstWeek());
    // The added 1 keeps a now mark whose hash is 0 apart from no mark at all.
    h = h * 31 + (axis.now ? millis(*axis.now) + 1 : 0);
    return h;
}
