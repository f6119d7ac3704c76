#pragma once
// The signature exports carry: a name, a line under it, whether the product's mark and
// credit appear, and whether a logo goes with it. Kept in the shared settings store.
#include <string>
#include <string_view>
#include <utility>

namespace quib {

class UserDefaults;

struct Branding {
    static constexpr std::string_view nameKey = "brandingName";
    static constexpr std::string_view secondLineKey = "brandingSecondLine";
    static constexpr std::string_view showQuibKey = "brandingShowQuib";

    std::string name;        // as typed, not trimmed
    std::string secondLine;  // as typed, not trimmed
    bool showQuibBranding = true;
    // Set by whoever builds the value; never read from or written to the store.
    bool hasLogo = false;

    Branding() = default;
    Branding(std::string nameText, std::string secondLineText, bool showQuib, bool logo)
        : name(std::move(nameText)),
          secondLine(std::move(secondLineText)),
          showQuibBranding(showQuib),
          hasLogo(logo) {}
    // Texts that are missing or not texts read as empty; the switch is on unless the store
    // holds a real boolean false. Never fails.
    Branding(const UserDefaults& store, bool logo);

    // Writes the two texts exactly as held and the switch as a boolean; not the logo flag.
    void write(UserDefaults& store) const;

    friend bool operator==(const Branding&, const Branding&) = default;
};

}  // namespace quib
