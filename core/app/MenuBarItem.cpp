/*
 * Puts the state of a menu-bar item into words. `summary` picks the wording by `kind`: the three
 * kinds without a running timer return at once, while a running item gathers parts that
 * `joinedParts` links with middle dots. `caption` and `accessibilityLabel` wrap that line, so a
 * new wording in `summary` reaches both, except for the two fixed labels. Durations arrive here as
 * finished text, because `Running::elapsed` formats the clock when the item is made.
 */
#include "app/MenuBarItem.hpp"

#include <array>
#include <cctype>
#include <vector>

#include "model/DurationFormat.hpp"

namespace quib {

namespace {

constexpr std::string_view captionSeparator = " \u00B7 ";

std::string joinedParts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += captionSeparator;
        text += part;
    }
    return text;
}

}  // namespace

MenuBarItem::Running MenuBarItem::Running::elapsed(double seconds, std::int64_t count,
                                                   std::optional<std::string> extra, bool waiting,
                                                   Instant now) {
    // The optional is tested, not its text, so an empty `extra` still drops the seconds. It has to
    // be read here, before the return moves it away.
    std::string clock =
        extra || count > 1 ? DurationFormat::hoursMinutes(seconds) : DurationFormat::clock(seconds);
    // Whole seconds toward zero, so a second before 1970 that is odd counts as odd.
    const std::int64_t whole = now.time_since_epoch().count() / 1000;
    // A count of -1500 gives -1 whole second, and -1 % 2 is -1 in C++, so the test is for
    // non-zero; comparing with 1 would miss it.
    return Running(count, std::move(clock), std::move(extra), waiting, whole % 2 != 0);
}

std::string MenuBarItem::countText(std::int64_t count) {
    static constexpr std::array<std::string_view, 10> words{
        "No", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
    // The range check comes before the cast, as a negative count would turn into a huge index. 0
    // gives "No timers running", 10 and -1 keep their digits.
    std::string text = count >= 0 && count < 10
                           ? std::string(words[static_cast<std::size_t>(count)])
                           : std::to_string(count);
    text += count == 1 ? " timer" : " timers";
    return text + " running";
}

std::string MenuBarItem::summary(MenuBarExtraInfo extra, const Following& following) const {
    switch (kind) {
        case Case::icon:
            return "No timer running \u00B7 icon only";
        case Case::idleTotal:
            return "No timer running \u00B7 total time today " + total.value_or("");
        case Case::waiting:
            return std::string("No timer running \u00B7 ") +
                   (total ? "total time today " + *total : std::string("icon only")) +
                   " \u00B7 idle prompt waiting";
        case Case::running:
            break;
    }
    const Running& r = running;
    std::vector<std::string> parts;
    std::string first = countText(r.count);
    // The clock appears once: here for a lone timer, otherwise in the "following" part, where it
    // says which timer it belongs to.
    if (r.count <= 1) first += " (" + r.clock + ")";
    parts.push_back(std::move(first));
    if (r.count > 1) {
        switch (following.kind) {
            case Following::Case::company:
                parts.push_back("following " + following.name + " (" + r.clock + ")");
                break;
            case Following::Case::fallback:
                parts.push_back(following.name + " is not running, so following the newest (" +
                                r.clock + ")");
                break;
            case Following::Case::newest:
                parts.push_back("following the newest (" + r.clock + ")");
                break;
            case Following::Case::oldest:
                parts.push_back("following the oldest (" + r.clock + ")");
                break;
        }
    }
    switch (extra) {
        case MenuBarExtraInfo::nothing:
            break;
        case MenuBarExtraInfo::money:
            // Missing money is spelled out, while a missing total is left out. `r.extra` is bare
            // text, so a wrong `extra` argument would label money as time.
            parts.push_back(r.extra ? "money today " + *r.extra : "no money today yet");
            break;
        case MenuBarExtraInfo::totalTime:
            if (r.extra) parts.push_back("total time today " + *r.extra);
            break;
    }
    if (r.waiting) parts.push_back("idle prompt waiting");
    return joinedParts(parts);
}

std::string MenuBarItem::caption(MenuBarExtraInfo extra, const Following& following,
                                 bool example) const {
    std::string text = summary(extra, following);
    if (!example) return text;
    // Every summary starts with an ASCII letter or digit.
    if (!text.empty()) {
        // `tolower` is undefined for negative values other than EOF, hence the unsigned cast. "One
        // timer" becomes "one timer"; "12 timers" stays.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return "Example \u00B7 " + text;
}

std::string MenuBarItem::accessibilityLabel(MenuBarExtraInfo extra,
                                            const Following& following) const {
    // The label leaves out "icon only", which `summary` would say here and for a waiting item
    // without a total.
    if (kind == Case::icon) return "Quib \u00B7 No timer running";
    if (kind == Case::waiting && !total)
        return "Quib \u00B7 No timer running \u00B7 idle prompt waiting";
    return "Quib \u00B7 " + summary(extra, following);
}

}  // namespace quib
