#pragma once
// The app's look: light or dark mode, colour theme, text size and icon style, kept per
// machine in the shared defaults store.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/UserDefaults.hpp"

namespace quib {

enum class AppearanceMode { system, light, dark };
enum class TextSize { compact, regular, large };
enum class AppIconStyle { system, light, dark };

namespace appearance {
const std::vector<AppearanceMode>& allModes();
const std::vector<TextSize>& allTextSizes();
const std::vector<AppIconStyle>& allIconStyles();

std::string_view rawValue(AppearanceMode mode);
std::string_view rawValue(TextSize size);
std::string_view rawValue(AppIconStyle style);
std::string_view title(AppearanceMode mode);
std::string_view title(TextSize size);
std::string_view title(AppIconStyle style);
// Exactly the raw values; nothing for any other text.
std::optional<AppearanceMode> modeNamed(std::string_view raw);
std::optional<TextSize> textSizeNamed(std::string_view raw);
std::optional<AppIconStyle> iconStyleNamed(std::string_view raw);

double scale(TextSize size);
// None: follow the system's appearance.
std::optional<bool> isDark(AppIconStyle style);
}  // namespace appearance

struct Theme {
    std::string_view id;
    std::string_view name;
    std::string_view accentHex;
    std::string_view accentLightHex;
    std::string_view backgroundLightHex;
    std::string_view backgroundDarkHex;

    static constexpr std::string_view surfaceLightHex = "#F4F4F6";
    static constexpr std::string_view surfaceDarkHex = "#1E1E21";

    static const Theme azure, stone, ocean, mint, rose, amber, graphite, mono;

    static const std::vector<Theme>& all();
    // The theme of that exact id; Azure for none or an unknown id.
    static const Theme& named(const std::optional<std::string>& id);

    friend bool operator==(const Theme&, const Theme&) = default;
};

inline const Theme Theme::azure{"azure", "Azure", "#5B9BFF", "#1961D0", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::stone{"stone", "Stone", "#F0C419", "#885E00", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::ocean{"ocean", "Ocean", "#7195F8", "#1D4ED8", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::mint{"mint", "Mint", "#34D399", "#047454", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::rose{"rose", "Rose", "#FB7185", "#BE123C", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::amber{"amber", "Amber", "#F97316", "#B63D0B", "#F4F4F6", "#1E1E21"};
inline const Theme Theme::graphite{"graphite", "Graphite", "#A1A1AA",
                                   "#52525B",  "#F4F4F6",  "#1E1E21"};
inline const Theme Theme::mono{"mono", "Mono", "#F2F2F4", "#1D1D1F", "#F4F4F6", "#1E1E21"};

// The app's object over the store. Observers hear of a property only when an assignment
// changes it; every assignment writes the store, except while reload() copies fresh values in.
class AppearanceSettings {
public:
    enum class Property { mode, themeId, textSize, icon };

    static constexpr const char* modeKey = "appearanceMode";
    static constexpr const char* themeKey = "theme";
    static constexpr const char* textSizeKey = "textSize";
    static constexpr const char* iconKey = "appIcon";

    explicit AppearanceSettings(UserDefaults store);

    AppearanceMode mode() const { return mode_; }
    const std::string& themeId() const { return themeId_; }
    TextSize textSize() const { return textSize_; }
    AppIconStyle icon() const { return icon_; }
    const Theme& theme() const { return Theme::named(themeId_); }

    void setMode(AppearanceMode value);
    // Stored as given, even when it names no built-in theme.
    void setThemeId(std::string value);
    void setTextSize(TextSize value);
    void setIcon(AppIconStyle value);

    // Takes in what another process wrote to the store; writes nothing.
    void reload();

    std::function<void(Property)> onChange;

private:
    struct Values {
        AppearanceMode mode;
        std::string themeId;
        TextSize textSize;
        AppIconStyle icon;
    };
    static Values read(const UserDefaults& store);
    void changed(Property property);

    UserDefaults store_;
    AppearanceMode mode_;
    std::string themeId_;
    TextSize textSize_;
    AppIconStyle icon_;
    bool isReloading_ = false;
};

}  // namespace quib
