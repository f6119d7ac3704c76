/*
 * Joins the stored branding texts with the logo's bytes, so an export can work from one value
 * without going back to the settings or the logo file.
 */
#include "export/ExportBranding.hpp"

#include <span>
#include <utility>

#include "support/Crypto.hpp"

namespace quib {

ExportBranding::ExportBranding(const Branding& from,
                               std::optional<std::vector<std::uint8_t>> logo)
    : branding(from.name, from.secondLine, from.showQuibBranding, logo.has_value()),
      logoPNG(std::move(logo)) {}

ExportBranding ExportBranding::read(const UserDefaults& store,
                                    const std::optional<BrandingLogoStore>& logo) {
    std::optional<std::vector<std::uint8_t>> png;
    if (logo) png = logo->pngData();
    // The false is only a filler: the constructor sets the flag from whether `png` holds a value,
    // so even a logo file of zero bytes counts as one.
    return ExportBranding(Branding(store, false), std::move(png));
}

const ExportBranding& ExportBranding::quibDefault() {
    static const ExportBranding value(Branding("", "", true, false), std::nullopt);
    return value;
}

std::optional<std::string> ExportBranding::logoDataURI() const {
    if (!logoPNG) return std::nullopt;
    return std::string(logoDataURIPrefix) + base64(std::span<const std::uint8_t>(*logoPNG));
}

}  // namespace quib
