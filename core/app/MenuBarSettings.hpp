#pragma once
// The three per-Mac choices of what the menu-bar item shows, kept in the shared defaults store
// under "menuBarExtra", "menuBarFollow" and "menuBarWhenIdle". The command line's `config set`
// stores the same raw values, so reading is by exact text and anything else falls back to the
// default without being written back.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/MenuBarFollow.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"

namespace quib {

// What stands beside a running timer's clock.
enum class MenuBarExtraInfo { nothing, money, totalTime };

struct MenuBarExtraInfos {
    static std::string_view rawValue(MenuBarExtraInfo value);
    static std::string_view title(MenuBarExtraInfo value);
    // Exact; none for any other text.
    static std::optional<MenuBarExtraInfo> fromRawValue(std::string_view raw);
    static std::span<const MenuBarExtraInfo> all();
    // Money is offered only while billing is on.
    static std::vector<MenuBarExtraInfo> choices(bool billingEnabled);
    // Money reads as the total time while billing is off.
    static MenuBarExtraInfo effective(MenuBarExtraInfo value, bool billingEnabled);
};

// What the item shows while no timer of this Mac runs.
enum class MenuBarIdleStyle { icon, totalTime };

struct MenuBarIdleStyles {
    static std::string_view rawValue(MenuBarIdleStyle value);
    static std::string_view title(MenuBarIdleStyle value);
    static std::optional<MenuBarIdleStyle> fromRawValue(std::string_view raw);
    static std::span<const MenuBarIdleStyle> all();
};

// Which of the three the user changed last, for the settings preview.
enum class MenuBarSetting { extra, follow, whenIdle };

class MenuBarSettings {
public:
    enum class Property { extra, follow, whenIdle };
    using Observer = ChangeRule<Property>::Observer;
    using ObserverToken = ChangeRule<Property>::Token;

    static constexpr std::string_view extraKey = "menuBarExtra";
    static constexpr std::string_view followKey = "menuBarFollow";
    static constexpr std::string_view whenIdleKey = "menuBarWhenIdle";

    // Reads the three keys; writes nothing.
    explicit MenuBarSettings(UserDefaults store);

    ObserverToken observe(Observer observer) { return changes_.observe(std::move(observer)); }
    void stopObserving(ObserverToken token) { changes_.stopObserving(token); }

    MenuBarExtraInfo extra() const { return extra_; }
    const MenuBarFollow& follow() const { return follow_; }
    MenuBarIdleStyle whenIdle() const { return whenIdle_; }
    const UserDefaults& store() const { return store_; }

    // Each tells its observers only on a different value and writes the raw value on every
    // assignment, unless a reload runs. Throws DefaultsStoreError when the store cannot be
    // written; the value is taken all the same.
    void setExtra(MenuBarExtraInfo value);
    void setFollow(MenuBarFollow value);
    void setWhenIdle(MenuBarIdleStyle value);

    // Takes over what another writer of the store changed, writing nothing back.
    void reload();

private:
    struct Values {
        MenuBarExtraInfo extra = MenuBarExtraInfo::totalTime;
        MenuBarFollow follow;
        MenuBarIdleStyle whenIdle = MenuBarIdleStyle::totalTime;
    };
    static Values read(const UserDefaults& store);

    UserDefaults store_;
    MenuBarExtraInfo extra_ = MenuBarExtraInfo::totalTime;
    MenuBarFollow follow_;
    MenuBarIdleStyle whenIdle_ = MenuBarIdleStyle::totalTime;
    bool isReloading_ = false;
    ChangeRule<Property> changes_;
};

}  // namespace quib
