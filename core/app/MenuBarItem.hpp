#pragma once
// What the status item in the menu bar shows, and the one line of words that says it: the
// item's accessibility label and the live preview in the menu-bar settings. Drawing is the
// front end's.
#include <cstdint>
#include <optional>
#include <string>

#include "app/MenuBarSettings.hpp"
#include "support/Instant.hpp"

namespace quib {

struct MenuBarItem {
    enum class Case {
        icon,       // nothing runs here, nothing waits, the idle style is the icon
        idleTotal,  // nothing runs here, nothing waits: today's total time
        running,    // a running timer of this Mac is followed
        waiting,    // nothing runs here and an idle question waits
    };

    struct Running {
        std::int64_t count = 0;  // this Mac's running timers
        std::string clock;       // the followed timer's elapsed time
        std::optional<std::string> extra;
        bool waiting = false;  // an idle question waits
        // Dimmed on odd seconds since 1970, plain on even ones.
        bool colonsDimmed = false;

        Running() = default;
        Running(std::int64_t timers, std::string shown, std::optional<std::string> beside,
                bool questionWaits, bool dimmed)
            : count(timers),
              clock(std::move(shown)),
              extra(std::move(beside)),
              waiting(questionWaits),
              colonsDimmed(dimmed) {}
        // The clock with seconds only for a lone timer with nothing beside it.
        static Running elapsed(double seconds, std::int64_t count, std::optional<std::string> extra,
                               bool waiting, Instant now);

        friend bool operator==(const Running&, const Running&) = default;
    };

    // What the caption says about the followed timer.
    struct Following {
        enum class Case { newest, oldest, company, fallback };
        Case kind = Case::newest;
        std::string name;  // company and fallback only

        static Following newest() { return {}; }
        static Following oldest() { return {Case::oldest, {}}; }
        static Following company(std::string name) { return {Case::company, std::move(name)}; }
        static Following fallback(std::string name) { return {Case::fallback, std::move(name)}; }
        friend bool operator==(const Following&, const Following&) = default;
    };

    Case kind = Case::icon;
    // Today's total time: always with idleTotal, with waiting only under the total-time style.
    std::optional<std::string> total;
    Running running;  // running only

    static MenuBarItem icon() { return {}; }
    static MenuBarItem idleTotal(std::string total) {
        return {Case::idleTotal, std::move(total), {}};
    }
    static MenuBarItem waiting(std::optional<std::string> total) {
        return {Case::waiting, std::move(total), {}};
    }
    static MenuBarItem runningItem(Running running) {
        return {Case::running, std::nullopt, std::move(running)};
    }

    // "One timer running", "Three timers running", "12 timers running".
    static std::string countText(std::int64_t count);
    // The plain caption; `extra` names what Running::extra holds (the extra in effect).
    std::string summary(MenuBarExtraInfo extra, const Following& following) const;
    // The summary, or "Example · " and the summary with its first character lower-cased.
    std::string caption(MenuBarExtraInfo extra, const Following& following, bool example) const;
    std::string accessibilityLabel(MenuBarExtraInfo extra, const Following& following) const;

    friend bool operator==(const MenuBarItem&, const MenuBarItem&) = default;
};

}  // namespace quib
