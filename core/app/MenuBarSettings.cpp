/*
 * Translates the menu-bar choices to and from their stored texts and keeps three of them in memory
 * in step with the defaults store. The constructor and `reload` both go through `read`, so a
 * stored text means the same at start and later. A setter changes its field through `changes_`
 * first and writes to the store second. `reload` calls the same setters with `isReloading_` up,
 * which lets observers hear of a change without the value being written back.
 */
#include "app/MenuBarSettings.hpp"

#include <array>

namespace quib {

namespace {

// `all` and `choices` hand the values out in this order, and `fromRawValue` searches only this
// list, so a new enumerator must be added here as well. `all` returns a view of it, which stays
// valid because the array has static storage.
constexpr std::array<MenuBarExtraInfo, 3> everyExtra{
    MenuBarExtraInfo::nothing, MenuBarExtraInfo::money, MenuBarExtraInfo::totalTime};
constexpr std::array<MenuBarIdleStyle, 2> everyIdleStyle{MenuBarIdleStyle::icon,
                                                         MenuBarIdleStyle::totalTime};

}  // namespace

std::string_view MenuBarExtraInfos::rawValue(MenuBarExtraInfo value) {
    switch (value) {
        case MenuBarExtraInfo::nothing:
            return "nothing";
        case MenuBarExtraInfo::money:
            return "money";
        case MenuBarExtraInfo::totalTime:
            return "totalTime";
    }
    // Reached only by a value outside the enumerators. With no `default` in the switch, compilers
    // can warn when an enumerator is left out.
    return "totalTime";
}

std::string_view MenuBarExtraInfos::title(MenuBarExtraInfo value) {
    switch (value) {
        case MenuBarExtraInfo::nothing:
            return "Nothing";
        case MenuBarExtraInfo::money:
            return "Today's money";
        case MenuBarExtraInfo::totalTime:
            return "Today's total time";
    }
    return "Today's total time";
}

std::optional<MenuBarExtraInfo> MenuBarExtraInfos::fromRawValue(std::string_view raw) {
    for (const MenuBarExtraInfo value : everyExtra) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

std::span<const MenuBarExtraInfo> MenuBarExtraInfos::all() {
    return everyExtra;
}

std::vector<MenuBarExtraInfo> MenuBarExtraInfos::choices(bool billingEnabled) {
    if (billingEnabled) return {everyExtra.begin(), everyExtra.end()};
    return {MenuBarExtraInfo::nothing, MenuBarExtraInfo::totalTime};
}

MenuBarExtraInfo MenuBarExtraInfos::effective(MenuBarExtraInfo value, bool billingEnabled) {
    // Only the answer changes, not the stored choice, so money comes back when billing is turned
    // on again.
    if (value == MenuBarExtraInfo::money && !billingEnabled) return MenuBarExtraInfo::totalTime;
    return value;
}

std::string_view MenuBarIdleStyles::rawValue(MenuBarIdleStyle value) {
    return value == MenuBarIdleStyle::icon ? "icon" : "totalTime";
}

std::string_view MenuBarIdleStyles::title(MenuBarIdleStyle value) {
    return value == MenuBarIdleStyle::icon ? "Icon only" : "Today's total time";
}

std::optional<MenuBarIdleStyle> MenuBarIdleStyles::fromRawValue(std::string_view raw) {
    for (const MenuBarIdleStyle value : everyIdleStyle) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

std::span<const MenuBarIdleStyle> MenuBarIdleStyles::all() {
    return everyIdleStyle;
}

MenuBarSettings::Values MenuBarSettings::read(const UserDefaults& store) {
    Values values;
    if (const auto text = store.storedString(extraKey)) {
        // A missing key skips this line and keeps the default in `Values`; an unknown text such as
        // "Money" ends at the same total time.
        values.extra = MenuBarExtraInfos::fromRawValue(*text).value_or(MenuBarExtraInfo::totalTime);
    }
    values.follow = MenuBarFollow::fromRawValue(store.storedString(followKey));
    // Only "icon" exactly: every other text keeps the default.
    const auto idle = store.storedString(whenIdleKey);
    values.whenIdle =
        idle && *idle == "icon" ? MenuBarIdleStyle::icon : MenuBarIdleStyle::totalTime;
    return values;
}

MenuBarSettings::MenuBarSettings(UserDefaults store) : store_(std::move(store)) {
    // Reads from `store_`, since the parameter has been moved from. The fields are then assigned
    // directly, because the setters would write to the store.
    const Values values = read(store_);
    extra_ = values.extra;
    follow_ = values.follow;
    whenIdle_ = values.whenIdle;
}

void MenuBarSettings::setExtra(MenuBarExtraInfo value) {
    changes_.set(extra_, value, Property::extra);
    if (!isReloading_) store_.setString(extraKey, std::string(MenuBarExtraInfos::rawValue(extra_)));
}

void MenuBarSettings::setFollow(MenuBarFollow value) {
    changes_.set(follow_, std::move(value), Property::follow);
    // Must read the field: `value` was moved from on the line above.
    if (!isReloading_) store_.setString(followKey, follow_.rawValue());
}

void MenuBarSettings::setWhenIdle(MenuBarIdleStyle value) {
    changes_.set(whenIdle_, value, Property::whenIdle);
    if (!isReloading_) {
        store_.setString(whenIdleKey, std::string(MenuBarIdleStyles::rawValue(whenIdle_)));
    }
}

void MenuBarSettings::reload() {
    isReloading_ = true;
    const Values fresh = read(store_);
    // An observer that throws must not leave the settings believing a reload still runs.
    try {
        // The three are taken over one after another, so an observer told of `extra` can still see
        // the old follow choice and idle style.
        if (fresh.extra != extra_) setExtra(fresh.extra);
        if (!(fresh.follow == follow_)) setFollow(fresh.follow);
        if (fresh.whenIdle != whenIdle_) setWhenIdle(fresh.whenIdle);
    } catch (...) {
        isReloading_ = false;
        // Fields already taken over keep their new values; the ones after the throw stay old until
        // another reload.
        throw;
    }
    isReloading_ = false;
}

}  // namespace quib
