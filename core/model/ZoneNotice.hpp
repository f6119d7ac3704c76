#pragma once
// The note after this Mac moved to another time zone: what the move means for
// the days, and the one action that makes the other choice (keep the old
// zone's days, or follow the Mac again).
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib {

struct ZoneNotice {
    // Unchecked: any texts.
    ZoneNotice(std::string fromZone, std::string toZone,
               std::optional<std::string> namedDaysZone = std::nullopt)
        : from(std::move(fromZone)), to(std::move(toZone)), daysZone(std::move(namedDaysZone)) {}

    std::string from;
    std::string to;
    // The named days' zone at the time of the change; none when days follow the Mac.
    std::optional<std::string> daysZone;

    // The notice due after the Mac's zone changed from `previous` to `current`,
    // or none when the move changes no clock the days run on.
    static std::optional<ZoneNotice> after(const std::optional<std::string>& previous,
                                           const std::string& current,
                                           const std::optional<std::string>& daysZone, Instant now);

    // The sentence; the instant only chooses the offset shown.
    std::string text(Instant at) const;
    std::string action() const;
    // The days' zone the action chooses; none means follow the Mac.
    std::optional<std::string> actionZone() const;

    // {"from": ..., "to": ..., "daysZone": ...}, "daysZone" left out when none.
    Json toJson() const;
    // Throws JsonDecodeError when "from" or "to" is missing or not a text.
    static ZoneNotice fromJson(const Json& json);
    // A stored notice (the JSON text kept under "zoneNotice"), or none when it
    // does not decode or names a zone that is not real.
    static std::optional<ZoneNotice> readStored(std::string_view text);

    friend bool operator==(const ZoneNotice&, const ZoneNotice&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ZoneNotice> {
    std::size_t operator()(const quib::ZoneNotice& notice) const noexcept {
        std::hash<std::string> text;
        std::size_t h = text(notice.from);
        h = h * 31 + text(notice.to);
        h = h * 31 + (notice.daysZone ? 1 : 0);
        if (notice.daysZone) h = h * 31 + text(*notice.daysZone);
        return h;
    }
};
