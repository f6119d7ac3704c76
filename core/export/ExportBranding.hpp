#pragma once
// The branding an export is made with: the user's texts and switches, and the stored
// logo's bytes. `branding.hasLogo` says whether bytes go with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/Branding.hpp"
#include "export/BrandingLogoStore.hpp"

namespace quib {

struct ExportBranding {
    static constexpr std::string_view logoDataURIPrefix = "data:image/png;base64,";

    Branding branding;
    std::optional<std::vector<std::uint8_t>> logoPNG;

    ExportBranding() = default;
    // Takes the texts and switch of `branding`; its logo flag follows the bytes given.
    ExportBranding(const Branding& from, std::optional<std::vector<std::uint8_t>> logo);

    // The stored branding with the logo file's bytes; a logo that cannot be read is none.
    static ExportBranding read(const UserDefaults& store, const std::optional<BrandingLogoStore>& logo);

    // No name, no second line, the mark on, no logo.
    static const ExportBranding& quibDefault();

    // The logo as "data:image/png;base64,…" (standard Base64 on one line); none without one.
    std::optional<std::string> logoDataURI() const;

    friend bool operator==(const ExportBranding&, const ExportBranding&) = default;
};

}  // namespace quib
