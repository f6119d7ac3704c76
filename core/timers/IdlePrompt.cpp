/*
 * Words the idle question for display and converts it to and from its stored JSON. Encoding and
 * decoding share the reason names and the conversion to seconds since 2001, so a change on one
 * side needs its match on the other, or questions already stored stop decoding. Decoding is all or
 * nothing: the first member that fails its check drops the whole question.
 */
#include "timers/IdlePrompt.hpp"

#include <cmath>
#include <cstdint>

#include "model/Calendar.hpp"
#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

// The reference date of the stored form, 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kReferenceMillis = 978'307'200'000;
// Far enough for any real date, near enough that milliseconds fit in 64 bits.
constexpr double kLargestSeconds = 1e15;

// Keeps milliseconds as the fraction: 978,307,201,500 ms since 1970 becomes 1.5. Instants before
// 2001 come out negative.
double referenceSeconds(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count() - kReferenceMillis) / 1000.0;
}

// The range is checked before rounding because llround has no defined result for a value that does
// not fit: at the limit, 1e15 s gives 1e18 ms, which still leaves room for adding the reference.
// Rounding instead of truncating recovers the exact millisecond when the fraction has no exact
// binary form.
std::optional<Instant> instantOf(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds) return std::nullopt;
    return Instant(Milliseconds(std::llround(seconds * 1000.0) + kReferenceMillis));
}

double secondsBetween(Instant from, Instant to) {
    return static_cast<double>((to - from).count()) / 1000.0;
}

}  // namespace

// Any reason but sleep is written as "noInput", so a new Reason needs its own name here and in
// reasonNamed, or it reads back as the wrong one.
std::string_view IdlePrompt::reasonName(Reason reason) {
    return reason == Reason::sleep ? "sleep" : "noInput";
}

std::optional<IdlePrompt::Reason> IdlePrompt::reasonNamed(std::string_view name) {
    if (name == "noInput") return Reason::noInput;
    if (name == "sleep") return Reason::sleep;
    return std::nullopt;
}

std::string IdlePrompt::subtitle(Instant now, std::string_view locale,
                                 std::string_view timeZone) const {
    const Calendar calendar(timeZone);
    const auto time = [&](Instant instant) {
        return FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), calendar,
                                      locale);
    };
    const std::string dot = " \u00B7 ";
    if (reason == Reason::sleep) {
        // The same instant feeds the wake time and the length, so the two agree even when now
        // stands in: 23:10 to 07:05 is 28,500 s, shown as 7h 55m.
        const Instant woke = wokeAt.value_or(now);
        return "Slept at " + time(idleSince) + dot + "woke " + time(woke) + dot +
               DurationFormat::shortText(secondsBetween(idleSince, woke));
    }
    return "No input since " + time(idleSince) + dot +
           DurationFormat::shortText(secondsBetween(idleSince, now)) + " idle";
}

std::string IdlePrompt::encoded() const {
    Json ids = Json::array();
    for (const Uuid& id : entryIds) ids.push_back(id.text());
    Json object = {
        {"idleSince", referenceSeconds(idleSince)},
        {"entryIds", std::move(ids)},
        {"reason", std::string(reasonName(reason))},
        {"stoppedBySleep", stoppedBySleep},
    };
    if (wokeAt) object["wokeAt"] = referenceSeconds(*wokeAt);
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

std::optional<IdlePrompt> IdlePrompt::decoded(std::string_view text) {
    Json object;
    try {
        object = parseJson(text, 8);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    // Null means the key is absent; a JSON null still gives a pointer. The pointers lead into
    // object, which must stay unchanged while they are in use.
    const auto member = [&](const char* key) -> const Json* {
        auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };

    IdlePrompt prompt;
    const Json* idleSince = member("idleSince");
    const Json* entryIds = member("entryIds");
    const Json* reason = member("reason");
    const Json* stoppedBySleep = member("stoppedBySleep");
    if (!idleSince || !entryIds || !reason || !stoppedBySleep) return std::nullopt;

    auto since = instantOf(*idleSince);
    if (!since) return std::nullopt;
    prompt.idleSince = *since;

    if (!entryIds->is_array()) return std::nullopt;
    // One bad id rejects the question rather than narrowing it to fewer entries. An empty array
    // passes.
    for (const Json& id : *entryIds) {
        if (!id.is_string()) return std::nullopt;
        auto parsed = Uuid::parse(id.get_ref<const std::string&>());
        if (!parsed) return std::nullopt;
        prompt.entryIds.push_back(*parsed);
    }

    if (!reason->is_string()) return std::nullopt;
    auto named = reasonNamed(reason->get_ref<const std::string&>());
    if (!named) return std::nullopt;
    prompt.reason = *named;

    // Not tied to the reason: a sleep question without a wake time decodes, and subtitle then
    // falls back to now. A value that is present but not a usable number still rejects the
    // question.
    if (const Json* woke = member("wokeAt"); woke && !woke->is_null()) {
        auto at = instantOf(*woke);
        if (!at) return std::nullopt;
        prompt.wokeAt = *at;
    }

    if (!stoppedBySleep->is_boolean()) return std::nullopt;
    prompt.stoppedBySleep = stoppedBySleep->get<bool>();
    return prompt;
}

}  // namespace quib
