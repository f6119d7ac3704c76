/*
 * Maps the appearance choices to stored texts and titles, and keeps the current choices in step
 * with the user defaults. The constructor and reload both take their values from read, which puts
 * a default in place of a missing or unknown text. A setter updates its field, reports a
 * difference through onChange and then writes to the store. During reload the shared isReloading_
 * flag holds back that write, since the values have just come from there.
 */
#include "settings/AppearanceSettings.hpp"

namespace quib {

namespace appearance {

// Built on the first call and kept for the whole run. modeNamed searches this list, so a mode left
// out of it could not be found by name; the two lists below serve their lookups likewise.
const std::vector<AppearanceMode>& allModes() {
    static const std::vector<AppearanceMode> v{AppearanceMode::system, AppearanceMode::light,
                                               AppearanceMode::dark};
    return v;
}
const std::vector<TextSize>& allTextSizes() {
    static const std::vector<TextSize> v{TextSize::compact, TextSize::regular, TextSize::large};
    return v;
}
const std::vector<AppIconStyle>& allIconStyles() {
    static const std::vector<AppIconStyle> v{AppIconStyle::system, AppIconStyle::light,
                                             AppIconStyle::dark};
    return v;
}

// These texts are what the setters store and read looks for, so renaming one would turn a saved
// choice into the default.
std::string_view rawValue(AppearanceMode mode) {
    switch (mode) {
        case AppearanceMode::system:
            return "system";
        case AppearanceMode::light:
            return "light";
        case AppearanceMode::dark:
            return "dark";
    }
    return "system";
}
std::string_view rawValue(TextSize size) {
    switch (size) {
        case TextSize::compact:
            return "compact";
        case TextSize::regular:
            return "regular";
        case TextSize::large:
            return "large";
    }
    return "regular";
}
std::string_view rawValue(AppIconStyle style) {
    switch (style) {
        case AppIconStyle::system:
            return "system";
        case AppIconStyle::light:
            return "light";
        case AppIconStyle::dark:
            return "dark";
    }
    return "system";
}
// Titles are never stored or looked up here, so their wording can change without touching saved
// settings.
std::string_view title(AppearanceMode mode) {
    switch (mode) {
        case AppearanceMode::system:
            return "System";
        case AppearanceMode::light:
            return "Light";
        case AppearanceMode::dark:
            return "Dark";
    }
    return "System";
}
std::string_view title(TextSize size) {
    switch (size) {
        case TextSize::compact:
            return "Compact";
        case TextSize::regular:
            return "Regular";
        case TextSize::large:
            return "Large";
    }
    return "Regular";
}
std::string_view title(AppIconStyle style) {
    switch (style) {
        case AppIconStyle::system:
            return "System";
        case AppIconStyle::light:
            return "Light";
        case AppIconStyle::dark:
            return "Dark";
    }
    return "System";
}

// The match is exact, including case: "dark" is found, "Dark" gives nothing.
std::optional<AppearanceMode> modeNamed(std::string_view raw) {
    for (auto v : allModes())
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}
std::optional<TextSize> textSizeNamed(std::string_view raw) {
    for (auto v : allTextSizes())
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}
std::optional<AppIconStyle> iconStyleNamed(std::string_view raw) {
    for (auto v : allIconStyles())
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

double scale(TextSize size) {
    switch (size) {
        case TextSize::compact:
            return 0.88;
        case TextSize::regular:
            return 1.0;
        case TextSize::large:
            return 1.12;
    }
    return 1.0;
}

// No value means the style itself does not decide between light and dark.
std::optional<bool> isDark(AppIconStyle style) {
    switch (style) {
        case AppIconStyle::system:
            return std::nullopt;
        case AppIconStyle::light:
            return false;
        case AppIconStyle::dark:
            return true;
    }
    return std::nullopt;
}

}  // namespace appearance

// The order matters: the first theme is the one that named() falls back to.
const std::vector<Theme>& Theme::all() {
    static const std::vector<Theme> themes{azure, stone, ocean, mint, rose, amber, graphite, mono};
    return themes;
}

// An absent id and an unknown one both give the first theme. The reference points into the static
// list, so it stays valid after the call.
const Theme& Theme::named(const std::optional<std::string>& id) {
    if (id) {
        for (const Theme& theme : all()) {
            if (theme.id == *id) return theme;
        }
    }
    return all().front();
}

AppearanceSettings::Values AppearanceSettings::read(const UserDefaults& store) {
    auto text = [&](const char* key) { return store.storedString(key); };
    Values v{AppearanceMode::system, "azure", TextSize::regular, AppIconStyle::system};
    // Only the two explicit modes are taken from the store; "system" or any other text leaves the
    // default set above. Both names are in allModes(), so the lookup always has a value to
    // dereference.
    if (auto raw = text(modeKey); raw && (*raw == "dark" || *raw == "light")) {
        v.mode = *appearance::modeNamed(*raw);
    }
    // Going through named() means the result is the id of a listed theme, even when the stored
    // text is missing or unknown.
    v.themeId = std::string(Theme::named(text(themeKey)).id);
    if (auto raw = text(textSizeKey))
        v.textSize = appearance::textSizeNamed(*raw).value_or(TextSize::regular);
    if (auto raw = text(iconKey); raw && (*raw == "dark" || *raw == "light")) {
        v.icon = *appearance::iconStyleNamed(*raw);
    }
    return v;
}

// The fields are filled directly and not through the setters, so construction neither writes
// defaults into the store nor reports changes.
AppearanceSettings::AppearanceSettings(UserDefaults store) : store_(std::move(store)) {
    Values v = read(store_);
    mode_ = v.mode;
    themeId_ = std::move(v.themeId);
    textSize_ = v.textSize;
    icon_ = v.icon;
}

void AppearanceSettings::changed(Property property) {
    if (onChange) onChange(property);
}

// The field is set before onChange runs, so a listener that reads it sees the new mode, while the
// store still holds the old one. Setting the current mode again reports nothing but is still
// written, which makes a default explicit in the store. The other setters follow the same order.
void AppearanceSettings::setMode(AppearanceMode value) {
    bool differs = value != mode_;
    mode_ = value;
    if (differs) changed(Property::mode);
    if (!isReloading_) store_.setString(modeKey, std::string(appearance::rawValue(value)));
}

void AppearanceSettings::setThemeId(std::string value) {
    bool differs = value != themeId_;
    // Copied here because the value is moved into the store at the end.
    themeId_ = value;
    if (differs) changed(Property::themeId);
    if (!isReloading_) store_.setString(themeKey, std::move(value));
}

void AppearanceSettings::setTextSize(TextSize value) {
    bool differs = value != textSize_;
    textSize_ = value;
    if (differs) changed(Property::textSize);
    if (!isReloading_) store_.setString(textSizeKey, std::string(appearance::rawValue(value)));
}

void AppearanceSettings::setIcon(AppIconStyle value) {
    bool differs = value != icon_;
    icon_ = value;
    if (differs) changed(Property::icon);
    if (!isReloading_) store_.setString(iconKey, std::string(appearance::rawValue(value)));
}

void AppearanceSettings::reload() {
    isReloading_ = true;
    // The destructor clears the flag on every way out, including an exception from the store or a
    // listener; otherwise later choices would no longer be saved.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{isReloading_};
    // The store must refresh first, or read would return the values it held before.
    store_.reload();
    Values v = read(store_);
    // Each setter is called only for a value that differs, so a reload without changes stays
    // silent.
    if (v.mode != mode_) setMode(v.mode);
    if (v.themeId != themeId_) setThemeId(v.themeId);
    if (v.textSize != textSize_) setTextSize(v.textSize);
    if (v.icon != icon_) setIcon(v.icon);
}

}  // namespace quib
