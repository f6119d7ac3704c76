/*
 * Decides whether a change of the Mac's zone deserves a notice, words it, and stores and restores
 * it as JSON. The presence of daysZone selects the case throughout: with it the days stay on a
 * named zone and the action is to follow the Mac, without it the days have moved along and the
 * action is to keep the old zone.
 */
#include "model/ZoneNotice.hpp"

#include "model/JsonDecodeError.hpp"
#include "model/RecordedZone.hpp"
#include "model/ZoneText.hpp"

namespace quib {

std::optional<ZoneNotice> ZoneNotice::after(const std::optional<std::string>& previous,
                                            const std::string& current,
                                            const std::optional<std::string>& daysZone,
                                            Instant now) {
    // With no earlier zone there is no move to report.
    if (!previous) return std::nullopt;
    if (ZoneText::sameClock(previous, current, now)) return std::nullopt;
    // The Mac has arrived at the clock the days already run on.
    if (ZoneText::sameClock(daysZone, current, now)) return std::nullopt;
    return ZoneNotice{*previous, current, daysZone};
}

std::string ZoneNotice::text(Instant at) const {
    std::string label = ZoneText::label(to);
    if (daysZone) {
        return "Your Mac is on " + label + " now. Days in Quib still follow " +
               ZoneText::city(*daysZone) + ".";
    }
    std::string sentence = "Your Mac is on " + label + " now";
    // The offset is added only for a name that makesZone accepts.
    if (RecordedZone::makesZone(to)) sentence += " (" + ZoneText::offset(to, at) + ")";
    return sentence + ". Days and months in Quib follow it.";
}

std::string ZoneNotice::action() const {
    if (daysZone) return "Follow " + ZoneText::city(to);
    return "Keep " + ZoneText::city(from) + " days";
}

// Has to agree with the wording of `action`: "Follow" goes with none, "Keep" with the old zone,
// under its canonical name if it has one.
std::optional<std::string> ZoneNotice::actionZone() const {
    if (daysZone) return std::nullopt;
    return RecordedZone::canonical(from).value_or(from);
}

Json ZoneNotice::toJson() const {
    Json json{{"from", from}, {"to", to}};
    if (daysZone) json["daysZone"] = *daysZone;
    return json;
}

ZoneNotice ZoneNotice::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "a zone notice must be an object");
    // Missing and null both read as absent, which is an error for "from" and "to" but not for
    // "daysZone". A value of another type throws for all three.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto member = json.find(key);
        if (member == json.end() || member->is_null()) return std::nullopt;
        if (!member->is_string()) {
            throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
        }
        return member->get<std::string>();
    };
    auto from = text("from");
    if (!from) throw JsonDecodeError("from", "the member \"from\" is missing");
    auto to = text("to");
    if (!to) throw JsonDecodeError("to", "the member \"to\" is missing");
    return ZoneNotice{*from, *to, text("daysZone")};
}

// fromJson accepts any texts as zones, so the names are checked here. One unreal name, even just
// in daysZone, discards the whole notice.
std::optional<ZoneNotice> ZoneNotice::readStored(std::string_view text) {
    try {
        ZoneNotice notice = fromJson(parseJson(text));
        if (!RecordedZone::isReal(notice.from) || !RecordedZone::isReal(notice.to)) {
            return std::nullopt;
        }
        if (notice.daysZone && !RecordedZone::isReal(*notice.daysZone)) return std::nullopt;
        return notice;
    } catch (const JsonParseError&) {
        return std::nullopt;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace quib
