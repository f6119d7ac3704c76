// The menu-bar item and its settings preview, read from the model; nothing here writes.
#include <algorithm>

#include "app/AppModel.hpp"
#include "model/DurationFormat.hpp"

namespace quib {

// Works out what the menu bar shows from the running entries, the totals and the open idle
// question. menuBarItem() builds the live item and menuBarFollowing() tells the caption which
// timer it follows. menuBarPreview() uses both for the settings, but shows an example instead when
// the live state would hide the setting that was just changed.
std::string AppModel::todayTotalText() const {
    return DurationFormat::hoursMinutes(todayTotalSeconds(Clock::app));
}

// Without an entry to follow, an open idle question comes before either idle style. The style then
// only decides whether the waiting item carries today's total.
MenuBarItem AppModel::menuBarItem(MenuBarExtraInfo extra, const MenuBarFollow& follow,
                                  MenuBarIdleStyle whenIdle, std::string_view locale) const {
    const TimeEntry* entry = menuBarEntry(follow);
    if (!entry) {
        const bool total = whenIdle == MenuBarIdleStyle::totalTime;
        if (idlePrompt_) {
            return MenuBarItem::waiting(total ? std::optional(todayTotalText()) : std::nullopt);
        }
        return total ? MenuBarItem::idleTotal(todayTotalText()) : MenuBarItem::icon();
    }
    std::optional<std::string> text;
    switch (menuBarExtra(extra)) {
        case MenuBarExtraInfo::nothing:
            break;
        case MenuBarExtraInfo::money:
            text = todayMoneyShortText(locale);
            break;
        case MenuBarExtraInfo::totalTime:
            text = todayTotalText();
            break;
    }
    const std::optional<std::string> here = timers_.deviceKey();
    // Counts this device's timers by the same rule as localRunningEntries(), without copying
    // entries. Of three running entries with one under another key, two count; if here is empty,
    // only entries without a key do.
    const auto count = std::count_if(
        runningEntries_.begin(), runningEntries_.end(), [&](const TimeEntry& running) {
            return !running.deviceKey || (here && *running.deviceKey == *here);
        });
    // The elapsed time is measured at now_, so it moves on only when now_ does. An open question
    // is passed as a flag beside the time.
    return MenuBarItem::runningItem(MenuBarItem::Running::elapsed(
        entry->duration(now_), count, std::move(text), idlePrompt_.has_value(), now_));
}

// No company, or one that is not in the model, gives newest. A known company without a local timer
// gives the fallback, which still carries its name.
MenuBarItem::Following AppModel::menuBarFollowing(const MenuBarFollow& follow) const {
    switch (follow.kind) {
        case MenuBarFollow::Case::newest:
            return MenuBarItem::Following::newest();
        case MenuBarFollow::Case::oldest:
            return MenuBarItem::Following::oldest();
        case MenuBarFollow::Case::company:
            break;
    }
    const Company* followed = follow.company ? company(*follow.company) : nullptr;
    if (!followed) return MenuBarItem::Following::newest();
    if (localRunningEntry(*followed)) return MenuBarItem::Following::company(followed->name);
    return MenuBarItem::Following::fallback(followed->name);
}

// The cases are tested in order: an idle example while a timer runs, a running example when too
// few timers run, then the live item. With no last change given, the live item is shown.
std::pair<MenuBarItem, std::string> AppModel::menuBarPreview(
    MenuBarExtraInfo extra, const MenuBarFollow& follow, MenuBarIdleStyle whenIdle,
    std::optional<MenuBarSetting> lastChanged, std::string_view locale) const {
    const MenuBarExtraInfo effective = menuBarExtra(extra);
    const std::size_t running = localRunningEntries().size();
    if (lastChanged == MenuBarSetting::whenIdle && running > 0) {
        // The idle style cannot be seen while a timer runs: show it as an example.
        const MenuBarItem item = whenIdle == MenuBarIdleStyle::totalTime
                                     ? MenuBarItem::idleTotal(todayTotalText())
                                     : MenuBarItem::icon();
        return {item, item.caption(effective, MenuBarItem::Following::newest(), true)};
    }
    // The extra needs one running timer to be seen, the follow choice two, since with a single
    // timer newest and oldest are the same. With one running, a change of follow shows the example
    // and a change of extra the live item.
    if ((lastChanged == MenuBarSetting::extra && running == 0) ||
        (lastChanged == MenuBarSetting::follow && running <= 1)) {
        // An example of two running timers, so the changed choice shows.
        MenuBarItem::Following following = MenuBarItem::Following::newest();
        // Oldest and a known company get 1:12 in place of 0:40, so that the preview visibly
        // changes with the choice. A company that is not found keeps the values for newest.
        std::string clock = "0:40";
        if (follow.kind == MenuBarFollow::Case::oldest) {
            following = MenuBarItem::Following::oldest();
            clock = "1:12";
        } else if (follow.kind == MenuBarFollow::Case::company && follow.company) {
            if (const Company* followed = company(*follow.company)) {
                following = MenuBarItem::Following::company(followed->name);
                clock = "1:12";
            }
        }
        std::optional<std::string> text;
        if (effective == MenuBarExtraInfo::money) text = todayMoneyShortText(locale);
        if (effective == MenuBarExtraInfo::totalTime) text = todayTotalText();
        const MenuBarItem item =
            MenuBarItem::runningItem(MenuBarItem::Running(2, clock, std::move(text), false, false));
        return {item, item.caption(effective, following, true)};
    }
    // menuBarItem() sends this value through menuBarExtra() a second time, so that method must
    // return its own results unchanged for the item and the summary to agree.
    const MenuBarItem item = menuBarItem(effective, follow, whenIdle, locale);
    return {item, item.summary(effective, menuBarFollowing(follow))};
}

}  // namespace quib
