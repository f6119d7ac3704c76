#pragma once
// The branding settings screen's model: the name, the second line, the product's mark and
// the logo. Each edit of a text or the switch is written to the shared store at once, a logo
// goes through the logo store, and reload takes in what another process (the command line's
// settings and logo commands) changed. Observers are told the one property that changed,
// only on a different value. Used from one thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/Branding.hpp"
#include "export/BrandingLogoStore.hpp"
#include "export/ExportBranding.hpp"
#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"

namespace quib {

class BrandingSettings {
public:
    enum class Property { name, secondLine, showQuibBranding, logoPNG };
    using Bytes = std::vector<std::uint8_t>;

    // Reads the store and the logo file; writes nothing and tells no one.
    BrandingSettings(UserDefaults store, std::optional<BrandingLogoStore> logo);

    ChangeRule<Property>& changes() { return changes_; }

    const std::string& name() const { return name_; }
    const std::string& secondLine() const { return secondLine_; }
    bool showQuibBranding() const { return showQuibBranding_; }
    // An equal value is written again without telling anyone; a different one is written,
    // then told. A store that cannot be written throws DefaultsStoreError after the value
    // was taken (and told).
    void setName(std::string value);
    void setSecondLine(std::string value);
    void setShowQuibBranding(bool value);
    // An edit in place always tells, with no equality test, and writes the same way.
    void editName(const std::function<void(std::string&)>& edit);
    void editSecondLine(const std::function<void(std::string&)>& edit);

    // The stored logo's PNG bytes; none without a logo.
    const std::optional<Bytes>& logoPNG() const { return logoPNG_; }
    const std::optional<BrandingLogoStore>& logo() const { return logo_; }
    bool hasLogo() const { return logoPNG_.has_value(); }
    Branding branding() const;
    ExportBranding forExport() const;

    // Takes in the store's three keys and the logo file, writing nothing back.
    void reload();
    // Store an image as the logo. Without a logo store they throw noDataDirectory; a file that
    // cannot be read, or bytes that are no image, throw unreadable; a failure keeps the logo.
    void setLogo(const std::filesystem::path& imageAt);
    void setLogo(std::span<const std::uint8_t> imageData);
    // Deletes the logo file; the file system's error passes and keeps the logo.
    void removeLogo();

private:
    template <class T>
    void assign(T& field, T value, Property property, void (BrandingSettings::*write)());
    void writeName();
    void writeSecondLine();
    void writeShowQuib();
    void setLogoPNG(std::optional<Bytes> value);
    std::optional<Bytes> readLogo() const;

    UserDefaults store_;
    std::optional<BrandingLogoStore> logo_;
    ChangeRule<Property> changes_;
    std::string name_;
    std::string secondLine_;
    bool showQuibBranding_ = true;
    std::optional<Bytes> logoPNG_;
    bool isReloading_ = false;
};

}  // namespace quib
